/*
 * Publishes the document's value readers as computed keys, so that a value can be asked for by
 * name and comes back as a QVariant. registerDocumentValueKeys() hands a key, a reader and a list
 * of field names to add(), which wraps the reader in a function over a plain Record. That function
 * casts the record, calls the reader and lets the reader's return type pick a toVariant()
 * overload. Registering reads no document; the readers run when a key is evaluated.
 */
#include "core/model/DocumentValueKeys.h"

#include "core/model/ComputedKeys.h"
#include "core/model/DocumentAmounts.h"
#include "core/model/DocumentCurrency.h"
#include "core/model/DocumentDates.h"
#include "core/model/DocumentDisplay.h"
#include "core/model/DocumentKinds.h"
#include "core/model/DocumentLinks.h"
#include "core/model/DocumentSchema.h"
#include "core/model/ReferenceNumber.h"

#include <QDateTime>

namespace kelvara {
namespace {

// An absent value becomes an invalid QVariant, which stays distinct from an empty text or zero.
// These overloads must stand above add(): for Qt and standard types the template finds only
// functions declared before it.
QVariant toVariant(const std::optional<QString> &value) { return value ? QVariant(*value) : QVariant(); }
QVariant toVariant(const std::optional<Decimal> &value) { return value ? QVariant::fromValue(*value) : QVariant(); }
QVariant toVariant(const std::optional<QDateTime> &value) { return value ? QVariant(*value) : QVariant(); }
// Keeps the three answers of mxReadIsCredit() apart: true, false and invalid.
QVariant toVariant(const std::optional<bool> &value) { return value ? QVariant(*value) : QVariant(); }
QVariant toVariant(const QString &value) { return QVariant(value); }
QVariant toVariant(bool value) { return QVariant(value); }
// A reader returning plain int would not compile, because int converts equally well to bool and to
// qint64.
QVariant toVariant(qint64 value) { return QVariant(value); }
QVariant toVariant(const QVariant &value) { return value; }

// `affectedBy` names the document fields the value is registered as depending on. The reader is
// copied into the stored function, since that function outlives this call. Its static_cast is
// valid only for DocumentSchema records, which the entity name passed along ensures.
template<typename Read>
void add(const char *key, Read read, QStringList affectedBy)
{
    ComputedKeys::add(
        kDocumentSchemaEntityName, QString::fromLatin1(key),
        [read](const Record &record) { return toVariant(read(static_cast<const DocumentSchema &>(record))); },
        std::move(affectedBy));
}

// Overloaded readers as plain function pointers.
template<typename R>
using Reader = R (*)(const DocumentSchema &);

} // namespace

void registerDocumentValueKeys()
{
    // The lists are plain strings, so a misspelt field name would still compile. Naming the
    // repeated ones once keeps the lists below consistent.
    const QString amount = QStringLiteral("amount");
    const QString category = QStringLiteral("category");
    const QString contact = QStringLiteral("contact");
    const QString credit = QStringLiteral("credit");
    const QString currencyCode = QStringLiteral("currencyCode");
    const QString date = QStringLiteral("date");
    const QString doctype = QStringLiteral("doctype");
    const QString exchangeRate = QStringLiteral("exchangeRate");
    const QString gross = QStringLiteral("gross");
    const QString paymentDate = QStringLiteral("paymentDate");
    const QString tax = QStringLiteral("tax");
    // amountNormalized is computed; keys depending on it list its stored keys.
    const QStringList amountNormalizedKeys{gross, amount, currencyCode, exchangeRate, doctype};

    // Currency.
    add("defaultCurrencyCode", defaultCurrencyCode, {});
    add("mxIsDefaultCurrency", mxIsDefaultCurrency, {currencyCode});
    add("currencyString", currencyString, {currencyCode});
    add("mxCurrencyCode", mxCurrencyCode, {currencyCode});
    add("mxReadCurrencyCode", mxReadCurrencyCode, {doctype, currencyCode});

    // Kinds.
    add("mxDocType", mxDocType, {doctype, credit});
    add("mxIsDocument", mxIsDocument, {doctype});
    add("mxReadIsReceipt", mxReadIsReceipt, {doctype});
    // Depends on `doctype` as well as `credit`: giving an income receipt a document type changes
    // this value from true to nothing, while mxIsCredit stays true.
    add("mxReadIsCredit", mxReadIsCredit, {doctype, credit});
    add("mxIsCredit", mxIsCredit, {credit});

    // Amounts.
    using Amount = Reader<std::optional<Decimal>>;
    // The cast selects the overload that takes just the document and returns an optional Decimal.
    // The bare name of an overloaded function would leave the template parameter of add()
    // undeduced.
    add("mxGross", Amount(mxGross), {doctype, gross});
    add("mxReadTax", Amount(mxReadTax), {doctype, tax});
    add("mxNet", Amount(mxNet), {gross, tax});
    add("mxReadNet", Amount(mxReadNet), {doctype, gross, tax});
    add("amountNormalized", Amount(amountNormalized), amountNormalizedKeys);
    add("mxNetNormalized", Amount(mxNetNormalized), {gross, tax, currencyCode, exchangeRate, doctype});
    add("taxNormalized", Amount(taxNormalized), {gross, tax, amount, currencyCode, exchangeRate, doctype});
    add("signedNet", Amount(signedNet), {});
    add("signedTax", Amount(signedTax), {});
    add("signedAmount", Amount(signedAmount), {});
    add("signedGross", Amount(signedGross), {});
    add("signedNetNormalized", Amount(signedNetNormalized), {});
    add("signedTaxNormalized", Amount(signedTaxNormalized), {});
    // The sign adds `credit` to the fields behind the amount; `+` builds a new list, so
    // amountNormalizedKeys stays unchanged for the entries below.
    add("signedAmountNormalized", Amount(signedAmountNormalized), amountNormalizedKeys + QStringList{credit});
    add("grossMagic", grossMagic, {gross});
    add("hasBankPaymentData", hasBankPaymentData, {});

    // Dates and reference number.
    add("dayDate", dayDate, {date});
    add("dayPaymentDate", dayPaymentDate, {paymentDate});
    add("mxPaymentDate", mxPaymentDate, {doctype, paymentDate});
    add("significantDate", significantDate, {date, paymentDate});
    add("year", year, {QStringLiteral("dateCreated")});
    // `name` is listed because the number is registered as following the document's name; the
    // qint64 form of the reader is the one chosen.
    add("referenceNumber", Reader<qint64>(referenceNumber), {QStringLiteral("name")});

    // Display texts and list images.
    add("dateString", dateString, {});
    add("taxString", taxString, {tax});
    add("grossString", grossString, {gross});
    add("grossWithCurrencyString", grossWithCurrencyString, {gross, currencyCode});
    add("amountString", amountString, amountNormalizedKeys);
    add("amountWithCurrencyString", amountWithCurrencyString, amountNormalizedKeys);
    add("flagImage", flagImage, {QStringLiteral("star")});
    add("creditImage", creditImage, {credit, doctype});

    // Contact and category.
    add("mxContactTitle", mxContactTitle, {contact});
    add("mxPaymentName", mxPaymentName, {contact});
    // The dependency is the field holding the uid: when a deletion clears `category`, this key is
    // affected along with it.
    add("mxCategoryTitle", mxCategoryTitle, {category});
}

} // namespace kelvara
