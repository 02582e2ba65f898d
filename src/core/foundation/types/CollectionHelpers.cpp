/*
 * Merges variant maps, strips null values out of them and keeps counters inside them. Merging and
 * stripping start from a new map and return it; counting reads a key, adds one and writes the
 * result back. Reading goes through integerValue, which turns whatever the key holds into a
 * qint64, so a missing or unreadable entry counts from 0.
 */
#include "core/foundation/types/CollectionHelpers.h"

#include "core/foundation/types/LenientConversions.h"

#include <cmath>
#include <limits>

namespace kelvara {

namespace {

// An invalid QVariant has another type id, so copyWithNullsStripped keeps such an entry.
bool isNullValue(const QVariant &value)
{
    return value.metaType().id() == QMetaType::Nullptr;
}

qint64 integerPart(double value)
{
    if (std::isnan(value))
        return 0;
    // As a double the literal is 2^63, one past the largest qint64; casting such a value would be
    // undefined, so it is clamped.
    if (value >= 9223372036854775807.0)
        return std::numeric_limits<qint64>::max();
    if (value <= -9223372036854775808.0)
        return std::numeric_limits<qint64>::min();
    return static_cast<qint64>(value); // truncates toward zero
}

qint64 integerValue(const QVariant &value)
{
    switch (value.metaType().id()) {
    case QMetaType::QString:
        return toLongLong(value); // the integer the text starts with
    case QMetaType::Double:
    case QMetaType::Float:
        return integerPart(value.toDouble());
    case QMetaType::ULongLong:
    case QMetaType::ULong: {
        const qulonglong unsignedValue = value.toULongLong();
        // Clamps instead of wrapping, which would turn 2^63 into a negative count.
        return unsignedValue > qulonglong(std::numeric_limits<qint64>::max()) ? std::numeric_limits<qint64>::max()
                                                                               : qint64(unsignedValue);
    }
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::Long:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
        return value.toLongLong();
    default:
        return 0;
    }
}

} // namespace

QVariantMap mergeDict(const QVariantMap &map, const QVariantMap &other)
{
    QVariantMap merged = map;
    // Overwrites keys already present: {a:1, b:2} with {b:3} becomes {a:1, b:3}.
    merged.insert(other);
    return merged;
}

QVariantMap dictionaryByAddingEntriesFromDictionary(const QVariantMap &map, const QVariantMap &other)
{
    return mergeDict(map, other);
}

QVariantMap copyWithNullsStripped(const QVariantMap &map)
{
    QVariantMap stripped;
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        if (isNullValue(it.value()))
            continue;
        if (it.value().metaType().id() == QMetaType::QVariantMap)
            stripped.insert(it.key(), copyWithNullsStripped(it.value().toMap()));
        else
            stripped.insert(it.key(), it.value());
    }
    return stripped;
}

qint64 incrementCounterForKey(QVariantMap &map, const QString &key)
{
    const qint64 current = integerValue(map.value(key));
    // Stays at the maximum, where adding 1 would overflow.
    const qint64 next = current == std::numeric_limits<qint64>::max() ? current : current + 1;
    map.insert(key, QVariant::fromValue(next));
    return next;
}

} // namespace kelvara
