// Fuzz target: result records of the assistant's tools read back from JSON,
// and written again.
#include "core/mcp/McpRecords.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string text(reinterpret_cast<const char *>(data), size);
    const nlohmann::json value = nlohmann::json::parse(text, nullptr, false);
    if (value.is_discarded())
        return 0;
    if (const std::optional<kelvara::ReceiptImportResultDTO> record = kelvara::receiptImportResultFromJson(value))
        (void)kelvara::mcpJSONText(kelvara::toJson(*record));
    if (const std::optional<kelvara::ReceiptSummaryDTO> summary = kelvara::receiptSummaryFromJson(value))
        (void)kelvara::mcpRecordResult(*summary);
    if (const auto detail = kelvara::receiptDetailFromJson(value))
        (void)kelvara::mcpJSONText(*detail);
    if (const auto search = kelvara::receiptSearchResultFromJson(value))
        (void)kelvara::mcpJSONText(*search);
    if (const auto list = kelvara::receiptMetadataListFromJson(value))
        (void)kelvara::mcpJSONText(*list);
    return 0;
}
