#include "core/model/DocumentAmounts.h"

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
    return static_cast<float>(value.toDouble()) == 0.0f;
}

// The base value negated for an expense.
template<typename Base>
std::optional<Decimal> signedValue(const DocumentSchema &document, Base base)
{
    return document.managedObjectContext()->performAndWait([&]() -> std::optional<Decimal> {
        const std::optional<Decimal> value = base(document);
        if (!value || document.credit())
            return value;
        return mxNegative(*value);
    });
}

template<typename Read>
std::optional<Decimal> receiptOnly(const DocumentSchema &document, Read read)
{
    return document.managedObjectContext()->performAndWait([&]() -> std::optional<Decimal> {
        if (document.doctype())
            return std::nullopt;
        return read();
    });
}

std::optional<Decimal> decimalIn(const QVariant &value)
{
    if (value.metaType() == QMetaType::fromType<Decimal>())
        return value.value<Decimal>();
    return std::nullopt;
}

} // namespace

std::optional<Decimal> mxGross(const DocumentSchema &document)
{
    return receiptOnly(document, [&] { return document.gross(); });
}

void setMxGross(DocumentSchema &document, const std::optional<Decimal> &gross)
{
    document.managedObjectContext()->performAndWait([&] {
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
    return receiptOnly(document, [&] { return document.tax(); });
}

std::optional<Decimal> mxNet(const DocumentSchema &document)
{
    return document.managedObjectContext()->performAndWait([&]() -> std::optional<Decimal> {
        const std::optional<Decimal> gross = document.gross();
        if (!gross || isZeroAsFloat(*gross))
            return std::nullopt;
        const std::optional<Decimal> tax = document.tax();
        if (!tax || isZeroAsFloat(*tax))
            return gross;
        return *gross - *tax;
    });
}

std::optional<Decimal> mxReadNet(const DocumentSchema &document)
{
    return receiptOnly(document, [&] { return mxNet(document); });
}

std::optional<Decimal> amountNormalized(const DocumentSchema &document)
{
    return receiptOnly(document, [&] { return mxIsDefaultCurrency(document) ? document.gross() : document.amount(); });
}

std::optional<Decimal> mxNetNormalized(const DocumentSchema &document)
{
    return receiptOnly(document, [&]() -> std::optional<Decimal> {
        const std::optional<Decimal> net = mxNet(document);
        if (!net)
            return std::nullopt;
        if (mxIsDefaultCurrency(document))
            return net;
        const std::optional<Decimal> rate = document.exchangeRate();
        if (!rate || !(rate->toDouble() > 0))
            return std::nullopt;
        return (*net * *rate).rounded(2, Decimal::RoundingMode::Bankers);
    });
}

std::optional<Decimal> taxNormalized(const DocumentSchema &document)
{
    return receiptOnly(document, [&]() -> std::optional<Decimal> {
        if (mxIsDefaultCurrency(document))
            return document.tax();
        const std::optional<Decimal> net = mxNetNormalized(document);
        const std::optional<Decimal> amount = document.amount();
        if (!net || !amount)
            return std::nullopt;
        const Decimal difference = *amount - *net;
        if (difference.isZero())
            return std::nullopt;
        return difference;
    });
}

std::optional<Decimal> signedNet(const DocumentSchema &document)
{
    return signedValue(document, mxNet);
}

std::optional<Decimal> signedTax(const DocumentSchema &document)
{
    return signedValue(document, [](const DocumentSchema &d) { return d.tax(); });
}

std::optional<Decimal> signedAmount(const DocumentSchema &document)
{
    return signedValue(document, [](const DocumentSchema &d) { return d.amount(); });
}

std::optional<Decimal> signedGross(const DocumentSchema &document)
{
    return signedValue(document, [](const DocumentSchema &d) { return d.gross(); });
}

std::optional<Decimal> signedNetNormalized(const DocumentSchema &document)
{
    return signedValue(document, mxNetNormalized);
}

std::optional<Decimal> signedTaxNormalized(const DocumentSchema &document)
{
    return signedValue(document, taxNormalized);
}

std::optional<Decimal> signedAmountNormalized(const DocumentSchema &document)
{
    return signedValue(document, amountNormalized);
}

QVariant grossMagic(const DocumentSchema &document)
{
    const std::optional<Decimal> gross = document.gross();
    return gross ? QVariant::fromValue(*gross) : QVariant();
}

void setGrossMagic(DocumentSchema &document, const QVariant &value)
{
    document.managedObjectContext()->performAndWait([&] {
        const bool isMap = value.metaType() == QMetaType::fromType<QVariantMap>()
            || value.metaType() == QMetaType::fromType<QVariantHash>();
        if (isMap) {
            const QVariant amount = value.toMap().value(QStringLiteral("value"));
            const QVariant currency = value.toMap().value(QStringLiteral("currency"));
            document.setGross(decimalIn(amount));
            if (currency.metaType() == QMetaType::fromType<QString>())
                document.setCurrencyCode(currency.toString());
            else
                document.setCurrencyCode(std::nullopt);
        } else {
            document.setGross(decimalIn(value));
        }
        mxUpdateExchangeRateIfNeeded(document);
    });
}

bool hasBankPaymentData(const DocumentSchema &document)
{
    return document.managedObjectContext()->performAndWait([&] {
        const std::optional<Decimal> gross = document.gross();
        return !document.credit() && gross && gross->toDouble() != 0;
    });
}

} // namespace kelvara
