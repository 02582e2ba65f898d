#pragma once

#include "core/model/SortDescriptor.h"

#include <QList>
#include <QString>
#include <QVariant>

#include <functional>
#include <optional>

namespace kelvara {

// The document table's layout as the user defaults keep it:
// "MVDocumentTableView.columnConfig", one {"id", "width", "hidden"} per
// column in the table's order, and "MVDocumentTableView.sortConfig", one
// {"key", "ascending"} per sort descriptor in priority order.
inline constexpr char kColumnConfigKey[] = "MVDocumentTableView.columnConfig";
inline constexpr char kSortConfigKey[] = "MVDocumentTableView.sortConfig";

struct ColumnState
{
    QString identifier;
    double width = 0;
    bool hidden = false;
};

// One stored entry: its position in the stored array and what it sets.
struct StoredColumn
{
    int position = 0;
    QString identifier;
    std::optional<double> width;
    std::optional<bool> hidden;
};

QVariantList columnConfiguration(const QList<ColumnState> &columns);
// The entries with a text "id"; nothing when the value is no array of
// dictionaries.
std::optional<QList<StoredColumn>> readColumnConfiguration(const QVariant &stored);

QVariantList sortConfiguration(const QList<SortDescriptor> &descriptors);
// The descriptors of the entries with a text "key" and a Bool "ascending",
// compared as `comparisonForKey` says; nothing when the value is no array of
// dictionaries.
std::optional<QList<SortDescriptor>>
readSortConfiguration(const QVariant &stored, const std::function<SortDescriptor::Comparison(const QString &)> &comparisonForKey);

// The sort order after a click on the header of `clicked`'s column: that key
// first (its direction turned when it was first already), the other keys
// after it in their order.
QList<SortDescriptor> sortAfterHeaderClick(const QList<SortDescriptor> &current, const SortDescriptor &clicked);

} // namespace kelvara
