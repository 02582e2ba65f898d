#include "core/foundation/decimal/Decimal.h"
#include "support/Decimals.h"
#include "support/SeededNumbers.h"
#include "support/Printers.h"

#include <QVariant>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <ostream>
#include <vector>

namespace kelvara {

namespace {

using Mode = Decimal::RoundingMode;

using test::dec;

QString text(const Decimal &value) { return value.toString(); }

QString repeated(char c, int count) { return QString(count, QLatin1Char(c)); }

// The largest mantissa. With the exponent 127 it makes the largest value, just below 1e165.
const QString k38Nines = repeated('9', 38);

TEST(Decimal, ReadsTextLooselyAndWritesItCompactly)
{
    // Only the first cut digit decides the rounding: a 39th digit 4 is dropped even with 999
    // behind it. At the lower end 4e-129 is 0.4 of the smallest step 1e-128 and becomes zero,
    // while 5e-129 is exactly half and becomes 1e-128. At the upper end 1e165 would need a
    // 39-digit mantissa at the exponent 127, so it reads as NaN.
    const struct {
        const char *name;
        QString input;
        QString expected; // "NaN" where the reading finds no number
    } cases[] = {
        {"trailing fraction zeros dropped", QStringLiteral("12.50"), QStringLiteral("12.5")},
        {"blanks, sign and leading zeros", QStringLiteral(" \t-000.0010"), QStringLiteral("-0.001")},
        {"plus sign", QStringLiteral("+7"), QStringLiteral("7")},
        {"no integer digits", QStringLiteral(".5"), QStringLiteral("0.5")},
        {"no fraction digits", QStringLiteral("5."), QStringLiteral("5")},
        {"comma is no decimal mark", QStringLiteral("12,50"), QStringLiteral("12")},
        {"stops at a letter", QStringLiteral("3.25 EUR"), QStringLiteral("3.25")},
        {"exponent", QStringLiteral("1.5E-2"), QStringLiteral("0.015")},
        {"positive exponent, never written", QStringLiteral("12e+3"), QStringLiteral("12000")},
        {"an e without digits is not read", QStringLiteral("2e"), QStringLiteral("2")},
        {"second point ends the number", QStringLiteral("1.2.3"), QStringLiteral("1.2")},
        {"negative zero is zero", QStringLiteral("-0.00"), QStringLiteral("0")},
        {"38 digits exact", QStringLiteral("1234567890123456789012345678901234567.8"),
         QStringLiteral("1234567890123456789012345678901234567.8")},
        {"39th digit 5 rounds away from zero", QStringLiteral("-0.123456789012345678901234567890123456785"),
         QStringLiteral("-0.12345678901234567890123456789012345679")},
        {"39th digit 4 is cut", QStringLiteral("1.23456789012345678901234567890123456784999"),
         QStringLiteral("1.2345678901234567890123456789012345678")},
        {"80 integer digits keep their magnitude", QStringLiteral("1") + repeated('0', 79),
         QStringLiteral("1") + repeated('0', 79)},
        {"largest exponent", QStringLiteral("1e127"), QStringLiteral("1") + repeated('0', 127)},
        {"38 digits above the largest exponent", k38Nines + QStringLiteral("e127"), k38Nines + repeated('0', 127)},
        {"overflow", QStringLiteral("1e165"), QStringLiteral("NaN")},
        {"smallest exponent", QStringLiteral("1e-128"), QStringLiteral("0.") + repeated('0', 127) + u'1'},
        {"underflow rounds to zero", QStringLiteral("4e-129"), QStringLiteral("0")},
        {"underflow rounds half away", QStringLiteral("5e-129"), QStringLiteral("0.") + repeated('0', 127) + u'1'},
        {"empty", QString(), QStringLiteral("NaN")},
        {"letters", QStringLiteral("abc"), QStringLiteral("NaN")},
        {"sign only", QStringLiteral("-"), QStringLiteral("NaN")},
        {"point only", QStringLiteral("."), QStringLiteral("NaN")},
        {"exponent only", QStringLiteral("e5"), QStringLiteral("NaN")},
        {"the word NaN", QStringLiteral("NaN"), QStringLiteral("NaN")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const Decimal loose = Decimal::parseLoose(c.input);
        EXPECT_EQ(text(loose), c.expected);
        const std::optional<Decimal> strict = Decimal::fromString(c.input);
        // The two readers accept the same texts and differ just in how they report failure:
        // fromString gives nullopt where parseLoose gives NaN.
        EXPECT_EQ(strict.has_value(), !loose.isNaN());
        if (strict) {
            EXPECT_EQ(*strict, loose);
        }
    }
}

TEST(Decimal, OneValueHasOneForm)
{
    EXPECT_EQ(dec("12.50"), dec("12.5"));
    // fromParts takes sign, mantissa and exponent. 1250 * 10^-2 must come to the same form as
    // 12.5, or equal amounts with different trailing zeros would compare as different.
    EXPECT_EQ(dec("12.50"), Decimal::fromParts(false, 1250, -2));
    EXPECT_EQ(dec("1200"), Decimal::fromParts(false, 12, 2));
    EXPECT_EQ(dec("-0"), Decimal());
    // Zero drops its sign, so code that tests isNegative doesn't see a negative zero.
    EXPECT_FALSE(dec("-0").isNegative());
    EXPECT_EQ(Decimal(-5), dec("-5"));
    // The magnitude of the smallest qint64 doesn't fit a positive qint64, so negating the integer
    // before widening it would overflow.
    EXPECT_EQ(text(Decimal(std::numeric_limits<qint64>::min())), QStringLiteral("-9223372036854775808"));
    EXPECT_EQ(text(Decimal(std::numeric_limits<quint64>::max())), QStringLiteral("18446744073709551615"));
    EXPECT_EQ(text(Decimal::fromParts(true, 5, -3)), QStringLiteral("-0.005"));
}

TEST(Decimal, ComparesByValueWithNaNBelowEveryNumber)
{
    // Must stay strictly ascending and free of equal values, because the loops take the index
    // order as the expected order. A new value belongs at its place by size, not at the end.
    const std::vector<Decimal> ascending = {
        Decimal::notANumber(),
        dec("-1e100"),
        dec("-2"),
        dec("-1.5"),
        dec("-0.00000000000000000000000000000000000001"),
        Decimal(),
        dec("1e-128"),
        dec("0.001"),
        dec("1"),
        dec("1.0000000000000000000000000000000000001"),
        dec("10"),
        dec(k38Nines + QStringLiteral("e127")),
    };
    for (size_t i = 0; i < ascending.size(); ++i) {
        for (size_t j = 0; j < ascending.size(); ++j) {
            SCOPED_TRACE(text(ascending[i]).toStdString() + " vs " + text(ascending[j]).toStdString());
            // Runs over all pairs in both directions and over each value with itself, so an
            // ordering that holds one way only would fail here. NaN takes part as the lowest
            // value.
            EXPECT_EQ(ascending[i] <=> ascending[j], i <=> j);
            EXPECT_EQ(ascending[i] == ascending[j], i == j);
        }
    }
    // Unlike a double, so a NaN can be found by comparison and used as an expected value.
    EXPECT_EQ(Decimal::notANumber(), Decimal::notANumber());
}

TEST(Decimal, ArithmeticIsExactOrRoundsTo38DigitsHalfAwayFromZero)
{
    const QString nines37 = repeated('9', 37);
    // The hard rows need more than 38 digits before rounding. 100 - 5e-37 is 99. with 36 nines and
    // a 5: exactly half, so it goes up to 100. Subtracting a trace more than 5e-37 leaves it just
    // below half, and the result is 99. with 36 nines. The deciding digit lies far behind the kept
    // ones, so the subtraction must not forget that something non-zero was cut. In the product
    // row, 37 nines times 1.5 ends in 98.5, and the half lifts it to 99.
    const struct {
        const char *name;
        Decimal actual;
        QString expected;
    } cases[] = {
        {"0.1 + 0.2", dec("0.1") + dec("0.2"), QStringLiteral("0.3")},
        {"cancelling sum", dec("1.25") - dec("1.25"), QStringLiteral("0")},
        {"sign of a difference", dec("0.5") - dec("2"), QStringLiteral("-1.5")},
        {"carry into the 39th digit", dec(k38Nines) + Decimal(1),
         QStringLiteral("1") + repeated('0', 38)},
        {"half on the 39th digit rounds up", dec(k38Nines) + dec("0.5"),
         QStringLiteral("1") + repeated('0', 38)},
        {"below half on the 39th digit stays", dec(k38Nines) + dec("0.4"), k38Nines},
        {"38 digits after a borrow", Decimal(1) - dec("1e-38"), QStringLiteral("0.") + k38Nines},
        {"a borrow into the 39th digit rounds back", Decimal(1) - dec("1e-39"), QStringLiteral("1")},
        {"exactly at half", Decimal(100) - dec("5e-37"), QStringLiteral("100")},
        {"far apart, difference just below half", Decimal(100) - dec("5.0000000000000000000000000000000000001e-37"),
         QStringLiteral("99.") + repeated('9', 36)},
        {"far apart, sum just below half", Decimal(100) + dec("4.9999999999999999999999999999999999999e-37"),
         QStringLiteral("100")},
        {"far apart, the small one vanishes", dec("1e50") - dec("1e-50"), QStringLiteral("1") + repeated('0', 50)},
        {"far apart, a sum", dec("1e50") + dec("5e-50"), QStringLiteral("1") + repeated('0', 50)},
        {"product", dec("1.5") * Decimal(-2), QStringLiteral("-3")},
        {"product of 38-digit values", dec("1234567890123456789012345678901234567.8") * dec("3"),
         QStringLiteral("3703703670370370367037037036703703703.4")},
        {"product rounded", dec("0.33333333333333333333333333333333333333") * Decimal(2),
         QStringLiteral("0.66666666666666666666666666666666666666")},
        {"product rounding at half", dec(nines37) * dec("1.5"),
         QStringLiteral("14999999999999999999999999999999999999")},
        {"negation", -dec("2.5"), QStringLiteral("-2.5")},
        {"power of ten", dec("12.34").multipliedByPowerOf10(2), QStringLiteral("1234")},
        {"negative power of ten", Decimal(1234).multipliedByPowerOf10(-6), QStringLiteral("0.001234")},
        {"NaN spreads", dec("1") + Decimal::notANumber(), QStringLiteral("NaN")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Comparing texts also proves that trailing zeros are gone: 1.25 - 1.25 must print as "0",
        // not "0.00".
        EXPECT_EQ(text(c.actual), c.expected);
    }
}

TEST(Decimal, DividesTo38SignificantDigits)
{
    // Digits count from the first non-zero one, so 1/7 has 38 decimals, and dividing 1 by 38 nines
    // gives 1e-38 because the next non-zero digit comes too late to be kept. A zero divisor yields
    // NaN at this level; turning it into zero is left to mxDecimalNumberByDividingBy. Beyond the
    // range the two ends differ: 1e227 is NaN, but 1e-200 is zero.
    const struct {
        const char *name;
        Decimal dividend, divisor;
        QString expected;
    } cases[] = {
        {"exact", Decimal(10), Decimal(4), QStringLiteral("2.5")},
        {"one third", Decimal(1), Decimal(3), QStringLiteral("0.") + repeated('3', 38)},
        {"two thirds round up", Decimal(2), Decimal(3), QStringLiteral("0.") + repeated('6', 37) + u'7'},
        {"negative third", Decimal(-1), Decimal(3), QStringLiteral("-0.") + repeated('3', 38)},
        {"both negative", Decimal(-10), Decimal(-4), QStringLiteral("2.5")},
        {"one seventh", Decimal(1), Decimal(7), QStringLiteral("0.14285714285714285714285714285714285714")},
        {"by a 38-digit divisor", Decimal(1), dec(k38Nines), QStringLiteral("0.") + repeated('0', 37) + u'1'},
        {"38 digits by 38 digits", dec("12345678901234567890123456789012345678"),
         dec("98765432109876543210987654321098765432"), QStringLiteral("0.12499999886093750001423828124982202148")},
        {"thousand by eight", Decimal(1000), dec("0.008"), QStringLiteral("125000")},
        {"zero dividend", Decimal(), Decimal(3), QStringLiteral("0")},
        {"by zero", Decimal(1), Decimal(), QStringLiteral("NaN")},
        {"NaN dividend", Decimal::notANumber(), Decimal(2), QStringLiteral("NaN")},
        {"quotient beyond the range", dec("1e127"), dec("1e-100"), QStringLiteral("NaN")},
        {"quotient below the range", dec("1e-100"), dec("1e100"), QStringLiteral("0")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(text(c.dividend.divided(c.divisor)), c.expected);
        // The operator and the named method must agree in the NaN rows too, which works since NaN
        // equals itself.
        EXPECT_EQ(c.dividend / c.divisor, c.dividend.divided(c.divisor));
    }
}

TEST(Decimal, RoundsToPlacesInEveryMode)
{
    // Down and Up follow the number line, not the magnitude: Down takes -2.661 to -2.67, and Up
    // takes -2.669 to -2.66. Plain sends halves away from zero. Bankers looks at evenness only at
    // an exact half, so 2.665 gives 2.66 but 2.6651 gives 2.67. With -2 places the step is 100, so
    // even 0.004 rounds Up to 100. Asking for more places than the value has, such as 300 for
    // 1e-128, leaves it unchanged.
    const struct {
        const char *value;
        int places;
        Mode mode;
        const char *expected;
    } cases[] = {
        {"2.675", 2, Mode::Plain, "2.68"},
        {"-2.675", 2, Mode::Plain, "-2.68"},
        {"2.674", 2, Mode::Plain, "2.67"},
        {"1.005", 2, Mode::Plain, "1.01"},
        {"-1.005", 2, Mode::Plain, "-1.01"},
        {"2.675", 2, Mode::Bankers, "2.68"},
        {"2.665", 2, Mode::Bankers, "2.66"},
        {"-2.665", 2, Mode::Bankers, "-2.66"},
        {"2.6651", 2, Mode::Bankers, "2.67"},
        {"2.5", 0, Mode::Bankers, "2"},
        {"3.5", 0, Mode::Bankers, "4"},
        {"-3.5", 0, Mode::Bankers, "-4"},
        {"2.669", 2, Mode::Down, "2.66"},
        {"-2.661", 2, Mode::Down, "-2.67"},
        {"2.661", 2, Mode::Up, "2.67"},
        {"-2.669", 2, Mode::Up, "-2.66"},
        {"-0.001", 2, Mode::Up, "0"},
        {"1234.5", -2, Mode::Plain, "1200"},
        {"1250", -2, Mode::Plain, "1300"},
        {"-1250", -2, Mode::Plain, "-1300"},
        {"1250", -2, Mode::Bankers, "1200"},
        {"1350", -2, Mode::Bankers, "1400"},
        {"0.004", -2, Mode::Up, "100"},
        {"-0.004", -2, Mode::Down, "-100"},
        {"-0.004", -2, Mode::Up, "0"},
        {"49", -2, Mode::Plain, "0"},
        {"50", -2, Mode::Plain, "100"},
        {"1e-128", 300, Mode::Up, "0.00000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000001"},
        {"1e-128", 2, Mode::Plain, "0"},
        {"1e-128", 2, Mode::Up, "0.01"},
        {"1.5", 5, Mode::Plain, "1.5"},
        {"99.995", 2, Mode::Plain, "100"},
        {"1e127", -200, Mode::Plain, "0"},
        {"1e127", -200, Mode::Up, "NaN"}, // 1e200 is beyond the range
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.value) + " to " + std::to_string(c.places) + " places, mode "
                     + std::to_string(static_cast<int>(c.mode)));
        // An expected "0" also demands that a negative value rounded to zero, such as -0.001 with
        // Up, loses its sign.
        EXPECT_EQ(text(dec(c.value).rounded(c.places, c.mode)), QString::fromLatin1(c.expected));
    }
    EXPECT_TRUE(Decimal::notANumber().rounded(2, Mode::Plain).isNaN());
}

TEST(Decimal, OutOfRangeResultsAreNaNOrRoundToZero)
{
    const QString max = k38Nines + QStringLiteral("e127");
    // An exponent above 127 is still fine while the mantissa has room: 1e127 * 10 can be held as
    // 10 * 10^127. Shifting 1e127 by 38 places would need 39 digits, so that is NaN. Adding 5e126
    // to the largest value is half a step of its last digit; it rounds up to 1e165 and leaves the
    // range. At the small end 1.25e-126 * 0.1 is 12.5 * 10^-128, and the half rounds to 13.
    const struct {
        const char *name;
        Decimal actual;
        QString expected;
    } cases[] = {
        {"product overflows", dec("1e100") * dec("1e100"), QStringLiteral("NaN")},
        {"product just above the range", dec("6.1e119") * dec("6.3290083783107911777e45"), QStringLiteral("NaN")},
        {"largest value times ten", dec(max) * Decimal(10), QStringLiteral("NaN")},
        {"largest value plus its half ulp", dec(max) + dec("5e126"), QStringLiteral("NaN")},
        {"short mantissa above the exponent range", dec("1e127") * Decimal(10),
         QStringLiteral("1") + repeated('0', 128)},
        {"power of ten beyond the range", dec("1e127").multipliedByPowerOf10(38), QStringLiteral("NaN")},
        {"product underflows to zero", dec("1e-100") * dec("1e-100"), QStringLiteral("0")},
        {"half of the smallest rounds away", dec("1e-128") * dec("0.5"),
         QStringLiteral("0.") + repeated('0', 127) + u'1'},
        {"less than half of the smallest", dec("1e-128") * dec("0.4"), QStringLiteral("0")},
        {"digits below the smallest exponent are rounded", dec("1.25e-126") * dec("0.1"),
         QStringLiteral("0.") + repeated('0', 126) + QStringLiteral("13")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(text(c.actual), c.expected);
    }
}

TEST(Decimal, ConvertsDoublesThroughTheirShortestText)
{
    // The shortest text that reads back as the same double is used, so 0.1 becomes exactly 0.1 and
    // not its long binary expansion. The error in 0.1 + 0.2 is already in the double and stays
    // visible. 5e-324 is too small and becomes zero; 1e300 and infinity become NaN.
    const struct {
        double input;
        QString expected;
    } cases[] = {
        {0.1, QStringLiteral("0.1")},
        {0.1 + 0.2, QStringLiteral("0.30000000000000004")},
        {-1.5, QStringLiteral("-1.5")},
        {1e16, QStringLiteral("10000000000000000")},
        {123456789.125, QStringLiteral("123456789.125")},
        {-0.0, QStringLiteral("0")},
        {5e-324, QStringLiteral("0")},
        {1e300, QStringLiteral("NaN")},
        {std::numeric_limits<double>::infinity(), QStringLiteral("NaN")},
        {std::numeric_limits<double>::quiet_NaN(), QStringLiteral("NaN")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(text(Decimal::fromDouble(c.input)), c.expected);
    }
    // The way back: a short decimal must give the very double that the same literal gives in C++.
    EXPECT_EQ(dec("0.1").toDouble(), 0.1);
    EXPECT_EQ(dec("-123456789.125").toDouble(), -123456789.125);
    EXPECT_EQ(dec("1e127").toDouble(), 1e127);
    EXPECT_TRUE(std::isnan(Decimal::notANumber().toDouble()));
}

// The stored form of amounts is read as the general reader reads it (which
// the text with a character after it still goes through).
TEST(Decimal, PlainTextsReadAsTheGeneralReaderReadsThem)
{
    using namespace Qt::StringLiterals;
    test::SeededNumbers numbers(0x2545f4914f6cdd1dULL);
    const auto next = [&numbers] { return numbers.next(); };
    // Hand-picked edges beside the random texts: 38 digits, which just fit, 39, which must be
    // rounded, a lone sign, a second point, and an empty text.
    QStringList texts{u"0"_s, u"-0"_s, u"-0.00"_s, u"007.50"_s, u"12345678901234567890123456789012345678"_s,
                      u"123456789012345678901234567890123456789"_s, u"0.00000000000000000000000000000000000001"_s,
                      u"1."_s, u".5"_s, u"-"_s, u"1.2.3"_s, u"+5"_s, u""_s};
    for (int i = 0; i < 5000; ++i) {
        QString text = (next() & 1) ? u"-"_s : QString();
        // Up to 40 digits, so that some texts exceed the 38 a Decimal keeps and go through
        // rounding.
        const int digits = int(next() % 40) + 1;
        // A point position of 0 or of digits writes no point, so plain integers occur as well.
        const int point = int(next() % (digits + 1));
        for (int d = 0; d < digits; ++d) {
            if (d == point && d > 0)
                text += u'.';
            text += QChar(u'0' + int(next() % 10));
        }
        texts.append(text);
    }
    for (const QString &text : std::as_const(texts)) {
        SCOPED_TRACE(text.toStdString());
        const Decimal plain = Decimal::parseLoose(text);
        const Decimal general = Decimal::parseLoose(QString(text + u'x'));
        EXPECT_EQ(plain.isNaN(), general.isNaN());
        // The parts are compared one by one, which is stricter than equal values: both readers
        // have to arrive at the same mantissa and exponent. For a NaN the parts are left out.
        if (!plain.isNaN()) {
            EXPECT_EQ(plain.isNegative(), general.isNegative());
            EXPECT_TRUE(plain.mantissa() == general.mantissa());
            EXPECT_EQ(plain.exponent(), general.exponent());
        }
    }
}

// The nearest double, as reading the decimal's text gives it, on both sides
// of the largest exact mantissa and power of ten.
TEST(Decimal, ToDoubleRoundsAsReadingTheText)
{
    // The reference: strtod reads the decimal's own text.
    const auto viaText = [](const Decimal &value) {
        const std::string text = value.toString().toStdString();
        return std::strtod(text.c_str(), nullptr);
    };
    test::SeededNumbers numbers(0x9e3779b97f4a7c15ULL);
    const auto next = [&numbers] { return numbers.next(); };
    for (int i = 0; i < 20000; ++i) {
        const std::uint64_t bits = next();
        // Mantissas of up to 54 bits, up to 53 bits and below 100000 take turns. A double holds
        // integers exactly up to 2^53, so the first group includes values that must be rounded.
        const unsigned __int128 mantissa = (i % 3 == 0) ? (bits >> 10) : (i % 3 == 1) ? (bits >> 11) : bits % 100000;
        // From -30 to 30, which passes 10^22 on both sides, the largest power of ten a double
        // holds exactly.
        const int exponent = int(next() % 61) - 30;
        const Decimal value = Decimal::fromParts(bits & 1, mantissa, exponent);
        SCOPED_TRACE(value.toString().toStdString());
        EXPECT_EQ(value.toDouble(), viaText(value));
    }
    // The borders themselves: 2^53 + 1 and 2^53, then 1e22, which is exact, and 1e23, which is
    // not.
    for (const char *text : {"9007199254740993", "9007199254740992", "1e22", "1e23", "-1.5e-22", "12345e-23", "0.30"})
        EXPECT_EQ(dec(text).toDouble(), viaText(dec(text))) << text;
}

TEST(Decimal, TravelsInQVariantAndPrints)
{
    const QVariant a = QVariant::fromValue(dec("12.50"));
    const QVariant b = QVariant::fromValue(dec("12.5"));
    // QVariant compares the held Decimals by value, so 12.50 and 12.5 are equal there too.
    EXPECT_EQ(a, b);
    EXPECT_NE(a, QVariant::fromValue(Decimal(12)));
    EXPECT_EQ(a.value<Decimal>(), dec("12.5"));
    // 38 digits use the mantissa's high word; copies of the variant keep it.
    const Decimal wide = dec("-9999999999999999999.9999999999999999999e-50");
    QVariantList copies{QVariant::fromValue(wide), QVariant::fromValue(wide)};
    copies.prepend(copies.last());
    for (const QVariant &copy : std::as_const(copies))
        EXPECT_EQ(copy.value<Decimal>(), wide);

    QString printed;
    // The QDebug temporary ends with this statement, so the text is complete before it is checked.
    // QDebug puts a space after an item, hence the trimmed() below.
    QDebug(&printed) << dec("-12.5") << Decimal::notANumber();
    EXPECT_EQ(printed.trimmed(), QStringLiteral("Decimal(-12.5) Decimal(NaN)"));
}

} // namespace
} // namespace kelvara
