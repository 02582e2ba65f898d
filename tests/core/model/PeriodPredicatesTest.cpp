/*
 * Checks the predicates that select documents by period, by tag or by having no tags. Days are
 * whole numbers written as year, month and day, so 17 May 2024 is 20240517, and a period is a
 * half-open range of them on either the date or the payment date. The first test reads the two
 * bounds directly out of each predicate. The second runs predicates against stored documents
 * twice, as SQL and by evaluating them record by record, and expects the same documents both ways.
 */
#include "core/model/PeriodPredicates.h"

#include "core/model/ContextHelpers.h"
#include "core/foundation/time/DayNumber.h"
#include "ModelTestSupport.h"

#include <gtest/gtest.h>

#include <memory>

namespace kelvara {
namespace {

using namespace Qt::StringLiterals;

using test::TemporaryLibrary;

// Gives noon of the day in the current calendar. Tests shift it by hours to reach other times of
// the same day; 12 hours back is midnight.
QDateTime noonOf(qint64 dayNumber)
{
    return dateFromDayNumber(dayNumber, Calendar::current()).value();
}

// The key and the two bounds of a period predicate ("key >= a AND key < b").
struct Bounds
{
    // The defaulted comparison covers the key and both bounds, and PrintTo() is what the test
    // library uses to show a mismatch as a range.
    QString key;
    qint64 start = 0;
    qint64 end = 0;
    friend bool operator==(const Bounds &, const Bounds &) = default;
    friend void PrintTo(const Bounds &b, std::ostream *out)
    {
        *out << b.key.toStdString() << " [" << b.start << ", " << b.end << ')';
    }
};

// Accepts just one shape: an AND of exactly two parts on the same key, first "at least", then
// "less than". Anything else returns the predicate's description as the key with both bounds 0, so
// the comparison fails and the message shows what the predicate was.
Bounds boundsOf(const Predicate &predicate)
{
    if (predicate.type() != Predicate::Type::andPredicate || predicate.subpredicates().size() != 2)
        return {QStringLiteral("(not a period: ") % predicate.description() % u')'};
    const Predicate lower = predicate.subpredicates().at(0);
    const Predicate upper = predicate.subpredicates().at(1);
    if (lower.op() != Predicate::Operator::greaterOrEqual || upper.op() != Predicate::Operator::less
        || lower.key() != upper.key())
        return {QStringLiteral("(not a period: ") % predicate.description() % u')'};
    return {lower.key(), lower.value().toLongLong(), upper.value().toLongLong()};
}

TEST(PeriodPredicates, Bounds)
{
    const QString date = QStringLiteral("date");
    const QString paymentDate = QStringLiteral("paymentDate");
    // A year's bounds are no real days: 20240000 lies below each day of 2024 and 20250000 above,
    // which is enough for comparing numbers. For mxPredicateForDate() the step cuts the year into
    // blocks counted from January. Step 3 puts May into April to June; step 5 starts blocks in
    // January, June and November, and the last one runs its full five months, to 20250401. The
    // last case passes 23:00 on 29 February and midnight of 2 March, which still give those two
    // days.
    const struct {
        const char *name;
        Predicate predicate;
        Bounds expected;
    } cases[] = {
        {"year", mxPredicateWithYear(2024, false), {date, 20240000, 20250000}},
        {"year by payment date", mxPredicateWithYear(2024, true), {paymentDate, 20240000, 20250000}},
        {"December", predicateWithYearAndMonth(2024, 12, false), {date, 20241201, 20250101}},
        {"month 13 carries into the next year", predicateWithYearAndMonth(2024, 13, false), {date, 20250101, 20250201}},
        {"month 0 is last December", predicateWithYearAndMonth(2024, 0, true), {paymentDate, 20231201, 20240101}},
        {"three months from November", predicateWithYearAndMonthForNumberOfMonths(2024, 11, 3, false),
         {date, 20241101, 20250201}},
        {"zero months is one", predicateWithYearAndMonthForNumberOfMonths(2024, 11, 0, false), {date, 20241101, 20241201}},
        {"negative months is one", predicateWithYearAndMonthForNumberOfMonths(2024, 11, -4, false),
         {date, 20241101, 20241201}},
        {"17 May, step 1", mxPredicateForDate(noonOf(20240517), 1, false), {date, 20240501, 20240601}},
        {"17 May, step 3", mxPredicateForDate(noonOf(20240517), 3, false), {date, 20240401, 20240701}},
        {"17 May, step 6", mxPredicateForDate(noonOf(20240517), 6, false), {date, 20240101, 20240701}},
        {"17 May, step 12", mxPredicateForDate(noonOf(20240517), 12, true), {paymentDate, 20240101, 20250101}},
        {"10 November, step 5", mxPredicateForDate(noonOf(20241110), 5, false), {date, 20241101, 20250401}},
        {"1 January, step 3", mxPredicateForDate(noonOf(20250101), 3, false), {date, 20250101, 20250401}},
        {"a range ignores the time of day",
         mxBetweenWithStart(noonOf(20240229).addSecs(11 * 3600), noonOf(20240302).addSecs(-12 * 3600), false),
         {date, 20240229, 20240302}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(boundsOf(c.predicate), c.expected);
    }
    // The first of a month is returned as midnight, half a day before the noon that noonOf()
    // gives.
    EXPECT_EQ(mxFirstOfMonth(2024, 2), noonOf(20240201).addSecs(-12 * 3600));
}

// --- The same documents in SQL and in memory -------------------------------------------------

class PeriodPredicatesFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::shared_ptr<Context> writer = library.open();
        // The documents sit on the edges of the tested periods. d02 and d03 have date and payment
        // date in different years, so confusing the two keys changes the result. d07 has no date
        // and must not match a period by date. The tags include near misses for "T1": a false
        // value, the longer "T10", lower case "t1", "XT1", and blanks around the colon.
        const struct {
            const char *uid;
            std::optional<qint64> date, paymentDate;
            std::optional<QString> tags;
        } documents[] = {
            {"d01", 20241231, std::nullopt, QStringLiteral(R"({"T1":true})")},
            {"d02", 20250101, 20241215, QStringLiteral(R"({"T1":false})")},
            {"d03", 20241201, 20250105, QStringLiteral(R"({"T10":true})")},
            {"d04", 20240515, std::nullopt, std::nullopt},
            {"d05", 20240401, std::nullopt, QStringLiteral("{}")},
            {"d06", 20240630, std::nullopt, QStringLiteral(R"({"T1":true,"T2":true})")},
            {"d07", std::nullopt, 20240517, QStringLiteral(R"({"T9":false})")},
            {"d08", 20241110, std::nullopt, QStringLiteral(R"({"t1":true})")},
            {"d09", 20250331, std::nullopt, std::nullopt},
            {"d10", 20250401, std::nullopt, QStringLiteral(R"({"XT1":true})")},
            {"d11", 20231231, std::nullopt, QStringLiteral(R"({"T1" : true})")},
        };
        for (const auto &d : documents) {
            DocumentSchema *document = DocumentSchema::mxCreateRecord(writer.get(), QString::fromLatin1(d.uid));
            document->setDate(d.date);
            document->setPaymentDate(d.paymentDate);
            document->setTagsJson(d.tags);
        }
        ASSERT_TRUE(mxSaveAndHandleError(*writer));
        // The writing context is closed before the next one opens, so that the tests work on
        // records read back from the store.
        closeCoreDataStack(writer, nullptr);
        context = library.open(); // nothing registered: fetches go through SQL
    }
    void TearDown() override { closeCoreDataStack(context, nullptr); }

    // First requires that the predicate can be translated to SQL, with column kinds taken from the
    // entity description. Then it fetches through a context opened for this call, where no record
    // is registered yet.
    QStringList throughSql(const Predicate &predicate)
    {
        const auto kindForKey = [](const QString &key) -> std::optional<AttributeKind> {
            const AttributeDescription *attribute = DocumentSchema::entityDescription().attribute(key);
            return attribute ? std::optional<AttributeKind>(attribute->kind) : std::nullopt;
        };
        EXPECT_TRUE(predicate.toSql(kindForKey).has_value()) << predicate.description().toStdString();
        std::shared_ptr<Context> fresh = library.open();
        QStringList uids;
        for (Record *record : mxFetch(*fresh, QStringLiteral("DocumentSchema"), predicate))
            uids.append(record->valueForKey(QStringLiteral("uid")).toString());
        // The uids have been copied as text by now, so no record is used after its context closes.
        // Sorting makes the result independent of the order of the rows.
        closeCoreDataStack(fresh, nullptr);
        uids.sort();
        return uids;
    }

    // Fetches without a predicate and applies it afterwards to each record's values, so the
    // selection is made entirely by evaluate().
    QStringList inMemory(const Predicate &predicate)
    {
        QStringList uids;
        for (Record *record : mxFetch(*context, QStringLiteral("DocumentSchema"), std::nullopt)) {
            if (predicate.evaluate([record](const QString &key) { return record->valueForKey(key); }))
                uids.append(record->valueForKey(QStringLiteral("uid")).toString());
        }
        uids.sort();
        return uids;
    }

    TemporaryLibrary library;
    std::shared_ptr<Context> context;
};

TEST_F(PeriodPredicatesFixture, SelectTheSameDocumentsInSqlAndInMemory)
{
    // d02 and d11 lie one day outside 2024 on either side, 1 January 2025 and 31 December 2023.
    const QStringList wholeYear2024{u"d01"_s, u"d03"_s, u"d04"_s, u"d05"_s, u"d06"_s, u"d08"_s};
    // A tag counts when the text holds its exact uid directly followed by :true, so d11 with its
    // blanks is not among the results for "T1". Untagged means no tag text or an empty object;
    // d07, whose single tag is false, is not untagged. Equal start and end days give an empty
    // range, because the end is excluded.
    const struct {
        const char *name;
        Predicate predicate;
        QStringList expected;
    } cases[] = {
        {"year", mxPredicateWithYear(2024, false), wholeYear2024},
        {"year by payment date", mxPredicateWithYear(2024, true), {u"d02"_s, u"d07"_s}},
        {"December: the 31st in, the 1st of January out", predicateWithYearAndMonth(2024, 12, false), {u"d01"_s, u"d03"_s}},
        {"November to January", predicateWithYearAndMonthForNumberOfMonths(2024, 11, 3, false),
         {u"d01"_s, u"d02"_s, u"d03"_s, u"d08"_s}},
        {"the quarter of 17 May", mxPredicateForDate(noonOf(20240517), 3, false), {u"d04"_s, u"d05"_s, u"d06"_s}},
        {"the year of 17 May", mxPredicateForDate(noonOf(20240517), 12, false), wholeYear2024},
        {"five months from November", mxPredicateForDate(noonOf(20241110), 5, false),
         {u"d01"_s, u"d02"_s, u"d03"_s, u"d08"_s, u"d09"_s}},
        {"May by payment date: no payment date, no period", predicateWithYearAndMonth(2024, 5, true), {u"d07"_s}},
        {"start day = end day", mxBetweenWithStart(noonOf(20240515), noonOf(20240515), false), {}},
        {"one day", mxBetweenWithStart(noonOf(20240515), noonOf(20240516), false), {u"d04"_s}},
        {"tag: true only, exact uid, case-sensitive", mxTagContains(QStringLiteral("T1")), {u"d01"_s, u"d06"_s}},
        {"tag with a longer uid", mxTagPredicate(QStringLiteral("T10")), {u"d03"_s}},
        {"untagged: absent or {}", mxUntaggedPredicate(), {u"d04"_s, u"d05"_s, u"d09"_s}},
        {"and", mxAndPredicate(mxPredicateWithYear(2024, false), mxTagContains(QStringLiteral("T1"))), {u"d01"_s, u"d06"_s}},
        {"or", mxOrPredicate(mxUntaggedPredicate(), mxTagContains(QStringLiteral("T10"))), {u"d03"_s, u"d04"_s, u"d05"_s, u"d09"_s}},
    };
    // Both ways are held against the same list, so a difference between the SQL translation and
    // evaluate() fails on the side that is off.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(throughSql(c.predicate), c.expected);
        EXPECT_EQ(inMemory(c.predicate), c.expected);
    }
}

} // namespace
} // namespace kelvara
