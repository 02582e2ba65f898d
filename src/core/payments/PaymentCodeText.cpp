/*
 * Holds the checks on single payload fields. readPaymentAmount() passes a text through the syntax
 * scan, the Decimal conversion and the range test in turn, and the first that fails gives nothing.
 */
#include "core/payments/PaymentCodeText.h"

#include <QChar>

namespace kelvara {
namespace {

bool isPaymentLineBlank(QChar c)
{
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

bool isAsciiDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

// The position after the digits that start at `from`.
qsizetype skipDigits(QStringView text, qsizetype from)
{
    while (from < text.size() && isAsciiDigit(text[from]))
        ++from;
    return from;
}

// The whole text is one number in C-locale syntax.
bool isPlainNumberText(QStringView text)
{
    qsizetype i = 0;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-'))
        ++i;
    const qsizetype integerStart = i;
    i = skipDigits(text, i);
    bool anyDigit = i > integerStart;
    if (i < text.size() && text[i] == u'.') {
        const qsizetype fractionStart = ++i;
        i = skipDigits(text, i);
        anyDigit = anyDigit || i > fractionStart;
    }
    if (!anyDigit)
        return false;
    if (i < text.size() && (text[i] == u'e' || text[i] == u'E')) {
        ++i;
        if (i < text.size() && (text[i] == u'+' || text[i] == u'-'))
            ++i;
        const qsizetype exponentStart = i;
        i = skipDigits(text, i);
        // An exponent mark needs digits after it, so "1e" and "1e+" are refused.
        if (i == exponentStart)
            return false;
    }
    return i == text.size();
}

} // namespace

bool isPaymentAmountInRange(const Decimal &amount)
{
    // Built from a whole number and a power of ten, so both bounds are exact: 1 * 10^-2 is 0.01.
    // Both are themselves allowed.
    static const Decimal minimum = Decimal::fromParts(false, 1, -2);
    static const Decimal maximum = Decimal::fromParts(false, 99999999999, -2);
    return !amount.isNaN() && amount >= minimum && amount <= maximum;
}

QString trimmedPaymentLine(QStringView line)
{
    qsizetype start = 0;
    qsizetype end = line.size();
    while (start < end && isPaymentLineBlank(line[start]))
        ++start;
    while (end > start && isPaymentLineBlank(line[end - 1]))
        --end;
    return line.mid(start, end - start).toString();
}

std::optional<Decimal> readPaymentAmount(QStringView text)
{
    // Comes first so that the accepted syntax is the one defined here, whatever else
    // Decimal::fromString() may read.
    if (!isPlainNumberText(text))
        return std::nullopt;
    const std::optional<Decimal> amount = Decimal::fromString(text);
    if (!amount || !isPaymentAmountInRange(*amount))
        return std::nullopt;
    return amount;
}

std::optional<QString> cleanedPaymentCreditor(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty() || trimmed.compare(u"NOTPROVIDED", Qt::CaseInsensitive) == 0)
        return std::nullopt;
    return trimmed;
}

} // namespace kelvara
