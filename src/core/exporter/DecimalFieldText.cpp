/*
 * Writes amounts with two decimals in the locale's digits, separators and signs, as UTF-8. The
 * constructor copies the locale's texts out of ICU, then writes a list of test amounts both with
 * its own digit code and through the transformer; one differing byte turns the digit code off for
 * this object. From then on append picks the path for each amount, and text only wraps append. The
 * copied texts stay those of the default locale at construction.
 */
#include "core/exporter/DecimalFieldText.h"

#include "core/foundation/time/IcuDates.h"

#include <QLocale>

#include <algorithm>
#include <cstring>
#include <limits>

#include <unicode/dcfmtsym.h>
#include <unicode/decimfmt.h>

namespace kelvara {
namespace {

std::string utf8(const icu::UnicodeString &text) { return icudates::fromUnicode(text).toStdString(); }

// Amounts whose texts must come out as ICU writes them before amounts are
// written directly: signs, zero, rounding of halves up and down, carries,
// grouping of every length.
constexpr const char *kCheckedAmounts[] = {
    "0",     "-0",    "0.004", "-0.004",  "0.005",   "0.015",   "0.025",   "0.0251",  "-0.125",   "1",
    "-1",    "12.5",  "12.345", "999.995", "-999.995", "1000",   "1234",    "-1234.5", "12345",    "123456",
    "1234567.891", "-9876543210.125", "100000000000000000000.5", "7.1", "0.1",
};

} // namespace

DecimalFieldText::DecimalFieldText()
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale locale(QLocale().name().toLatin1().constData());
    auto *symbols = new icu::DecimalFormatSymbols(locale, status);
    // The same formatter the transformer makes; it adopts the symbols.
    const icu::DecimalFormat format(icu::UnicodeString(u"#,##0.00"), symbols, status);
    // m_direct is still false here, so after an ICU failure the transformer writes the amounts.
    if (U_FAILURE(status))
        return;
    using S = icu::DecimalFormatSymbols;
    const S::ENumberFormatSymbol digitSymbols[] = {
        S::kZeroDigitSymbol,  S::kOneDigitSymbol,   S::kTwoDigitSymbol, S::kThreeDigitSymbol, S::kFourDigitSymbol,
        S::kFiveDigitSymbol, S::kSixDigitSymbol,   S::kSevenDigitSymbol, S::kEightDigitSymbol, S::kNineDigitSymbol};
    // The symbols belong to format and end with it, so their texts are copied into strings.
    const S &used = *format.getDecimalFormatSymbols();
    m_asciiDigits = true;
    for (int digit = 0; digit < 10; ++digit) {
        m_digits[size_t(digit)] = utf8(used.getConstSymbol(digitSymbols[digit]));
        m_asciiDigits = m_asciiDigits && m_digits[size_t(digit)] == std::string(1, char('0' + digit));
    }
    m_group = utf8(used.getConstSymbol(S::kGroupingSeparatorSymbol));
    m_decimal = utf8(used.getConstSymbol(S::kDecimalSeparatorSymbol));
    // One buffer serves the four calls, because each result is converted before the next call
    // overwrites it.
    icu::UnicodeString affix;
    m_negativePrefix = utf8(format.getNegativePrefix(affix));
    m_negativeSuffix = utf8(format.getNegativeSuffix(affix));
    m_positivePrefix = utf8(format.getPositivePrefix(affix));
    m_positiveSuffix = utf8(format.getPositiveSuffix(affix));

    // This check must follow the assignments above, since appendDirect reads those fields.
    m_direct = true;
    for (const char *amount : kCheckedAmounts) {
        const std::optional<Decimal> number = Decimal::fromString(QString::fromLatin1(amount));
        std::string direct;
        std::string transformed;
        if (!number || !appendDirect(*number, direct)) {
            m_direct = false;
            break;
        }
        appendTransformed(*number, transformed);
        if (direct != transformed) {
            m_direct = false;
            break;
        }
    }
}

void DecimalFieldText::append(const Decimal &number, std::string &out) const
{
    if (m_direct && !number.isNaN()) {
        const size_t start = out.size();
        if (appendDirect(number, out))
            return;
        // Restores the old length, so the transformer's text never follows a partly written one.
        out.resize(start);
    }
    appendTransformed(number, out);
}

QString DecimalFieldText::text(const Decimal &number) const
{
    std::string out;
    append(number, out);
    return QString::fromStdString(out);
}

void DecimalFieldText::appendTransformed(const Decimal &number, std::string &out) const
{
    const QVariant text = m_transformer.transformedValue(QVariant::fromValue(number));
    // A result that is not a string adds nothing to out.
    if (text.typeId() == QMetaType::QString)
        out += text.toString().toStdString();
}

bool DecimalFieldText::appendDirect(const Decimal &number, std::string &out) const
{
    if (number.isNaN())
        return false;
    // The digits of the mantissa, lowest first.
    char mantissa[48];
    int count = 0;
    const unsigned __int128 value = number.mantissa();
    // Mantissas that fit 64 bits avoid the slower 128-bit division; a zero mantissa leaves count
    // at 0.
    if (value <= std::numeric_limits<quint64>::max()) {
        for (quint64 m = quint64(value); m != 0; m /= 10)
            mantissa[count++] = char('0' + m % 10);
    } else {
        for (unsigned __int128 m = value; m != 0; m /= 10)
            mantissa[count++] = char('0' + int(m % 10));
    }
    // The units and above, then the cents, then whether the rest is above,
    // at or below half a cent.
    constexpr int kMaxWhole = 64;
    // Room for 64 whole digits, two cents and one more digit from a carry.
    char cents[kMaxWhole + 3];
    int length = 0;
    // Zero has no digits, so its exponent is ignored and it comes out as 0.00.
    const int exponent = count == 0 ? 0 : number.exponent();
    const int wholeDigits = count + exponent; // digits before the point, may be <= 0
    if (wholeDigits > kMaxWhole)
        return false;
    // The digit at position `place` (0 = units, 1 = tens, -1 = tenths ...).
    const auto digitAt = [&](int place) -> char {
        // For 12.5 (mantissa 125, exponent -1) place 1 is index 2, the '1', and place -2 is index
        // -1, which reads as '0'.
        const int index = place - exponent;
        return index >= 0 && index < count ? mantissa[index] : '0';
    };
    // Starts at the units at least, so 0.004 still gets its leading zero: "000".
    for (int place = std::max(wholeDigits, 1) - 1; place >= -2; --place)
        cents[length++] = digitAt(place);
    int rest = 0; // below half a cent: -1, half: 0, above: 1; none at all: -2
    if (exponent < -2) {
        const char next = digitAt(-3);
        bool beyond = false;
        for (int place = -4; place >= exponent; --place)
            beyond = beyond || digitAt(place) != '0';
        // 0.0251 has 5 and then 1 after the cents, so it rounds up to 0.03; 0.025 is an exact half
        // and stays at the even 0.02.
        rest = next > '5' || (next == '5' && beyond) ? 1 : next == '5' ? 0 : -1;
    } else {
        rest = -2;
    }
    // Half-even, as ICU rounds.
    if (rest == 1 || (rest == 0 && (cents[length - 1] - '0') % 2 == 1)) {
        int i = length - 1;
        while (i >= 0 && cents[i] == '9')
            cents[i--] = '0';
        if (i >= 0) {
            cents[i] = char(cents[i] + 1);
        } else {
            // All digits were nines: 999.995 gives "99999", then "00000", and the new leading 1
            // makes "100000", that is 1000.00.
            std::memmove(cents + 1, cents, size_t(length));
            cents[0] = '1';
            ++length;
        }
    }
    // Zero never takes the minus, but -0.004 keeps it although its digits round to 0.00.
    const bool negative = number.isNegative() && count != 0;
    const int whole = length - 2;
    out += negative ? m_negativePrefix : m_positivePrefix;
    const auto appendDigit = [&](char digit) {
        if (m_asciiDigits)
            out += digit;
        else
            out += m_digits[size_t(digit - '0')];
    };
    for (int i = 0; i < whole; ++i) {
        // A separator goes where a multiple of three whole digits remains: 1234567 gets one before
        // the 2 and one before the 5.
        if (i > 0 && (whole - i) % 3 == 0)
            out += m_group;
        appendDigit(cents[i]);
    }
    out += m_decimal;
    appendDigit(cents[length - 2]);
    appendDigit(cents[length - 1]);
    out += negative ? m_negativeSuffix : m_positiveSuffix;
    return true;
}

} // namespace kelvara
