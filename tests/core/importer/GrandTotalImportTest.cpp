/*
 * Follows invoices exported by GrandTotal from their raw entries to documents. grandTotalRecord
 * turns an entry into a record in the form that fromJSONObject reads, parseGrandTotalDate supplies
 * its dates, and importFromGrandTotal sends the records of a whole list to an import module. The
 * tests check these steps one by one: the exact record, its effect on a new and on a known
 * document, the accepted date forms, and the hand-over to a module that merely takes notes. The
 * uid decides whether an entry is imported, and it becomes the record's id.
 */
#include "core/importer/GrandTotalImport.h"

#include "core/documentrecord/DocumentJSONReader.h"
#include "core/library/LibraryTestSupport.h"
#include "core/library/MVImportSession.h"
#include "core/model/DocumentCreation.h"
#include "core/model/DocumentDates.h"
#include "core/model/DocumentSchema.h"
#include "support/LogRecorder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>

namespace kelvara::test {
namespace {

// Stands for a key that is present with a null value, which differs from a key that is absent.
const QVariant null = QVariant::fromValue(nullptr);

TEST(GrandTotalImportTest, EntriesBecomeDocumentRecords)
{
    // Besides good values the entry carries a date in words, a tax without an amount and a tag
    // list with empty parts, so that one record shows how these are treated.
    const QVariantMap entry{
        {QStringLiteral("uid"), QStringLiteral("GT-1")},
        {QStringLiteral("name"), QStringLiteral("Invoice 2024-7")},
        {QStringLiteral("description"), QStringLiteral("Design work")},
        {QStringLiteral("dateSent"), QStringLiteral("2024-03-01T10:00:00+02:00")},
        {QStringLiteral("datePaid"), QStringLiteral("1 March 2024")},
        {QStringLiteral("grossAsString"), QStringLiteral("119.00")},
        {QStringLiteral("currency"), QStringLiteral("EUR")},
        {QStringLiteral("taxes"),
         QVariantList{QVariantMap{{QStringLiteral("rateAsString"), QStringLiteral("19")},
                                  {QStringLiteral("taxAsString"), QStringLiteral("19.00")}},
                      QVariantMap{{QStringLiteral("rateAsString"), QStringLiteral("7")}}}},
        {QStringLiteral("customFields"), QVariantMap{{QStringLiteral("tags"), QStringLiteral(" Design ,, Client A \n")}}},
        {QStringLiteral("clientName"), QStringLiteral("ACME")},
        {QStringLiteral("einvoices"),
         QVariantMap{{QStringLiteral("files"), QVariantList{QVariantMap{{QStringLiteral("content"), QStringLiteral("<Invoice/>")}}}}}},
        {QStringLiteral("url"), QStringLiteral("file:///invoices/7.pdf")},
    };
    const std::optional<QVariantMap> record =
        grandTotalRecord(entry, true, QStringLiteral("GrandTotal"), QStringLiteral("e-invoice"));
    ASSERT_TRUE(record);
    // The date 10:00 at +02:00 becomes 08:00 UTC, and the unreadable payment date becomes null but
    // keeps its key. The tax of 7 has no amount and is dropped. The tag text is split at commas,
    // trimmed and freed of empty parts, then placed between the general tag and the e-invoice tag.
    // The invoice content arrives as a string and is handed on as bytes.
    const QVariantMap expected{
        {QStringLiteral("onDuplicateFlag"), true},
        {QStringLiteral("onDuplicateUnarchive"), true},
        {QStringLiteral("onDuplicateIncludeKeys"),
         QVariantList{QStringLiteral("date"), QStringLiteral("datePayment"), QStringLiteral("amountsOriginal")}},
        {QStringLiteral("id"), QStringLiteral("GT-1")},
        {QStringLiteral("date"), QDateTime(QDate(2024, 3, 1), QTime(8, 0), Qt::UTC)},
        {QStringLiteral("datePayment"), null},
        {QStringLiteral("title"), QStringLiteral("Invoice 2024-7")},
        {QStringLiteral("notes"), QStringLiteral("Design work")},
        {QStringLiteral("amountsOriginal"),
         QVariantMap{{QStringLiteral("gross"), QStringLiteral("119.00")},
                     {QStringLiteral("currency"), QStringLiteral("EUR")},
                     {QStringLiteral("taxDetails"), QVariantList{QVariant(QVariantList{QStringLiteral("19"), QStringLiteral("19.00")})}}}},
        {QStringLiteral("isConfirmed"), true},
        {QStringLiteral("isCredit"), true},
        {QStringLiteral("tags"),
         QVariantList{QStringLiteral("GrandTotal"), QStringLiteral("Design"), QStringLiteral("Client A"), QStringLiteral("e-invoice")}},
        {QStringLiteral("contact"), QStringLiteral("ACME")},
        {QStringLiteral("assetOriginal"),
         QVariantMap{{QStringLiteral("data"), QByteArray("<Invoice/>")},
                     {QStringLiteral("name"), QStringLiteral("grandtotal.xml")},
                     {QStringLiteral("mime"), QStringLiteral("application/xml")}}},
        {QStringLiteral("asset"),
         QVariantMap{{QStringLiteral("url"), QStringLiteral("file:///invoices/7.pdf")},
                     {QStringLiteral("name"), QStringLiteral("grandtotal.pdf")},
                     {QStringLiteral("mime"), QStringLiteral("application/pdf")}}},
    };
    // Comparing key by key lets a failure name the key that differs.
    for (auto it = expected.begin(); it != expected.end(); ++it) {
        EXPECT_EQ(record->value(it.key()), it.value()) << it.key().toStdString();
    }
    // Finds keys beyond the expected ones, which the loop cannot see. Both maps sort their keys,
    // so the order of insertion does not matter.
    EXPECT_EQ(record->keys(), expected.keys());

    // An entry without a uid gives no record at all, whatever else it holds.
    EXPECT_FALSE(grandTotalRecord({{QStringLiteral("name"), QStringLiteral("no uid")}}, false, {}, {}));
    const std::optional<QVariantMap> bare = grandTotalRecord({{QStringLiteral("uid"), QStringLiteral("2")}}, false, {}, {});
    ASSERT_TRUE(bare);
    // Without tags the key is still there and holds an empty list, while the two asset keys are
    // left out entirely.
    EXPECT_EQ(bare->value(QStringLiteral("tags")), QVariant(QVariantList{}));
    EXPECT_EQ(bare->value(QStringLiteral("onDuplicateFlag")), QVariant(false));
    EXPECT_FALSE(bare->contains(QStringLiteral("asset")));
    EXPECT_FALSE(bare->contains(QStringLiteral("assetOriginal")));
}

// The records read into a document of a real library, first as a new
// document, then found again by an export and by a paste.
TEST(GrandTotalImportTest, AnInvoiceFoundAgainTakesOnlyItsDatesAndAmounts)
{
    OpenedLibrary opened;
    // The uid is the same for each entry made here, so the later ones stand for the same invoice
    // with other values.
    const auto entry = [](const QString &title, const QString &sent, const QString &gross) {
        return QVariantMap{{QStringLiteral("uid"), QStringLiteral("GT-7")},
                           {QStringLiteral("name"), title},
                           {QStringLiteral("dateSent"), sent},
                           {QStringLiteral("grossAsString"), gross},
                           {QStringLiteral("currency"), QStringLiteral("EUR")}};
    };
    DocumentSchema *document = createDocument(opened.library->moc().get());
    // The third argument is false for the new document and true for the calls below, where the
    // document is found again. That choice decides whether the record fills the document or is
    // limited to its listed keys.
    fromJSONObject(*document,
                   *grandTotalRecord(entry(QStringLiteral("Invoice 7"), QStringLiteral("2024-03-01T10:00:00+02:00"),
                                           QStringLiteral("100.00")),
                                     false, QStringLiteral("GrandTotal"), std::nullopt),
                   false, std::nullopt);
    EXPECT_EQ(document->title(), QStringLiteral("Invoice 7"));
    EXPECT_EQ(dayDate(*document)->date(), QDate(2024, 3, 1));
    EXPECT_TRUE(document->confirmed());
    EXPECT_TRUE(document->credit());
    EXPECT_FALSE(document->statusCode());

    const QVariantMap again = *grandTotalRecord(
        entry(QStringLiteral("Renamed"), QStringLiteral("2024-04-02T10:00:00Z"), QStringLiteral("120.00")), false,
        QStringLiteral("GrandTotal"), std::nullopt);
    // The new title is ignored because title is not among the onDuplicateIncludeKeys, while date
    // is, so the day moves from 1 March to 2 April.
    fromJSONObject(*document, again, true, std::nullopt);
    EXPECT_EQ(document->title(), QStringLiteral("Invoice 7"));
    EXPECT_EQ(dayDate(*document)->date(), QDate(2024, 4, 2));
    EXPECT_FALSE(document->statusCode()) << "an export found again is not marked";
    document->setMxIsArchived(true);
    // The same record is applied again, so the change in the archived state comes from
    // onDuplicateUnarchive and not from new values.
    fromJSONObject(*document, again, true, std::nullopt);
    EXPECT_FALSE(document->mxIsArchived()) << "an archived invoice comes back";
    // Cleared so that the status checked below can only come from the pasted record.
    document->setStatusCode(std::nullopt);

    QVariantMap pasted = again;
    // Sets in a copy what grandTotalRecord writes itself when its second argument is true. This
    // flag alone makes the difference between an export, which leaves the status unset, and a
    // paste, which sets it to 333.
    pasted.insert(QStringLiteral("onDuplicateFlag"), true);
    fromJSONObject(*document, pasted, true, std::nullopt);
    EXPECT_EQ(document->statusCode(), 333);
}

TEST(GrandTotalImportTest, DatesAreInstantsOfTheirZone)
{
    // The first three texts name this instant in different zones: 10:00 - 2 hours, 03:00 + 5
    // hours, and 08:00 in UTC. The offset may be written with or without a colon.
    const QDateTime eight(QDate(2024, 3, 1), QTime(8, 0), Qt::UTC);
    const struct {
        QVariant value;
        std::optional<QDateTime> date;
    } cases[] = {
        {QStringLiteral("2024-03-01T10:00:00+02:00"), eight},
        {QStringLiteral("2024-03-01T03:00:00-0500"), eight},
        {QStringLiteral("2024-03-01T08:00:00Z"), eight},
        {eight, eight},
        {QStringLiteral("2024-03-01 08:00"), std::nullopt},
        {QStringLiteral("2024-02-30T08:00:00Z"), std::nullopt},
        {42, std::nullopt},
    };
    // QDateTime compares instants, so the zone in which a result is expressed does not affect the
    // comparison.
    for (const auto &c : cases)
        EXPECT_EQ(parseGrandTotalDate(c.value), c.date) << c.value.toString().toStdString();
}

TEST(GrandTotalImportTest, EveryEntryWithAUidGoesToTheJsonStarterInOneSession)
{
    // Records the calls instead of importing, so the test needs no library or queue.
    struct Module : LibraryImportModule
    {
        // The import has to go through addImportWithJson; reaching for the queue directly ends the
        // test run.
        OperationQueue &importQueue() override { std::abort(); }
        void addImportWithJson(const QVariant &json, const Session &session, const std::optional<QString> &via,
                               const std::optional<QUrl> &baseURL) override
        {
            // Reads id and not uid, so a raw entry passed on without conversion would leave an
            // empty string in the list.
            ids.append(json.toMap().value(QStringLiteral("id")).toString());
            // The pointers serve only for comparison: a set of size one means that the calls
            // shared one session.
            sessions.insert(session.get());
            EXPECT_EQ(via, QStringLiteral("grandtotal"));
            EXPECT_FALSE(baseURL);
        }
        void selectRecentImports() override { ++recentSelections; }
        QStringList ids;
        std::set<MVImportSession *> sessions;
        int recentSelections = 0;
    } module;
    LogRecorder logs;
    // The middle entry has no uid. It must be logged and skipped without keeping the one after it
    // from being imported.
    importFromGrandTotal(module, nullptr,
                         QVariantList{QVariantMap{{QStringLiteral("uid"), QStringLiteral("a")}},
                                      QVariantMap{{QStringLiteral("name"), QStringLiteral("x")}},
                                      QVariantMap{{QStringLiteral("uid"), QStringLiteral("b")}}},
                         false);
    EXPECT_EQ(module.ids, (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_EQ(module.sessions.size(), 1u);
    EXPECT_EQ(module.recentSelections, 1) << "the recent imports are shown through the module";
    EXPECT_TRUE(logs.contains(QStringLiteral("Item without UID found in GrandTotal import")));

    // A value that is not a list is logged and starts nothing. The module keeps its notes from the
    // first call, so the count of ids has to stay at two.
    importFromGrandTotal(module, nullptr, QStringLiteral("not a list"), false);
    EXPECT_TRUE(logs.contains(QStringLiteral("Invalid plist format for GrandTotal import")));
    EXPECT_EQ(module.ids.size(), 2);
}

} // namespace
} // namespace kelvara::test
