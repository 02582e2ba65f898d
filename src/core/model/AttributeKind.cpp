/*
 * Converts attribute values between loose input, SQLite column values and the one in-memory form
 * of each kind. storedValue() handles the forms a column is expected to hold and passes the rest
 * to normalizedValue(), which returns values already in form unchanged and converts others
 * leniently. In both, an invalid QVariant means absent, and a value that cannot be read as text,
 * data, date or decimal ends up absent too. The switches name every kind and have no default, so a
 * new kind must be added to each.
 */
#include "core/model/AttributeKind.h"

#include "core/foundation/decimal/Decimal.h"
#include "core/foundation/types/LenientConversions.h"

#include <QDateTime>

namespace kelvara {

bool isScalar(AttributeKind kind)
{
    switch (kind) {
    case AttributeKind::boolean:
    case AttributeKind::int16:
    case AttributeKind::int64:
    case AttributeKind::float32:
        return true;
    case AttributeKind::text:
    case AttributeKind::data:
    case AttributeKind::date:
    case AttributeKind::decimal:
    case AttributeKind::optionalBool:
    case AttributeKind::optionalInteger:
        return false;
    }
    return false;
}

const char *sqlColumnType(AttributeKind kind)
{
    switch (kind) {
    case AttributeKind::text:
    case AttributeKind::decimal:
        return "TEXT";
    case AttributeKind::data:
        return "BLOB";
    case AttributeKind::date:
    case AttributeKind::float32:
        return "REAL";
    case AttributeKind::optionalBool:
    case AttributeKind::optionalInteger:
    case AttributeKind::boolean:
    case AttributeKind::int16:
    case AttributeKind::int64:
        return "INTEGER";
    }
    // Reached only by a value outside the enum; SQLite's BLOB affinity stores what it is given
    // without converting it.
    return "BLOB";
}

namespace {

template<typename T>
QVariant fromOptional(const std::optional<T> &value)
{
    return value ? QVariant::fromValue(*value) : QVariant();
}

QVariant normalizedDate(const QVariant &value)
{
    // A QDateTime skips the lenient parser and is only moved to UTC, which keeps the instant; an
    // invalid one becomes absent.
    if (value.metaType().id() == QMetaType::QDateTime) {
        const QDateTime instant = value.toDateTime();
        return instant.isValid() ? QVariant(instant.toUTC()) : QVariant();
    }
    const auto instant = toDate(value);
    return instant && instant->isValid() ? QVariant(instant->toUTC()) : QVariant();
}

// The type the kind's values have after normalizedValue(); none where the
// conversion may still change a value of that type (dates, decimals).
int formTypeId(AttributeKind kind)
{
    switch (kind) {
    case AttributeKind::text:
        return QMetaType::QString;
    case AttributeKind::data:
        return QMetaType::QByteArray;
    case AttributeKind::optionalBool:
    case AttributeKind::boolean:
        return QMetaType::Bool;
    case AttributeKind::optionalInteger:
    case AttributeKind::int16:
    case AttributeKind::int64:
        // int16 shares the 64-bit form, so its range is not enforced here: a qint64 of 40000
        // passes through unchanged.
        return QMetaType::LongLong;
    case AttributeKind::float32:
        return QMetaType::Float;
    case AttributeKind::date:
    case AttributeKind::decimal:
        break;
    }
    // No valid value has this type, so dates and decimals do not take the shortcut in
    // normalizedValue() and are converted each time.
    return QMetaType::UnknownType;
}

} // namespace

QVariant normalizedValue(AttributeKind kind, const QVariant &value)
{
    if (!value.isValid() || !isNotNull(value))
        return {};
    // A value already in the kind's form stays as it is (what the
    // conversions below would make of it).
    if (value.typeId() == formTypeId(kind))
        return value;
    switch (kind) {
    case AttributeKind::text:
        return fromOptional(toString(value));
    case AttributeKind::data:
        return fromOptional(toData(value));
    case AttributeKind::date:
        return normalizedDate(value);
    case AttributeKind::decimal:
        return fromOptional(toDecimalNumber(value));
    case AttributeKind::optionalBool:
    case AttributeKind::boolean:
        return toBool(value);
    case AttributeKind::optionalInteger:
    case AttributeKind::int16:
    case AttributeKind::int64:
        return toLongLong(value);
    case AttributeKind::float32:
        return toFloat(value);
    }
    return {};
}

QVariant storedValue(AttributeKind kind, const QVariant &raw)
{
    if (!raw.isValid())
        return {};
    const int type = raw.typeId();
    const bool integer = type == QMetaType::LongLong;
    const bool real = type == QMetaType::Double;
    switch (kind) {
    case AttributeKind::date:
        // Seconds become milliseconds, rounded to the nearest: 1.5 gives 1500 ms, 00:00:01.500 UTC
        // on 1970-01-01. Truncating would lose a millisecond whenever the product lands just below
        // a whole number, as 1000.9999 for 1001.
        if (integer || real)
            return QDateTime::fromMSecsSinceEpoch(qRound64(raw.toDouble() * 1000.0), Qt::UTC);
        break;
    case AttributeKind::decimal:
        if (type == QMetaType::QString) {
            // Not-a-number is a value of its own, distinct from absent; other text that does not
            // parse becomes absent.
            if (raw.toString() == QLatin1String("NaN"))
                return QVariant::fromValue(Decimal::notANumber());
            const std::optional<Decimal> number = Decimal::fromString(raw.toString());
            return number ? QVariant::fromValue(*number) : QVariant();
        }
        break;
    case AttributeKind::text:
        if (type == QMetaType::QString)
            return raw;
        break;
    case AttributeKind::data:
        if (type == QMetaType::QByteArray)
            return raw;
        break;
    case AttributeKind::optionalBool:
    case AttributeKind::boolean:
        // Any integer but 0 counts as true, so 2 reads as true.
        if (integer)
            return QVariant(raw.toLongLong() != 0);
        break;
    case AttributeKind::optionalInteger:
    case AttributeKind::int16:
    case AttributeKind::int64:
        if (integer)
            return raw;
        break;
    case AttributeKind::float32:
        if (integer || real)
            return QVariant(float(raw.toDouble()));
        break;
    }
    // Reached when the column's type is not the one expected for the kind, such as an integer in a
    // text column.
    return normalizedValue(kind, raw);
}

} // namespace kelvara
