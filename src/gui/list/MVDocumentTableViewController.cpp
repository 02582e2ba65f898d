/*
 * Keeps the table's header, its sort descriptors and the user defaults in step. Setup applies a
 * starting order, then the stored columns and sort, and connects the header's signals last, so
 * that restoring never triggers saving. From then on a resized or moved section writes the whole
 * column layout. Header clicks and sort commands both work out a new descriptor list and pass it
 * to one setter, which saves it, rearranges the array controller and updates the indicator. A
 * header section's logical index is also its index in documentColumns().
 */
#include "gui/list/MVDocumentTableViewController.h"

#include "core/foundation/environment/UserDefaults.h"
#include "core/foundation/logging/MxLogger.h"
#include "core/models/DocumentListModel.h"
#include "core/navigation/DocumentListQuery.h"
#include "core/navigation/TableConfiguration.h"
#include "gui/list/DocumentFileActions.h"
#include "gui/list/DocumentListCommands.h"
#include "gui/list/MVDocumentArrayController.h"
#include "gui/list/MVFilterViewController.h"
#include "gui/ui/MVTableView.h"

#include <QHeaderView>

namespace kelvara {

namespace {

// Asks listSortDescriptors() for the key and takes the comparison of its first descriptor; a key
// that yields none compares plainly. restoreSortConfiguration() hands this function on as a
// callback, the other callers use it to build a single descriptor.
SortDescriptor::Comparison comparisonOfKey(const QString &key)
{
    const QList<SortDescriptor> single = listSortDescriptors(key, true);
    return single.isEmpty() ? SortDescriptor::Comparison::plain : single.first().comparison;
}

} // namespace

MVDocumentTableViewController::MVDocumentTableViewController(QObject *parent)
    : MVDocumentListViewController(DocumentListKind::table, parent)
{
}

MVDocumentTableViewController::~MVDocumentTableViewController()
{
    // If performDeinit() ran before, m_observing is already false and the header is left alone.
    removeTableObservers();
}

void MVDocumentTableViewController::performDeinit()
{
    // Disconnected ahead of the base class's teardown, so a section signal raised during it cannot
    // overwrite the stored layout.
    removeTableObservers();
    MVDocumentListViewController::performDeinit();
}

void MVDocumentTableViewController::configureTable(MVTableView *table)
{
    QHeaderView *header = table->horizontalHeader();
    header->setSectionsMovable(true);
    header->setSectionsClickable(true);
    header->setSortIndicatorShown(true);
    header->setStretchLastSection(false);
    table->setAlternatingRowColors(true);
    table->verticalHeader()->setDefaultSectionSize(22);
    // Fallback widths: 220 pixels for the column at index 2, 110 for the others. A stored width
    // replaces them in restoreColumnConfiguration().
    for (int column = 0; column < documentColumns().size(); ++column)
        header->resizeSection(column, column == 2 ? 220 : 110);
    m_sortDescriptors = listSortDescriptors(QStringLiteral("date"), false);
    restoreColumnConfiguration();
    restoreSortConfiguration();
    // Only hands the order over; unlike setTableSortDescriptors() this neither saves nor
    // rearranges.
    if (arrayController())
        arrayController()->setSortDescriptors(m_sortDescriptors);
    showSortIndicator();
    // Must stay last: the resizeSection() and moveSection() calls above emit the very signals that
    // save, and a save in the middle of the restore would store a half-restored layout.
    addTableObservers();
}

void MVDocumentTableViewController::addTableObservers()
{
    MVTableView *table = tableView();
    // The flag prevents a second set of connections, with which one click would run
    // headerClicked() twice.
    if (!table || m_observing)
        return;
    QHeaderView *header = table->horizontalHeader();
    connect(header, &QHeaderView::sectionResized, this, &MVDocumentTableViewController::saveColumnConfiguration);
    connect(header, &QHeaderView::sectionMoved, this, &MVDocumentTableViewController::saveColumnConfiguration);
    connect(header, &QHeaderView::sectionClicked, this, &MVDocumentTableViewController::headerClicked);
    m_observing = true;
}

void MVDocumentTableViewController::removeTableObservers()
{
    MVTableView *table = tableView();
    // Drops every connection from the header to this object, so one made elsewhere would go as
    // well.
    if (table && m_observing)
        table->horizontalHeader()->disconnect(this);
    m_observing = false;
}

void MVDocumentTableViewController::saveColumnConfiguration()
{
    MVTableView *table = tableView();
    if (!table)
        return;
    QHeaderView *header = table->horizontalHeader();
    QList<ColumnState> columns;
    // Walks the sections in visual order, so an entry's place in the list records the column's
    // position, while logicalIndex() finds the column it belongs to. After column 2 is dragged to
    // the front, the first entry is column 2's.
    for (int visual = 0; visual < header->count(); ++visual) {
        const int logical = header->logicalIndex(visual);
        columns.append({documentColumns().at(logical).identifier, double(header->sectionSize(logical)),
                        header->isSectionHidden(logical)});
    }
    UserDefaults::standard().setValue(QString::fromLatin1(kColumnConfigKey), columnConfiguration(columns));
    log.debug(QStringLiteral("Saved column configuration: %1 columns").arg(columns.size()));
}

void MVDocumentTableViewController::restoreColumnConfiguration()
{
    MVTableView *table = tableView();
    if (!table)
        return;
    const std::optional<QList<StoredColumn>> stored =
        readColumnConfiguration(UserDefaults::standard().value(QString::fromLatin1(kColumnConfigKey)));
    // Nothing readable is stored: the widths and order set by configureTable() stay.
    if (!stored) {
        log.debug(QStringLiteral("No saved column configuration found"));
        return;
    }
    QHeaderView *header = table->horizontalHeader();
    int entries = 0;
    for (const StoredColumn &column : *stored) {
        ++entries;
        int logical = -1;
        // Columns are matched by identifier and not by index, so a stored layout still applies
        // when documentColumns() lists them in another order. An entry whose identifier is unknown
        // is skipped, though it counts in the log.
        for (int i = 0; i < documentColumns().size(); ++i) {
            if (documentColumns().at(i).identifier == column.identifier)
                logical = i;
        }
        if (logical < 0)
            continue;
        // Looked up anew for each entry, because every move shifts other columns. Moving the
        // column at 3 to 0 pushes those at 0, 1 and 2 to 1, 2 and 3; an entry that wants the first
        // of these at 1 then needs no move.
        const int current = header->visualIndex(logical);
        if (column.width)
            header->resizeSection(logical, int(*column.width));
        if (column.hidden)
            header->setSectionHidden(logical, *column.hidden);
        // A position at or beyond the number of sections is ignored, and the column stays where it
        // is.
        if (column.position != current && column.position < header->count())
            header->moveSection(current, column.position);
    }
    log.debug(QStringLiteral("Restored column configuration: %1 columns").arg(entries));
}

void MVDocumentTableViewController::saveSortConfiguration()
{
    const QVariantList stored = sortConfiguration(m_sortDescriptors);
    UserDefaults::standard().setValue(QString::fromLatin1(kSortConfigKey), stored);
    QStringList printed;
    for (const SortDescriptor &descriptor : m_sortDescriptors)
        printed.append(descriptor.key + (descriptor.ascending ? QStringLiteral(" ascending") : QStringLiteral(" descending")));
    log.debug(QStringLiteral("Saved sort configuration: [") + printed.join(QStringLiteral(", ")) + u']');
}

void MVDocumentTableViewController::restoreSortConfiguration()
{
    const std::optional<QList<SortDescriptor>> stored =
        readSortConfiguration(UserDefaults::standard().value(QString::fromLatin1(kSortConfigKey)), comparisonOfKey);
    if (!stored) {
        log.debug(QStringLiteral("No saved sort configuration found"));
        return;
    }
    // An empty stored list counts like a missing one, so the starting order by date remains.
    if (stored->isEmpty())
        return;
    m_sortDescriptors = *stored;
    log.debug(QStringLiteral("Restored sort configuration: %1 descriptors").arg(stored->size()));
}

void MVDocumentTableViewController::setTableSortDescriptors(const QList<SortDescriptor> &descriptors)
{
    // An unchanged order ends here: nothing is saved or rearranged.
    if (descriptors == m_sortDescriptors)
        return;
    m_sortDescriptors = descriptors;
    // Outside the time the header is observed, a new order takes effect without being stored.
    if (m_observing)
        saveSortConfiguration();
    // The descriptors go in first, so that the rearranging works with the new order.
    if (MVDocumentArrayController *controller = arrayController()) {
        controller->setSortDescriptors(m_sortDescriptors);
        controller->rearrangeObjects();
    }
    showSortIndicator();
}

void MVDocumentTableViewController::showSortIndicator()
{
    MVTableView *table = tableView();
    if (!table)
        return;
    QHeaderView *header = table->horizontalHeader();
    int column = -1;
    // The loop condition also tests for an empty descriptor list, so first() is never read from
    // one.
    for (int i = 0; i < documentColumns().size() && !m_sortDescriptors.isEmpty(); ++i) {
        if (documentColumns().at(i).sortKey == m_sortDescriptors.first().key)
            column = i;
    }
    // A first key without a column of its own shows no indicator.
    header->setSortIndicatorShown(column >= 0);
    if (column >= 0)
        header->setSortIndicator(column, m_sortDescriptors.first().ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
}

void MVDocumentTableViewController::validateCommand(Command command, CommandState &state) const
{
    const std::optional<QString> key = DocumentListCommands::sortKeyOf(command);
    const bool ascending = command == Command::SortAscending;
    if (!key && !ascending && command != Command::SortDescending) {
        MVDocumentListViewController::validateCommand(command, state);
        return;
    }
    state.enabled = true;
    // Only the first descriptor counts. With date descending followed by contact, the date command
    // and SortDescending are checked, and the contact command is not.
    if (m_sortDescriptors.isEmpty())
        state.checked = false;
    else if (key)
        state.checked = m_sortDescriptors.first().key == *key;
    else
        state.checked = m_sortDescriptors.first().ascending == ascending;
}

void MVDocumentTableViewController::performCommand(Command command, const QVariant &argument)
{
    const std::optional<QString> key = DocumentListCommands::sortKeyOf(command);
    const bool ascending = command == Command::SortAscending;
    if (!key && !ascending && command != Command::SortDescending) {
        MVDocumentListViewController::performCommand(command, argument);
        return;
    }
    // A newly chosen key inherits this direction, or ascending when there is no order yet: with
    // date descending in force, choosing the amount asks for amount descending.
    const bool firstAscending = m_sortDescriptors.isEmpty() || m_sortDescriptors.first().ascending;
    QList<SortDescriptor> order = m_sortDescriptors;
    if (key) {
        // Choosing the key that is already first leaves the order and its direction alone.
        if (!order.isEmpty() && order.first().key == *key)
            return;
        order = sortAfterHeaderClick(order, {*key, firstAscending, comparisonOfKey(*key)});
    } else if (!order.isEmpty()) {
        order.first().ascending = ascending;
    }
    // A direction command without any descriptors arrives here with an empty list, which equals
    // the current one, so the setter returns at once.
    setTableSortDescriptors(order);
}

void MVDocumentTableViewController::headerClicked(int logicalIndex)
{
    if (logicalIndex < 0 || logicalIndex >= documentColumns().size())
        return;
    const QString key = documentColumns().at(logicalIndex).sortKey;
    // A click passes ascending as the direction, whatever the first key's is;
    // sortAfterHeaderClick() works out the new list from this and the current order.
    setTableSortDescriptors(sortAfterHeaderClick(m_sortDescriptors, {key, true, comparisonOfKey(key)}));
}

} // namespace kelvara
