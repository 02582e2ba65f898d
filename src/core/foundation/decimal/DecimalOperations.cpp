/*
 * Wraps Decimal arithmetic so that NaN and zero divisors end in a defined answer, and converts
 * decimals to and from integers, texts and variants. The tax formulas leave their division to
 * mxDecimalNumberByDividingBy, which answers zero for a zero divisor; a formula that must tell
 * this case apart tests its divisor beforehand. Amount texts go through AmountFormatter, which
 * rounds first and then assembles sign, digits and separator from the plain text of the rounded
 * value.
 */
#include "core/foundation/decimal/DecimalOperations.h"

#include "core/foundation/logging/MxLogger.h"
#include "core/foundation/types/LenientConversions.h"

#include <QDebug>
#include <QMetaType>

#include <unicode/dcfmtsym.h>
#include <unicode/locid.h>

#include <limits>

namespace kelvara {
namespace {

using Mode = Decimal::RoundingMode;

const Decimal kHundred(100);

// The locale's not-a-number symbol, as the platform's number formatting (ICU)
// has it; "NaN" where ICU knows no better.
QString notANumberSymbol(const QLocale &locale)
{
    UErrorCode status = U_ZERO_ERROR;
    // ICU reports failure through status, which has to hold a success code on entry or the
    // constructor does nothing.
    const icu::DecimalFormatSymbols symbols(icu::Locale(locale.name().toLatin1().constData()), status);
    if (U_FAILURE(status))
        return QStringLiteral("NaN");
    const icu::UnicodeString symbol = symbols.getSymbol(icu::DecimalFormatSymbols::kNaNSymbol);
    if (symbol.isEmpty())
        return QStringLiteral("NaN");
    // The length is passed because the buffer need not end in a zero, and the constructor copies
    // the characters, so the result outlives symbol.
    return QString(reinterpret_cast<const QChar *>(symbol.getBuffer()), symbol.length());
}

// The ASCII digits of the text in the locale's digits.
QString localDigits(const QString &asciiDigits, const QLocale &locale)
{
    const QString zero = locale.zeroDigit();
    if (zero == u"0" || zero.isEmpty())
        return asciiDigits;
    // The zero may lie outside the 16-bit range and take two QChars, so the sum is done on code
    // points. With the zero U+0660, '7' becomes U+0660 + 7 = U+0667. The text must hold nothing
    // but 0 to 9: a '.' or '-' would turn into an unrelated character.
    const char32_t zeroCodePoint = zero.toUcs4().value(0);
    QString result;
    for (const QChar c : asciiDigits) {
        const char32_t digit = zeroCodePoint + static_cast<char32_t>(c.unicode() - u'0');
        result += QString::fromUcs4(&digit, 1);
    }
    return result;
}

// The printed form of a value in log messages.
QString printed(const QVariant &value)
{
    if (value.metaType() == QMetaType::fromType<std::nullptr_t>())
        return QStringLiteral("null");
    if (value.canConvert<QString>())
        return value.toString();
    QString text;
    QDebug(&text).nospace().noquote() << value;
    return text;
}

} // namespace

std::optional<Decimal> safeSelf(const Decimal &value)
{
    if (value.isNaN())
        return std::nullopt;
    return value;
}

std::optional<Decimal> mxDecimalNumberByDividingBy(const Decimal &dividend, const std::optional<Decimal> &divisor)
{
    if (!divisor || divisor->isZero() || divisor->isNaN())
        return Decimal();
    if (dividend.isNaN())
        return std::nullopt;
    const Decimal quotient = dividend.divided(*divisor);
    if (quotient.isNaN()) {
        // Only a quotient beyond the decimal range gets here.
        log.warning(QStringLiteral("Division by zero? %1 / %2").arg(dividend.toString(), divisor->toString()));
        return Decimal();
    }
    return quotient;
}

std::optional<Decimal> decimalNumberByRoundingToDecimalPlaces(const Decimal &value, qint16 places, Decimal::RoundingMode mode)
{
    if (value.isNaN())
        return std::nullopt;
    return value.rounded(places, mode);
}

std::optional<Decimal> twoDigits(const Decimal &value)
{
    return decimalNumberByRoundingToDecimalPlaces(value, 2, Mode::Plain);
}

qint64 integerValue(const Decimal &value)
{
    if (value.isNaN() || value.isZero())
        return 0;
    const bool negative = value.isNegative();
    // Toward zero: Up for a negative value, Down for a positive one.
    const Decimal whole = value.rounded(0, negative ? Mode::Up : Mode::Down);
    // A negative magnitude may reach 2^63, a positive one only 2^63 - 1, as the qint64 range is
    // not symmetric.
    const unsigned __int128 limit = negative ? static_cast<unsigned __int128>(1) << 63
                                             : (static_cast<unsigned __int128>(1) << 63) - 1;
    unsigned __int128 magnitude = whole.mantissa();
    // Multiplying stops as soon as the limit is passed, so the product stays at or below ten times
    // 2^63 and cannot wrap in 128 bits, however large the exponent. 12 at exponent 2 takes two
    // rounds to 1200.
    for (int e = whole.exponent(); e > 0 && magnitude <= limit; --e)
        magnitude *= 10;
    if (magnitude > limit)
        return negative ? std::numeric_limits<qint64>::min() : std::numeric_limits<qint64>::max();
    // The sign is applied in 128 bits because 2^63, the magnitude of the smallest qint64, has no
    // positive qint64.
    const auto wide = static_cast<__int128>(magnitude);
    return static_cast<qint64>(negative ? -wide : wide);
}

qint64 amountIntegerValue(const Decimal &value)
{
    if (value.isNaN())
        return 0;
    return integerValue(value.multipliedByPowerOf10(2));
}

bool isTrue(const Decimal &value)
{
    return !value.isNaN() && !value.isZero();
}

QString stringValueWithPeriod(const Decimal &value)
{
    // The formatter is made anew on each call, so it takes up the default locale of that moment.
    // NaN comes out as the locale's symbol, not as 0.00.
    const QString text = mxAmountFormatter(QStringLiteral(".")).format(value);
    return text.isEmpty() ? QStringLiteral("0.00") : text;
}

QString stringValueWithComma(const Decimal &value)
{
    const QString text = mxAmountFormatter(QStringLiteral(",")).format(value);
    return text.isEmpty() ? QStringLiteral("0,00") : text;
}

std::optional<Decimal> taxFromNetWithRate(const Decimal &net, const Decimal &rate)
{
    const std::optional<Decimal> safeNet = safeSelf(net);
    if (!safeNet)
        return std::nullopt;
    return mxDecimalNumberByDividingBy(*safeNet * rate, kHundred);
}

std::optional<Decimal> taxFromGrossWithRate(const Decimal &gross, const Decimal &rate)
{
    const std::optional<Decimal> safeGross = safeSelf(gross);
    if (!safeGross)
        return std::nullopt;
    const Decimal divisor = kHundred + rate;
    // Tested here because the division would answer zero for this divisor, which a caller could
    // not tell from a tax of zero. It happens at a rate of -100.
    if (divisor.isZero())
        return std::nullopt;
    const std::optional<Decimal> share = mxDecimalNumberByDividingBy(*safeGross, divisor);
    if (!share)
        return std::nullopt;
    return *share * rate;
}

Decimal rateFromGrossWithTax(const Decimal &gross, const Decimal &tax)
{
    const Decimal noRate(-1);
    const std::optional<Decimal> safeGross = safeSelf(gross);
    if (!safeGross)
        return noRate;
    const Decimal net = *safeGross - tax;
    // A zero net would make the division answer 0, a valid rate, instead of -1. With gross 119 and
    // tax 19 the net is 100 and the rate 1900 / 100 = 19.
    if (net.isNaN() || net.isZero())
        return noRate;
    return mxDecimalNumberByDividingBy(kHundred * tax, net).value_or(noRate);
}

std::optional<Decimal> netFromTaxWithRate(const Decimal &tax, const std::optional<Decimal> &rate)
{
    if (!rate || rate->isZero())
        return std::nullopt;
    return mxDecimalNumberByDividingBy(kHundred * tax, rate);
}

std::optional<Decimal> mxDecimalNumberWithString(QStringView text)
{
    return Decimal::fromString(text);
}

Decimal decimalNumberWithInteger(qint64 value, qint16 shiftDecimalPlaces)
{
    return Decimal(value).multipliedByPowerOf10(-shiftDecimalPlaces);
}

std::optional<Decimal> exactDecimalIn(const QVariant &value)
{
    if (value.metaType() != QMetaType::fromType<Decimal>())
        return std::nullopt;
    return value.value<Decimal>();
}

std::optional<Decimal> decimalOrTextIn(const QVariant &value)
{
    if (value.metaType() == QMetaType::fromType<QString>())
        return Decimal::fromString(value.toString());
    return exactDecimalIn(value);
}

std::optional<Decimal> mxDecimalNumberFromAny(const QVariant &value)
{
    if (!value.isValid())
        return std::nullopt;
    // A held NaN counts as found and is returned as NaN, not as nullopt.
    if (const std::optional<Decimal> held = exactDecimalIn(value))
        return held;
    if (value.metaType() == QMetaType::fromType<QString>())
        return Decimal::parseLoose(value.toString());
    if (isNumber(value))
        return Decimal::fromDouble(value.toDouble());
    log.warning(QStringLiteral("mxDecimalNumberFromAny: Unsupported type ") + QLatin1String(value.typeName())
                + QStringLiteral(" for value=") + printed(value));
    return std::nullopt;
}

AmountFormatter::AmountFormatter(QString decimalSeparator, QLocale locale)
    : m_decimalSeparator(std::move(decimalSeparator))
    , m_locale(std::move(locale))
{
}

QString AmountFormatter::format(const Decimal &value) const
{
    if (value.isNaN())
        return notANumberSymbol(m_locale);
    // Rounding comes before the sign is read, so -0.004 becomes zero and prints as 0.00 without a
    // minus.
    const Decimal cents = value.rounded(2, Mode::Bankers);
    // The sign is taken off so that localDigits gets digits only; the locale's own sign goes on at
    // the end.
    const QString plain = (cents.isNegative() ? -cents : cents).toString(); // "1234", "0.5", "12.34"
    const qsizetype mark = plain.indexOf(u'.');
    const QString integerDigits = mark < 0 ? plain : plain.left(mark);
    // Missing places are filled with zeros on the right: 0.5 leaves "5" and becomes "50", 1234
    // leaves nothing and becomes "00".
    const QString fractionDigits = (mark < 0 ? QString() : plain.mid(mark + 1)).leftJustified(2, u'0');
    const QString text = localDigits(integerDigits, m_locale) + m_decimalSeparator + localDigits(fractionDigits, m_locale);
    return cents.isNegative() ? m_locale.negativeSign() + text : text;
}

AmountFormatter mxAmountFormatter(const QString &decimalSeparator)
{
    return AmountFormatter(decimalSeparator);
}

} // namespace kelvara
