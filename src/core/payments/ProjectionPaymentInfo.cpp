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
    return QStringLiteral("EUR") + MxAmountFormatter(QStringLiteral("."), QLocale::c()).format(cents);
}

} // namespace

std::optional<QString> ProjectionPaymentInfo::epcQRCodeText() const
{
    const std::optional<QString> normalizedIban = normalizedIBAN(iban);
    if (!normalizedIban)
        return std::nullopt;
    const QStringList lines = {
        QStringLiteral("BCD"),
        QStringLiteral("002"),
        QStringLiteral("1"),
        QStringLiteral("SCT"),
        QString(),
        epcTextLine(creditor, kEpcCreditorMaximumLength),
        *normalizedIban,
        epcAmountLine(amount),
        QString(),
        QString(),
        epcTextLine(reference.value_or(QString()), kEpcReferenceMaximumLength),
    };
    return lines.join(u'\n');
}

} // namespace kelvara
