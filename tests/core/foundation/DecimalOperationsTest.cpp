/*
 * Pins what the free functions on decimals return for ordinary, missing and extreme input. Most
 * tests walk a table: a row's input goes through the function under test and the result is
 * compared as an optional Decimal, which keeps a number, a held NaN and nullopt ("no result")
 * apart. The shared fixture records log output, so a test can demand an exact warning text or
 * none. Rows lean on the rules of Decimal itself, such as 38 significant digits and a zero without
 * sign.
 */
#include "core/foundation/decimal/DecimalOperations.h"
#include "support/Decimals.h"
#include "support/LogRecorder.h"
#include "support/Printers.h"

#include <QDateTime>

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <ostream>

namespace kelvara {

namespace {

using Mode = Decimal::RoundingMode;
using std::nullopt;

using test::dec;

// Can stand as an expected value in EXPECT_EQ: a Decimal NaN equals itself, unlike a
// floating-point NaN.
const Decimal kNaN = Decimal::notANumber();

// GoogleTest builds a new fixture object for each test, so a test starts with a recorder of its
// own and can compare the whole list of warnings.
class DecimalOperations : public ::testing::Test
{
protected:
    QStringList warnings() const { return m_log.warnings(); }

private:
    test::LogRecorder m_log;
};

TEST_F(DecimalOperations, SafeDivisionGivesZeroForAMissingDivisorAndNothingForNaN)
{
    // Decimal() is zero and nullopt is no value. A divisor that is zero, absent or NaN gives zero,
    // even under a NaN dividend; a NaN dividend gives nullopt only once the divisor has passed.
    const struct {
        const char *name;
        Decimal dividend;
        std::optional<Decimal> divisor;
        std::optional<Decimal> expected;
    } cases[] = {
        {"by zero", Decimal(10), Decimal(), Decimal()},
        {"by nothing", Decimal(10), nullopt, Decimal()},
        {"by NaN", Decimal(10), kNaN, Decimal()},
        {"NaN by zero: the divisor is checked first", kNaN, Decimal(), Decimal()},
        {"NaN by two", kNaN, Decimal(2), nullopt},
        {"exact", Decimal(10), Decimal(4), dec("2.5")},
        {"one third to 38 digits", Decimal(1), Decimal(3), dec("0.33333333333333333333333333333333333333")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(mxDecimalNumberByDividingBy(c.dividend, c.divisor), c.expected);
    }
    // A zero or missing divisor is an expected case and stays silent; the warning is kept for a
    // quotient that can't be held, as in the next test.
    EXPECT_TRUE(warnings().isEmpty());
}

TEST_F(DecimalOperations, SafeDivisionLogsAQuotientBeyondTheRangeAndGivesZero)
{
    // 1e127 / 1e-100 is 1e227, while the largest Decimal lies just below 1e165. The division
    // yields NaN although the divisor is valid, and the caller gets zero.
    EXPECT_EQ(mxDecimalNumberByDividingBy(dec("1e127"), dec("1e-100")), Decimal());
    // The message writes both operands without exponents: 1 with 127 zeros, and for 1e-100 a
    // fraction of 99 zeros and a 1.
    EXPECT_EQ(warnings(), QStringList{QStringLiteral("Division by zero? 1") + QString(127, u'0') + QStringLiteral(" / 0.")
                                      + QString(99, u'0') + u'1'});
}

TEST_F(DecimalOperations, RoundsToPlacesFromTheNaNSafeValue)
{
    // Both are exact halves, so bankers' rounding picks the even last digit: 2.675 goes up to
    // 2.68, 2.665 down to 2.66.
    EXPECT_EQ(decimalNumberByRoundingToDecimalPlaces(dec("2.675"), 2, Mode::Bankers), dec("2.68"));
    EXPECT_EQ(decimalNumberByRoundingToDecimalPlaces(dec("2.665"), 2, Mode::Bankers), dec("2.66"));
    EXPECT_EQ(decimalNumberByRoundingToDecimalPlaces(dec("2.669"), 2, Mode::Down), dec("2.66"));
    // Negative places count to the left of the point: -2 rounds to hundreds, so 1234.5 becomes
    // 1200.
    EXPECT_EQ(decimalNumberByRoundingToDecimalPlaces(dec("1234.5"), -2, Mode::Plain), Decimal(1200));
    EXPECT_EQ(decimalNumberByRoundingToDecimalPlaces(dec("2.665"), 2), dec("2.67")); // Plain by default
    // A NaN comes back as nullopt, not as a NaN inside the optional.
    EXPECT_EQ(decimalNumberByRoundingToDecimalPlaces(kNaN, 2, Mode::Up), nullopt);

    // Halves move away from zero on both sides. 1.005 is the telling value: rounding to even would
    // give 1.00, and so would a double, which can only hold a number slightly below 1.005.
    EXPECT_EQ(twoDigits(dec("2.675")), dec("2.68"));
    EXPECT_EQ(twoDigits(dec("-2.675")), dec("-2.68"));
    EXPECT_EQ(twoDigits(dec("1.005")), dec("1.01"));
    EXPECT_EQ(twoDigits(dec("-1.005")), dec("-1.01"));
    EXPECT_EQ(twoDigits(kNaN), nullopt);
}

TEST_F(DecimalOperations, IntegerValuesTruncateTowardZeroAndSaturate)
{
    constexpr qint64 kMax = std::numeric_limits<qint64>::max();
    constexpr qint64 kMin = std::numeric_limits<qint64>::min();
    // Cents are scaled by 100 before the cut: 12.349 becomes 1234.9, then 1234, and -0.019 becomes
    // -1.9, then -1. The rows around 92233720368547758.07 sit on the limit: times 100 that is
    // exactly kMax, -92233720368547758.08 is exactly kMin, and .09 is one cent beyond and clamped.
    // NaN turns into 0, so a caller can't tell it from a real zero.
    const struct {
        const char *value;
        qint64 integer, cents;
    } cases[] = {
        {"19.999", 19, 1999},
        {"-19.999", -19, -1999},
        {"12.349", 12, 1234},
        {"-0.019", 0, -1},
        {"-0.5", 0, -50},
        {"0.001", 0, 0},
        {"9223372036854775807.9", kMax, kMax},
        {"-9223372036854775808.9", kMin, kMin},
        {"9223372036854775808", kMax, kMax},
        {"92233720368547758.07", 92233720368547758, kMax},
        {"-92233720368547758.08", -92233720368547758, kMin},
        {"-92233720368547758.09", -92233720368547758, kMin},
        {"1e30", kMax, kMax},
        {"-1e127", kMin, kMin},
        {"NaN", 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value);
        // The loose reader returns NaN for a text without a number, which lets the "NaN" row share
        // this table.
        const Decimal value = Decimal::parseLoose(QString::fromLatin1(c.value));
        EXPECT_EQ(integerValue(value), c.integer);
        EXPECT_EQ(amountIntegerValue(value), c.cents);
    }
}

TEST_F(DecimalOperations, IsTrueMeansNeitherNaNNorZero)
{
    EXPECT_FALSE(isTrue(kNaN));
    // Reading "-0.00" gives plain zero, so the sign can't make it count as true.
    EXPECT_FALSE(isTrue(dec("-0.00")));
    EXPECT_TRUE(isTrue(dec("0.01")));
    EXPECT_TRUE(isTrue(Decimal(-1)));
}

// These texts round differently from the plain mode: 2.665 is written as 2.66 here, but
// decimalNumberByRoundingToDecimalPlaces makes it 2.67 by default. A displayed amount can
// therefore differ by a cent from one rounded first.
TEST_F(DecimalOperations, AmountTextsHaveTwoDecimalsAndNoGrouping)
{
    // The tests run in the C locale: "-" and ASCII digits.
    const struct {
        const char *value;
        const char *withPeriod;
        const char *withComma;
    } cases[] = {
        {"1234567.8", "1234567.80", "1234567,80"},
        {"-12.5", "-12.50", "-12,50"},
        {"0", "0.00", "0,00"},
        {"7", "7.00", "7,00"},
        {"0.05", "0.05", "0,05"},
        {"2.665", "2.66", "2,66"}, // halves to even
        {"2.675", "2.68", "2,68"},
        {"-2.665", "-2.66", "-2,66"},
        {"-0.001", "0.00", "0,00"}, // no "-0.00"
        {"1e30", "1000000000000000000000000000000.00", "1000000000000000000000000000000,00"},
        {"NaN", "NaN", "NaN"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value);
        const Decimal value = Decimal::parseLoose(QString::fromLatin1(c.value));
        // Both texts come from the same value and may differ only in the decimal mark; NaN has
        // none, so it reads the same in both.
        EXPECT_EQ(stringValueWithPeriod(value), QString::fromLatin1(c.withPeriod));
        EXPECT_EQ(stringValueWithComma(value), QString::fromLatin1(c.withComma));
    }
}

TEST_F(DecimalOperations, AmountFormatterUsesTheLocalesMinusSignAndDigits)
{
    EXPECT_EQ(mxAmountFormatter(QStringLiteral(",")).format(dec("1234.5")), QStringLiteral("1234,50"));

    // Swedish writes minus as U+2212 instead of the ASCII hyphen. In the expected literal the
    // escape takes exactly four hex digits, so the "1234" after it is the number.
    const AmountFormatter swedish(QStringLiteral(","), QLocale(QLocale::Swedish, QLocale::Sweden));
    EXPECT_EQ(swedish.format(dec("-1234.5")), QStringLiteral("\u22121234,50"));

    // Digits follow the locale, here Arabic-Indic ones for 10.25, while the decimal mark stays the
    // one handed to the formatter.
    const QLocale arabic(QLocale::Arabic, QLocale::Egypt);
    const AmountFormatter arabicFormatter(QStringLiteral("."), arabic);
    EXPECT_EQ(arabicFormatter.format(dec("10.25")), QStringLiteral("\u0661\u0660.\u0662\u0665"));
    // The sign is asked of the locale since it may be longer than one character and depends on
    // Qt's locale data.
    EXPECT_EQ(arabicFormatter.format(dec("-1")), arabic.negativeSign() + QStringLiteral("\u0661.\u0660\u0660"));
}

TEST_F(DecimalOperations, TaxFormulasFollowTheirWrittenOrder)
{
    // Results are not rounded to cents: 33.33 at 5.5 % gives 1.83315. Where the divisor becomes
    // zero, as with 100 + (-100) or a rate of zero, the tax and net functions give nullopt. The
    // rate function signals failure with -1 instead, for example when gross equals tax and the net
    // is zero, so its callers need a different check.
    const struct {
        const char *name;
        std::optional<Decimal> actual, expected;
    } cases[] = {
        {"tax from net", taxFromNetWithRate(Decimal(100), Decimal(7)), Decimal(7)},
        {"tax from net, fractional rate", taxFromNetWithRate(dec("33.33"), dec("5.5")), dec("1.83315")},
        {"tax from NaN net", taxFromNetWithRate(kNaN, Decimal(7)), nullopt},
        {"tax from gross", taxFromGrossWithRate(Decimal(119), Decimal(19)), Decimal(19)},
        // Divides first: 119 / 105 to 38 digits, then times 5 (5 * 119 / 105 ends in 7).
        {"tax from gross divides first", taxFromGrossWithRate(Decimal(119), Decimal(5)),
         dec("5.6666666666666666666666666666666666665")},
        {"tax from gross at -100 %", taxFromGrossWithRate(Decimal(100), Decimal(-100)), nullopt},
        {"tax from NaN gross", taxFromGrossWithRate(kNaN, Decimal(19)), nullopt},
        {"rate from gross", rateFromGrossWithTax(Decimal(119), Decimal(19)), Decimal(19)},
        {"rate when gross equals tax", rateFromGrossWithTax(Decimal(50), Decimal(50)), Decimal(-1)},
        {"rate from NaN gross", rateFromGrossWithTax(kNaN, Decimal(19)), Decimal(-1)},
        {"rate from NaN tax", rateFromGrossWithTax(Decimal(119), kNaN), Decimal(-1)},
        {"net from tax", netFromTaxWithRate(Decimal(19), Decimal(19)), Decimal(100)},
        {"net at rate zero", netFromTaxWithRate(Decimal(19), Decimal()), nullopt},
        {"net without rate", netFromTaxWithRate(Decimal(19), nullopt), nullopt},
        {"net from NaN tax", netFromTaxWithRate(kNaN, Decimal(19)), nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.actual, c.expected);
    }
}

TEST_F(DecimalOperations, ReadsNumbersFromTextAndIntegers)
{
    EXPECT_EQ(mxDecimalNumberWithString(u"12.50"), dec("12.5"));
    // A comma ends the number without an error, so the cents of "12,50" are lost and 12 is
    // returned.
    EXPECT_EQ(mxDecimalNumberWithString(u"12,50"), Decimal(12));
    EXPECT_EQ(mxDecimalNumberWithString(u"EUR"), nullopt);
    EXPECT_EQ(mxDecimalNumberWithString(u""), nullopt);

    // The second argument is the number of decimal places in the integer: 1234 with 2 is 12.34,
    // and -1 shifts the other way to 12340.
    EXPECT_EQ(decimalNumberWithInteger(1234, 2), dec("12.34"));
    EXPECT_EQ(decimalNumberWithInteger(1234, 0), Decimal(1234));
    EXPECT_EQ(decimalNumberWithInteger(1234, -1), Decimal(12340));
    EXPECT_EQ(decimalNumberWithInteger(-5, 3), dec("-0.005"));
}

TEST_F(DecimalOperations, ConvertsLooselyTypedValuesByTheirType)
{
    // A text without a number yields a held NaN here, whereas mxDecimalNumberWithString gives
    // nullopt for it. The 29-digit decimal must come back whole, which a detour through double
    // would not allow. 9007199254740993 is 2^53 + 1, which a double can't hold, so it ends as
    // 9007199254740992.
    const struct {
        const char *name;
        QVariant value;
        std::optional<Decimal> expected;
    } cases[] = {
        {"absent", QVariant(), nullopt},
        {"a decimal", QVariant::fromValue(dec("12.345678901234567890123456789")),
         dec("12.345678901234567890123456789")},
        {"a text", QVariant(QStringLiteral("12.50")), dec("12.5")},
        {"a text without a number is NaN", QVariant(QStringLiteral("abc")), kNaN},
        {"an integer", QVariant(7), Decimal(7)},
        {"a double", QVariant(0.1), dec("0.1")},
        {"true", QVariant(true), Decimal(1)},
        {"an integer beyond 2^53 goes through a double", QVariant(qint64(9007199254740993)),
         Decimal(9007199254740992)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(mxDecimalNumberFromAny(c.value), c.expected);
    }
    EXPECT_TRUE(warnings().isEmpty());
}

// What each reading takes: the exact one a held decimal alone (its NaN too),
// the one with texts also a text that is a number; neither converts a number.
TEST_F(DecimalOperations, ReadsADecimalOutOfAVariantExactlyOrWithTexts)
{
    const double infinity = std::numeric_limits<double>::infinity();
    // A variant made from the Decimal type alone holds a default Decimal, so it reads as zero;
    // QVariant() holds no type and gives nothing. "abc" gives nullopt even in the reading with
    // texts, not the NaN that mxDecimalNumberFromAny returns.
    const struct {
        const char *name;
        QVariant value;
        std::optional<Decimal> exact;
        std::optional<Decimal> orText;
    } cases[] = {
        {"a decimal", QVariant::fromValue(dec("-12.345")), dec("-12.345"), dec("-12.345")},
        {"a decimal NaN", QVariant::fromValue(kNaN), kNaN, kNaN},
        {"an empty decimal variant", QVariant(QMetaType::fromType<Decimal>()), Decimal(), Decimal()},
        {"an integer", QVariant(7), nullopt, nullopt},
        {"a 64-bit integer", QVariant(qint64(7)), nullopt, nullopt},
        {"a double", QVariant(0.5), nullopt, nullopt},
        {"a double NaN", QVariant(std::numeric_limits<double>::quiet_NaN()), nullopt, nullopt},
        {"a double infinity", QVariant(infinity), nullopt, nullopt},
        {"a number text", QVariant(QStringLiteral("12.50")), nullopt, dec("12.5")},
        {"a negative number text", QVariant(QStringLiteral("-0.01")), nullopt, dec("-0.01")},
        {"a text without a number", QVariant(QStringLiteral("abc")), nullopt, nullopt},
        {"an empty text", QVariant(QString()), nullopt, nullopt},
        {"a bool", QVariant(true), nullopt, nullopt},
        {"JSON null", QVariant::fromValue(nullptr), nullopt, nullopt},
        {"a null variant", QVariant(), nullopt, nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(exactDecimalIn(c.value), c.exact);
        EXPECT_EQ(decimalOrTextIn(c.value), c.orText);
    }
    // Both readings refuse silently, so they suit probing a value of unknown type.
    EXPECT_TRUE(warnings().isEmpty());
}

TEST_F(DecimalOperations, RefusesOtherTypesWithAWarning)
{
    // UTC keeps the logged text the same in whatever time zone the test runs.
    const QDateTime date(QDate(2024, 1, 2), QTime(3, 4, 5), Qt::UTC);
    EXPECT_EQ(mxDecimalNumberFromAny(QVariant(date)), nullopt);
    EXPECT_EQ(mxDecimalNumberFromAny(QVariant::fromValue(nullptr)), nullopt);
    // Comparing the whole list also fixes the order and allows just one warning per refused value.
    EXPECT_EQ(warnings(), (QStringList{
                              QStringLiteral("mxDecimalNumberFromAny: Unsupported type QDateTime for value=2024-01-02T03:04:05.000Z"),
                              QStringLiteral("mxDecimalNumberFromAny: Unsupported type std::nullptr_t for value=null"),
                          }));
}

} // namespace
} // namespace kelvara
