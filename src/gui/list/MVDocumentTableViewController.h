#pragma once

#include "gui/list/MVDocumentListViewController.h"

namespace kelvara {

// The table layout of the document list: every column, with "Amount/Tax/Net
// in <currency>" titles; the user's columns (order, widths, hidden ones)
// and sort order (the clicked column's key first) are saved in the user
// defaults whenever they change and restored when the table is made.
// Restoring moves only the columns the stored configuration names, and
// saves nothing. The list's own sort settings are not used: the sort
// commands of the View menu change the table's order as a header click does,
// and the header's indicator shows the first key.
//
// Main thread only.
class MVDocumentTableViewController : public MVDocumentListViewController
{
    Q_OBJECT

public:
    explicit MVDocumentTableViewController(QObject *parent = nullptr);
    ~MVDocumentTableViewController() override;

    void performDeinit() override;

    void saveColumnConfiguration();
    void restoreColumnConfiguration();
    void saveSortConfiguration();
    void restoreSortConfiguration();
    // The table's sort order (also the array controller's).
    const QList<SortDescriptor> &tableSortDescriptors() const { return m_sortDescriptors; }
    void setTableSortDescriptors(const QList<SortDescriptor> &descriptors);
    // A click on the header of a column.
    void headerClicked(int logicalIndex);

    // The sort commands act on the table's order: a key first (in the
    // direction of the key that was first), or the first key's direction;
    // their check marks show the first key and its direction.
    void validateCommand(Command command, CommandState &state) const override;
    void performCommand(Command command, const QVariant &argument) override;

protected:
    bool usesSortSettings() const override { return false; }
    // Room for the first columns: date, contact, title, category, amount.
    int listInitialWidth() const override { return 660; }
    void configureTable(MVTableView *table) override;

private:
    // The header's sort indicator on the first key's column.
    void showSortIndicator();
    void addTableObservers();
    void removeTableObservers();

    QList<SortDescriptor> m_sortDescriptors;
    bool m_observing = false;
};

} // namespace kelvara
