#pragma once

#include "core/foundation/decimal/Decimal.h"

#include <QLocale>
#include <QString>
#include <QStringView>
#include <QVariant>

#include <optional>

// The amount operations on Decimal: safe division, rounding to places,
// amounts in cents, two-decimal texts, the tax formulas and lenient reading.
//
// The "NaN-safe" value of a decimal is the decimal, or nothing when it is NaN;
// operations that start from it answer nullopt (or 0 for integer results)
// for a NaN argument. None of them throws. All keep no state and may run on
// any thread.
namespace kelvara {

// The value, or nullopt when it is NaN.
std::optional<Decimal> safeSelf(const Decimal &value);

// dividend / divisor at full precision (38 digits, halves away from zero).
// Zero when the divisor is absent, zero or NaN (checked first, so even a NaN
// dividend gives zero then); nullopt when the dividend is NaN. A quotient
// outside the decimal range is logged as "Division by zero? <dividend> /
// <divisor>" and gives zero.
std::optional<Decimal> mxDecimalNumberByDividingBy(const Decimal &dividend, const std::optional<Decimal> &divisor);

// The NaN-safe value rounded to `places` places after the decimal mark
// (negative places round to tens, hundreds ...). Never fails: a result
// beyond the decimal range is NaN (only Up/Down far left of the digits can
// get there).
std::optional<Decimal> decimalNumberByRoundingToDecimalPlaces(
    const Decimal &value, qint16 places, Decimal::RoundingMode mode = Decimal::RoundingMode::Plain);

// Rounded to cents, halves away from zero: 1.005 -> 1.01, -1.005 -> -1.01.
std::optional<Decimal> twoDigits(const Decimal &value);

// The integer part, truncated toward zero, saturated at the 64-bit limits;
// 0 for NaN.
qint64 integerValue(const Decimal &value);

// The amount in cents, truncated toward zero: 12.349 -> 1234, -0.019 -> -1;
// 0 for NaN.
qint64 amountIntegerValue(const Decimal &value);

// Neither NaN nor zero.
bool isTrue(const Decimal &value);

// The amount with exactly two decimals, "." or "," as the decimal mark and no
// grouping, in the user's current locale (minus sign and digits): see
// AmountFormatter. "0.00" / "0,00" when no text can be made.
QString stringValueWithPeriod(const Decimal &value);
QString stringValueWithComma(const Decimal &value);

// The tax formulas, applied as written and in the written order at full
// precision; rounding to cents is the caller's. Rates are percentages
// (19 means 19 %). Every division is mxDecimalNumberByDividingBy.

// (net * rate) / 100; nullopt for a NaN net.
std::optional<Decimal> taxFromNetWithRate(const Decimal &net, const Decimal &rate);
// (gross / (100 + rate)) * rate; nullopt for a NaN gross or when 100 + rate is zero.
std::optional<Decimal> taxFromGrossWithRate(const Decimal &gross, const Decimal &rate);
// (100 * tax) / (gross - tax); -1 when gross - tax is zero or NaN (a NaN gross
// or tax). Callers test for a negative rate.
Decimal rateFromGrossWithTax(const Decimal &gross, const Decimal &tax);
// (100 * tax) / rate; nullopt when the rate is absent or zero, or the tax NaN.
std::optional<Decimal> netFromTaxWithRate(const Decimal &tax, const std::optional<Decimal> &rate);

// The number at the start of the text ("." as decimal mark whatever the
// locale; "12,50" gives 12), or nullopt when the text starts with no number.
std::optional<Decimal> mxDecimalNumberWithString(QStringView text);

// value * 10^-shiftDecimalPlaces: (1234, 2) -> 12.34, (1234, -1) -> 12340.
Decimal decimalNumberWithInteger(qint64 value, qint16 shiftDecimalPlaces);

// The decimal a variant holds, as it is: nullopt for any other kind of value
// (a number or a text included) and for an invalid variant. For values that
// are decimals where they are made: stored attributes, a record's values.
std::optional<Decimal> exactDecimalIn(const QVariant &value);

// A held decimal as exactDecimalIn() takes it, or a text read as
// Decimal::fromString() reads it (nullopt for a text that is no number);
// nullopt for any other kind of value (numbers and bools included).
std::optional<Decimal> decimalOrTextIn(const QVariant &value);

// A loosely typed value as a decimal, by the value's type, in this order:
// invalid (absent) -> nullopt; a Decimal -> itself; a QString -> read as
// Decimal::parseLoose() reads it (no number gives NaN, not nullopt); a number
// or a bool -> the decimal of its double value (integers are exact up to 2^53,
// true is 1); anything else, JSON null (QVariant::fromValue(nullptr)) too ->
// nullopt after the warning "mxDecimalNumberFromAny: Unsupported type <type>
// for value=<value>".
std::optional<Decimal> mxDecimalNumberFromAny(const QVariant &value);

// Formats decimals with exactly two decimals: no grouping, the given decimal
// separator, the locale's minus sign and digits, and values with more
// decimals rounded halves to even (2.665 -> "2.66"). NaN gives the locale's
// not-a-number symbol. A value that rounds to zero gets no minus sign.
//
// A plain value; format() may be called from any thread.
class AmountFormatter
{
public:
    explicit AmountFormatter(QString decimalSeparator, QLocale locale = QLocale());

    QString format(const Decimal &value) const;

    const QString &decimalSeparator() const { return m_decimalSeparator; }
    const QLocale &locale() const { return m_locale; }

private:
    QString m_decimalSeparator;
    QLocale m_locale;
};

// A new formatter for amounts with the given decimal separator in the user's
// current locale.
AmountFormatter mxAmountFormatter(const QString &decimalSeparator);

} // namespace kelvara
