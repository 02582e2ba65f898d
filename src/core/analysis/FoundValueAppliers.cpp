/*
 * Copies the results of text recognition and of a payment code onto a document and its contact.
 * mxApplyFoundFeatures writes the text first, then, unless values are skipped, the single fields;
 * a value that was not found mostly leaves its field alone, but the currency is written either
 * way. mxApplyPaymentCodeCreditor only fills a gap in the contact and never replaces a holder.
 */
#include "core/analysis/FoundValueAppliers.h"

#include "core/foundation/decimal/Decimal.h"
#include "core/foundation/logging/MxLogger.h"
#include "core/model/Classifier.h"
#include "core/model/ContactSchema.h"
#include "core/model/DocumentCurrency.h"
#include "core/model/DocumentLinks.h"
#include "core/model/DocumentSchema.h"
#include "core/model/DocumentTags.h"
#include "core/model/MVExchangeRate.h"
#include "core/model/SettingsRecords.h"
#include "core/model/SettingsSchema.h"
#include "core/model/TaxDetails.h"
#include "core/payments/MxIBAN.h"

namespace kelvara {

namespace {

// Half to even: 0.125 becomes 0.12 and 0.375 becomes 0.38.
Decimal cents(double value)
{
    return Decimal::fromDouble(value).rounded(2, Decimal::RoundingMode::Bankers);
}

} // namespace

void mxApplyFoundFeatures(const MxFoundFeatures &features, DocumentSchema &doc, bool skipValues)
{
    if (features.text) {
        doc.setContent(features.text);
        // The signature is taken from the document, so the new content must already be set.
        doc.setMetaData(MVClassifier::signature(doc));
    }
    doc.setOcr(features.ocr);
    if (skipValues)
        return;
    Context *context = doc.managedObjectContext();
    if (!context) {
        log.warning(QStringLiteral("No settings found in import populateDoc"));
        return;
    }
    const bool titleAllowed = mxSettingsValue(context, &SettingsSchema::sFeatureIdentifier).value_or(false);
    const bool currencyAllowed = mxSettingsValue(context, &SettingsSchema::sFeatureCurrency).value_or(false);
    if (titleAllowed && features.title)
        doc.setTitle(features.title);
    if (features.day) {
        doc.setDate(features.day);
        mxUpdateExchangeRateIfNeeded(doc);
    }
    if (features.gross)
        doc.setGross(cents(*features.gross));
    if (features.tax) {
        const Decimal tax = cents(*features.tax);
        // Tested after rounding: a found tax of 0.004 counts as zero and writes neither tax nor
        // details.
        if (!tax.isZero()) {
            doc.setTax(tax);
            // The single rate serves only when no pairs were found: rate 19 with tax 3.8 becomes
            // the one pair (19, 3.8), its amount rounded in the loop below.
            QList<MxFoundFeatures::TaxPair> pairs = features.taxes;
            if (pairs.isEmpty() && features.taxRate)
                pairs.append({*features.taxRate, *features.tax});
            for (const MxFoundFeatures::TaxPair &pair : pairs)
                mxSetTaxDetailWithPercent(doc, Decimal::fromDouble(pair.rate), cents(pair.amount));
        }
    }
    if (features.iban)
        doc.setIban(features.iban);
    if (features.reverseCharge) {
        // Reads the document, not the features, so a tax it already had also blocks the tag; this
        // must stay after the tax step.
        const std::optional<Decimal> tax = doc.tax();
        if (!tax || tax->isZero()) {
            if (const std::optional<QString> tag = mxReverseChargeTagUID(context))
                mxSetTag(doc, *tag, true);
        }
    }
    if (currencyAllowed && features.currency)
        doc.setCurrencyCode(features.currency);
    else
        doc.setCurrencyCode(defaultCurrencyCode(doc));
}

void mxApplyPaymentCodeCreditor(const std::optional<ProjectionPaymentCode> &paymentCode, DocumentSchema &doc)
{
    if (!paymentCode || !paymentCode->creditor)
        return;
    const QString creditor = paymentCode->creditor->trimmed();
    if (creditor.isEmpty())
        return;
    ContactSchema *contact = mxContact(doc);
    if (!contact)
        return;
    // A holder of nothing but spaces counts as missing.
    if (!contact->accountHolder().value_or(QString()).trimmed().isEmpty())
        return;
    // Only the contact's IBAN is normalized here; the code's is compared as it stands.
    const std::optional<QString> iban = normalizedIBAN(contact->iban());
    if (!iban || *iban != paymentCode->iban)
        return;
    log.info(QStringLiteral("Payment code names the holder of ") + *iban);
    contact->setAccountHolder(creditor);
}

} // namespace kelvara
