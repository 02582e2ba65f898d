#include "core/payments/ProjectionPaymentInfo.h"

#include "core/foundation/decimal/DecimalOperations.h"
#include "core/payments/Graphemes.h"
#include "core/payments/MxIBAN.h"
#include "core/payments/PaymentCodeText.h"

#include <QLocale>
#include <QStringList>

namespace kelvara {
namespace {

constexpr qsizetype kEpcCreditorMaximumLength = 70;
constexpr qsizetype kEpcReferenceMaximumLength = 140;
// The most a payment code's text may take in UTF-8, by the EPC guideline.
constexpr qsizetype kEpcMaximumBytes = 331;

// One line of the payload made from free text: line breaks to blanks,
// trimmed, cut to `maximumLength` characters.
QString epcTextLine(QString text, qsizetype maximumLength)
{
    text.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    text.replace(u'\n', u' ');
    text.replace(u'\r', u' ');
    return leftGraphemes(text.trimmed(), maximumLength);
}

QString epcAmountLine(const std::optional<Decimal> &amount)
{
    if (!amount)
        return QString();
    const Decimal cents = amount->rounded(2, Decimal::RoundingMode::Bankers);
    if (!isPaymentAmountInRange(cents))
        return QString();
    return QStringLiteral("EUR") + AmountFormatter(QStringLiteral("."), QLocale::c()).format(cents);
}

} // namespace

std::optional<QString> ProjectionPaymentInfo::epcQRCodeText() const
{
    const std::optional<QString> normalizedIban = normalizedIBAN(iban);
    if (!normalizedIban)
        return std::nullopt;
    QStringList lines = {
        QStringLiteral("BCD"),
        QStringLiteral("002"),
        QStringLiteral("1"),
        QStringLiteral("SCT"),
        QString(),
        QString(), // the creditor, below
        *normalizedIban,
        epcAmountLine(amount),
        QString(),
        QString(),
        QString(), // the reference, below
    };
    // The fixed lines take at most 69 bytes, which leaves the texts 262:
    // enough for 70 and 140 characters of Latin script, not of every
    // script. The creditor is cut first to what fits, then the reference
    // to what is left.
    qsizetype budget = kEpcMaximumBytes - utf8Length(lines.join(u'\n'));
    lines[5] = leftGraphemesWithinUtf8(epcTextLine(creditor, kEpcCreditorMaximumLength), budget);
    budget -= utf8Length(lines[5]);
    lines[10] = leftGraphemesWithinUtf8(epcTextLine(reference.value_or(QString()), kEpcReferenceMaximumLength), budget);
    return lines.join(u'\n');
}

} // namespace kelvara
