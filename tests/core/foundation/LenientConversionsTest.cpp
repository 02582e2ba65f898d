#include "core/foundation/types/LenientConversions.h"

#include "core/foundation/decimal/Decimal.h"

#include "support/Printers.h"

#include <QDateTime>
#include <QUrl>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace kelvara;

namespace {

QVariant decimal(const char *text)
{
    return QVariant::fromValue(Decimal::fromString(QString::fromLatin1(text)).value());
}

QVariant null()
{
    return QVariant::fromValue(nullptr);
}

QDateTime instant()
{
    return QDateTime::fromMSecsSinceEpoch(1704443407250, Qt::UTC); // 2024-01-05T08:30:07.250Z
}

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

TEST(LenientConversionsTest, ToBool)
{
    const std::vector<Row<bool>> rows = {
        {"yes", "yes", true},     {"Y", "Y", true},        {"true", "true", true},  {"t", "t", true},
        {"signed zeros", " -007", true},                    {"no", "no", false},     {"false", "false", false},
        {"0", "0", false},        {"0.5", "0.5", false},   {"empty", "", false},    {"int", 2, true},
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

TEST(LenientConversionsTest, ToIntegerTypes)
{
    const std::vector<Row<qint64>> rows = {
        {"leading digits", "42abc", 42},
        {"blanks and sign", "  -17 ", -17},
        {"plus", "+8", 8},
        {"no digits", "abc", 0},
        {"fraction cut", "12.9", 12},
        {"positive overflow", "99999999999999999999", kMax},
        {"negative overflow", "-99999999999999999999", kMin},
        {"minimum", "-9223372036854775808", kMin},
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
        EXPECT_EQ(toInt(row.value), row.expected);
        EXPECT_EQ(toLong(row.value), row.expected);
        EXPECT_EQ(toLongLong(row.value), row.expected);
    }
    EXPECT_EQ(plus(5, 3), 8);
    EXPECT_EQ(plus(QStringLiteral("5"), -6), -1);
    EXPECT_EQ(plus(kMax, 1), kMin);
}

TEST(LenientConversionsTest, ToUnsignedLongLong)
{
    const std::vector<Row<quint64>> rows = {
        {"maximum", "18446744073709551615", kUMax},
        {"overflow", "18446744073709551616", kUMax},
        {"negative text wraps like strtoull", "-1", kUMax},
        {"blank", " 42x", 42},
        {"no digits", "x", 0},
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

TEST(LenientConversionsTest, ToDoubleAndFloat)
{
    const double inf = std::numeric_limits<double>::infinity();
    const std::vector<Row<double>> rows = {
        {"leading number", "1.5e3xyz", 1500},
        {"leading point", ".5", 0.5},
        {"signed point", " -.5", -0.5},
        {"exponent without digits", "1e", 1},
        {"overflow", "1e999", inf},
        {"negative overflow", "-123e999", -inf},
        {"underflow", "1e-999", 0},
        {"long mantissa", "0.000000000000000000000000000000000000001e-5", 1e-44},
        {"no digits", "abc", 0},
        {"not localised", "1,5", 1},
        {"instant", instant(), 1704443407.25},
        {"decimal", decimal("12.5"), 12.5},
        {"bool", true, 1},
        {"unsigned", kUMax, 18446744073709551615.0},
        {"null", null(), 0},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(toDouble(row.value), row.expected);
    }
    EXPECT_EQ(toFloat(QStringLiteral("0.1")), 0.1f);
    EXPECT_EQ(toFloat(QStringLiteral("1e39")), std::numeric_limits<float>::infinity());
    EXPECT_EQ(toFloat(0.1), 0.1f);
    EXPECT_EQ(toFloat(instant()), 1704443407.25f);
}

TEST(LenientConversionsTest, ToDecimalNumber)
{
    const std::vector<Row<std::optional<Decimal>>> rows = {
        {"text", "12.50", Decimal(125).multipliedByPowerOf10(-1)},
        {"reading stops at the comma", "12,50", Decimal(12)},
        {"text without digits", "abc", std::nullopt},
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
    const std::vector<Row<std::optional<QString>>> rows = {
        {"text", "x", QStringLiteral("x")},
        {"null", null(), QString()},
        {"data", QByteArray("a\xc3\xa9"), QStringLiteral("aé")},
        {"invalid UTF-8", QByteArray("\xff"), std::nullopt},
        {"instant as whole Unix seconds", instant(), QStringLiteral("1704443407")},
        {"integral double", 1.0, QStringLiteral("1")},
        {"double", 0.1 + 0.2, QStringLiteral("0.30000000000000004")},
        {"bool", true, QStringLiteral("1")},
        {"decimal", decimal("12.50"), QStringLiteral("12.5")},
        {"URL", QUrl(QStringLiteral("https://example.com/a")), QStringLiteral("https://example.com/a")},
        {"list", QVariantList{1, "a"}, QStringLiteral("[1,\"a\"]")},
        {"absent", QVariant(), std::nullopt},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(toString(row.value), row.expected);
    }
    EXPECT_EQ(toStringNotEmpty(""), std::nullopt);
    EXPECT_EQ(toStringNotEmpty(null()), std::nullopt);
    EXPECT_EQ(toStringNotEmpty(5), QStringLiteral("5"));

    EXPECT_EQ(toData(QByteArray("\xff")), QByteArray("\xff"));
    EXPECT_EQ(toData(null()), QByteArray());
    EXPECT_EQ(toData(QStringLiteral("é")), QByteArray("\xc3\xa9"));
    EXPECT_EQ(toData(QVariant()), std::nullopt);

    EXPECT_EQ(stringDefault("", "fallback"), QStringLiteral("fallback"));
    EXPECT_EQ(stringDefault(QVariant(), "fallback"), QStringLiteral("fallback"));
    EXPECT_EQ(stringDefault("x", "fallback"), QStringLiteral("x"));
    EXPECT_EQ(stringDefault(5, "fallback"), QStringLiteral("5"));
}

TEST(LenientConversionsTest, ToDate)
{
    const QDateTime seconds = QDateTime::fromSecsSinceEpoch(1704443407, Qt::UTC);
    EXPECT_EQ(toDate(QStringLiteral("1704443407")), seconds);
    EXPECT_EQ(toDate(qint64(1704443407)), seconds);
    EXPECT_EQ(toDate(decimal("1704443407")), seconds);
    EXPECT_EQ(toDate(instant()), instant());
    EXPECT_EQ(toDate(QStringLiteral("no number")), QDateTime::fromSecsSinceEpoch(0, Qt::UTC));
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
    EXPECT_FALSE(nilOrObject(null()).isValid());
    EXPECT_EQ(nilOrObject(0), QVariant(0));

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
        {"map", QVariantHash{{"a", 1}}, true, true},
        {"empty text", "", false, false},
        {"text 0", "0", true, true},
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
        EXPECT_EQ(nilOrNotEmptyObject(c.value).isValid(), c.notEmpty);
        EXPECT_EQ(isTrue(c.value), c.isTrue);
    }
}

TEST(LenientConversionsTest, Descriptions)
{
    EXPECT_EQ(objectDescription(instant()), QStringLiteral("2024-01-05 08:30:07 +0000"));
    EXPECT_EQ(objectDescription(QByteArray("\xff\xff", 2)), QStringLiteral("{length = 2, bytes = 0xffff}"));
    EXPECT_EQ(objectDescription(null()), QStringLiteral("<null>"));
    EXPECT_EQ(objectDescription(QVariant()), QStringLiteral("(null)"));
    EXPECT_EQ(shortDescription(QString(300, u'x')), QString(256, u'x'));
    EXPECT_EQ(shortDescription(QStringLiteral("short")), QStringLiteral("short"));
}

TEST(LenientConversionsTest, HandleIBKeyRunsTheFirstMatchingHandlerOnly)
{
    QStringList ran;
    const std::vector<IBKeyHandler> handlers = {
        {{"shadow", "raised"}, [&] { ran << "shadow"; }},
        {{"minleft"}, [&] { ran << "minleft"; }},
        {{"minleft"}, [&] { ran << "second minleft"; }},
    };
    handleIBKey(QStringLiteral("IBMinLeft"), handlers);
    handleIBKey(QStringLiteral("IB$Raised"), handlers);
    handleIBKey(QStringLiteral("$shadow"), handlers);
    handleIBKey(QStringLiteral("unknown"), handlers);
    handleIBKey(QStringLiteral("ibminleft"), handlers); // "ib" is not "IB": stays "ibminleft"
    EXPECT_EQ(ran, (QStringList{"minleft", "shadow", "shadow"}));
}

} // namespace
