/*
 * Forwards a file replacement to KelvaraActionServices and turns the result its callback receives
 * into what `done` takes, an error or a record with the receipt as JSON text.
 */
#include "core/mcp/ActionServicesFileReplacer.h"

#include "core/mcp/KelvaraActionServices.h"
#include "core/mcp/McpRecords.h"

namespace kelvara {

void ActionServicesFileReplacer::replaceReceiptFile(const QString &uid, const QString &filePath, const QString &via,
                                                    std::chrono::seconds timeout, Completion done)
{
    KelvaraActionServices::replaceReceiptFile(
        uid, ImportFile{filePath, std::nullopt, std::nullopt}, via, std::nullopt, timeout,
        [done = std::move(done)](const Result<ReceiptImportResultDTO> &result) {
            // Returning here keeps `done` to one call per result, and value() is read only from a
            // successful one.
            if (!result.ok())
                return done(result.error());
            const ReceiptImportResultDTO &answer = result.value();
            done(ReplacedReceiptFile{answer.status, answer.uid,
                                     answer.receipt ? mcpJSONText(*answer.receipt) : QString(), answer.messages});
        });
}

} // namespace kelvara
