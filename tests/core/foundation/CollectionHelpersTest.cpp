/*
 * Covers small helpers on lists, sets and variant maps, with results that are easy to work out by
 * hand. Single-element lookups outside a list and searches without a hit give std::nullopt instead
 * of failing. The pops and the counter change the container they are given, so their tests also
 * look at what is left in it.
 */
#include "core/foundation/types/CollectionHelpers.h"

#include "support/Printers.h"

#include <gtest/gtest.h>

namespace kelvara {
namespace {

const QList<int> kFive{1, 2, 3, 4, 5};

TEST(CollectionHelpers, SliceUsesTheTextPositions)
{
    // Negative positions count from the end, and an end of 0 means the end of the list. For five
    // elements, start -2 becomes 3 and yields 4 and 5; end -1 becomes 4 and leaves out the 5.
    // Positions beyond either side are cut to the list, but an end of -7 does not turn into the 0
    // that means the end.
    const struct {
        const char *name;
        qsizetype start, end;
        QList<int> expected;
    } cases[] = {
        {"from 1 to the end", 1, 0, {2, 3, 4, 5}},
        {"last two", -2, 0, {4, 5}},
        {"all but the last", 0, -1, {1, 2, 3, 4}},
        {"start after end", 3, 2, {}},
        {"start past the count", 7, 0, {}},
        {"end past the count", 0, 99, {1, 2, 3, 4, 5}},
        {"both before the beginning", -9, -7, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(sliceFrom(kFive, c.start, c.end), c.expected);
    }
    EXPECT_EQ(sliceFrom(QList<int>(), 0, 0), QList<int>());
}

TEST(CollectionHelpers, AtAndPopRespectTheBounds)
{
    EXPECT_EQ(at(kFive, 4), 5);
    EXPECT_EQ(at(kFive, 5), std::nullopt);
    // Unlike pop, at takes no negative position.
    EXPECT_EQ(at(kFive, -1), std::nullopt);

    QList<int> three{1, 2, 3};
    // Three elements allow the positions -3 to 2. A refused pop leaves the list untouched.
    EXPECT_EQ(pop(three, 3), std::nullopt);
    EXPECT_EQ(pop(three, -4), std::nullopt);
    EXPECT_EQ(three, (QList<int>{1, 2, 3}));
    EXPECT_EQ(pop(three, -1), 3);
    EXPECT_EQ(three, (QList<int>{1, 2}));
    EXPECT_EQ(popFirst(three), 1);
    EXPECT_EQ(popLast(three), 2);
    EXPECT_EQ(popLast(three), std::nullopt);
}

TEST(CollectionHelpers, MapFilterFindAndSort)
{
    // Nothing for every second element: half the elements remain.
    const auto evenHalved = [](int v) { return v % 2 == 0 ? std::optional<QString>(QString::number(v / 2)) : std::nullopt; };
    EXPECT_EQ(mvMap(QList<int>{1, 2, 3, 4, 5, 6}, evenHalved),
              (QList<QString>{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")}));
    // A set in gives a set out; 1 maps to nothing and is dropped.
    EXPECT_EQ(mvMap(QSet<int>{1, 2, 4}, evenHalved), (QSet<QString>{QStringLiteral("1"), QStringLiteral("2")}));

    EXPECT_EQ(mvFilter(kFive, [](int v) { return v > 3; }), (QList<int>{4, 5}));
    EXPECT_EQ(mvFilter(set(kFive), [](int v) { return v > 3; }), (QSet<int>{4, 5}));
    // The first match in list order is returned, 3 rather than 4 or 5.
    EXPECT_EQ(mvAny(kFive, [](int v) { return v > 2; }), 3);
    EXPECT_EQ(mvAny(kFive, [](int v) { return v > 9; }), std::nullopt);

    // Equal keys keep their order.
    const QList<std::pair<int, char>> pairs{{2, 'a'}, {1, 'b'}, {2, 'c'}, {1, 'd'}};
    const auto byFirst = [](const auto &x, const auto &y) { return x.first < y.first; };
    EXPECT_EQ(mvSorted(pairs, byFirst), (QList<std::pair<int, char>>{{1, 'b'}, {1, 'd'}, {2, 'a'}, {2, 'c'}}));
    EXPECT_EQ(mvSorted(QSet<int>{3, 1, 2}, std::greater<int>()), (QList<int>{3, 2, 1}));
    EXPECT_EQ(sorted(QList<int>{3, 1, 2}), (QList<int>{1, 2, 3}));

    EXPECT_EQ(minValue(QList<int>{4, -2, 9}), -2);
    EXPECT_EQ(maxValue(QList<int>{4, -2, 9}), 9);
    EXPECT_EQ(maxValue(QList<int>()), std::nullopt);
}

TEST(CollectionHelpers, MergeAndStripNulls)
{
    // A valid QVariant that holds a null pointer, as opposed to QVariant(), which holds nothing.
    const QVariant null = QVariant::fromValue(nullptr);
    const QVariantMap a{{QStringLiteral("k"), 1}, {QStringLiteral("a"), QStringLiteral("x")}};
    const QVariantMap b{{QStringLiteral("k"), 2}, {QStringLiteral("b"), true}};
    const QVariantMap merged{{QStringLiteral("k"), 2}, {QStringLiteral("a"), QStringLiteral("x")},
                             {QStringLiteral("b"), true}};
    // The second map wins for a key in both: k becomes 2.
    EXPECT_EQ(mergeDict(a, b), merged);
    EXPECT_EQ(dictionaryByAddingEntriesFromDictionary(a, {}), a);

    const QVariantMap withNulls{
        {QStringLiteral("gone"), null},
        {QStringLiteral("kept"), 0},
        {QStringLiteral("inner"), QVariantMap{{QStringLiteral("gone"), null}, {QStringLiteral("s"), QString()}}},
        {QStringLiteral("list"), QVariantList{null, 1}}, // lists are taken over unchanged
    };
    // Nulls also go from the inner map. 0 and an empty text are values and stay, and the null
    // inside the list stays with its list.
    const QVariantMap stripped{
        {QStringLiteral("kept"), 0},
        {QStringLiteral("inner"), QVariantMap{{QStringLiteral("s"), QString()}}},
        {QStringLiteral("list"), QVariantList{null, 1}},
    };
    EXPECT_EQ(copyWithNullsStripped(withNulls), stripped);
}

TEST(CollectionHelpers, IncrementCounterReadsAnyValueAsAnInteger)
{
    // The old value is read as a whole number, then 1 is added: 2.9 reads as 2 and gives 3, -2.9
    // reads as -2 and gives -1, and a text without leading digits reads as 0 and gives 1.
    const struct {
        const char *name;
        QVariant value;
        qint64 expected;
    } cases[] = {
        {"missing key", QVariant(), 1},
        {"integer", 41, 42},
        {"double is truncated", 2.9, 3},
        {"negative double toward zero", -2.9, -1},
        {"text with leading digits", QStringLiteral("  12 pages"), 13},
        {"signed text", QStringLiteral("-3x"), -2},
        {"text without digits", QStringLiteral("many"), 1},
        {"bool", true, 2},
        {"null", QVariant::fromValue(nullptr), 1},
        {"list", QVariantList{5}, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QVariantMap counters{{QStringLiteral("other"), 7}};
        // An invalid variant stands for a key that is not in the map.
        if (c.value.isValid())
            counters.insert(QStringLiteral("n"), c.value);
        EXPECT_EQ(incrementCounterForKey(counters, QStringLiteral("n")), c.expected);
        EXPECT_EQ(counters.value(QStringLiteral("n")), QVariant::fromValue(c.expected));
        EXPECT_EQ(counters.value(QStringLiteral("other")), QVariant(7));
    }
}

} // namespace
} // namespace kelvara
