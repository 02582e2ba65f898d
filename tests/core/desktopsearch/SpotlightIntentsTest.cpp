/*
 * Checks finding, summing and identifier lookup of receipts against in-memory libraries. A test
 * describes documents as plain values, the fixture turns them into records of a list source and
 * registers that source, and the static query functions then read the shared registry instead of
 * taking a library as argument. Because that registry outlives a test, the fixture's destructor
 * unregisters the sources it still holds. The locale is pinned, since default currency and amount
 * formatting in the expected dialogs depend on it.
 */
#include "core/desktopsearch/SpotlightEntityRegistry.h"
#include "core/desktopsearch/SpotlightIntents.h"
#include "RecordListSource.h"
#include "support/ScopedUserLocale.h"

#include <gtest/gtest.h>

namespace kelvara {
namespace {

using namespace Qt::StringLiterals;
using Predicate = SpotlightRecordPredicate;

// Local time. Noon lies well inside the day, so a bound at midnight or at 23:59 of the same date
// falls clearly on one side of it.
QDateTime noon(int year, int month, int day)
{
    return QDateTime(QDate(year, month, day), QTime(12, 0));
}

// Plain description of a record. The tests fill it by position and stop at the last field they
// need, so the parameter order matters: {u"e3"_s, 29.7, std::nullopt, {}, true} is a paid document
// with an amount but neither currency nor date.
struct Document
{
    Document(QString id_, std::optional<double> amount_ = {}, std::optional<QString> currency_ = {},
             std::optional<QDateTime> date_ = {}, bool paid_ = false, std::optional<QString> contact_ = {},
             bool starred_ = false)
        : id(std::move(id_)), amount(amount_), currency(std::move(currency_)), date(std::move(date_)), paid(paid_),
          contact(std::move(contact_)), starred(starred_)
    {
    }
    QString id;
    std::optional<double> amount;
    std::optional<QString> currency;
    std::optional<QDateTime> date;
    bool paid = false;
    std::optional<QString> contact;
    bool starred = false;
};

// Libraries registered with the documents given, unregistered at the end.
struct RegisteredLibraries : testing::Test
{
    // Builds one library from the descriptions and registers it. Entities found in it later carry
    // the id "workspaceId/documentId", for example "W/paid". The source is also kept in the
    // sources list, so a test may ignore the returned pointer without losing the library.
    std::shared_ptr<test::ListSource> add(const QString &workspaceId, const QList<Document> &documents)
    {
        auto source = std::make_shared<test::ListSource>(0);
        source->domainName = workspaceId;
        for (const Document &d : documents) {
            SpotlightRecord record = test::recordNamed(d.id);
            record.amount = d.amount;
            record.currency = d.currency;
            record.date = d.date;
            record.contact = d.contact;
            record.isCurated = d.starred;
            // Being paid is expressed by the presence of a completion date. No test here compares
            // the day itself.
            if (d.paid)
                record.completionDate = noon(2026, 1, 1);
            source->records.append(record);
        }
        SpotlightEntityRegistry::shared().registerSource(source);
        sources.append(source);
        return source;
    }
    // Works from the domains in the list, which is still intact while the destructor body runs. A
    // test may have unregistered a library itself, in which case the domain is passed a second
    // time here.
    ~RegisteredLibraries() override
    {
        for (const auto &source : sources)
            SpotlightEntityRegistry::shared().unregister(source->domain());
    }
    QList<std::shared_ptr<test::ListSource>> sources;
    // With en_US a document without currency counts as dollars, and totals read "$129.70" and
    // "€30.30".
    test::ScopedUserLocale locale{"en_US"};
};

// Keeps the order of the entities, so comparing the result also checks the sorting.
QStringList idsOf(const QList<SpotlightDocumentEntity> &entities)
{
    QStringList ids;
    for (const SpotlightDocumentEntity &entity : entities)
        ids.append(entity.id);
    return ids;
}

using SpotlightIntentsTest = RegisteredLibraries;

// Having no library is an error with its own code, unlike a search that matches nothing, which
// succeeds and answers with a dialog.
TEST_F(SpotlightIntentsTest, NeedALibrary)
{
    ASSERT_FALSE(SpotlightIntents::findReceipts({}).ok());
    EXPECT_EQ(SpotlightIntents::findReceipts({}).error().code, SpotlightIntentError::noLibrary);
    EXPECT_EQ(SpotlightIntents::sumReceipts({}).error().code, SpotlightIntentError::noLibrary);
    // A source that is gone leaves no library behind.
    add(u"W"_s, {});
    // add()'s return value was dropped, so this list held the test's last reference to the source.
    // Without it the registered workspace must count as absent.
    sources.clear();
    EXPECT_FALSE(SpotlightIntents::sumReceipts({}).ok());
}

// The three documents differ in date, contact and paid state, so each filter case selects a
// recognisable subset, and the expected lists also fix the order.
TEST_F(SpotlightIntentsTest, FindFiltersAndDatesTheNewestFirst)
{
    add(u"W"_s, {{u"old"_s, {}, {}, noon(2026, 3, 1), false, u"ACME GmbH"_s},
                 {u"paid"_s, {}, {}, noon(2026, 3, 14), true, u"Bakery"_s},
                 {u"undated"_s, {}, {}, std::nullopt, false, {}}});
    struct Case
    {
        const char *name;
        // Filled by position: contact text, category text, from, to, paid. An empty optional
        // leaves that test out, so {{}, {}, {}, {}, false} asks for unpaid documents and nothing
        // else.
        SpotlightDocumentFilter filter;
        QStringList ids;
    };
    // The bounds are compared as points in time, not as days. The paid document is dated 14 March
    // 12:00, so an upper bound of 14 March 00:00 excludes it and 23:59 admits it. A document
    // without date fails as soon as either bound is set.
    const Case cases[] = {
        {"everything, undated last", {}, {u"W/paid"_s, u"W/old"_s, u"W/undated"_s}},
        {"only unpaid", {{}, {}, {}, {}, false}, {u"W/old"_s, u"W/undated"_s}},
        {"sender acme", {u"acme"_s, {}, {}, {}, {}}, {u"W/old"_s}},
        {"an empty sender is no test", {QString(), {}, {}, {}, {}}, {u"W/paid"_s, u"W/old"_s, u"W/undated"_s}},
        {"from alone leaves undated out", {{}, {}, noon(2026, 3, 2), {}, {}}, {u"W/paid"_s}},
        {"to at midnight leaves the day out", {{}, {}, {}, QDateTime(QDate(2026, 3, 14), QTime(0, 0)), {}}, {u"W/old"_s}},
        {"to at 23:59 includes the day",
         {{}, {}, {}, QDateTime(QDate(2026, 3, 14), QTime(23, 59)), {}},
         {u"W/paid"_s, u"W/old"_s}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Result<FindReceiptsResult> found = SpotlightIntents::findReceipts(c.filter);
        ASSERT_TRUE(found.ok());
        EXPECT_EQ(idsOf(found.value().documents), c.ids);
        EXPECT_EQ(found.value().dialog, QStringLiteral("%1 receipts.").arg(c.ids.size()));
    }
    const Result<FindReceiptsResult> none = SpotlightIntents::findReceipts({u"nobody"_s, {}, {}, {}, {}});
    EXPECT_EQ(none.value().dialog, u"No receipts match."_s);
}

// Runs once at the limit and once just above it, to show that the dialog mentions the cut only
// when something was cut.
TEST_F(SpotlightIntentsTest, FindShowsTheFiftyNewest)
{
    for (const int count : {50, 51}) {
        SCOPED_TRACE(count);
        QList<Document> documents;
        // Dates rise with the number, so the highest number is the newest. With 51 documents d51
        // comes first and d1 is the one that drops out.
        for (int day = 1; day <= count; ++day)
            documents.append({QStringLiteral("d%1").arg(day), {}, {}, noon(2026, 1, 1).addDays(day)});
        add(QStringLiteral("W%1").arg(count), documents);
        const Result<FindReceiptsResult> found = SpotlightIntents::findReceipts({});
        ASSERT_EQ(found.value().documents.size(), 50);
        EXPECT_EQ(found.value().documents.front().id, QStringLiteral("W%1/d%1").arg(count));
        EXPECT_EQ(found.value().dialog,
                  count == 50 ? u"50 receipts."_s : u"51 receipts, showing 50."_s);
        // Without this the second run would search both libraries and find 50 + 51 = 101
        // documents.
        SpotlightEntityRegistry::shared().unregister(QStringLiteral("W%1").arg(count));
    }
}

// Totals run across libraries: EUR is 10.1 + 20.2 = 30.3 from B, USD is 100 + 29.7 = 129.7 from A.
// That e3 is paid makes no difference, as the filter does not ask about it.
TEST_F(SpotlightIntentsTest, SumTotalsEachCurrency)
{
    add(u"B"_s, {{u"e1"_s, 10.1, u"EUR"_s}, {u"e2"_s, 20.2, u"EUR"_s}, {u"none"_s, {}, u"EUR"_s}});
    add(u"A"_s, {{u"u1"_s, 100.0, u"USD"_s}, {u"e3"_s, 29.7, std::nullopt, {}, true}});
    Result<SumReceiptsResult> sum = SpotlightIntents::sumReceipts({});
    ASSERT_TRUE(sum.ok());
    // The single currency and amount repeat the first entry of the totals.
    EXPECT_EQ(sum.value().currency, u"USD"_s);
    EXPECT_EQ(sum.value().amount.toString(), u"129.7"_s);
    ASSERT_EQ(sum.value().totals.size(), 2);
    // A document without currency counts in the locale's: here dollars.
    EXPECT_EQ(sum.value().totals[0].first, u"USD"_s);
    EXPECT_EQ(sum.value().totals[0].second.toString(), u"129.7"_s);
    EXPECT_EQ(sum.value().totals[1].second.toString(), u"30.3"_s); // decimal, not 30.299999
    // The document without a gross matches but is not summed, and the
    // answer says so.
    EXPECT_EQ(sum.value().count, 4);
    EXPECT_EQ(sum.value().leftOut, 1);
    EXPECT_EQ(sum.value().dialog,
              u"4 receipts, $129.70, €30.30. 1 matching receipt without a gross amount was left out."_s);

    // With no match the result is still usable: a zero amount in the locale's currency, not an
    // error.
    sum = SpotlightIntents::sumReceipts({u"nobody"_s, {}, {}, {}, {}});
    EXPECT_EQ(sum.value().dialog, u"No receipts match."_s);
    EXPECT_EQ(sum.value().leftOut, 0);
    EXPECT_EQ(sum.value().currency, u"USD"_s);
    EXPECT_EQ(sum.value().amount.toString(), u"0"_s);
}

TEST_F(SpotlightIntentsTest, SumSaysHowManyMatchingDocumentsHadNoGrossAmount)
{
    // One document with an amount and three without, the last of them in April, so that a range
    // ending in March separates documents left out of the sum from those that never matched.
    add(u"A"_s, {{u"a1"_s, 10.0, u"EUR"_s, noon(2026, 3, 1)},
                 {u"n1"_s, {}, u"EUR"_s, noon(2026, 3, 2)},
                 {u"n2"_s, {}, u"EUR"_s, noon(2026, 3, 3)},
                 {u"n3"_s, {}, u"EUR"_s, noon(2026, 4, 1)}});
    const QDateTime march1 = QDate(2026, 3, 1).startOfDay(), march31 = QDate(2026, 3, 31).endOfDay();
    const struct
    {
        const char *name;
        SpotlightDocumentFilter filter;
        // count is the number of documents summed; leftOut is the number that passed the filter
        // but had no amount. A document rejected by the filter is in neither. For all of March
        // that gives 1 (a1) and 2 (n1, n2), while n3 is not counted.
        qsizetype count, leftOut;
        QString dialog;
    } cases[] = {
        {"some summed, two left out", {{}, {}, march1, march31, {}}, 1, 2,
         u"1 receipts, €10.00. 2 matching receipts without a gross amount were left out."_s},
        {"only documents without a gross match", {{}, {}, QDate(2026, 3, 2).startOfDay(), march31, {}}, 0, 2,
         u"No receipts with a gross amount match. 2 matching receipts without a gross amount were left out."_s},
        {"the filter leaves the others out, they are not counted", {{}, {}, {}, QDate(2026, 3, 1).endOfDay(), {}}, 1, 0,
         u"1 receipts, €10.00."_s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const Result<SumReceiptsResult> sum = SpotlightIntents::sumReceipts(c.filter);
        ASSERT_TRUE(sum.ok());
        EXPECT_EQ(sum.value().count, c.count);
        EXPECT_EQ(sum.value().leftOut, c.leftOut);
        EXPECT_EQ(sum.value().dialog, c.dialog);
    }
}

using SpotlightEntityQueryTest = RegisteredLibraries;

// The workspace ends at the first slash and the rest is the document id, so "W1/a/b" means
// document "a/b" in W1. Identifiers lacking a slash or one of the two parts, or naming an
// unregistered workspace, are skipped without an error. Order and duplicates of the request are
// kept.
TEST_F(SpotlightEntityQueryTest, ResolvesIdentifiers)
{
    add(u"W1"_s, {{u"abc"_s}, {u"a/b"_s}});
    EXPECT_EQ(idsOf(SpotlightDocumentEntityQuery::entities(
                  QStringList{u"W1/abc"_s, u"W1"_s, u"/abc"_s, u"W1/"_s, u"W1/a/b"_s, u"W2/abc"_s, u"W1/abc"_s})),
              (QStringList{u"W1/abc"_s, u"W1/a/b"_s, u"W1/abc"_s}));
    SpotlightEntityRegistry::shared().unregister(u"W1"_s);
    EXPECT_TRUE(SpotlightDocumentEntityQuery::entities(QStringList{u"W1/abc"_s}).isEmpty());
}

TEST_F(SpotlightEntityQueryTest, ComparatorsModesSortAndLimit)
{
    // B is registered before A and b-ten shares its date with a-none, so A coming first below
    // cannot stem from the order of registration.
    add(u"B"_s, {{u"b-ten"_s, 10.0, {}, noon(2026, 3, 14), false, u"ACME GmbH"_s, true}});
    add(u"A"_s, {{u"a-none"_s, std::nullopt, {}, noon(2026, 3, 14)},
                 {u"a-paid"_s, 5.0, {}, noon(2026, 3, 1), true},
                 {u"a-big"_s, 99.0, {}, std::nullopt}});
    using Q = SpotlightDocumentEntityQuery::SortDescriptor;
    // With no sort given, the results come newest first and undated last; the limit is applied
    // after sorting.
    const auto query = [](const QList<Predicate> &predicates, SpotlightDocumentEntityQuery::Mode mode,
                          const QList<Q> &sort = {}, std::optional<qsizetype> limit = {}) {
        return idsOf(SpotlightDocumentEntityQuery::entities(predicates, mode, sort, limit));
    };
    using M = SpotlightDocumentEntityQuery::Mode;
    using F = Predicate::TextField;
    // Greater than is strict: b-ten with exactly 10 fails here and passes the "at most" test
    // below. a-none, having no amount, matches neither, although sorting by amount treats it as 0.
    EXPECT_EQ(query({Predicate::amountGreaterThan(10)}, M::all), QStringList{u"A/a-big"_s});
    EXPECT_EQ(query({Predicate::amountAtMost(10)}, M::all), (QStringList{u"B/b-ten"_s, u"A/a-paid"_s}));
    // Containing ignores case, so "acme" finds "ACME GmbH"; equality needs the whole text and
    // therefore does not.
    EXPECT_EQ(query({Predicate::textContains(F::contact, u"acme"_s)}, M::all), QStringList{u"B/b-ten"_s});
    EXPECT_TRUE(query({Predicate::textEquals(F::contact, u"acme"_s)}, M::all).isEmpty());
    // The lower bound is inclusive: both documents dated exactly noon on 14 March match.
    EXPECT_EQ(query({Predicate::dateFrom(noon(2026, 3, 14))}, M::all), (QStringList{u"A/a-none"_s, u"B/b-ten"_s}));
    // The starred and the paid document are different ones, so joining the predicates with "any"
    // yields both and joining them with "all" yields none.
    EXPECT_EQ(query({Predicate::starredEquals(true), Predicate::paidEquals(true)}, M::any),
              (QStringList{u"B/b-ten"_s, u"A/a-paid"_s}));
    EXPECT_TRUE(query({Predicate::starredEquals(true), Predicate::paidEquals(true)}, M::all).isEmpty());
    // No predicate: everything, the newest first, A before B on equal dates.
    EXPECT_EQ(query({}, M::all), (QStringList{u"A/a-none"_s, u"B/b-ten"_s, u"A/a-paid"_s, u"A/a-big"_s}));
    // By amount, an absent amount counting as 0, then cut to two.
    EXPECT_EQ(query({}, M::all, {Q{Q::Property::amount, true}}, 2), (QStringList{u"A/a-none"_s, u"A/a-paid"_s}));
}

} // namespace
} // namespace kelvara
