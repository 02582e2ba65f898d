/*
 * Exercises the rules behind the document list and its filter menus as free functions on plain
 * values, with no library or item model set up. Selection, row mark and period rules get literal
 * input, and the period menus take the current date as an argument, so results do not depend on
 * the day of the run. Expected predicates are mostly parsed from format strings and compared by
 * structure. The column, sort and drag payload tests write a value and read it back through the
 * matching reader.
 */
#include "core/foundation/data/PropertyList.h"
#include "core/foundation/text/Localization.h"
#include "core/model/PeriodPredicates.h"
#include "core/navigation/DocumentListRules.h"
#include "core/navigation/FilterMenus.h"
#include "core/foundation/decimal/Decimal.h"
#include "core/navigation/LibraryReader.h"
#include "core/navigation/MVDragDestinationTreeObject.h"
#include "core/navigation/TableConfiguration.h"

#include <gtest/gtest.h>

#include <QTimeZone>

#include <cstring>

namespace kelvara {
namespace {

// Ids run from 1 to 10 in order, so the document at position p has id p + 1. The cases below rely
// on this to tell ids from positions.
QList<ObjectID> tenDocuments()
{
    QList<ObjectID> ids;
    for (ObjectID id = 1; id <= 10; ++id)
        ids.append(id);
    return ids;
}

TEST(DocumentListRules, TrashSelectsTheNextDocumentNotTrashed)
{
    struct Case
    {
        // Ids, whereas the result is a zero-based position in the list as it stood before anything
        // was removed.
        QSet<ObjectID> trashed;
        std::optional<qsizetype> next;
    };
    // The search starts below the lowest trashed row and turns upwards only when nothing is left
    // there. With 3 and 7 trashed, id 7 sits at position 6, so position 7 (id 8) is chosen; with 9
    // and 10 trashed, the nearest row above is position 7, again id 8.
    const Case cases[] = {
        {{3}, 3},              // the 3rd of 10: the 4th
        {{3, 7}, 7},           // the 3rd and 7th: the 8th
        {{10}, 8},             // the last: the one before it
        {{9, 10}, 7},          // the last two: the one before them
        {{42}, 1},             // none listed: after position 0
        {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(nextSelectionAfterTrash(tenDocuments(), c.trashed), c.next) << c.trashed.size();
}

TEST(DocumentListRules, ConfirmWalksToTheNextUnconfirmedBelowThenFromTheTop)
{
    // Positions 0 and 3 are unconfirmed. From 1 the walk passes the confirmed 2 and stops at 3;
    // from 4 nothing follows, so it begins again at 0. A start of 5 equals the length and stands
    // for no row.
    const std::vector<bool> confirmed{false, true, true, false, true};
    EXPECT_EQ(nextUnconfirmedPosition(confirmed, 1), 3);   // below
    EXPECT_EQ(nextUnconfirmedPosition(confirmed, 4), 0);   // from the top
    EXPECT_EQ(nextUnconfirmedPosition(confirmed, 5), 0);   // start not listed
    EXPECT_EQ(nextUnconfirmedPosition({true, true}, 0), std::nullopt); // stays
}

TEST(DocumentListRules, DueDaysChooseTheUnpaidColour)
{
    struct Case
    {
        qint64 days;
        const char *image;
        std::optional<qint64> shown;
    };
    // The values sit on both sides of each limit: the number appears from 2 days on, orange begins
    // at 11 and red at 15. A negative count, for a date still to come, is drawn like a fresh one,
    // without a number.
    const Case cases[] = {
        {-3, "ListUnpaid", std::nullopt}, {1, "ListUnpaid", std::nullopt}, {2, "ListUnpaid", 2},
        {10, "ListUnpaid", 10},           {11, "ListUnpaidOrange", 11},    {14, "ListUnpaidOrange", 14},
        {15, "ListUnpaidRed", 15},        {400, "ListUnpaidRed", 400},
    };
    for (const Case &c : cases) {
        const UnpaidMark mark = unpaidMarkForDays(c.days);
        EXPECT_EQ(mark.imageName, QLatin1String(c.image)) << c.days;
        EXPECT_EQ(mark.shownDays, c.shown) << c.days;
        DocumentRowFacts facts;
        facts.daysSinceDate = c.days;
        // The facts leave showPayment unset, yet the mark is visible: the unpaid filter node shows
        // it regardless. Under the node "all" the same flag decides, as the next test shows.
        const DocumentRowMarks marks = documentRowMarks(facts, QStringLiteral("filter/notpaid"));
        EXPECT_TRUE(marks.unpaidVisible);
        EXPECT_FALSE(marks.starVisible);
        EXPECT_EQ(marks.unpaidY, 31);
        EXPECT_EQ(marks.dueDays, c.shown);
    }
}

TEST(DocumentListRules, RowMarksFollowTheNode)
{
    DocumentRowFacts starredUnconfirmed;
    starredUnconfirmed.star = true;
    DocumentRowMarks marks = documentRowMarks(starredUnconfirmed, QStringLiteral("all"));
    EXPECT_TRUE(marks.statusVisible);
    EXPECT_EQ(marks.statusImage, QStringLiteral("ListUnconfirmed"));
    EXPECT_EQ(marks.statusY, 31);
    EXPECT_EQ(marks.starY, 10);

    DocumentRowFacts duplicate;
    // Confirmed, so that the unconfirmed image cannot take the status place. The duplicate image
    // then appears under filter/recent but not under "all".
    duplicate.confirmed = true;
    duplicate.duplicateStatus = true;
    marks = documentRowMarks(duplicate, QStringLiteral("filter/recent"));
    EXPECT_EQ(marks.statusImage, QStringLiteral("ListDuplicate"));
    EXPECT_EQ(marks.statusTooltip, QStringLiteral("list.tooltipDuplicate"));
    EXPECT_EQ(marks.statusY, 20);
    EXPECT_FALSE(documentRowMarks(duplicate, QStringLiteral("all")).statusVisible);

    DocumentRowFacts unpaid;
    unpaid.confirmed = true;
    EXPECT_FALSE(documentRowMarks(unpaid, QStringLiteral("all")).unpaidVisible); // payment not shown
    // Under "all" the unpaid mark needs both showPayment and a missing payment date. Setting the
    // date takes away the mark, and the image name becomes empty with it.
    unpaid.showPayment = true;
    EXPECT_TRUE(documentRowMarks(unpaid, QStringLiteral("all")).unpaidVisible);
    EXPECT_EQ(confirmedImageName(unpaid, QStringLiteral("all")), QStringLiteral("ListUnpaid"));
    unpaid.hasPaymentDate = true;
    EXPECT_FALSE(documentRowMarks(unpaid, QStringLiteral("all")).unpaidVisible);
    EXPECT_EQ(confirmedImageName(unpaid, QStringLiteral("all")), QString());
}

// Noon stays clear of midnight, which a daylight saving change can skip in some time zones.
QDateTime at(int year, int month, int day)
{
    return QDateTime(QDate(year, month, day), QTime(12, 0));
}

std::optional<Predicate> predicateTitled(const QList<FilterMenuItem> &items, const QString &title)
{
    for (const FilterMenuItem &item : items) {
        if (item.title == title)
            return item.predicate;
    }
    // An empty result never equals a predicate, so a title missing from the menu fails the
    // comparison instead of passing unnoticed.
    return std::nullopt;
}

Predicate parsed(const QString &format, const QVariantList &arguments)
{
    return Predicate::fromFormat(format, arguments).value();
}

TEST(FilterMenus, PeriodsOfJanuaryReachIntoTheYearBefore)
{
    // Mid-January is the demanding case: the four months and four quarters offered count back from
    // the current ones, so all but the first of each carry 2024.
    const QList<FilterMenuItem> items = periodMenuItems(at(2025, 1, 15), false);
    QStringList titles;
    for (const FilterMenuItem &item : items) {
        // Entries of other kinds, such as the leading "Period" entry, are left out of the
        // comparison.
        if (item.kind == FilterMenuItem::Kind::choice)
            titles.append(item.title);
    }
    // Month names come from the default locale, so the expected titles follow the machine's
    // language for these.
    const QLocale locale;
    const QStringList expected{
        QStringLiteral("Today"), QStringLiteral("Yesterday"), QStringLiteral("30 days"), QStringLiteral("90 days"),
        QStringLiteral("12 months"), locale.standaloneMonthName(1) + QStringLiteral(" 2025"),
        locale.standaloneMonthName(12) + QStringLiteral(" 2024"), locale.standaloneMonthName(11) + QStringLiteral(" 2024"),
        locale.standaloneMonthName(10) + QStringLiteral(" 2024"), QStringLiteral("Q1 2025"), QStringLiteral("Q4 2024"),
        QStringLiteral("Q3 2024"), QStringLiteral("Q2 2024"), QStringLiteral("2025"), QStringLiteral("2024"),
        QStringLiteral("2023")};
    EXPECT_EQ(titles, expected);
    EXPECT_EQ(items.first().kind, FilterMenuItem::Kind::all);
    EXPECT_EQ(items.first().title, QStringLiteral("Period"));

    EXPECT_EQ(predicateTitled(items, QStringLiteral("Today")), parsed(QStringLiteral("date == %@"), {20250115}));
    EXPECT_EQ(predicateTitled(items, QStringLiteral("Yesterday")), parsed(QStringLiteral("date == %@"), {20250114}));
    EXPECT_EQ(predicateTitled(items, QStringLiteral("12 months")), parsed(QStringLiteral("date >= %@"), {20240115}));
    // Dates are stored as year, month and day in one integer. 20250000 is below 20250101, the
    // first real day, and 20260000 is above 20251231, so the half-open range holds exactly the
    // days of 2025.
    EXPECT_EQ(predicateTitled(items, QStringLiteral("2025")),
              parsed(QStringLiteral("%K >= %@ AND %K < %@"), {QStringLiteral("date"), 20250000, QStringLiteral("date"), 20260000}));
    // October 15 is just a day inside the quarter; the predicate has to cover the whole quarter
    // around it.
    EXPECT_EQ(predicateTitled(items, QStringLiteral("Q4 2024")), mxPredicateForDate(at(2024, 10, 15), 3, false));
}

// With the flag set, "Today" still compares the document's date, while the year entry moves to
// paymentDate. The quarter is compared with what mxPredicateForDate gives for the same flag.
TEST(FilterMenus, PaymentDateSignificantMovesOnlyMonthsQuartersAndYears)
{
    const QList<FilterMenuItem> items = periodMenuItems(at(2025, 5, 2), true);
    EXPECT_EQ(predicateTitled(items, QStringLiteral("Today")), parsed(QStringLiteral("date == %@"), {20250502}));
    EXPECT_EQ(predicateTitled(items, QStringLiteral("Q2 2025")), mxPredicateForDate(at(2025, 5, 2), 3, true));
    EXPECT_EQ(predicateTitled(items, QStringLiteral("2024")),
              parsed(QStringLiteral("%K >= %@ AND %K < %@"), {QStringLiteral("paymentDate"), 20240000, QStringLiteral("paymentDate"), 20250000}));
}

TEST(FilterMenus, ChoicesEqualThePredicatesOtherScreensPost)
{
    // Built separately, equal structurally: what mx_shouldSelectFilter relies on.
    EXPECT_EQ(predicateTitled(featuresMenuItems(), lc(QStringLiteral("Not Paid/filter"))),
              parsed(QStringLiteral("(paymentDate == nil AND doctype == nil)"), {}));
    EXPECT_EQ(recordFilterPredicate(FilterRecordKind::category, QStringLiteral("c1")),
              parsed(QStringLiteral("category == %@"), {QStringLiteral("c1")}));
    // The search text includes the quotes and the value, so "t10":true does not match t1, and
    // neither does "t1":false.
    EXPECT_EQ(recordFilterPredicate(FilterRecordKind::tag, QStringLiteral("t1")),
              parsed(QStringLiteral("tagsJson CONTAINS %@"), {QStringLiteral("\"t1\":true")}));
    EXPECT_FALSE(recordFilterPredicate(FilterRecordKind::contact, QStringLiteral("a"))
                 == recordFilterPredicate(FilterRecordKind::contact, QStringLiteral("b")));
}

TEST(TableConfiguration, ColumnsAndSortRoundTripAndSkipBadEntries)
{
    const QList<ColumnState> columns{{QStringLiteral("date"), 90, false}, {QStringLiteral("tax"), 70.5, true}};
    const std::optional<QList<StoredColumn>> read = readColumnConfiguration(columnConfiguration(columns));
    ASSERT_TRUE(read);
    ASSERT_EQ(read->size(), 2);
    EXPECT_EQ(read->at(1).identifier, QStringLiteral("tax"));
    EXPECT_EQ(read->at(1).position, 1);
    EXPECT_EQ(read->at(1).width, 70.5);
    EXPECT_EQ(read->at(1).hidden, true);

    // The first entry has no id and is skipped, but still uses up position 0. The second stores
    // hidden as the number 1, which is not accepted as a boolean, so the column stays visible.
    const QVariantList mixed{QVariantMap{{QStringLiteral("width"), 3}},
                             QVariantMap{{QStringLiteral("id"), QStringLiteral("net")}, {QStringLiteral("hidden"), 1}}};
    const std::optional<QList<StoredColumn>> partial = readColumnConfiguration(mixed);
    ASSERT_TRUE(partial);
    ASSERT_EQ(partial->size(), 1);
    EXPECT_EQ(partial->first().position, 1); // positions count every stored entry
    EXPECT_FALSE(partial->first().hidden);   // not a Bool
    // A list without a single usable entry gives no configuration at all, the same as a value that
    // is not a list.
    EXPECT_FALSE(readColumnConfiguration(QVariantList{QStringLiteral("x")}));
    EXPECT_FALSE(readColumnConfiguration(QStringLiteral("x")));

    const QList<SortDescriptor> sort{{QStringLiteral("mxContact.title"), false, SortDescriptor::Comparison::localizedStandard},
                                     {QStringLiteral("date"), true, SortDescriptor::Comparison::plain}};
    // The reader gets the comparison for a key from this function, so it must agree with the
    // descriptors above for the round trip to come out equal.
    const auto comparison = [](const QString &key) {
        return key == u"mxContact.title" ? SortDescriptor::Comparison::localizedStandard : SortDescriptor::Comparison::plain;
    };
    EXPECT_EQ(readSortConfiguration(sortConfiguration(sort), comparison), sort);
}

TEST(TableConfiguration, HeaderClickPutsTheKeyFirst)
{
    const SortDescriptor date{QStringLiteral("date"), false, SortDescriptor::Comparison::plain};
    const SortDescriptor gross{QStringLiteral("gross"), true, SortDescriptor::Comparison::plain};
    // The new key goes in front with its own direction and date stays behind it as the second
    // criterion. The second click passes the same ascending descriptor, but the key already leads,
    // so it is turned to descending and not added twice.
    QList<SortDescriptor> order = sortAfterHeaderClick({date}, gross);
    EXPECT_EQ(order, (QList<SortDescriptor>{gross, date}));
    order = sortAfterHeaderClick(order, gross); // the same header again turns it
    EXPECT_FALSE(order.first().ascending);
    EXPECT_EQ(order.size(), 2);
}

TEST(DecimalOrder, PlainTextsCompareAsTheirValues)
{
    // Each text is compared with every text, itself included, in both orders: 18 by 18 pairs. The
    // list holds equal values written differently, such as 0.5 and 00.5, and pairs that order
    // differently as text, such as 9.99 and 10.
    const char *const texts[] = {"0",     "-0",    "0.00",   "00.5",  "0.5",  "0.50", "-0.5", "1",    "10",
                                 "9.99",  "9.990", "100.01", "-100",  "-99.9", "12.3", "12.30001", "7", "-7.000"};
    for (const char *a : texts) {
        for (const char *b : texts) {
            const std::optional<int> fast = comparePlainDecimalTexts(a, int(strlen(a)), b, int(strlen(b)));
            ASSERT_TRUE(fast) << a << " " << b;
            const Decimal x = *Decimal::fromString(QString::fromLatin1(a));
            const Decimal y = *Decimal::fromString(QString::fromLatin1(b));
            const int expected = x < y ? -1 : (y < x ? 1 : 0);
            // Both sides are reduced to -1, 0 or 1, because only the sign of the fast result
            // matters.
            EXPECT_EQ(*fast < 0 ? -1 : (*fast > 0 ? 1 : 0), expected) << a << " " << b;
        }
    }
    // Anything beyond an optional minus, digits and a point with digits on both sides is refused
    // with no value, never given a guessed order.
    for (const char *other : {"", "-", "1.", ".5", "1e3", "abc", "1,5", "+1"})
        EXPECT_FALSE(comparePlainDecimalTexts(other, int(strlen(other)), "1", 1)) << other;
}

// The payload is a list with one entry for the library, which carries the library id, the format
// version and a nested list with one map per document, in the order given.
TEST(DocumentPayload, ReadsBackAsTheSidebarReadsDrops)
{
    const QByteArray data = documentPayloadData(QStringLiteral("lib-1"), {QStringLiteral("d1"), QStringLiteral("d2")});
    const QVariantList items = documentPayloadItems(data);
    ASSERT_EQ(items.size(), 1);
    const QVariantMap payload = items.first().toMap();
    EXPECT_EQ(payload.value(QStringLiteral("id")).toString(), QStringLiteral("lib-1"));
    EXPECT_EQ(payload.value(QStringLiteral("apiVersion")).toString(), QStringLiteral("1.0"));
    const QVariantList documents = payload.value(QStringLiteral("items")).toList();
    ASSERT_EQ(documents.size(), 2);
    EXPECT_EQ(documents.at(1).toMap().value(QStringLiteral("id")).toString(), QStringLiteral("d2"));
}

} // namespace
} // namespace kelvara
