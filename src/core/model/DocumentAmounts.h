#pragma once

#include "core/foundation/decimal/Decimal.h"

#include <QString>
#include <QVariant>

#include <optional>

namespace kelvara {

class DocumentSchema;

// The amounts of a document: gross, tax and net in the document's currency,
// the same in the library's default currency ("normalised": converted with
// the document's exchange rate) and signed (expenses negative, income
// positive). A plain document (`doctype` present) carries no money, and the
// receipt-only reads answer nothing for it.
//
// Every value is computed from the stored fields on each read. Threading as
// DocumentCurrency.h.
//
// Each rule is given for the document (its fields read on the call) and for
// a DocumentAmounts value, for a reader of several values of one document:
// it reads the fields once and asks the rules of the value.

// The stored fields the amount rules read, taken from a document under one
// lock. A plain value.
struct DocumentAmounts
{
    bool receipt = true;          // no `doctype`
    bool credit = false;          // income
    bool defaultCurrency = false; // mxIsDefaultCurrency()
    bool foreignCurrency = false; // a currency code other than the default one is stored
    std::optional<Decimal> gross;
    std::optional<Decimal> tax;
    std::optional<Decimal> amount;
    std::optional<Decimal> exchangeRate;

    static DocumentAmounts read(const DocumentSchema &document);
    // The same with the default currency's code read before
    // (defaultCurrencyCode()), for a reader of many documents.
    static DocumentAmounts read(const DocumentSchema &document, const QString &defaultCurrencyCode);
    // The same of the fields' values, read without the document (its row).
    static DocumentAmounts fromFields(const std::optional<QString> &doctype, bool credit,
                                      const std::optional<QString> &currencyCode, const QString &defaultCurrencyCode,
                                      std::optional<Decimal> gross, std::optional<Decimal> tax,
                                      std::optional<Decimal> amount, std::optional<Decimal> exchangeRate);
};

// `gross` for a receipt, nothing for a plain document.
std::optional<Decimal> mxGross(const DocumentSchema &document);
std::optional<Decimal> mxGross(const DocumentAmounts &amounts);
// For a receipt: stores `gross` and runs the exchange-rate trigger; ignored
// for a plain document.
void setMxGross(DocumentSchema &document, const std::optional<Decimal> &gross);

// Stores `gross` (absent clears it) and runs the exchange-rate trigger, for
// any document: what a value taken from the document's page writes.
void setGrossUpdatingRate(DocumentSchema &document, const std::optional<Decimal> &gross);

// `tax` for a receipt, nothing for a plain document.
std::optional<Decimal> mxReadTax(const DocumentSchema &document);
std::optional<Decimal> mxReadTax(const DocumentAmounts &amounts);

// Nothing when `gross` is absent or zero; `gross` when `tax` is absent or
// zero; else gross - tax. Both zero tests are made on the values as 32-bit
// floats, so a value too small for that precision counts as zero. The
// rule alone, for values read without a document (the list's rows), is
// mxNet(gross, tax).
std::optional<Decimal> mxNet(const DocumentSchema &document);
std::optional<Decimal> mxNet(const DocumentAmounts &amounts);
std::optional<Decimal> mxNet(const std::optional<Decimal> &gross, const std::optional<Decimal> &tax);
// mxNet() for a receipt, nothing for a plain document.
std::optional<Decimal> mxReadNet(const DocumentSchema &document);
std::optional<Decimal> mxReadNet(const DocumentAmounts &amounts);

// The normalised values; nothing for a plain document.
// `gross` in the default currency, else `amount` (written by the
// exchange-rate service); in another currency only while the document has
// an exchange rate above 0: without one, an `amount` is no converted value
// (another device's or an outdated one), and showing it under the library's
// currency would pass a foreign figure off as the library's.
std::optional<Decimal> amountNormalized(const DocumentSchema &document);
std::optional<Decimal> amountNormalized(const DocumentAmounts &amounts);
// An exchange rate above 0 (not NaN).
bool hasUsableExchangeRate(const DocumentAmounts &amounts);
// A receipt with a gross other than 0 in another currency than the
// library's and without an exchange rate above 0: it has no
// value in the library's currency, so its normalised values are nothing and
// sums in that currency leave it out (and say so).
bool lacksExchangeRate(const DocumentSchema &document);
bool lacksExchangeRate(const DocumentAmounts &amounts);
// mxNet() in the default currency (unrounded); else mxNet() * exchangeRate
// rounded to cents, halves to even; nothing without net or without an
// exchange rate above 0.
std::optional<Decimal> mxNetNormalized(const DocumentSchema &document);
std::optional<Decimal> mxNetNormalized(const DocumentAmounts &amounts);
// `tax` in the default currency; else amount - mxNetNormalized(), nothing
// when either is missing or the difference is zero.
std::optional<Decimal> taxNormalized(const DocumentSchema &document);
std::optional<Decimal> taxNormalized(const DocumentAmounts &amounts);

// The signed values: the base value negated when `credit` is false (a NaN
// then gives nothing), unchanged for income. signedTax, signedAmount and
// signedGross read the stored fields, so a plain document may have them.
std::optional<Decimal> signedNet(const DocumentSchema &document);              // mxNet
std::optional<Decimal> signedTax(const DocumentSchema &document);              // tax
std::optional<Decimal> signedAmount(const DocumentSchema &document);           // amount
std::optional<Decimal> signedGross(const DocumentSchema &document);            // gross
std::optional<Decimal> signedNetNormalized(const DocumentSchema &document);    // mxNetNormalized
std::optional<Decimal> signedTaxNormalized(const DocumentSchema &document);    // taxNormalized
std::optional<Decimal> signedAmountNormalized(const DocumentSchema &document); // amountNormalized
std::optional<Decimal> signedNet(const DocumentAmounts &amounts);
std::optional<Decimal> signedTax(const DocumentAmounts &amounts);
std::optional<Decimal> signedAmount(const DocumentAmounts &amounts);
std::optional<Decimal> signedGross(const DocumentAmounts &amounts);
std::optional<Decimal> signedNetNormalized(const DocumentAmounts &amounts);
std::optional<Decimal> signedTaxNormalized(const DocumentAmounts &amounts);
std::optional<Decimal> signedAmountNormalized(const DocumentAmounts &amounts);
// Any value of the document signed so (the tax of a rate, say).
std::optional<Decimal> signedValue(const DocumentAmounts &amounts, const std::optional<Decimal> &value);

// The gross with its currency in one value, for an amount field that edits
// both. Reads `gross` (a Decimal, or absent). Writing a Decimal stores it in
// `gross`; a map (QVariantMap or QVariantHash) sets `gross` from its member
// "value" when that is a Decimal (else clears it) and `currencyCode` from
// its member "currency" when that is a text (else clears it; stored as
// given, not normalised); anything else, absent included, clears `gross`.
// The exchange-rate trigger runs afterwards. Plain documents included.
QVariant grossMagic(const DocumentSchema &document);
void setGrossMagic(DocumentSchema &document, const QVariant &value);

// An expense (`credit` false) with a `gross` other than 0; `doctype` is not
// looked at.
bool hasBankPaymentData(const DocumentSchema &document);

} // namespace kelvara
