#include "core/exporter/DecimalFieldText.h"

#include "core/foundation/time/IcuDates.h"

#include <QLocale>

#include <unicode/dcfmtsym.h>
#include <unicode/decimfmt.h>

namespace kelvara {
namespace {

QByteArray utf8(const icu::UnicodeString &text) { return icudates::fromUnicode(text).toUtf8(); }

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
    if (U_FAILURE(status))
        return;
    using S = icu::DecimalFormatSymbols;
    const S::ENumberFormatSymbol digitSymbols[] = {
        S::kZeroDigitSymbol,  S::kOneDigitSymbol,   S::kTwoDigitSymbol, S::kThreeDigitSymbol, S::kFourDigitSymbol,
        S::kFiveDigitSymbol, S::kSixDigitSymbol,   S::kSevenDigitSymbol, S::kEightDigitSymbol, S::kNineDigitSymbol};
    const S &used = *format.getDecimalFormatSymbols();
    for (int digit = 0; digit < 10; ++digit)
        m_digits[size_t(digit)] = utf8(used.getConstSymbol(digitSymbols[digit]));
    m_group = utf8(used.getConstSymbol(S::kGroupingSeparatorSymbol));
    m_decimal = utf8(used.getConstSymbol(S::kDecimalSeparatorSymbol));
    icu::UnicodeString affix;
    m_negativePrefix = utf8(format.getNegativePrefix(affix));
    m_negativeSuffix = utf8(format.getNegativeSuffix(affix));
    m_positivePrefix = utf8(format.getPositivePrefix(affix));
    m_positiveSuffix = utf8(format.getPositiveSuffix(affix));

    m_direct = true;
    for (const char *amount : kCheckedAmounts) {
        const std::optional<Decimal> number = Decimal::fromString(QString::fromLatin1(amount));
        QByteArray direct;
        QByteArray transformed;
        if (!number || !appendDirect(number->toString(), direct)) {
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

void DecimalFieldText::append(const Decimal &number, QByteArray &out) const
{
    if (m_direct && !number.isNaN()) {
        const qsizetype start = out.size();
        if (appendDirect(number.toString(), out))
            return;
        out.truncate(start);
    }
    appendTransformed(number, out);
}

QString DecimalFieldText::text(const Decimal &number) const
{
    QByteArray out;
    append(number, out);
    return QString::fromUtf8(out);
}

void DecimalFieldText::appendTransformed(const Decimal &number, QByteArray &out) const
{
    const QVariant text = m_transformer.transformedValue(QVariant::fromValue(number));
    if (text.typeId() == QMetaType::QString)
        out += text.toString().toUtf8();
}

bool DecimalFieldText::appendDirect(const QString &plain, QByteArray &out) const
{
    // [-]digits[.digits], as Decimal::toString() writes a number.
    qsizetype at = 0;
    const bool negative = !plain.isEmpty() && plain.at(0) == u'-';
    if (negative)
        ++at;
    QByteArray whole;
    QByteArray fraction;
    for (; at < plain.size() && plain.at(at).isDigit() && plain.at(at).unicode() < 0x80; ++at)
        whole += char(plain.at(at).unicode());
    if (at < plain.size() && plain.at(at) == u'.') {
        for (++at; at < plain.size() && plain.at(at).isDigit() && plain.at(at).unicode() < 0x80; ++at)
            fraction += char(plain.at(at).unicode());
        if (fraction.isEmpty())
            return false;
    }
    if (whole.isEmpty() || at != plain.size())
        return false;

    // Half-even to two places.
    QByteArray cents = whole + QByteArray(fraction + "00").left(2);
    if (fraction.size() > 2) {
        const char next = fraction.at(2);
        bool above = next > '5';
        if (next == '5') {
            bool rest = false;
            for (qsizetype i = 3; i < fraction.size(); ++i)
                rest = rest || fraction.at(i) != '0';
            above = rest || (cents.back() - '0') % 2 == 1;
        }
        if (above) {
            qsizetype i = cents.size() - 1;
            while (i >= 0 && cents.at(i) == '9')
                cents[i--] = '0';
            if (i >= 0)
                cents[i] = char(cents.at(i) + 1);
            else
                cents.prepend('1');
        }
    }
    qsizetype firstDigit = 0; // no leading zeros before the units
    while (firstDigit < cents.size() - 3 && cents.at(firstDigit) == '0')
        ++firstDigit;
    const qsizetype wholeDigits = cents.size() - 2 - firstDigit;

    out += negative ? m_negativePrefix : m_positivePrefix;
    for (qsizetype i = 0; i < wholeDigits; ++i) {
        if (i > 0 && (wholeDigits - i) % 3 == 0)
            out += m_group;
        out += m_digits[size_t(cents.at(firstDigit + i) - '0')];
    }
    out += m_decimal;
    out += m_digits[size_t(cents.at(cents.size() - 2) - '0')];
    out += m_digits[size_t(cents.at(cents.size() - 1) - '0')];
    out += negative ? m_negativeSuffix : m_positiveSuffix;
    return true;
}

} // namespace kelvara
