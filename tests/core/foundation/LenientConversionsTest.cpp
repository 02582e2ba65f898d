/*
 * Pins down how loosely typed QVariant values turn into booleans, numbers, decimals, text, bytes
 * and dates, and how emptiness, truth and descriptions are judged. Most tests walk a table of
 * named values, put the name in the failure trace and compare the result exactly. The same kinds
 * of sample, such as null, absent, an instant or a decimal, recur across the tables because the
 * conversions treat them differently. Changing one conversion to match another will therefore
 * break rows here.
 */
#include "core/foundation/types/LenientConversions.h"

#include "core/foundation/decimal/Decimal.h"

#include "support/Printers.h"
#include "VariantSamples.h"

#include <QDateTime>
#include <QUrl>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace kelvara;

namespace {

using namespace Qt::StringLiterals;

using test::decimal;
using test::instant;
using test::null;

// One table line, with T as the conversion's result type. A conversion that may give no answer
// uses std::optional, so that "nothing" stays distinct from zero or empty text.
template<typename T>
struct Row
{
    const char *name;
    QVariant value;
    T expected;
};

constexpr qint64 kMax = std::numeric_limits<qint64>::max();
constexpr qint64 kMin = std::numeric_limits<qint64>::min();
constexpr quint64 kUMax = std::numeric_limits<quint64>::max();

// The type decides, not the content: the character '1' and NaN count as numbers, while the text
// "1" and a Decimal do not, even though other conversions here read a number from both.
TEST(LenientConversionsTest, IsNumberTakesTheBuiltInNumberTypesOnly)
{
    const struct {
        const char *name;
        QVariant value;
        bool number;
    } cases[] = {
        {"bool", QVariant(false), true},
        {"int", QVariant(0), true},
        {"unsigned", QVariant(0u), true},
        {"64-bit", QVariant(qint64(-1)), true},
        {"unsigned 64-bit", QVariant(quint64(1)), true},
        {"short", QVariant::fromValue<short>(1), true},
        {"char", QVariant::fromValue<char>('1'), true},
        {"double", QVariant(0.5), true},
        {"float", QVariant(0.5f), true},
        {"NaN", QVariant(std::nan("")), true},
        {"decimal", QVariant::fromValue(Decimal::parseLoose(u"1.5")), false},
        {"digits as text", QVariant(QStringLiteral("1")), false},
        {"null", QVariant::fromValue(nullptr), false},
        {"absent", QVariant(), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(isNumber(c.value), c.number);
    }
}

// Text and numbers follow different rules. The text "0.5" is false although the double 0.25 is
// true, and " -007" is true because a 7 follows the blank, sign and zeros. A decimal NaN is false,
// and so are instants and raw bytes, even the byte "1".
TEST(LenientConversionsTest, ToBool)
{
    const std::vector<Row<bool>> rows = {
        {"yes", u"yes"_s, true},     {"Y", u"Y"_s, true},        {"true", u"true"_s, true},  {"t", u"t"_s, true},
        {"signed zeros", u" -007"_s, true},                    {"no", u"no"_s, false},     {"false", u"false"_s, false},
        {"0", u"0"_s, false},        {"0.5", u"0.5"_s, false},   {"empty", u""_s, false},    {"int", 2, true},
        {"zero", 0, false},       {"0.0", 0.0, false},     {"0.25", 0.25, true},    {"decimal zero", decimal("0"), false},
        {"decimal NaN", QVariant::fromValue(Decimal::notANumber()), false},          {"decimal", decimal("0.1"), true},
        {"null", null(), false},  {"absent", QVariant(), false},                      {"instant", instant(), false},
        {"data", QByteArray("1"), false},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(toBool(row.value), row.expected);
    }
}

// Text is read up to the first character that does not fit, so "42abc" gives 42 and "abc" gives 0.
// Fractions are cut towards zero, -12.9 becoming -12. Text, doubles and decimals beyond the range
// stop at kMax or kMin, but an unsigned integer keeps its bits, so kUMax becomes -1.
TEST(LenientConversionsTest, ToIntegerTypes)
{
    const std::vector<Row<qint64>> rows = {
        {"leading digits", u"42abc"_s, 42},
        {"blanks and sign", u"  -17 "_s, -17},
        {"plus", u"+8"_s, 8},
        {"no digits", u"abc"_s, 0},
        {"fraction cut", u"12.9"_s, 12},
        {"positive overflow", u"99999999999999999999"_s, kMax},
        {"negative overflow", u"-99999999999999999999"_s, kMin},
        {"minimum", u"-9223372036854775808"_s, kMin},
        {"double truncated", 12.9, 12},
        {"negative double truncated", -12.9, -12},
        {"huge double", 1e30, kMax},
        {"NaN", std::numeric_limits<double>::quiet_NaN(), 0},
        {"bool", true, 1},
        {"decimal", decimal("123.45"), 123},
        {"huge decimal", decimal("-1e30"), kMin},
        {"unsigned wraps", kUMax, -1},
        {"instant", instant(), 0},
        {"null", null(), 0},
        {"data", QByteArray("5"), 0},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // The three functions share one set of expectations, so toInt must also deliver the full
        // 64-bit range, including kMax and kMin.
        EXPECT_EQ(toInt(row.value), row.expected);
        EXPECT_EQ(toLong(row.value), row.expected);
        EXPECT_EQ(toLongLong(row.value), row.expected);
    }
    EXPECT_EQ(plus(5, 3), 8);
    // The text operand is converted first: 5 + -6 = -1.
    EXPECT_EQ(plus(QStringLiteral("5"), -6), -1);
    // The sum wraps round instead of stopping at the limit, unlike the overflowing text in the
    // table.
    EXPECT_EQ(plus(kMax, 1), kMin);
}

// Negative input takes two paths: the integer -1 and the text "-1" wrap to kUMax, while the double
// -1.5 becomes 0. Text one above the maximum stays at kUMax.
TEST(LenientConversionsTest, ToUnsignedLongLong)
{
    const std::vector<Row<quint64>> rows = {
        {"maximum", u"18446744073709551615"_s, kUMax},
        {"overflow", u"18446744073709551616"_s, kUMax},
        {"negative text wraps like strtoull", u"-1"_s, kUMax},
        {"blank", u" 42x"_s, 42},
        {"no digits", u"x"_s, 0},
        {"negative integer wraps", -1, kUMax},
        {"negative double", -1.5, 0},
        {"double", 42.9, 42},
        {"decimal", decimal("12.7"), 12},
        {"instant", instant(), 0},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(toUnsignedLongLong(row.value), row.expected);
    }
}

// The longest leading part that forms a number counts: "1.5e3xyz" gives 1500, and "1e" gives 1
// because an exponent without digits is dropped. The comma in "1,5" ends the reading in any
// locale. An instant gives its Unix seconds with the fraction, whereas the integer conversions
// above give 0 for it.
TEST(LenientConversionsTest, ToDoubleAndFloat)
{
    const double inf = std::numeric_limits<double>::infinity();
    const std::vector<Row<double>> rows = {
        {"leading number", u"1.5e3xyz"_s, 1500},
        {"leading point", u".5"_s, 0.5},
        {"signed point", u" -.5"_s, -0.5},
        {"exponent without digits", u"1e"_s, 1},
        {"overflow", u"1e999"_s, inf},
        {"negative overflow", u"-123e999"_s, -inf},
        {"underflow", u"1e-999"_s, 0},
        {"long mantissa", u"0.000000000000000000000000000000000000001e-5"_s, 1e-44},
        {"no digits", u"abc"_s, 0},
        {"not localised", u"1,5"_s, 1},
        {"instant", instant(), 1704443407.25},
        {"decimal", decimal("12.5"), 12.5},
        {"bool", true, 1},
        {"unsigned", kUMax, 18446744073709551615.0},
        {"null", null(), 0},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // The comparison is exact, without a tolerance, so a row such as 1e-44 also demands
        // correct rounding of the parsed text.
        EXPECT_EQ(toDouble(row.value), row.expected);
    }
    EXPECT_EQ(toFloat(QStringLiteral("0.1")), 0.1f);
    // 1e39 fits a double but exceeds the largest float, about 3.4e38, so narrowing gives infinity.
    EXPECT_EQ(toFloat(QStringLiteral("1e39")), std::numeric_limits<float>::infinity());
    EXPECT_EQ(toFloat(0.1), 0.1f);
    // Floats of this size are 128 apart, so the quarter second is lost on both sides of the
    // comparison.
    EXPECT_EQ(toFloat(instant()), 1704443407.25f);
}

// What a record's number field reads: a number of JSON's kinds, never a
// flag or digits in a text (the desktop search and the record mirror read
// their amounts this way).
TEST(LenientConversionsTest, JsonNumberValueTakesJsonNumbersOnly)
{
    const std::vector<Row<std::optional<double>>> rows = {
        {"integer", qint64(-3), -3.0},
        {"unsigned", kUMax, 18446744073709551615.0},
        {"double", 0.5, 0.5},
        {"decimal", decimal("12.5"), 12.5},
        {"bool", true, std::nullopt},
        {"digits as text", u"12"_s, std::nullopt},
        {"instant", instant(), std::nullopt},
        {"null", null(), std::nullopt},
        {"absent", QVariant(), std::nullopt},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(jsonNumberValue(row.value), row.expected);
    }
}

TEST(LenientConversionsTest, ToDecimalNumber)
{
    const std::vector<Row<std::optional<Decimal>>> rows = {
        {"text", u"12.50"_s, Decimal(125).multipliedByPowerOf10(-1)},
        {"reading stops at the comma", u"12,50"_s, Decimal(12)},
        {"text without digits", u"abc"_s, std::nullopt},
        {"double by its shortest digits", 0.1, Decimal(1).multipliedByPowerOf10(-1)},
        {"integer", 7, Decimal(7)},
        {"large unsigned", kUMax, Decimal(kUMax)},
        {"bool", true, Decimal(1)},
        {"decimal", decimal("-0.001"), Decimal(-1).multipliedByPowerOf10(-3)},
        {"instant through its seconds", instant(), Decimal(1704443407)},
        {"data through its text", QByteArray("3.25"), Decimal(325).multipliedByPowerOf10(-2)},
        {"null", null(), std::nullopt},
        {"absent", QVariant(), std::nullopt},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(toDecimalNumber(row.value), row.expected);
    }
}

TEST(LenientConversionsTest, ToStringAndData)
{
    // Null and absent differ: null gives an empty string, absent gives no string at all, as do
    // bytes that are not valid UTF-8. Decimals drop trailing zeros, and 0.1 + 0.2 shows the 17
    // digits needed to read the same double back.
    const std::vector<Row<std::optional<QString>>> rows = {
        {"text", u"x"_s, QStringLiteral("x")},
        {"null", null(), QString()},
        {"data", QByteArray("a\xc3\xa9"), QStringLiteral("aé")},
        {"invalid UTF-8", QByteArray("\xff"), std::nullopt},
        {"instant as whole Unix seconds", instant(), QStringLiteral("1704443407")},
        {"integral double", 1.0, QStringLiteral("1")},
        {"double", 0.1 + 0.2, QStringLiteral("0.30000000000000004")},
        {"bool", true, QStringLiteral("1")},
        {"decimal", decimal("12.50"), QStringLiteral("12.5")},
        {"URL", QUrl(QStringLiteral("https://example.com/a")), QStringLiteral("https://example.com/a")},
        {"list", QVariantList{1, u"a"_s}, QStringLiteral("[1,\"a\"]")},
        {"absent", QVariant(), std::nullopt},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(toString(row.value), row.expected);
    }
    // Here empty text and null both end as no string, so a caller has one case to test.
    EXPECT_EQ(toStringNotEmpty(u""_s), std::nullopt);
    EXPECT_EQ(toStringNotEmpty(null()), std::nullopt);
    EXPECT_EQ(toStringNotEmpty(5), QStringLiteral("5"));

    // Bytes pass through unchanged, including the 0xff that toString refuses above.
    EXPECT_EQ(toData(QByteArray("\xff")), QByteArray("\xff"));
    EXPECT_EQ(toData(null()), QByteArray());
    EXPECT_EQ(toData(QStringLiteral("é")), QByteArray("\xc3\xa9"));
    EXPECT_EQ(toData(QVariant()), std::nullopt);

    // The fallback replaces empty text as well as an absent value, while a number is converted and
    // kept.
    EXPECT_EQ(stringDefault(u""_s, u"fallback"_s), QStringLiteral("fallback"));
    EXPECT_EQ(stringDefault(QVariant(), u"fallback"_s), QStringLiteral("fallback"));
    EXPECT_EQ(stringDefault(u"x"_s, u"fallback"_s), QStringLiteral("x"));
    EXPECT_EQ(stringDefault(5, u"fallback"_s), QStringLiteral("5"));
}

// Numbers, whether typed, decimal or written as text, are taken as Unix seconds in UTC. Null and
// absent values give no date.
TEST(LenientConversionsTest, ToDate)
{
    const QDateTime seconds = QDateTime::fromSecsSinceEpoch(1704443407, Qt::UTC);
    EXPECT_EQ(toDate(QStringLiteral("1704443407")), seconds);
    EXPECT_EQ(toDate(qint64(1704443407)), seconds);
    EXPECT_EQ(toDate(decimal("1704443407")), seconds);
    // An instant comes back as it is, with the fraction that a trip through whole seconds would
    // lose.
    EXPECT_EQ(toDate(instant()), instant());
    // Text without digits still gives a date, the epoch itself, whereas "-" below gives none.
    // Callers cannot take a returned date as proof that the text held one.
    EXPECT_EQ(toDate(QStringLiteral("no number")), QDateTime::fromSecsSinceEpoch(0, Qt::UTC));
    // Only the presence of a date is checked, not which one.
    EXPECT_TRUE(toDate(QStringLiteral("Due on 2024-01-05")).has_value());
    EXPECT_FALSE(toDate(QStringLiteral("-")).has_value());
    EXPECT_FALSE(toDate(null()).has_value());
    EXPECT_FALSE(toDate(QVariant()).has_value());
}

TEST(LenientConversionsTest, NullEmptinessAndTruth)
{
    EXPECT_FALSE(isNotNull(null()));
    EXPECT_FALSE(isNotNull(QVariant()));
    EXPECT_TRUE(isNotNull(0));
    // Null becomes an invalid QVariant, so null and absent look alike afterwards, while 0 passes
    // through as a real value.
    EXPECT_FALSE(nilOrObject(null()).isValid());
    EXPECT_EQ(nilOrObject(0), QVariant(0));

    // Not empty and true are separate questions. Zero, a NaN decimal and an empty URL are not
    // empty and yet not true. The text "0" is true here, although toBool reads it as false.
    struct Case
    {
        const char *name;
        QVariant value;
        bool notEmpty;
        bool isTrue;
    };
    const std::vector<Case> cases = {
        {"empty list", QVariantList(), false, false},
        {"list", QVariantList{0}, true, true},
        {"empty string list", QStringList(), false, false},
        {"empty map", QVariantMap(), false, false},
        {"map", QVariantHash{{u"a"_s, 1}}, true, true},
        {"empty text", u""_s, false, false},
        {"text 0", u"0"_s, true, true},
        {"empty data", QByteArray(), false, false},
        {"zero", 0, true, false},
        {"number", 2, true, true},
        {"NaN decimal", QVariant::fromValue(Decimal::notANumber()), true, false},
        {"empty URL", QUrl(), true, false},
        {"URL", QUrl(QStringLiteral("x:")), true, true},
        {"instant", instant(), true, true},
        {"null", null(), false, false},
        {"absent", QVariant(), false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(isNotEmpty(c.value), c.notEmpty);
        // The filter and the predicate must agree: a value survives as valid exactly when
        // isNotEmpty accepts it.
        EXPECT_EQ(nilOrNotEmptyObject(c.value).isValid(), c.notEmpty);
        EXPECT_EQ(isTrue(c.value), c.isTrue);
    }
}

TEST(LenientConversionsTest, Descriptions)
{
    // The text is in UTC with a fixed +0000 offset, and the instant's quarter second is not shown.
    EXPECT_EQ(objectDescription(instant()), QStringLiteral("2024-01-05 08:30:07 +0000"));
    EXPECT_EQ(objectDescription(QByteArray("\xff\xff", 2)), QStringLiteral("{length = 2, bytes = 0xffff}"));
    EXPECT_EQ(objectDescription(null()), QStringLiteral("<null>"));
    EXPECT_EQ(objectDescription(QVariant()), QStringLiteral("(null)"));
    // Long text is cut to 256 characters with no mark that anything is missing.
    EXPECT_EQ(shortDescription(QString(300, u'x')), QString(256, u'x'));
    EXPECT_EQ(shortDescription(QStringLiteral("short")), QStringLiteral("short"));
}

TEST(LenientConversionsTest, HandleIBKeyRunsTheFirstMatchingHandlerOnly)
{
    // The handlers hold a reference to this list, so it has to outlive them; its order records
    // which ones ran.
    QStringList ran;
    const std::vector<IBKeyHandler> handlers = {
        {{u"shadow"_s, u"raised"_s}, [&] { ran << u"shadow"_s; }},
        {{u"minleft"_s}, [&] { ran << u"minleft"_s; }},
        {{u"minleft"_s}, [&] { ran << u"second minleft"_s; }},
    };
    // "IBMinLeft" loses its "IB" and is lower-cased to "minleft". Two handlers list that key, and
    // the earlier one wins.
    handleIBKey(QStringLiteral("IBMinLeft"), handlers);
    // Both the prefix and the "$" go, leaving "raised", the second key of the first handler.
    handleIBKey(QStringLiteral("IB$Raised"), handlers);
    handleIBKey(QStringLiteral("$shadow"), handlers);
    handleIBKey(QStringLiteral("unknown"), handlers);
    handleIBKey(QStringLiteral("ibminleft"), handlers); // u"ib"_s is not u"IB"_s: stays u"ibminleft"_s
    // Five calls leave three entries: "unknown" and "ibminleft" match no handler and are ignored
    // without an error.
    EXPECT_EQ(ran, (QStringList{u"minleft"_s, u"shadow"_s, u"shadow"_s}));
}

} // namespace
