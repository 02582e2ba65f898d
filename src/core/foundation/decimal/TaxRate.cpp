/*
 * Reads tax rates from JSON and turns a rate into the text key for amounts. decodeMap parses the
 * whole text and hands each entry to fromJson, which checks the kind, the member and its number in
 * that order; the first failure ends the decoding. Both string() overloads end in the same
 * rounding on Decimal, so a double and a decimal of equal digits share a key.
 */
#include "core/foundation/decimal/TaxRate.h"

#include "core/foundation/json/JsonReader.h"
#include "core/foundation/types/LenientConversions.h"

#include <cmath>

namespace kelvara {

namespace {

Error decodingError(JsonError code, QString message)
{
    return Error::make(QString::fromLatin1(kJsonErrorDomain), code, std::move(message));
}

} // namespace

QVariantMap TaxRate::toJsonObject() const
{
    return QVariantMap{{QStringLiteral("rate"), rate}};
}

Result<TaxRate> TaxRate::fromJson(const QVariant &value)
{
    if (variantKind(value) != VariantKind::Map)
        return decodingError(JsonError::typeMismatch, QStringLiteral("A tax rate must be an object"));
    const QVariantMap object = value.toMap();
    const auto member = object.constFind(QStringLiteral("rate"));
    // A missing member and one of the wrong kind give different codes, so presence is tested
    // first.
    if (member == object.cend())
        return decodingError(JsonError::keyNotFound, QStringLiteral("A tax rate has no member \"rate\""));
    if (isJsonNumberKind(variantKind(*member)))
        return TaxRate{toDouble(*member)};
    return decodingError(JsonError::typeMismatch,
                         QStringLiteral("The member \"rate\" of a tax rate must be a number, not %1")
                             .arg(objectDescription(*member)));
}

Result<QMap<QString, TaxRate>> TaxRate::decodeMap(QByteArrayView utf8)
{
    const Result<QVariant> parsed = mxJSONDecoder().read(utf8);
    if (!parsed)
        return parsed.error();
    if (variantKind(parsed.value()) != VariantKind::Map)
        return decodingError(JsonError::typeMismatch, QStringLiteral("Tax rates must be an object of named rates"));
    QMap<QString, TaxRate> rates;
    const QVariantMap object = parsed.value().toMap();
    for (auto it = object.cbegin(); it != object.cend(); ++it) {
        const Result<TaxRate> rate = fromJson(it.value());
        if (!rate) {
            // Only the message is changed on the copy; domain and code stay those of fromJson. The
            // rates read so far are dropped.
            Error error = rate.error();
            error.message = QStringLiteral("Tax rate \"%1\": %2").arg(it.key(), error.message);
            return error;
        }
        rates.insert(it.key(), rate.value());
    }
    return rates;
}

std::optional<QString> TaxRateKeyFormatter::string(const Decimal &rate) const
{
    if (rate.isNaN())
        return std::nullopt;
    // Both the four places and the mode shape the key: 7.12345 gives "7.1234". Changing either
    // would miss amounts stored under the earlier keys.
    return rate.rounded(4, Decimal::RoundingMode::Bankers).toString();
}

std::optional<QString> TaxRateKeyFormatter::string(double rate) const
{
    if (!std::isfinite(rate))
        return std::nullopt;
    return string(Decimal::fromDouble(rate));
}

const TaxRateKeyFormatter &mxTaxRateKeyFormatter()
{
    static const TaxRateKeyFormatter formatter;
    return formatter;
}

} // namespace kelvara
