/*
 * Exercises the reading side of KelvaraActionServices: search with its pages and totals, details,
 * attached files and metadata lists. A fixture fills the library with a small set of documents
 * whose dates, flags and amounts are chosen so that each filter gives a distinct result, and saves
 * them. Tests add what else they need, save again and compare the answers with fixed values or
 * with figures worked out from the records in memory. Several run under two distant time zones,
 * because stored days must not shift with the local clock.
 */
#include "McpLibrary.h"

#include "core/foundation/time/DateCalendar.h"
#include "core/foundation/time/DayNumber.h"
#include "core/model/DocumentAmounts.h"
#include "core/model/DocumentKinds.h"
#include "core/model/DocumentTags.h"
#include "core/model/StandardPredicates.h"
#include "support/Decimals.h"
#include "support/ScopedTimeZone.h"

namespace kelvara::test {
namespace {

using namespace Qt::StringLiterals;

// Noon in whatever zone is in force at the moment of the call, so a test that pins a zone must do
// so before calling this.
QDateTime day(int year, int month, int dayOfMonth)
{
    return QDateTime(QDate(year, month, dayOfMonth), QTime(12, 0));
}

// Receipts and documents of every kind the search tells apart.
class ReadingTest : public McpLibrary
{
protected:
    // Creates contacts, category and tag before the documents that refer to them by uid. Without a
    // context it leaves the library empty, and because a constructor cannot use fatal assertions,
    // each test checks moc itself first.
    ReadingTest()
    {
        if (!moc)
            return;
        home = moc->workspace()->defaultCurrency();
        // Picks a currency that differs from the default one whatever that is, so the hotel always
        // needs converting: CHF as home gives NOK, anything else gives CHF.
        foreign = home == QLatin1String("CHF") ? QStringLiteral("NOK") : QStringLiteral("CHF");
        auto *cab = ContactSchema::mxCreateRecord(moc.get(), QStringLiteral("contact-cab"), QStringLiteral("Cab Company"));
        auto *travel = CategorySchema::mxCreateRecord(moc.get(), QStringLiteral("category-travel"), QStringLiteral("Travel"));
        TagSchema::mxCreateRecord(moc.get(), QStringLiteral("tag-trip"), QStringLiteral("trip"));
        // The only document with a contact, a category and a tag, the only confirmed one and the
        // only paid expense. Its net is 12.90 - 0.84 = 12.06.
        document(QStringLiteral("taxi"), [&](DocumentSchema &d) {
            d.setTitle(QStringLiteral("Taxi Airport"));
            d.setDate(20240315);
            d.setPaymentDate(20240320);
            d.setGross(dec("12.90"));
            d.setTax(dec("0.84"));
            d.setConfirmed(true);
            d.setContact(cab->uid());
            d.setCategory(travel->uid());
            mxSetTagsUIDList(d, {QStringLiteral("tag-trip")});
        });
        // The foreign receipt: 250 at a rate of 1.05 is the stored amount of 262.50. It has no
        // payment date, so it counts as unpaid, and it is the only starred one.
        document(QStringLiteral("hotel"), [&](DocumentSchema &d) {
            d.setTitle(QStringLiteral("Hotel Zürich"));
            d.setDate(20240310);
            d.setGross(dec("250"));
            d.setTax(dec("20.05"));
            d.setCurrencyCode(foreign);
            d.setExchangeRate(dec("1.05"));
            d.setAmount(dec("262.50"));
            d.setStar(true);
        });
        // The credit flag makes this the only income. Its payment date lies nine days after its
        // own date, which lets a test tell filtering by one from filtering by the other.
        document(QStringLiteral("invoice"), [&](DocumentSchema &d) {
            d.setTitle(QStringLiteral("Invoice 17"));
            d.setCredit(true);
            d.setDate(20240201);
            d.setPaymentDate(20240210);
            d.setGross(dec("1000"));
            d.setTax(dec("190"));
        });
        // Marked as a plain document. It is found and counted by searches, but its 500 must never
        // reach the totals.
        document(QStringLiteral("contract"), [&](DocumentSchema &d) {
            d.setTitle(QStringLiteral("Rental contract"));
            d.setDate(20240312);
            d.setGross(dec("500"));
            setMxIsDocument(d, true);
        });
        // This and the deleted document are dated March 14 and 13, inside the range that one
        // search uses, so either would show up there if it were not filtered out.
        document(QStringLiteral("trashed"), [&](DocumentSchema &d) {
            d.setDate(20240314);
            d.setGross(dec("5"));
            d.setMxIsArchived(true);
        });
        document(QStringLiteral("deleted"), [&](DocumentSchema &d) {
            d.setDate(20240313);
            d.setGross(dec("7"));
            d.setMxIsDeleted(true);
        });
        // Has neither date nor tax. It sorts after the dated documents, and its gross still counts
        // as an expense.
        document(QStringLiteral("nodate"), [&](DocumentSchema &d) { d.setGross(dec("3.33")); });
        save();
    }

    // Keeps the order of the items, so comparing the lists checks the sorting as well as the
    // selection.
    static QStringList uids(const ReceiptSearchResultDTO &result)
    {
        QStringList found;
        for (const ReceiptSummaryDTO &item : result.items)
            found.append(item.uid);
        return found;
    }

    // The sums of the receipts among `uids` as the documents compute them in memory.
    ReceiptTotalsDTO inMemoryTotals(const QStringList &matching)
    {
        ReceiptTotalsDTO totals;
        // First index: 0 for expenses, 1 for income. Second index: net, gross, tax.
        Decimal sums[2][3];
        for (const QString &uid : matching) {
            DocumentSchema *d = find(uid);
            // Plain documents are skipped before anything is counted, so a search that finds only
            // the contract expects a count of 0 and no sums.
            if (!d || mxIsDocument(*d))
                continue;
            ReceiptAmountSumDTO &group = d->credit() ? totals.income : totals.expenses;
            // Counted before the exchange rate is looked at: a receipt left out of the sums still
            // belongs to the count.
            ++group.count;
            if (lacksExchangeRate(*d)) {
                // The first receipt without a rate creates the entry with 1, and each further one
                // raises it. A group without such receipts keeps the entry unset.
                group.leftOut = ReceiptAmountSumDTO::LeftOut{group.leftOut ? group.leftOut->count + 1 : 1,
                                                             u"noExchangeRate"_s};
                continue;
            }
            Decimal *sum = sums[d->credit() ? 1 : 0];
            sum[0] += mxNetNormalized(*d).value_or(Decimal());
            sum[1] += amountNormalized(*d).value_or(Decimal());
            sum[2] += taxNormalized(*d).value_or(Decimal());
        }
        for (int g = 0; g < 2; ++g) {
            ReceiptAmountSumDTO &group = g ? totals.income : totals.expenses;
            // A group without receipts keeps its sums unset instead of showing zero, as the
            // service is expected to do.
            if (group.count == 0)
                continue;
            // Written without trailing zeros, so 262.50 becomes 262.5.
            group.net = sums[g][0].toString();
            group.gross = sums[g][1].toString();
            group.tax = sums[g][2].toString();
        }
        return totals;
    }

    QString home;
    QString foreign;
};

TEST_F(ReadingTest, SearchFiltersPagesAndSumsEveryMatchToTheCent)
{
    ASSERT_TRUE(moc);
    // The limit of 100 is set before the case's own changes, so a case can still choose its own
    // limit. It is more than the fixture holds, so by default a page shows every match.
    const auto with = [](const std::function<void(ReceiptSearchQuery &)> &set) {
        ReceiptSearchQuery search;
        search.limit = 100;
        set(search);
        return search;
    };
    // Newest first: March 15, 12 and 10, then February 1, and the undated one last. The trashed
    // and deleted documents are absent.
    const std::vector<const char *> allActive{"taxi", "contract", "hotel", "invoice", "nodate"};
    // The dates are local noon, the same days in every zone.
    for (const char *zone : {"Pacific/Kiritimati", "America/Adak"}) {
        SCOPED_TRACE(zone);
        // Pinned before the table is built, since the table's dates are made by day() in the zone
        // then in force.
        ScopedTimeZone pinned(zone);
        const struct {
            const char *name;
            ReceiptSearchQuery search;
            std::vector<const char *> page;
            std::vector<const char *> matching; // every match, for the count and the totals
        } cases[] = {
            {"no filter: active documents, newest first", with([](auto &) {}), allActive, allActive},
            {"a word", with([](auto &s) { s.query = QStringLiteral("airport"); }), {"taxi"}, {"taxi"}},
            {"an amount", with([](auto &s) { s.query = QStringLiteral("12.90"); }), {"taxi"}, {"taxi"}},
            {"a tag", with([](auto &s) { s.query = QStringLiteral("#trip"); }), {"taxi"}, {"taxi"}},
            {"a contact with other case", with([](auto &s) { s.query = QStringLiteral("@cab"); }), {"taxi"}, {"taxi"}},
            {"one day, both bounds inclusive",
             with([](auto &s) { s.dateFrom = s.dateTo = day(2024, 3, 15); }), {"taxi"}, {"taxi"}},
            {"a range", with([](auto &s) {
                 // The trashed and deleted documents fall within these days and still must not
                 // appear. Hotel sits exactly on the lower bound.
                 s.dateFrom = day(2024, 3, 10);
                 s.dateTo = day(2024, 3, 14);
             }),
             {"contract", "hotel"}, {"contract", "hotel"}},
            {"from after to", with([](auto &s) {
                 // Reversed bounds are no error: the result is empty and its count is 0.
                 s.dateFrom = day(2024, 3, 15);
                 s.dateTo = day(2024, 3, 1);
             }),
             {}, {}},
            {"paid", with([](auto &s) { s.paid = true; }), {"taxi", "invoice"}, {"taxi", "invoice"}},
            {"unpaid", with([](auto &s) { s.paid = false; }), {"contract", "hotel", "nodate"},
             {"contract", "hotel", "nodate"}},
            {"by payment date", with([](auto &s) {
                 // The invoice was paid on exactly this day, so the bound is inclusive here too.
                 // Its own date, February 1, would have kept it out.
                 s.usePaymentDate = true;
                 s.dateFrom = day(2024, 2, 10);
             }),
             {"taxi", "invoice"}, {"taxi", "invoice"}},
            {"income", with([](auto &s) { s.credit = true; }), {"invoice"}, {"invoice"}},
            {"documents only: never in the totals", with([](auto &s) { s.document = true; }), {"contract"},
             {"contract"}},
            {"receipts only", with([](auto &s) { s.document = false; }), {"taxi", "hotel", "invoice", "nodate"},
             {"taxi", "hotel", "invoice", "nodate"}},
            {"confirmed", with([](auto &s) { s.confirmed = true; }), {"taxi"}, {"taxi"}},
            {"marked", with([](auto &s) { s.marked = true; }), {"hotel"}, {"hotel"}},
            {"restricted: the trash stays out",
             with([](auto &s) { s.restrictToUIDs = texts({"hotel", "trashed", "deleted"}); }), {"hotel"}, {"hotel"}},
            {"restricted, a page from an offset: the count and totals of every match",
             with([](auto &s) {
                 // Sorted, the four are taxi, contract, hotel, invoice. Skipping one and taking
                 // two gives contract and hotel, while count and totals still cover all four.
                 s.restrictToUIDs = texts({"taxi", "contract", "hotel", "invoice"});
                 s.limit = 2;
                 s.offset = 1;
             }),
             {"contract", "hotel"}, {"taxi", "contract", "hotel", "invoice"}},
            {"restricted, an offset past the last match", with([](auto &s) {
                 // Two matches and an offset of 2 leave an empty page, but not an empty count.
                 s.restrictToUIDs = texts({"taxi", "hotel"});
                 s.offset = 2;
             }),
             {}, {"taxi", "hotel"}},
            {"limit 0: count and totals only", with([](auto &s) { s.limit = 0; }), {}, allActive},
            {"a page from an offset", with([](auto &s) {
                 s.limit = 2;
                 s.offset = 1;
             }),
             {"contract", "hotel"}, allActive},
            {"a negative offset is 0", with([](auto &s) {
                 // Treated as an offset of 0, so the page starts with the newest document.
                 s.limit = 1;
                 s.offset = -5;
             }),
             {"taxi"}, allActive},
        };
        for (const auto &c : cases) {
            SCOPED_TRACE(c.name);
            const Result<ReceiptSearchResultDTO> result = KelvaraActionServices::searchDocuments(c.search);
            ASSERT_TRUE(result.ok()) << messageOf(result).toStdString();
            EXPECT_EQ(uids(result.value()), texts(c.page));
            EXPECT_EQ(result.value().totalCount, qint64(c.matching.size()));
            ReceiptTotalsDTO expected = inMemoryTotals(texts(c.matching));
            // The recomputed totals carry no currency, so it is copied from the answer and not
            // tested here. The check after the loop covers it.
            expected.currency = result.value().totals.currency;
            EXPECT_EQ(mcpJSONText(result.value().totals), mcpJSONText(expected));
        }
    }

    // The foreign receipt counts in the default currency, rounded per document.
    const Result<ReceiptSearchResultDTO> hotel = KelvaraActionServices::searchDocuments(
        with([](auto &s) { s.marked = true; }));
    ASSERT_TRUE(hotel.ok());
    // The tax is 20.05 × 1.05 = 21.0525, rounded to 21.05, and the net is then 262.50 - 21.05 =
    // 241.45. Without rounding the tax first, the net would be 241.4475.
    EXPECT_EQ(hotel.value().totals.expenses.net, QStringLiteral("241.45"));
    EXPECT_EQ(hotel.value().totals.expenses.gross, QStringLiteral("262.5"));
    EXPECT_EQ(hotel.value().totals.expenses.tax, QStringLiteral("21.05"));
    EXPECT_EQ(hotel.value().totals.income.count, 0);
    // With no income found, the sum is missing instead of being 0.
    EXPECT_EQ(hotel.value().totals.income.net, std::nullopt);

    // The library's currency names the totals once it is set.
    settings().setSCurrency(QStringLiteral("EUR"));
    save();
    EXPECT_EQ(KelvaraActionServices::searchDocuments({}).value().totals.currency, QStringLiteral("EUR"));
}

// Offline, a pound invoice and a yen bill have no exchange rate: their
// converted amounts are missing (the pound invoice answered "gross": "0"
// from an amount of 0 stored without a rate), and the totals say how many
// documents they leave out and why.
TEST_F(ReadingTest, ForeignAmountsWithoutARateAreMissingAndTheTotalsSayTheyAreLeftOut)
{
    ASSERT_TRUE(moc);
    document(u"gbp"_s, [](DocumentSchema &d) {
        d.setDate(20240401);
        d.setGross(dec("2160"));
        d.setTax(dec("360"));
        d.setCurrencyCode(u"GBP"_s);
        // An amount of 0 with no rate beside it. It must be read as not converted, and not as a
        // receipt worth nothing.
        d.setAmount(dec("0"));
    });
    // If yen were the default currency, the bill below would need no rate and the expected numbers
    // would be wrong.
    ASSERT_NE(home, u"JPY"_s);
    document(u"yen"_s, [](DocumentSchema &d) {
        d.setDate(20240402);
        d.setGross(dec("1297.66"));
        d.setCurrencyCode(u"JPY"_s);
    });
    save();
    ReceiptSearchQuery search;
    search.limit = 100;
    // Two receipts that can be summed and two that cannot. The restriction keeps the fixture's
    // other documents out of the count.
    search.restrictToUIDs = texts({"taxi", "hotel", "gbp", "yen"});
    const Result<ReceiptSearchResultDTO> result = KelvaraActionServices::searchDocuments(search);
    ASSERT_TRUE(result.ok()) << messageOf(result).toStdString();
    ASSERT_EQ(uids(result.value()), texts({"yen", "gbp", "taxi", "hotel"}));
    for (const ReceiptSummaryDTO &item : result.value().items) {
        SCOPED_TRACE(item.uid.toStdString());
        const bool converted = item.uid == u"taxi"_s || item.uid == u"hotel"_s;
        EXPECT_EQ(item.amounts.gross.has_value(), converted);
        EXPECT_EQ(item.amounts.net.has_value(), converted);
        // The currency is named even where the amounts are missing.
        EXPECT_EQ(item.amounts.currency, std::optional(home));
    }
    const ReceiptAmountSumDTO &expenses = result.value().totals.expenses;
    // All four are counted although only two are summed, so count minus leftOut gives the number
    // of receipts behind the sums.
    EXPECT_EQ(expenses.count, 4);
    EXPECT_EQ(expenses.gross, u"275.4"_s); // 12.90 + 262.50
    EXPECT_EQ(expenses.leftOut, std::optional(ReceiptAmountSumDTO::LeftOut{2, u"noExchangeRate"_s}));
    EXPECT_EQ(result.value().totals.income.leftOut, std::nullopt);
    EXPECT_TRUE(mcpJSONText(result.value().totals).contains(u"\"leftOut\""));
}

TEST_F(ReadingTest, SearchPagesHoldAtMostAHundredSummaries)
{
    ASSERT_TRUE(moc);
    // The remainder keeps the day between 1 and 28, so each number is a valid January date: i =
    // 100 gives 100 % 28 = 16, which is 20230117.
    for (int i = 0; i < 101; ++i)
        document(QStringLiteral("bulk-%1").arg(i), [i](DocumentSchema &d) { d.setDate(20230101 + i % 28); });
    save();
    ReceiptSearchQuery search;
    search.limit = 500;
    const Result<ReceiptSearchResultDTO> result = KelvaraActionServices::searchDocuments(search);
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result.value().items.size(), 100u);
    // The 101 added here plus the fixture's five active documents. The cap shortens the page but
    // not the count.
    EXPECT_EQ(result.value().totalCount, 106);
}

TEST_F(ReadingTest, AUidTermWithAWholeIdFindsThatReceiptAlone)
{
    ASSERT_TRUE(moc);
    // Its leading digits read as an amount would also find the taxi (12.90).
    const QString id = QStringLiteral("12abcdefghjkmnpqrtuvwxyz01");
    // Dated before the taxi, so where both are found the taxi comes first.
    document(id, [](DocumentSchema &d) { d.setDate(20240101); });
    save();
    // The full id has 26 characters and is matched regardless of case. Negated, it returns every
    // active document but this one. Cut to 25 characters it is no whole id, and the taxi is found
    // as well.
    const struct {
        QString query;
        QStringList found;
    } cases[] = {
        {u"uid:"_s + id, {id}},
        {u"\u00a7"_s + id.toUpper(), {id}},
        {u"-id:"_s + id, texts({"taxi", "contract", "hotel", "invoice", "nodate"})},
        // Not a whole id: the term keeps its meaning in the search language.
        {u"uid:"_s + id.left(25), {u"taxi"_s, id}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.query.toStdString());
        ReceiptSearchQuery search;
        search.limit = 100;
        search.query = c.query;
        const Result<ReceiptSearchResultDTO> result = KelvaraActionServices::searchDocuments(search);
        ASSERT_TRUE(result.ok()) << messageOf(result).toStdString();
        EXPECT_EQ(uids(result.value()), c.found);
    }
}

// A search's page is read from the documents' rows, not their records: each
// summary shows what the record's summary shows, for every kind of field and
// what it names (a gone contact, a category of no record, deleted and
// untitled tags, a tag text that is no map, a file, another currency).
// While the library holds unsaved changes the page shows them.
TEST_F(ReadingTest, SearchSummariesShowWhatTheirRecordsShow)
{
    ASSERT_TRUE(moc);
    auto *gone = ContactSchema::mxCreateRecord(moc.get(), QStringLiteral("contact-gone"), QStringLiteral("Gone"));
    gone->setMxIsDeleted(true);
    TagSchema::mxCreateRecord(moc.get(), QStringLiteral("tag-alpha"), QStringLiteral("Alpha"));
    TagSchema::mxCreateRecord(moc.get(), QStringLiteral("tag-untitled"), QString());
    auto *deleted = TagSchema::mxCreateRecord(moc.get(), QStringLiteral("tag-deleted"), QStringLiteral("Deleted"));
    deleted->setMxIsDeleted(true);
    // Four tags of which only two can be shown: one has no title and one is deleted. The order
    // given here is not alphabetical, so the sorted result expected below is not just the stored
    // order.
    mxSetTagsUIDList(*find(QStringLiteral("taxi")), {QStringLiteral("tag-trip"), QStringLiteral("tag-alpha"),
                                                     QStringLiteral("tag-untitled"), QStringLiteral("tag-deleted")});
    document(QStringLiteral("scan"), [&](DocumentSchema &d) {
        d.setDate(20240301);
        d.setContact(gone->uid());
        d.setCategory(QStringLiteral("category-of-no-record"));
        // A list where a map is expected, so this covers tag text of the wrong shape. The test
        // asks only that page and record treat it alike.
        d.setTagsJson(QStringLiteral("[\"tag-trip\"]"));
        d.setAsset(QStringLiteral("asset://scan.pdf"));
        d.setCurrencyCode(home);
        d.setGross(dec("40"));
        d.setTax(dec("0"));
    });
    save();

    ReceiptSearchQuery all;
    all.limit = 100;
    // A fatal assertion in here leaves only the lambda, not the test, so the steps after the call
    // still run.
    const auto expectRecordSummaries = [&](const char *when) {
        SCOPED_TRACE(when);
        const Result<ReceiptSearchResultDTO> found = KelvaraActionServices::searchDocuments(all);
        ASSERT_TRUE(found.ok()) << messageOf(found).toStdString();
        // The fixture's five active documents and the scan.
        ASSERT_EQ(found.value().items.size(), 6u);
        for (const ReceiptSummaryDTO &item : found.value().items) {
            SCOPED_TRACE(item.uid.toStdString());
            DocumentSchema *record = find(item.uid);
            ASSERT_TRUE(record);
            // Compared as text in full, so any field that the page and the record show differently
            // makes this fail.
            EXPECT_EQ(mcpJSONText(toJson(item)), mcpJSONText(toJson(KelvaraActionServices::makeSummary(*record))));
        }
    };
    expectRecordSummaries("saved");
    const Result<ReceiptSearchResultDTO> taxi = KelvaraActionServices::searchDocuments(
        [] {
            ReceiptSearchQuery search;
            search.query = QStringLiteral("airport");
            search.limit = 1;
            return search;
        }());
    ASSERT_TRUE(taxi.ok());
    ASSERT_EQ(taxi.value().items.size(), 1u);
    // The untitled and the deleted tag are dropped, and the others are ordered by title.
    EXPECT_EQ(taxi.value().items.front().tags, (QStringList{QStringLiteral("Alpha"), QStringLiteral("trip")}));

    // Deliberately not saved: the searches that follow must return the new title although the
    // stored row still holds the old one.
    find(QStringLiteral("hotel"))->setTitle(QStringLiteral("Hotel Bern"));
    expectRecordSummaries("unsaved");
    // Asks for one summary only, so the unsaved title must also come through a search with a
    // filter and a small page.
    const Result<ReceiptSearchResultDTO> marked = KelvaraActionServices::searchDocuments([] {
        ReceiptSearchQuery search;
        search.marked = true;
        search.limit = 1;
        return search;
    }());
    ASSERT_TRUE(marked.ok());
    ASSERT_EQ(marked.value().items.size(), 1u);
    EXPECT_EQ(marked.value().items.front().title, QStringLiteral("Hotel Bern"));
}

TEST_F(ReadingTest, SummariesAndDetailsShowTheDocumentInEveryTimeZone)
{
    ASSERT_TRUE(moc);
    for (const char *zone : {"Pacific/Kiritimati", "America/Adak"}) {
        SCOPED_TRACE(zone);
        ScopedTimeZone pinned(zone);
        const Result<ReceiptDetailDTO> taxi = KelvaraActionServices::receiptDetails(QStringLiteral("taxi"), 100000, {});
        ASSERT_TRUE(taxi.ok()) << messageOf(taxi).toStdString();
        const ReceiptDetailDTO &detail = taxi.value();
        // A stored day is given as noon UTC in either zone. Converting local noon would move it:
        // in Kiritimati, 14 hours ahead, it would read 2024-03-14T22:00.
        EXPECT_EQ(detail.date, QStringLiteral("2024-03-15T12:00:00.000Z"));
        EXPECT_EQ(detail.paymentDate, QStringLiteral("2024-03-20T12:00:00.000Z"));
        EXPECT_EQ(detail.contact, QStringLiteral("Cab Company"));
        EXPECT_EQ(detail.category, QStringLiteral("Travel"));
        EXPECT_EQ(detail.tags, QStringList{QStringLiteral("trip")});
        EXPECT_EQ(detail.amounts.gross, QStringLiteral("12.9"));
        EXPECT_EQ(detail.amounts.net, QStringLiteral("12.06"));
        EXPECT_EQ(detail.amounts.currency, home);
        // Follows from the payment date, since the fixture sets no separate paid flag.
        EXPECT_TRUE(detail.isPaid);
        EXPECT_TRUE(detail.isConfirmed);
        EXPECT_FALSE(detail.file);
    }
    const Result<ReceiptDetailDTO> hotel = KelvaraActionServices::receiptDetails(QStringLiteral("hotel"), 100000, {});
    ASSERT_TRUE(hotel.ok());
    // The original block keeps the foreign figures and the rate, while the other block shows the
    // same receipt converted: 250 × 1.05 = 262.5.
    EXPECT_EQ(hotel.value().amountsOriginal.gross, QStringLiteral("250"));
    EXPECT_EQ(hotel.value().amountsOriginal.currency, foreign);
    EXPECT_EQ(hotel.value().amountsOriginal.exchangeRate, QStringLiteral("1.05"));
    EXPECT_EQ(hotel.value().amounts.gross, QStringLiteral("262.5"));
    const Result<ReceiptDetailDTO> contract =
        KelvaraActionServices::receiptDetails(QStringLiteral("contract"), 100000, {});
    ASSERT_TRUE(contract.ok());
    EXPECT_TRUE(contract.value().isDocument);
    EXPECT_TRUE(contract.value().doctype);
    // The record does hold a gross of 500, which the details must leave out.
    EXPECT_EQ(contract.value().amounts.gross, std::nullopt) << "a plain document carries no money";
}

TEST_F(ReadingTest, DetailsFindTheTrashNotTheDeletedAndCutTheTextByCharacters)
{
    ASSERT_TRUE(moc);
    // "e" and a combining accent: one character of two code units.
    const QString accented = QStringLiteral("e\u0301");
    // Exactly at the limit of 100000 characters, which is 200000 code units, so nothing is cut.
    // The hotel has one character more and is cut back to the same length.
    find(QStringLiteral("taxi"))->setContent(accented.repeated(100000));
    find(QStringLiteral("hotel"))->setContent(accented.repeated(100001));
    find(QStringLiteral("invoice"))->setContent(QStringLiteral(""));
    save();
    const struct {
        const char *uid;
        qsizetype length; // -1: no content
        bool truncated;
    } texts[] = {{"taxi", 200000, false}, {"hotel", 200000, true}, {"invoice", 0, false}, {"trashed", -1, false}};
    for (const auto &t : texts) {
        SCOPED_TRACE(t.uid);
        const Result<ReceiptDetailDTO> detail =
            KelvaraActionServices::receiptDetails(QString::fromLatin1(t.uid), 100000, std::nullopt);
        ASSERT_TRUE(detail.ok()) << messageOf(detail).toStdString();
        // Missing content is mapped to -1, which keeps it apart from content that is present but
        // has length 0.
        EXPECT_EQ(detail.value().content ? detail.value().content->size() : -1, t.length);
        EXPECT_EQ(detail.value().contentTruncated, t.truncated);
    }

    const QStringList scope{QStringLiteral("hotel")};
    // With a scope set, a deleted document gets the selection message instead of "No receipt
    // found", so the scope is checked before the document is looked up.
    const struct {
        const char *uid;
        std::optional<QStringList> scope;
        const char *message;
    } failures[] = {
        {"deleted", std::nullopt, "No receipt found with uid 'deleted'."},
        {"unknown", std::nullopt, "No receipt found with uid 'unknown'."},
        {"taxi", scope, "Receipt 'taxi' is not part of the current selection. Access is limited to the current "
                        "selection in Settings > MCP Server."},
        {"deleted", scope, "Receipt 'deleted' is not part of the current selection. Access is limited to the current "
                           "selection in Settings > MCP Server."},
    };
    for (const auto &f : failures) {
        SCOPED_TRACE(f.message);
        EXPECT_EQ(messageOf(KelvaraActionServices::receiptDetails(QString::fromLatin1(f.uid), 100, f.scope)),
                  QString::fromUtf8(f.message));
        // Must fail with the same messages as the details. The taxi has no file, yet with a scope
        // the answer is about the selection, so that check comes first here as well.
        EXPECT_EQ(messageOf(KelvaraActionServices::receiptFile(QString::fromLatin1(f.uid), false, 100, f.scope)),
                  QString::fromUtf8(f.message));
    }
    EXPECT_EQ(messageOf(KelvaraActionServices::receiptFile(QStringLiteral("taxi"), false, 100, std::nullopt)),
              QStringLiteral("Receipt 'taxi' has no attached file."));
}

TEST_F(ReadingTest, MetadataListsMatchTitlesIgnoringCaseAndAccents)
{
    ASSERT_TRUE(moc);
    ContactSchema::mxCreateRecord(moc.get(), QStringLiteral("contact-abc"), QStringLiteral("ÄBC"));
    // Archived contacts stay in the list and are flagged there.
    ContactSchema::mxCreateRecord(moc.get(), QStringLiteral("contact-zeta"), QStringLiteral("Zeta"))
        ->setMxIsArchived(true);
    // Its title would match the search for "ab", so it would raise the count of 2 if deleted
    // records were not left out.
    ContactSchema::mxCreateRecord(moc.get(), QStringLiteral("contact-gone"), QStringLiteral("Abbey"))
        ->setMxIsDeleted(true);
    // A contact without a title is neither listed nor counted, which leaves three: ÄBC, Cab
    // Company and Zeta.
    ContactSchema::mxCreateRecord(moc.get(), QStringLiteral("contact-empty"), QString());
    save();
    const struct {
        const char *name;
        MetadataKind kind;
        std::optional<QString> query;
        int limit;
        // Counts every match before the limit is applied, so a limit of 1 still reports 2. A limit
        // of 0 or below means no limit.
        qint64 totalCount;
        const char *json; // the items
    } cases[] = {
        {"all, by title", MetadataKind::contacts, std::nullopt, 0, 3,
         R"([{"uid":"contact-abc","title":"ÄBC","archived":false},)"
         R"({"uid":"contact-cab","title":"Cab Company","archived":false},)"
         R"({"uid":"contact-zeta","title":"Zeta","archived":true}])"},
        {"contains ab", MetadataKind::contacts, QStringLiteral("ab"), 500, 2,
         R"([{"uid":"contact-abc","title":"ÄBC","archived":false},)"
         R"({"uid":"contact-cab","title":"Cab Company","archived":false}])"},
        {"cut by the limit, counted whole", MetadataKind::contacts, QStringLiteral("AB"), 1, 2,
         R"([{"uid":"contact-abc","title":"ÄBC","archived":false}])"},
        {"a negative limit lists all", MetadataKind::contacts, QString(), -3, 3, nullptr},
        {"categories", MetadataKind::categories, std::nullopt, 500, 1,
         R"([{"uid":"category-travel","title":"Travel","archived":false}])"},
        {"tags", MetadataKind::tags, QStringLiteral("zz"), 500, 0, "[]"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const Result<ReceiptMetadataListDTO> list = KelvaraActionServices::listMetadata(c.kind, c.query, c.limit);
        ASSERT_TRUE(list.ok());
        EXPECT_EQ(list.value().type, metadataKindText(c.kind));
        EXPECT_EQ(list.value().totalCount, c.totalCount);
        // Ordered JSON also compares the order of the keys. Where a case gives no JSON, only the
        // number of items is checked, and it must equal the full count.
        if (c.json)
            EXPECT_EQ(toJson(list.value())["items"], nlohmann::ordered_json::parse(c.json));
        else
            EXPECT_EQ(qint64(list.value().items.size()), c.totalCount);
    }
}

TEST_F(ReadingTest, NothingIsReadWithoutAReadyLibrary)
{
    ASSERT_TRUE(moc);
    // Leaves no current library, which has its own message, different from the one for a library
    // that is there but not ready.
    harness.closeAll();
    EXPECT_EQ(messageOf(KelvaraActionServices::searchDocuments({})),
              QStringLiteral("No receipts library is currently open."));

    CurrentLibrarySlot::assign(library); // closed, so not ready
    EXPECT_EQ(messageOf(KelvaraActionServices::listMetadata(MetadataKind::tags, std::nullopt, 0)),
              QStringLiteral("The receipts library is still loading or is locked. Try again in a moment."));
    // The slot is shared state, so it is emptied to keep the closed library from being found by
    // whatever runs next.
    CurrentLibrarySlot::clear();
}

} // namespace
} // namespace kelvara::test
