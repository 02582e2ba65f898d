/*
 * Pins the words and JSON the assistant gets from the service layer. Error factories are compared
 * by their finished message, records by their sorted JSON text, and tool results by the envelope
 * that holds the record as text and as structured data. Records are also written, read back and
 * written again, so writer and reader have to agree on the fields. The tests share no state and
 * need no library; the day number test alone changes its surroundings, by pinning a time zone.
 */
#include "core/mcp/KelvaraActionServices.h"
#include "core/mcp/McpRecords.h"
#include "core/mcp/McpSelectionTracker.h"
#include "support/ScopedTimeZone.h"

#include <gtest/gtest.h>

namespace kelvara::test {
namespace {

// Each row pairs an error built by its factory with the full sentence expected, so a changed word,
// quote mark or argument order shows up. The two byte limits are tried one byte over, 20000001
// against 20000000, and both numbers must appear in the text. selectionTooLarge is given the count
// alone, so the 5000 in its sentence comes from the tracker.
TEST(KelvaraServiceError, DescribesEachFailureInTheAssistantsWords)
{
    using E = KelvaraServiceError;
    const struct {
        Error error;
        const char *text;
    } cases[] = {
        {E::notFound(QStringLiteral("U1")), "No receipt found with uid 'U1'."},
        {E::noAsset(QStringLiteral("U1")), "Receipt 'U1' has no attached file."},
        {E::assetTooLarge(QStringLiteral("U1"), 20000001, 20000000),
         "The file for receipt 'U1' is 20000001 bytes, which exceeds the 20000000 byte limit."},
        {E::locked(QStringLiteral("U1")),
         "Receipt 'U1' is confirmed and protected by the revision safety mode. It cannot be modified."},
        {E::notInScope(QStringLiteral("U1")), "Receipt 'U1' is not part of the current selection. Access is limited "
                                              "to the current selection in Settings > MCP Server."},
        {E::invalidValue(QStringLiteral("gross"), QStringLiteral("x")), "Invalid value for 'gross': x"},
        {E::metadataExists(QStringLiteral("tags"), QStringLiteral("Trip"), QStringLiteral("U2")),
         "A tags entry named 'Trip' already exists (uid 'U2')."},
        {E::metadataNotFound(QStringLiteral("contacts"), QStringLiteral("U3")),
         "No contacts entry found with uid 'U3'."},
        {E::unknownTitle(QStringLiteral("categories"), QStringLiteral("Food")),
         "No categories entry named 'Food' exists. Creating new entries is disabled while access is limited to the "
         "current selection."},
        {E::importFailed({QStringLiteral("a.pdf: damaged"), QStringLiteral("b.pdf: empty")}),
         "Import failed: a.pdf: damaged; b.pdf: empty"},
        {E::fileNotReadable(QStringLiteral("/tmp/none.pdf")),
         "The file at '/tmp/none.pdf' does not exist or is not readable by Kelvara."},
        {E::unsupportedFileType(QStringLiteral("notes.txt")),
         "The file type of 'notes.txt' is not supported. Supported are PDF, images, HTML, XML and email files."},
        {E::dataTooLarge(20000001, 20000000),
         "The provided file data is 20000001 bytes, which exceeds the 20000000 byte limit."},
        {E::noLibrary(), "No receipts library is currently open."},
        {E::libraryNotReady(), "The receipts library is still loading or is locked. Try again in a moment."},
        {McpSelectionTracker::selectionTooLarge(5001),
         "The current selection/view contains 5001 receipts, which exceeds the 5000 receipt limit for "
         "selection-scoped access. Select fewer receipts or disable the selection scope in Settings > MCP Server."},
        {McpSelectionTracker::noSelection(), "No receipts are selected or visible in the app window. Access is "
                                             "limited to the current selection in Settings > MCP Server."},
    };
    // EXPECT_EQ lets the loop go on after a mismatch, so one run reports each wrong row; the trace
    // tells which row it was.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.error.message, QString::fromUtf8(c.text));
    }
}

// The first record is compared as a whole text, which fixes the two-space indent, the key order
// and the rule for absent values in one go. The second is probed at single places.
TEST(McpRecords, TextFormSortsKeysAtEveryLevelAndLeavesOutWhatIsAbsent)
{
    // Optional fields without a value, such as title, contact and gross, leave no key behind.
    // Flags are written as false and the empty tag list as [], so a reader can count on those
    // keys.
    ReceiptSummaryDTO bare;
    bare.uid = QStringLiteral("U1");
    bare.amounts.currency = QStringLiteral("EUR");
    EXPECT_EQ(mcpJSONText(bare), QStringLiteral("{\n"
                                                "  \"amounts\": {\n"
                                                "    \"currency\": \"EUR\"\n"
                                                "  },\n"
                                                "  \"hasFile\": false,\n"
                                                "  \"isConfirmed\": false,\n"
                                                "  \"isCredit\": false,\n"
                                                "  \"isDocument\": false,\n"
                                                "  \"isMarked\": false,\n"
                                                "  \"isPaid\": false,\n"
                                                "  \"tags\": [],\n"
                                                "  \"uid\": \"U1\"\n"
                                                "}"));

    // The copy keeps uid and currency and adds gross, so that amounts now holds two keys. That
    // makes the sorting visible inside the nested object as well as at the top level.
    ReceiptSummaryDTO full = bare;
    full.title = QStringLiteral("Taxi 1/2 – Zürich");
    full.contact = QStringLiteral("Cab");
    full.category = QStringLiteral("Travel");
    full.amounts.gross = QStringLiteral("12.9");
    const QString text = mcpJSONText(full);
    EXPECT_TRUE(text.contains(QStringLiteral("\"title\": \"Taxi 1/2 – Zürich\""))) << text.toStdString();
    EXPECT_LT(text.indexOf(QStringLiteral("\"amounts\"")), text.indexOf(QStringLiteral("\"category\"")));
    EXPECT_LT(text.indexOf(QStringLiteral("\"category\"")), text.indexOf(QStringLiteral("\"contact\"")));
    EXPECT_LT(text.indexOf(QStringLiteral("\"currency\"")), text.indexOf(QStringLiteral("\"gross\"")));
}

// A tool result carries one record twice: as text in the first content entry and as JSON under
// structuredContent. The second half of the test sends the record types through their readers.
TEST(McpRecords, ToolResultCarriesTheTextAndTheStructuredRecord)
{
    // The two empty optionals are the uid and the receipt of the import result. They are missing
    // from the JSON expected below, which has status and messages alone.
    ReceiptImportResultDTO record{QStringLiteral("processing"), std::nullopt, std::nullopt,
                                  {KelvaraActionServices::kProcessingMessage}};
    const nlohmann::ordered_json result = mcpRecordResult(record);
    ASSERT_EQ(result["content"].size(), 1u);
    EXPECT_EQ(result["content"][0]["type"], "text");
    EXPECT_EQ(QString::fromStdString(result["content"][0]["text"].get<std::string>()), mcpJSONText(record));
    // Objects of ordered_json compare with their key order, so status has to stand before messages
    // here. In the text form the same keys are sorted, which puts messages first.
    EXPECT_EQ(result["structuredContent"],
              nlohmann::ordered_json::parse(R"({"status":"processing","messages":[")"
                                            + KelvaraActionServices::kProcessingMessage.toStdString() + "\"]}"));
    EXPECT_EQ(result["isError"], false);

    // The import result reads back as it was written; a bad one not at all.
    ReceiptSummaryDTO summary;
    // This summary is used twice: inside the import result and as the item of the search result
    // further down.
    summary.uid = QStringLiteral("U1");
    summary.tags = {QStringLiteral("a")};
    record = ReceiptImportResultDTO{QStringLiteral("imported"), QStringLiteral("U1"), summary, {}};
    // Plain nlohmann::json keeps its keys sorted, so the reader cannot lean on the order in which
    // the writer put them. Both sides are then compared through their text, which means a
    // difference shows when it reaches the written form.
    const std::optional<ReceiptImportResultDTO> back = receiptImportResultFromJson(nlohmann::json(toJson(record)));
    ASSERT_TRUE(back);
    EXPECT_EQ(mcpJSONText(*back), mcpJSONText(record));
    // The message is the number 1 where a text belongs. The reader gives back nothing at all
    // rather than a record with that entry dropped.
    EXPECT_FALSE(receiptImportResultFromJson(nlohmann::json::parse(R"({"status":"imported","messages":[1]})")));

    // The detail record is tried with its content and with a nested file record, so the reader has
    // to rebuild an inner object too.
    ReceiptDetailDTO detail;
    detail.uid = QStringLiteral("U1");
    detail.content = QStringLiteral("text");
    detail.file = ReceiptFileInfoDTO{QStringLiteral("a.pdf"), QStringLiteral("application/pdf"), 12, true};
    const std::optional<ReceiptDetailDTO> detailBack = receiptDetailFromJson(nlohmann::json(toJson(detail)));
    ASSERT_TRUE(detailBack);
    EXPECT_EQ(mcpJSONText(*detailBack), mcpJSONText(detail));
    // totalCount is 3 while items holds one summary, so the reader must take a page shorter than
    // the total. The income sum also nests a LeftOut record, two levels below totals.
    ReceiptSearchResultDTO search;
    search.totalCount = 3;
    search.totals.income = ReceiptAmountSumDTO{1, QStringLiteral("1"), QStringLiteral("1.19"), QStringLiteral("0.19"),
                                               ReceiptAmountSumDTO::LeftOut{2, QStringLiteral("noExchangeRate")}};
    search.items.push_back(summary);
    const std::optional<ReceiptSearchResultDTO> searchBack =
        receiptSearchResultFromJson(nlohmann::json(toJson(search)));
    ASSERT_TRUE(searchBack);
    EXPECT_EQ(mcpJSONText(*searchBack), mcpJSONText(search));
    const ReceiptMetadataListDTO list{QStringLiteral("tags"), 1, {{QStringLiteral("T1"), QStringLiteral("trip"), false}}};
    const std::optional<ReceiptMetadataListDTO> listBack = receiptMetadataListFromJson(nlohmann::json(toJson(list)));
    ASSERT_TRUE(listBack);
    EXPECT_EQ(mcpJSONText(*listBack), mcpJSONText(list));
    // The count is the text "1" instead of a number. It is refused, not converted.
    EXPECT_FALSE(receiptMetadataListFromJson(nlohmann::json::parse(R"({"type":"tags","totalCount":"1","items":[]})")));

    // A text that is no UTF-8 cannot be written: "{}" and no structured form.
    nlohmann::ordered_json broken = {{"title", std::string("\xff")}};
    EXPECT_EQ(mcpJSONText(broken), QStringLiteral("{}"));
    // The key itself must be missing; a null under structuredContent would fail here.
    EXPECT_FALSE(mcpRecordResult(broken).contains("structuredContent"));
}

// A day is stored as the number year * 10000 + month * 100 + day, so 20240315 reads as 15 March
// 2024. Its text is noon in UTC on that day, whatever the zone of the machine. Going through local
// noon would break this: in Auckland, 13 hours ahead on that date, it would give 2024-03-14T23:00,
// and in Los Angeles 19:00 on the 15th.
TEST(McpRecords, DayTextsAreNoonOfTheDayInEveryTimeZone)
{
    for (const char *zone : {"Pacific/Auckland", "America/Los_Angeles", "UTC"}) {
        SCOPED_TRACE(zone);
        // Lives for one turn of the loop, so it is destroyed before the next zone is pinned.
        ScopedTimeZone pinned(zone);
        EXPECT_EQ(KelvaraActionServices::formatDayNumber(20240315), QStringLiteral("2024-03-15T12:00:00.000Z"));
        // Numbers that give no usable day yield no text instead of an invented date. 0 has neither
        // month nor day; 10000101 is well formed and is refused all the same.
        EXPECT_EQ(KelvaraActionServices::formatDayNumber(0), std::nullopt);
        EXPECT_EQ(KelvaraActionServices::formatDayNumber(10000101), std::nullopt); // year 1000
        EXPECT_EQ(KelvaraActionServices::formatDayNumber(std::nullopt), std::nullopt);
    }
}

} // namespace
} // namespace kelvara::test
