/*
 * Turns documents into the figures of an advance VAT return, writes those as a property list, and
 * keeps the user's answer to the disclaimer. VatDocument::of reduces a record to plain amounts in
 * the default currency, so compute() can add across documents without touching the model.
 * compute() fills the code texts, which propertyList() wraps and handOffFile() serialises. The
 * disclaimer shares no state with the figures: its answer lives in the user defaults alone.
 */
#include "core/documents/VatReturn.h"

#include "core/foundation/data/PropertyList.h"
#include "core/foundation/decimal/DecimalOperations.h"
#include "core/foundation/environment/DefaultsKeys.h"
#include "core/foundation/environment/UserDefaults.h"
#include "core/foundation/logging/MxLogger.h"
#include "core/model/DocumentAmounts.h"
#include "core/model/DocumentCurrency.h"
#include "core/model/DocumentDates.h"
#include "core/model/DocumentSchema.h"
#include "core/model/TaxDetails.h"

#include <QUuid>

#include <algorithm>

namespace kelvara {

namespace {

// An amount of 100.99 gives "100". Only the text loses the cents; compute() goes on calculating
// with the unrounded amount.
QString wholeUnits(const Decimal &amount)
{
    return amount.rounded(0, Decimal::RoundingMode::Down).toString();
}

QString twoDecimals(const Decimal &amount)
{
    const QString text = mxAmountFormatter(QStringLiteral(",")).format(amount);
    return text.isEmpty() ? QStringLiteral("0,00") : text;
}

// The member pointer picks the amount, so net and tax share one loop. A document without that
// amount adds nothing.
Decimal sum(const QList<VatDocument> &documents, bool credit, std::optional<Decimal> VatDocument::*amount)
{
    Decimal total;
    for (const VatDocument &document : documents) {
        if (document.credit == credit && document.*amount)
            total = total + *(document.*amount);
    }
    return total;
}

} // namespace

VatDocument VatDocument::of(const DocumentSchema &document)
{
    VatDocument figures;
    figures.credit = document.credit();
    figures.netNormalized = mxNetNormalized(document);
    figures.taxNormalized = kelvara::taxNormalized(document);
    // The local day decides the month and year in compute(), so a moment near midnight can fall
    // into another period than its UTC date would.
    if (const std::optional<QDateTime> date = significantDate(document))
        figures.significantDay = date->toLocalTime().date();
    const QMap<QString, Decimal> details = mxTaxDetailsObject(document);
    if (mxIsDefaultCurrency(document)) {
        figures.taxDetails = details;
        return figures;
    }
    const std::optional<Decimal> rate = document.exchangeRate();
    // The negated comparison also refuses a rate that is not a number. The tax lines then stay
    // empty, while the normalised net and tax read above are kept.
    if (!rate || !(rate->toDouble() > 0))
        return figures;
    // Each line is rounded by itself before anything is added: 10.00 at a rate of 0.8625 is 8.625
    // and becomes 8.62, the even neighbour.
    for (auto it = details.cbegin(); it != details.cend(); ++it)
        figures.taxDetails.insert(it.key(), (it.value() * *rate).rounded(2, Decimal::RoundingMode::Bankers));
    return figures;
}

std::optional<VatReturn> VatReturn::compute(const QList<VatDocument> &documents)
{
    if (documents.isEmpty())
        return std::nullopt;
    std::optional<QDate> first;
    std::optional<QDate> last;
    for (const VatDocument &document : documents) {
        // A document without a day leaves the range alone, but its amounts still enter the sums
        // below.
        if (!document.significantDay)
            continue;
        if (!first || *document.significantDay < *first)
            first = document.significantDay;
        if (!last || *document.significantDay > *last)
            last = document.significantDay;
    }
    if (!first || !last)
        return std::nullopt;

    VatReturn result;
    result.year = QString::number(last->year());
    // Dates in May and June give (5 - 1) / 3 = 1 and (6 - 1) / 3 = 1, the same quarter, so the
    // period is 1 + 41 = 42. March and April give 0 and 1, and the period stays empty, as it does
    // across two years.
    if (first->year() == last->year()) {
        if (first->month() == last->month())
            result.period = QString::number(last->month());
        else if ((first->month() - 1) / 3 == (last->month() - 1) / 3)
            result.period = QString::number((last->month() - 1) / 3 + 41);
    }

    Decimal tax19;
    Decimal tax7;
    for (const VatDocument &document : documents) {
        if (!document.credit)
            continue;
        tax19 = tax19 + document.taxDetails.value(QStringLiteral("19"));
        tax7 = tax7 + document.taxDetails.value(QStringLiteral("7"));
    }
    Decimal net19;
    Decimal net7;
    if (!tax19.isZero()) {
        net19 = netFromTaxWithRate(tax19, Decimal(19)).value_or(Decimal());
        result.codes.insert(QStringLiteral("81"), wholeUnits(net19));
    }
    if (!tax7.isZero()) {
        net7 = netFromTaxWithRate(tax7, Decimal(7)).value_or(Decimal());
        result.codes.insert(QStringLiteral("86"), wholeUnits(net7));
    }
    const Decimal totalNet = sum(documents, true, &VatDocument::netNormalized);
    if (!totalNet.isZero()) {
        // With a total net of 250, a 19 % tax of 19 (net 100) and a 7 % tax of 7 (net 100), 50
        // remains for the other income. The unrounded nets are subtracted, so their cut-off cents
        // do not end up here.
        const Decimal others = totalNet - net7 - net19;
        result.codes.insert(QStringLiteral("35"), wholeUnits(others));
        log.info(QStringLiteral("Others %1 %2").arg(totalNet.toString(), others.toString()));
    }
    const Decimal totalTax = sum(documents, true, &VatDocument::taxNormalized);
    if (!totalTax.isZero())
        result.codes.insert(QStringLiteral("36"), twoDecimals(totalTax - tax7 - tax19));
    result.codes.insert(QStringLiteral("66"), twoDecimals(sum(documents, false, &VatDocument::taxNormalized)));
    log.info(QStringLiteral("7%: %1 %2 %3").arg(wholeUnits(net7), net7.toString(), tax7.toString()));
    log.info(QStringLiteral("19%: %1 %2 %3").arg(wholeUnits(net19), net19.toString(), tax19.toString()));
    return result;
}

QVariantMap VatReturn::propertyList() const
{
    QVariantMap lineCodes;
    for (auto it = codes.cbegin(); it != codes.cend(); ++it)
        lineCodes.insert(it.key(), it.value());
    return {
        {QStringLiteral("Ersteller"), QStringLiteral("Kelvara")},
        {QStringLiteral("UStVA"),
         QVariantMap{
             {QStringLiteral("Berichtigung"), false},
             {QStringLiteral("Kennziffern"), lineCodes},
             {QStringLiteral("Veranlagungsjahr"), year},
             {QStringLiteral("Voranmeldungszeitraum"), period},
         }},
    };
}

Result<QByteArray> VatReturn::handOffFile() const
{
    return PropertyList::write(propertyList());
}

QString VatReturn::handOffFileName()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".steuerimport");
}

bool VatDisclaimer::accepted(const UserDefaults &defaults)
{
    return defaults.value(defaultsKey::steuerAppDisclaimerAccepted).toBool();
}

void VatDisclaimer::accept(UserDefaults &defaults, const QString &term, const QDateTime &now)
{
    log.info(QStringLiteral("User accepted the following term: ") + term);
    // A repeated acceptance is logged but leaves the stored date and term alone. After a decline
    // the flag is false, so the next acceptance stores its own.
    if (accepted(defaults))
        return;
    defaults.setValue(defaultsKey::steuerAppDisclaimerAccepted, true);
    defaults.setValue(defaultsKey::steuerAppDisclaimerAcceptedDate, now);
    defaults.setValue(defaultsKey::steuerAppDisclaimerAcceptedTerm, term);
}

void VatDisclaimer::decline(UserDefaults &defaults, const QString &term)
{
    // Only the flag is cleared; the date and term of an earlier acceptance stay until accept()
    // overwrites them.
    defaults.setValue(defaultsKey::steuerAppDisclaimerAccepted, false);
    log.info(QStringLiteral("User declined the following term: ") + term);
}

} // namespace kelvara
