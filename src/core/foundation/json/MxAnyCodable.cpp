/*
 * Converts an untyped value tree between the form the JSON reader yields and the form a record
 * keeps, in both directions. Two recursive functions do the work: each sorts a value by
 * variantKind(), passes plain values through and rebuilds maps and lists into new containers,
 * leaving the input untouched. Decoding also narrows numbers to qint64 or double, while encoding
 * keeps them and turns absent values into null first. The first failing element ends the walk, and
 * its error is what the caller gets.
 */
#include "core/foundation/json/MxAnyCodable.h"

#include "core/foundation/json/JsonReader.h"
#include "core/foundation/types/LenientConversions.h"
#include "core/foundation/json/MxJSONEncoder.h"

#include <cmath>
#include <limits>

namespace kelvara {

namespace {

Error unsupported(QString message)
{
    return Error::make(QString::fromLatin1(kJsonErrorDomain), JsonError::unsupportedType, std::move(message));
}

// Gives either map container as a QVariantMap, so the callers need one loop for both and walk the
// members in key order. A hash is copied entry by entry.
QVariantMap asMap(const QVariant &value)
{
    if (value.typeId() != QMetaType::QVariantHash)
        return value.toMap();
    QVariantMap map;
    const QVariantHash hash = value.toHash();
    for (auto it = hash.cbegin(); it != hash.cend(); ++it)
        map.insert(it.key(), it.value());
    return map;
}

// A number as decoding keeps it: a whole number within the signed 64-bit
// range as an integer, any other as a double.
QVariant decodedNumber(double value)
{
    // The upper bound is exclusive because 2^63 is one above the largest qint64, whereas -2^63 is
    // itself a qint64. So 3.0 becomes 3, while 2.5 and 9223372036854775808.0 stay doubles; casting
    // the latter would be undefined.
    if (std::isfinite(value) && value == std::trunc(value) && value >= -9223372036854775808.0
        && value < 9223372036854775808.0)
        return qint64(value);
    return value;
}

Result<QVariant> decodeValue(const QVariant &json)
{
    switch (variantKind(json)) {
    case VariantKind::Null:
    case VariantKind::Text:
    case VariantKind::Bool:
    case VariantKind::Integer:
        return json;
    case VariantKind::Unsigned:
        // A quint64 up to 9223372036854775807 moves to qint64 unchanged. Above that a double takes
        // over, which rounds: 18446744073709551615 turns into 18446744073709551616.0.
        if (json.toULongLong() <= quint64(std::numeric_limits<qint64>::max()))
            return QVariant(json.toLongLong());
        return QVariant(json.toDouble());
    case VariantKind::Double:
    case VariantKind::Decimal:
        // A Decimal goes through double as well, so digits beyond a double's precision do not
        // survive decoding.
        return decodedNumber(toDouble(json));
    case VariantKind::Map: {
        QVariantMap decoded;
        const QVariantMap map = asMap(json);
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            Result<QVariant> value = decodeValue(it.value());
            if (!value)
                return value.error();
            decoded.insert(it.key(), std::move(value).value());
        }
        return QVariant(decoded);
    }
    case VariantKind::List: {
        QVariantList decoded;
        const QVariantList list = json.toList();
        for (const QVariant &element : list) {
            Result<QVariant> value = decodeValue(element);
            if (!value)
                return value.error();
            decoded.append(std::move(value).value());
        }
        return QVariant(decoded);
    }
    case VariantKind::Absent:
    case VariantKind::Data:
    case VariantKind::Date:
    case VariantKind::Url:
    case VariantKind::Encodable:
    case VariantKind::Other:
        break;
    }
    return unsupported(QStringLiteral("Unsupported type"));
}

// Plain values return as they came, so a Decimal or quint64 keeps its type here, unlike in
// decodeValue(). Each call is made on a value that has been through mxUnwrapAny(), so an invalid
// variant arrives as null.
Result<QVariant> encodeValue(const QVariant &value)
{
    switch (variantKind(value)) {
    case VariantKind::Null:
    case VariantKind::Text:
    case VariantKind::Bool:
    case VariantKind::Integer:
    case VariantKind::Unsigned:
    case VariantKind::Double:
    case VariantKind::Decimal:
        return value;
    case VariantKind::Map: {
        QVariantMap encoded;
        const QVariantMap map = asMap(value);
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            Result<QVariant> member = encodeValue(mxUnwrapAny(it.value()));
            if (!member)
                return member.error();
            encoded.insert(it.key(), std::move(member).value());
        }
        return QVariant(encoded);
    }
    case VariantKind::List: {
        QVariantList encoded;
        const QVariantList list = value.toList();
        for (const QVariant &element : list) {
            Result<QVariant> encodedElement = encodeValue(mxUnwrapAny(element));
            if (!encodedElement)
                return encodedElement.error();
            encoded.append(std::move(encodedElement).value());
        }
        return QVariant(encoded);
    }
    case VariantKind::Absent:
        return unsupported(QStringLiteral("Unsupported type: absent"));
    case VariantKind::Data:
    case VariantKind::Date:
    case VariantKind::Url:
    case VariantKind::Encodable:
    case VariantKind::Other:
        break;
    }
    return unsupported(QStringLiteral("Unsupported type: ") + QLatin1String(value.metaType().name()));
}

} // namespace

Result<MxAnyCodable> MxAnyCodable::decode(const QVariant &json)
{
    Result<QVariant> value = decodeValue(json);
    if (!value)
        return value.error();
    return MxAnyCodable{std::move(value).value()};
}

// A record whose value was never set encodes as null, although decode() refuses an absent value.
Result<QVariant> MxAnyCodable::encode() const
{
    return encodeValue(mxUnwrapAny(value));
}

} // namespace kelvara
