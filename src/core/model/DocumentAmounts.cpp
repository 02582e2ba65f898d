/*
 * Derives net, tax, converted and signed amounts from the stored fields of a document. The
 * overloads that take a document first read its fields into a DocumentAmounts, and the calculation
 * then works on that snapshot alone, so values derived from one snapshot fit together. Setters
 * work the other way: inside one perform they write the fields and then call
 * mxUpdateExchangeRateIfNeeded(). An empty optional means "no value" throughout and is kept apart
 * from zero.
 */
#include "core/model/DocumentAmounts.h"

#include "core/foundation/decimal/DecimalOperations.h"
#include "core/model/Context.h"
#include "core/model/DocumentCurrency.h"
#include "core/model/DocumentSchema.h"
#include "core/model/MVExchangeRate.h"
#include "core/model/TaxDetails.h"

#include <QVariantHash>
#include <QVariantMap>

namespace kelvara {
namespace {

// Amounts are compared with zero as 32-bit floats, so a value below the
// float's precision counts as zero; other devices decide "no net" the same
// way.
bool isZeroAsFloat(const Decimal &value)
{
    // For example, 0.01 stays non-zero, while 1e-50 becomes 0.0f because it lies below the
    // smallest float.
    return static_cast<float>(value.toDouble()) == 0.0f;
}

} // namespace

DocumentAmounts DocumentAmounts::read(const DocumentSchema &document)
{
    // Looks up the default currency on each call; the overload below takes it from the caller,
    // which saves the lookup when many documents are read.
    return read(document, defaultCurrencyCode(document));
}

DocumentAmounts DocumentAmounts::read(const DocumentSchema &document, const QString &defaultCurrencyCode)
{
    // One perform for all the fields, so no other work on the context's queue can change one of
    // them between two reads.
    return document.managedObjectContext()->performAndWait([&] {
        return fromFields(document.doctype(), document.credit(), document.currencyCode(), defaultCurrencyCode,
                          document.gross(), document.tax(), document.amount(), document.exchangeRate());
    });
}

DocumentAmounts DocumentAmounts::fromFields(const std::optional<QString> &doctype, bool credit,
                                            const std::optional<QString> &currencyCode,
                                            const QString &defaultCurrencyCode, std::optional<Decimal> gross,
                                            std::optional<Decimal> tax, std::optional<Decimal> amount,
                                            std::optional<Decimal> exchangeRate)
{
    DocumentAmounts amounts;
    // A document without a doctype counts as a receipt; several getters below answer nothing for
    // any other document.
    amounts.receipt = !doctype;
    amounts.credit = credit;
    amounts.defaultCurrency = hasCurrencyCode(currencyCode, defaultCurrencyCode);
    // Not simply the opposite of defaultCurrency: without a currency code this is false, whatever
    // hasCurrencyCode() answered, so both flags can be false.
    amounts.foreignCurrency = currencyCode.has_value() && !amounts.defaultCurrency;
    amounts.gross = std::move(gross);
    amounts.tax = std::move(tax);
    amounts.amount = std::move(amount);
    amounts.exchangeRate = std::move(exchangeRate);
    return amounts;
}

std::optional<Decimal> mxGross(const DocumentSchema &document)
{
    return mxGross(DocumentAmounts::read(document));
}

std::optional<Decimal> mxGross(const DocumentAmounts &amounts)
{
    return amounts.receipt ? amounts.gross : std::nullopt;
}

void setMxGross(DocumentSchema &document, const std::optional<Decimal> &gross)
{
    document.managedObjectContext()->performAndWait([&] {
        // Checked in the same perform as the write, so the doctype cannot change in between. A
        // document with a doctype stays untouched; setGrossUpdatingRate() writes without this
        // check.
        if (document.doctype())
            return;
        document.setGross(gross);
        mxUpdateExchangeRateIfNeeded(document);
    });
}

void setGrossUpdatingRate(DocumentSchema &document, const std::optional<Decimal> &gross)
{
    document.managedObjectContext()->performAndWait([&] {
        document.setGross(gross);
        mxUpdateExchangeRateIfNeeded(document);
    });
}

std::optional<Decimal> mxReadTax(const DocumentSchema &document)
{
    return mxReadTax(DocumentAmounts::read(document));
}

std::optional<Decimal> mxReadTax(const DocumentAmounts &amounts)
{
    return amounts.receipt ? amounts.tax : std::nullopt;
}

std::optional<Decimal> mxNet(const DocumentSchema &document)
{
    return mxNet(DocumentAmounts::read(document));
}

std::optional<Decimal> mxNet(const DocumentAmounts &amounts)
{
    return mxNet(amounts.gross, amounts.tax);
}

// Gross 119 and tax 19 give 100; gross 119 without tax gives 119; gross 0 gives nothing, even when
// a tax is present.
std::optional<Decimal> mxNet(const std::optional<Decimal> &gross, const std::optional<Decimal> &tax)
{
    if (!gross || isZeroAsFloat(*gross))
        return std::nullopt;
    if (!tax || isZeroAsFloat(*tax))
        return gross;
    return *gross - *tax;
}

std::optional<Decimal> mxReadNet(const DocumentSchema &document)
{
    return mxReadNet(DocumentAmounts::read(document));
}

std::optional<Decimal> mxReadNet(const DocumentAmounts &amounts)
{
    return amounts.receipt ? mxNet(amounts) : std::nullopt;
}

std::optional<Decimal> amountNormalized(const DocumentSchema &document)
{
    return amountNormalized(DocumentAmounts::read(document));
}

// A receipt in the default currency answers its gross and needs no rate. In a foreign currency the
// stored amount counts only with a usable rate; without one the answer is nothing, even if an
// amount is stored. A receipt without a currency code that is not in the default currency answers
// the stored amount as it is.
std::optional<Decimal> amountNormalized(const DocumentAmounts &amounts)
{
    if (!amounts.receipt)
        return std::nullopt;
    if (amounts.defaultCurrency)
        return amounts.gross;
    return amounts.foreignCurrency && !hasUsableExchangeRate(amounts) ? std::nullopt : amounts.amount;
}

bool hasUsableExchangeRate(const DocumentAmounts &amounts)
{
    const std::optional<Decimal> &rate = amounts.exchangeRate;
    // A rate of zero or below counts as missing.
    return rate && rate->toDouble() > 0;
}

bool lacksExchangeRate(const DocumentAmounts &amounts)
{
    // A missing or zero gross leaves nothing to convert, so such a receipt is not reported.
    return amounts.receipt && amounts.foreignCurrency && !hasUsableExchangeRate(amounts) && amounts.gross
           && !amounts.gross->isZero();
}

bool lacksExchangeRate(const DocumentSchema &document)
{
    return lacksExchangeRate(DocumentAmounts::read(document));
}

std::optional<Decimal> mxNetNormalized(const DocumentSchema &document)
{
    return mxNetNormalized(DocumentAmounts::read(document));
}

std::optional<Decimal> mxNetNormalized(const DocumentAmounts &amounts)
{
    if (!amounts.receipt)
        return std::nullopt;
    const std::optional<Decimal> net = mxNet(amounts);
    if (!net)
        return std::nullopt;
    if (amounts.defaultCurrency)
        return net;
    // Asks for a rate whenever the currency is not the default, so a receipt without a currency
    // code can need one here although amountNormalized() does not.
    if (!hasUsableExchangeRate(amounts))
        return std::nullopt;
    // Rounds halves to the even digit: net 10.50 at rate 0.25 is 2.625 and becomes 2.62.
    return (*net * *amounts.exchangeRate).rounded(2, Decimal::RoundingMode::Bankers);
}

std::optional<Decimal> taxNormalized(const DocumentSchema &document)
{
    return taxNormalized(DocumentAmounts::read(document));
}

std::optional<Decimal> taxNormalized(const DocumentAmounts &amounts)
{
    if (!amounts.receipt)
        return std::nullopt;
    if (amounts.defaultCurrency)
        return amounts.tax;
    // The tax is not converted by the rate but taken as what remains of the amount, so net and tax
    // add up to it exactly despite rounding. Gross 119, tax 19, rate 0.9 and amount 107.10 give a
    // net of 90.00 and a tax of 17.10.
    const std::optional<Decimal> net = mxNetNormalized(amounts);
    const std::optional<Decimal> &amount = amounts.amount;
    if (!net || !amount)
        return std::nullopt;
    const Decimal difference = *amount - *net;
    // A remainder of zero means no tax here, whereas in the default currency a stored zero is
    // returned as zero.
    if (difference.isZero())
        return std::nullopt;
    return difference;
}

std::optional<Decimal> signedValue(const DocumentAmounts &amounts, const std::optional<Decimal> &value)
{
    // An absent value stays absent, and a credit keeps its value as stored; the rest passes
    // through mxNegative().
    if (!value || amounts.credit)
        return value;
    return mxNegative(*value);
}

std::optional<Decimal> signedNet(const DocumentSchema &document)
{
    return signedNet(DocumentAmounts::read(document));
}

std::optional<Decimal> signedTax(const DocumentSchema &document)
{
    return signedTax(DocumentAmounts::read(document));
}

std::optional<Decimal> signedAmount(const DocumentSchema &document)
{
    return signedAmount(DocumentAmounts::read(document));
}

std::optional<Decimal> signedGross(const DocumentSchema &document)
{
    return signedGross(DocumentAmounts::read(document));
}

std::optional<Decimal> signedNetNormalized(const DocumentSchema &document)
{
    return signedNetNormalized(DocumentAmounts::read(document));
}

std::optional<Decimal> signedTaxNormalized(const DocumentSchema &document)
{
    return signedTaxNormalized(DocumentAmounts::read(document));
}

std::optional<Decimal> signedAmountNormalized(const DocumentSchema &document)
{
    return signedAmountNormalized(DocumentAmounts::read(document));
}

// This and the signed tax, amount and gross below do not ask whether the document is a receipt;
// the normalized versions answer nothing when it is not.
std::optional<Decimal> signedNet(const DocumentAmounts &amounts)
{
    return signedValue(amounts, mxNet(amounts));
}

std::optional<Decimal> signedTax(const DocumentAmounts &amounts)
{
    return signedValue(amounts, amounts.tax);
}

std::optional<Decimal> signedAmount(const DocumentAmounts &amounts)
{
    return signedValue(amounts, amounts.amount);
}

std::optional<Decimal> signedGross(const DocumentAmounts &amounts)
{
    return signedValue(amounts, amounts.gross);
}

std::optional<Decimal> signedNetNormalized(const DocumentAmounts &amounts)
{
    return signedValue(amounts, mxNetNormalized(amounts));
}

std::optional<Decimal> signedTaxNormalized(const DocumentAmounts &amounts)
{
    return signedValue(amounts, taxNormalized(amounts));
}

std::optional<Decimal> signedAmountNormalized(const DocumentAmounts &amounts)
{
    return signedValue(amounts, amountNormalized(amounts));
}

QVariant grossMagic(const DocumentSchema &document)
{
    const std::optional<Decimal> gross = document.gross();
    // The Decimal is wrapped as it is, so no digits are lost on the way through a double; an
    // absent gross gives an invalid QVariant.
    return gross ? QVariant::fromValue(*gross) : QVariant();
}

void setGrossMagic(DocumentSchema &document, const QVariant &value)
{
    document.managedObjectContext()->performAndWait([&] {
        // Compares exact types, so only these two count as a map. {"value": 12.5, "currency":
        // "EUR"} sets both fields; a bare number sets the gross and leaves the currency alone.
        const bool isMap = value.metaType() == QMetaType::fromType<QVariantMap>()
            || value.metaType() == QMetaType::fromType<QVariantHash>();
        if (isMap) {
            const QVariant amount = value.toMap().value(QStringLiteral("value"));
            const QVariant currency = value.toMap().value(QStringLiteral("currency"));
            document.setGross(exactDecimalIn(amount));
            // A map whose currency is missing or not text clears the document's currency code.
            if (currency.metaType() == QMetaType::fromType<QString>())
                document.setCurrencyCode(currency.toString());
            else
                document.setCurrencyCode(std::nullopt);
        } else {
            document.setGross(exactDecimalIn(value));
        }
        // Called once gross and currency are both written, so it never sees the new gross with the
        // old currency.
        mxUpdateExchangeRateIfNeeded(document);
    });
}

bool hasBankPaymentData(const DocumentSchema &document)
{
    return document.managedObjectContext()->performAndWait([&] {
        const std::optional<Decimal> gross = document.gross();
        // A negative gross counts as well, and the doctype plays no part.
        return !document.credit() && gross && gross->toDouble() != 0;
    });
}

} // namespace kelvara
