/*
 * Turns one payment into credit-transfer XML by filling the placeholders of a template. A caller
 * picks the template with sepaTemplateName(), reads it with sepaTemplate(), draws identifiers from
 * freshSepaIdentifiers() and hands them to sepaCreditTransferXml() with the transfer and the time.
 * That function runs sepaTransferProblem() first, because the filling relies on what it
 * establishes, and the schema check last, on the filled text. No state is kept between calls, so a
 * refused transfer leaves nothing to undo.
 */
#include "core/payments/SepaCreditTransfer.h"

#include "core/foundation/decimal/DecimalOperations.h"
#include "core/foundation/text/TextEscaping.h"
#include "core/foundation/time/DateFormatting.h"
#include "core/foundation/types/Identifiers.h"
#include "core/payments/BankIdentifierCode.h"
#include "core/payments/MxIBAN.h"
#include "core/payments/SepaSchema.h"

#include <QFile>
#include <QUuid>

namespace kelvara {
namespace {

const QString kDomain = QStringLiteral("SepaCreditTransfer");
// Must match the template's namespace letter for letter, or the swap before the schema check finds
// nothing to replace.
const QString kSwissNamespace = QStringLiteral("http://www.six-interbank-clearing.com/de/pain.001.001.03.ch.02.xsd");
const QString kIsoNamespace = QStringLiteral("urn:iso:std:iso:20022:tech:xsd:pain.001.001.03");

// The format's names hold 140 characters, the SEPA rules 70; a cut never
// leaves half a surrogate pair.
QString cut(const QString &text, qsizetype length)
{
    if (text.size() <= length)
        return text;
    QString result = text.left(length);
    // back() needs a non-empty string: the text is longer than `length` here, and the callers pass
    // 70 or 140. Lengths count UTF-16 units, so a character outside the basic plane takes two.
    if (result.back().isHighSurrogate())
        result.chop(1);
    return result;
}

} // namespace

QString sepaTemplateName(const QString &libraryCurrency)
{
    // The comparison is exact: "chf" gets the EU template.
    return libraryCurrency == QStringLiteral("CHF") ? QStringLiteral("SEPA-Template-CH")
                                                    : QStringLiteral("SEPA-Template-EU");
}

std::optional<QString> sepaTemplate(const QString &name)
{
    QFile file(QStringLiteral(":/sepa/") + name + QStringLiteral(".xml"));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return QString::fromUtf8(file.readAll());
}

std::optional<SepaError> sepaTransferProblem(const SepaTransfer &transfer)
{
    if (transfer.debitorName.trimmed().isEmpty() || !normalizedIBAN(transfer.debitorIban))
        return SepaError::setupMissing;
    if (!isAcceptableBIC(transfer.debitorBic.value_or(QString())))
        return SepaError::bicInvalid;
    if (transfer.creditorIban.isEmpty())
        return SepaError::ibanMissing;
    if (!normalizedIBAN(transfer.creditorIban))
        return SepaError::ibanInvalid;
    // NaN is tested by itself, so that the result does not rest on how NaN compares with zero.
    if (!transfer.gross || transfer.gross->isNaN() || *transfer.gross <= Decimal(0))
        return SepaError::amountMissing;
    return std::nullopt;
}

QStringList freshSepaIdentifiers()
{
    QStringList identifiers;
    // A UUID has 128 bits and a base 32 digit holds 5, so 26 digits (130 bits) are the fewest that
    // hold it; 25 would hold 125.
    for (int i = 0; i < 4; ++i)
        identifiers.append(mxBase32Integer(mxData(QUuid::createUuid()), 26));
    return identifiers;
}

Result<QString> sepaCreditTransferXml(const QString &templateText, const SepaTransfer &transfer,
                                      const QStringList &identifiers, const QDateTime &now)
{
    // Once this passes, the gross and both normalised IBANs have values, which the unguarded
    // dereferences below need.
    if (const std::optional<SepaError> problem = sepaTransferProblem(transfer))
        return Error::make(kDomain, *problem, QStringLiteral("The transfer cannot be made"));
    if (identifiers.size() != 4)
        return Error::make(kDomain, SepaError::templateUnreadable, QStringLiteral("Four identifiers are needed"));

    QString xml = templateText;
    const QString bic = normalizedBIC(transfer.debitorBic.value_or(QString()));
    // Must come before the placeholders are filled: afterwards __DEBITOR_BIC__ would be gone, this
    // text would no longer match, and an empty BIC element would stay.
    if (bic.isEmpty())
        xml.replace(QStringLiteral("<BIC>__DEBITOR_BIC__</BIC>"), QStringLiteral("<Othr><Id>NOTPROVIDED</Id></Othr>"));

    const QString reason = transfer.reason && !transfer.reason->isEmpty() ? cut(*transfer.reason, 140)
                                                                         : QStringLiteral("NOTPROVIDED");
    // Trimmed before the cut, so that outer blanks do not use up the 70 units.
    const QString creditorName = transfer.creditorName && !transfer.creditorName->trimmed().isEmpty()
                                     ? cut(transfer.creditorName->trimmed(), 70)
                                     : QStringLiteral("NOTPROVIDED");
    const QList<std::pair<QString, QString>> escaped{
        {QStringLiteral("__AMOUNT_IN_EUR__"), AmountFormatter(QStringLiteral("."), QLocale::c()).format(*transfer.gross)},
        {QStringLiteral("__CREDITOR_NAME__"), creditorName},
        {QStringLiteral("__CREDITOR_IBAN__"), *normalizedIBAN(transfer.creditorIban)},
        {QStringLiteral("__DEBITOR_NAME__"), cut(transfer.debitorName.trimmed(), 70)},
        {QStringLiteral("__DEBITOR_IBAN__"), *normalizedIBAN(transfer.debitorIban)},
        {QStringLiteral("__DEBITOR_BIC__"), bic},
        {QStringLiteral("__CURRENCY__"), transfer.currency},
        {QStringLiteral("__REASON__"), reason},
        {QStringLiteral("__DATE__"), mxFormat(now, QStringLiteral("yyyy'-'MM'-'dd"))},
        {QStringLiteral("__CREATION_DATE__"), mxFormat(now, QStringLiteral("yyyy'-'MM'-'dd'T'HH':'mm':'ss"))},
    };
    // The position in the list decides the role: message, payment, instruction, end-to-end. These
    // go in unescaped, so a caller must pass text without XML special characters.
    xml.replace(QStringLiteral("__ID_MSG__"), identifiers.at(0));
    xml.replace(QStringLiteral("__ID_PAY__"), identifiers.at(1));
    xml.replace(QStringLiteral("__ID_INS__"), identifiers.at(2));
    xml.replace(QStringLiteral("__ID_END__"), identifiers.at(3));
    xml.replace(QStringLiteral("__TYPE__"), QStringLiteral("SEPA"));
    // Escaping comes after the cut, so the limits count the text as typed and no entity is split:
    // a name of 70 units ending in "&" keeps it as a whole "&amp;".
    for (const auto &[placeholder, value] : escaped)
        xml.replace(placeholder, escape(value));

    // The Swiss profile narrows the ISO schema under a namespace of its own:
    // a Swiss file must be valid ISO under the ISO namespace.
    const QStringList errors = sepaSchemaErrors(QString(xml).replace(kSwissNamespace, kIsoNamespace));
    if (!errors.isEmpty())
        return Error::make(kDomain, SepaError::schemaInvalid, errors.join(u'\n'));
    // The namespace was swapped in a copy only, so a Swiss file is returned with its own
    // namespace.
    return xml;
}

} // namespace kelvara
