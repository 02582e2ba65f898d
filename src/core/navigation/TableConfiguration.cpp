/*
 * Converts the document table's columns and sort order to plain variant lists and back. Writing is
 * direct; reading trusts nothing about the stored value's shape. A value that is not a list of
 * maps gives no result at all, while a single entry lacking a usable id or key is only skipped, so
 * the caller can tell an unusable value from an empty configuration.
 */
#include "core/navigation/TableConfiguration.h"

#include <QVariantMap>

namespace kelvara {

namespace {

// One entry of another type rejects the whole list. An empty list passes and reads back as an
// empty configuration, not as nothing.
std::optional<QVariantList> storedDictionaries(const QVariant &stored)
{
    if (stored.typeId() != QMetaType::QVariantList)
        return std::nullopt;
    const QVariantList list = stored.toList();
    for (const QVariant &entry : list) {
        if (entry.typeId() != QMetaType::QVariantMap)
            return std::nullopt;
    }
    return list;
}

bool isStoredNumber(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return true;
    default:
        return false;
    }
}

} // namespace

QVariantList columnConfiguration(const QList<ColumnState> &columns)
{
    QVariantList stored;
    for (const ColumnState &column : columns) {
        stored.append(QVariantMap{{QStringLiteral("id"), column.identifier},
                                  {QStringLiteral("width"), column.width},
                                  {QStringLiteral("hidden"), column.hidden}});
    }
    return stored;
}

std::optional<QList<StoredColumn>> readColumnConfiguration(const QVariant &stored)
{
    const std::optional<QVariantList> entries = storedDictionaries(stored);
    if (!entries)
        return std::nullopt;
    QList<StoredColumn> columns;
    for (qsizetype i = 0; i < entries->size(); ++i) {
        const QVariantMap entry = entries->at(i).toMap();
        const QVariant id = entry.value(QStringLiteral("id"));
        if (id.typeId() != QMetaType::QString)
            continue;
        // The position is the index in the stored list, not in the result: when the second of
        // three entries has no text id, the two returned carry positions 0 and 2. Width and hidden
        // stay unset unless a value of the right type is found.
        StoredColumn column{int(i), id.toString(), std::nullopt, std::nullopt};
        const QVariant width = entry.value(QStringLiteral("width"));
        if (isStoredNumber(width))
            column.width = width.toDouble();
        const QVariant hidden = entry.value(QStringLiteral("hidden"));
        if (hidden.typeId() == QMetaType::Bool)
            column.hidden = hidden.toBool();
        columns.append(column);
    }
    return columns;
}

QVariantList sortConfiguration(const QList<SortDescriptor> &descriptors)
{
    QVariantList stored;
    for (const SortDescriptor &descriptor : descriptors) {
        // A descriptor without a key names nothing to sort by, so it is not stored.
        if (descriptor.key.isEmpty())
            continue;
        stored.append(QVariantMap{{QStringLiteral("key"), descriptor.key},
                                  {QStringLiteral("ascending"), descriptor.ascending}});
    }
    return stored;
}

std::optional<QList<SortDescriptor>>
readSortConfiguration(const QVariant &stored, const std::function<SortDescriptor::Comparison(const QString &)> &comparisonForKey)
{
    const std::optional<QVariantList> entries = storedDictionaries(stored);
    if (!entries)
        return std::nullopt;
    QList<SortDescriptor> descriptors;
    for (const QVariant &value : *entries) {
        const QVariantMap entry = value.toMap();
        const QVariant key = entry.value(QStringLiteral("key"));
        const QVariant ascending = entry.value(QStringLiteral("ascending"));
        if (key.typeId() != QMetaType::QString || ascending.typeId() != QMetaType::Bool)
            continue;
        // The comparison is not part of the stored entry, so the caller supplies it by key; an
        // empty function means plain comparison.
        descriptors.append({key.toString(), ascending.toBool(),
                            comparisonForKey ? comparisonForKey(key.toString()) : SortDescriptor::Comparison::plain});
    }
    return descriptors;
}

// From date ascending, a click on title with an ascending descriptor gives title, then date, both
// ascending. A second click gives title descending, then date ascending.
QList<SortDescriptor> sortAfterHeaderClick(const QList<SortDescriptor> &current, const SortDescriptor &clicked)
{
    SortDescriptor first = clicked;
    // Only the leading key is turned. A key further back moves to the front with the clicked
    // descriptor's own direction.
    if (!current.isEmpty() && current.first().key == clicked.key)
        first.ascending = !current.first().ascending;
    QList<SortDescriptor> order{first};
    for (const SortDescriptor &descriptor : current) {
        if (descriptor.key != clicked.key)
            order.append(descriptor);
    }
    return order;
}

} // namespace kelvara
