/*
 * Turns the members of one JSON object into typed values. parseObject() yields the map a reader is
 * built on; the accessors then look up a key, check the kind of the value strictly and convert it.
 * Their failures go to m_error instead of the return value, so what an accessor returned counts
 * only once ok() or result() has been checked. The required accessors for texts, integers and
 * lists add a missing-key failure to the lookup that optional fields use.
 */
#include "core/sync/SyncRecord.h"

#include "core/foundation/json/JsonReader.h"
#include "core/foundation/types/LenientConversions.h"
#include "core/foundation/json/MxAnyCodable.h"

#include <cmath>
#include <limits>

namespace kelvara {
namespace {

Error jsonError(JsonError code, const QString &message)
{
    return Error::make(QString::fromLatin1(kJsonErrorDomain), code, message);
}

// The whole value of a JSON number, or nullopt when it has a fraction, lies
// outside the signed 64-bit range or is no number (true and false included).
std::optional<qint64> wholeNumber(const QVariant &value)
{
    switch (variantKind(value)) {
    case VariantKind::Integer:
        return value.toLongLong();
    case VariantKind::Unsigned:
        // Compared as unsigned, because a cast of 9223372036854775808 to qint64 would come out
        // negative instead of failing.
        if (value.toULongLong() > quint64(std::numeric_limits<qint64>::max()))
            return std::nullopt;
        return qint64(value.toULongLong());
    case VariantKind::Double: {
        const double number = value.toDouble();
        // 2^63 itself is out of range: the upper bound is exclusive.
        if (!std::isfinite(number) || std::trunc(number) != number || number < -9223372036854775808.0
            || number >= 9223372036854775808.0)
            return std::nullopt;
        // Converting a double outside the range of qint64 is undefined behaviour, so the checks
        // have to come before this cast. 5.0 gives 5, while 5.5, infinity and NaN never get here.
        return qint64(number);
    }
    case VariantKind::Decimal: {
        const Decimal decimal = value.value<Decimal>();
        // Rounding toward zero changes a value only if it has a fraction: 5.5 becomes 5 and is
        // refused, 5 stays equal.
        if (decimal.isNaN() || decimal.rounded(0, Decimal::RoundingMode::Down) != decimal)
            return std::nullopt;
        // The range check is left to toLongLong(), which clears `converted` when the text does not
        // fit a qint64.
        bool converted = false;
        const qint64 whole = decimal.toString().toLongLong(&converted);
        return converted ? std::optional<qint64>(whole) : std::nullopt;
    }
    // Named one by one without a default, so that a compiler warning for unhandled enumerators can
    // point here when a kind is added.
    case VariantKind::Absent:
    case VariantKind::Null:
    case VariantKind::Bool:
    case VariantKind::Text:
    case VariantKind::Data:
    case VariantKind::Date:
    case VariantKind::Url:
    case VariantKind::Map:
    case VariantKind::List:
    case VariantKind::Encodable:
    case VariantKind::Other:
        break;
    }
    return std::nullopt;
}

} // namespace

Result<QVariantMap> SyncRecordReader::parseObject(QByteArrayView json)
{
    const JsonReader reader(JsonReader::Options{true, false, false});
    Result<QVariant> parsed = reader.read(json);
    if (!parsed)
        return parsed.error();
    // An array or a bare number is valid JSON too; toMap() would turn it into an empty map and the
    // error would surface later as a missing key.
    if (variantKind(parsed.value()) != VariantKind::Map)
        return jsonError(JsonError::typeMismatch, QStringLiteral("Expected an object for the record"));
    return parsed.value().toMap();
}

std::optional<QVariant> SyncRecordReader::present(const QString &key) const
{
    const auto found = m_object.constFind(key);
    if (found == m_object.cend())
        return std::nullopt;
    const VariantKind kind = variantKind(*found);
    if (kind == VariantKind::Absent || kind == VariantKind::Null)
        return std::nullopt;
    return *found;
}

void SyncRecordReader::fail(Error error)
{
    // The error kept is that of the first field read that failed, which depends on the caller's
    // order of reading and not on the order in the JSON text.
    if (!m_error)
        m_error = std::move(error);
}

void SyncRecordReader::missing(const QString &key)
{
    fail(jsonError(JsonError::keyNotFound, QStringLiteral("No value for the key \"%1\"").arg(key)));
}

void SyncRecordReader::mismatch(const QString &key, const char *expected)
{
    fail(jsonError(JsonError::typeMismatch,
                   QStringLiteral("Expected %1 for the key \"%2\"").arg(QLatin1String(expected), key)));
}

QString SyncRecordReader::text(const QString &key)
{
    std::optional<QString> value = optionalText(key);
    if (!value) {
        // No value means either an absent key or a wrong kind. The wrong kind has already recorded
        // its mismatch, so ok() is false then and only the absent key is reported as missing. An
        // empty string is a value and passes.
        if (ok())
            missing(key);
        return {};
    }
    return *value;
}

std::optional<QString> SyncRecordReader::optionalText(const QString &key)
{
    const std::optional<QVariant> value = present(key);
    if (!value)
        return std::nullopt;
    // The kind is checked first because toString() would quietly turn the number 5 into "5".
    if (variantKind(*value) != VariantKind::Text) {
        mismatch(key, "a text");
        return std::nullopt;
    }
    return value->toString();
}

qint64 SyncRecordReader::integer(const QString &key)
{
    std::optional<qint64> value = optionalInteger(key);
    if (!value) {
        if (ok())
            missing(key);
        // 0 is also a legal field value, so only ok() tells the two apart.
        return 0;
    }
    return *value;
}

std::optional<qint64> SyncRecordReader::optionalInteger(const QString &key)
{
    const std::optional<QVariant> value = present(key);
    if (!value)
        return std::nullopt;
    const std::optional<qint64> whole = wholeNumber(*value);
    if (!whole)
        mismatch(key, "an integer");
    return whole;
}

std::optional<quint32> SyncRecordReader::optionalUInt32(const QString &key)
{
    const std::optional<qint64> whole = optionalInteger(key);
    if (!whole)
        return std::nullopt;
    // The allowed range is 0 to 4294967295; without this check the cast below would wrap
    // 4294967296 to 0 and -1 to 4294967295.
    if (*whole < 0 || *whole > qint64(std::numeric_limits<quint32>::max())) {
        mismatch(key, "an unsigned 32-bit integer");
        return std::nullopt;
    }
    return quint32(*whole);
}

std::optional<bool> SyncRecordReader::optionalBool(const QString &key)
{
    const std::optional<QVariant> value = present(key);
    if (!value)
        return std::nullopt;
    // toBool() alone would also accept numbers and texts, such as 1 for true.
    if (variantKind(*value) != VariantKind::Bool) {
        mismatch(key, "a truth value");
        return std::nullopt;
    }
    return value->toBool();
}

QVariant SyncRecordReader::any(const QString &key)
{
    // Looks the key up directly, since present() would report a null as no value and null is
    // allowed here.
    const auto found = m_object.constFind(key);
    if (found == m_object.cend()) {
        missing(key);
        return {};
    }
    Result<MxAnyCodable> decoded = MxAnyCodable::decode(*found);
    if (!decoded) {
        fail(decoded.error());
        return {};
    }
    return decoded.value().value;
}

std::optional<QVariantMap> SyncRecordReader::optionalObject(const QString &key)
{
    const std::optional<QVariant> value = present(key);
    if (!value)
        return std::nullopt;
    if (variantKind(*value) != VariantKind::Map) {
        mismatch(key, "an object");
        return std::nullopt;
    }
    // Members pass through the same decoding as in any(), so one that cannot be decoded fails the
    // whole record.
    Result<MxAnyCodable> decoded = MxAnyCodable::decode(*value);
    if (!decoded) {
        fail(decoded.error());
        return std::nullopt;
    }
    return decoded.value().value.toMap();
}

QVariantList SyncRecordReader::list(const QString &key)
{
    const std::optional<QVariant> value = present(key);
    if (!value) {
        if (ok())
            missing(key);
        return {};
    }
    if (variantKind(*value) != VariantKind::List) {
        mismatch(key, "an array");
        return {};
    }
    // Elements are not checked here: the caller tests their kinds and reports a bad one through
    // fail(). An empty array is a valid value.
    return value->toList();
}

} // namespace kelvara
