#pragma once

#include "core/foundation/threading/MxNotificationObserver.h"
#include "core/model/Predicate.h"
#include "core/model/SortDescriptor.h"
#include "gui/ui/CommandTarget.h"
#include "gui/ui/MVMenuDelegate.h"
#include "gui/window/DocumentListViewController.h"

#include "gui/ui/MVTableView.h"
#include "gui/ui/MxView.h"

#include <QDateTime>
#include <QMenu>
#include <QPointer>
#include <QSet>

#include <functional>
#include <memory>
#include <optional>

class QMimeData;

namespace kelvara {

class DocumentListCommands;
class DocumentListDestinationManager;
class DocumentSchema;
class MVDocumentArrayController;
class MVDocumentTableCellView;
class MVFilterViewController;
class MVKelvaraWindowController;
struct Notification;

// The document pane of the library window: the documents of the sidebar
// node it represents, narrowed by the filter bar and the window's search
// text and sorted, with the pane beside it (DocumentListDestinationManager),
// and the window's target of every command that acts on the listed
// documents; which of them may run and running them is DocumentListCommands'.
//
// The list's predicate is listPredicate() (node, search, filter bar,
// not-deleted). A node change clears the search unless Alt, Ctrl or Shift
// is held, empties the selection and reads the list anew; the library's
// notifications only re-filter, keeping the selection by document. Every
// saved change (mx_didUpdateRecords, local or applied from another device)
// re-filters once its burst has been announced, so new documents appear
// and rows show their saved values. A changed search text (typing) is read
// off the main thread, the newest only, and a search that narrows the last
// one (searchNarrows()) looks only at the documents listed for it.
//
// Seams for tests: the clock (filter periods, new entries, due days) and the
// modifier keys.
//
// Main thread only.
class MVDocumentListViewController : public DocumentListViewController,
                                     public CommandTarget,
                                     public MVMenuDelegate
{
    Q_OBJECT

public:
    // The list's width when first laid out, and the least it keeps; the pane
    // beside it takes the rest and never less than its content needs.
    static constexpr int kListInitialWidth = 280;
    static constexpr int kListMinimumWidth = 220;

    explicit MVDocumentListViewController(DocumentListKind kind = DocumentListKind::list, QObject *parent = nullptr);
    ~MVDocumentListViewController() override;

    MVDocumentArrayController *arrayController() const;
    MVTableView *tableView() const { return m_tableView; }
    DocumentListDestinationManager *manager() const { return m_manager.get(); }
    // The library window this list is shown in, which keeps the search text.
    MVKelvaraWindowController *windowController() const;

    QString sortByField() const { return m_sortByField; }
    void setSortByField(const QString &field);
    bool sortAscending() const { return m_sortAscending; }
    void setSortAscending(bool ascending);

    void updatePredicate();
    void selectDocument(const QString &uid);
    void handleImportedItem(const Notification &notification);

    // The selected documents, in the list's order.
    QList<DocumentSchema *> selectedDocs() const;
    std::optional<QString> firstSelectedDocumentUID() const override;
    // Scrolls the table to the last selected row.
    void scrollToSelection();
    void performDeinit() override;

    // The commands are DocumentListCommands'.
    bool answersCommand(Command command) const override;
    void validateCommand(Command command, CommandState &state) const override;
    void performCommand(Command command, const QVariant &argument) override;

    QMenu *menuForView(QWidget *view, QContextMenuEvent *event) override;
    void updateMenuVisibility(QMenu *menu) override;

    void setClock(std::function<QDateTime()> clock);
    void setModifierSource(std::function<Qt::KeyboardModifiers()> source) { m_modifiers = std::move(source); }

protected:
    QWidget *loadView() override;
    void setupViewController() override;
    void setupViewVisible() override;
    void cleanupViewVisible() override;
    void addRepresentedObjectObservers() override;
    virtual bool usesSortSettings() const { return true; }
    // The list's width when first laid out (the table's columns want more).
    virtual int listInitialWidth() const { return kListInitialWidth; }
    // Gives the table its columns: one drawn cell here, every column in the table.
    virtual void configureTable(MVTableView *table);
    void setupTableView();
    void setupViewControllers();

private:
    // updatePredicate() soon, once for the saves announced until then.
    void scheduleRefresh();
    QList<SortDescriptor> sortDescriptors();
    Predicate listPredicate();
    // The search text or the filter bar changed: a new search text is read
    // in the background, anything else as updatePredicate() does.
    void searchChanged();
    // The data of a drag of the list's rows (the table's drag source).
    QMimeData *dragData(const QList<int> &rows);
    // The window's search text (the library's commands keep it).
    QString searchText() const;
    void setSearchText(const QString &text);
    void addObservers();
    QDateTime now() const;
    Qt::KeyboardModifiers modifiers() const;
    // validateCommand()'s answer alone.
    bool isCommandEnabled(Command command) const;
    void showSelection();
    void handleDoubleClick(const QModelIndex &index);

    QPointer<MVFilterViewController> m_filterViewController;
    QPointer<MVDocumentArrayController> m_arrayController;
    QPointer<MVTableView> m_tableView;
    QPointer<MxView> m_destinationView;
    QPointer<MVDocumentTableCellView> m_cellView;
    QPointer<QMenu> m_contextMenu;
    MxNotificationObserver n{QStringLiteral("list")};
    QMetaObject::Connection m_recordsConnection;
    std::unique_ptr<DocumentListDestinationManager> m_manager;
    std::unique_ptr<DocumentListCommands> m_commands;
    std::optional<QList<SortDescriptor>> m_cachedSortDescriptors;
    QString m_sortByField = QStringLiteral("date");
    bool m_sortAscending = true;
    std::function<QDateTime()> m_clock;
    std::function<Qt::KeyboardModifiers()> m_modifiers;
    // Select-by-uid requests retried after showing "all" (one retry each).
    QSet<QString> m_retriedUids;
    bool m_refreshQueued = false;
    // What listPredicate() gave last: the search text, the predicate without
    // the search, and the whole predicate.
    struct Listed
    {
        QString searchText;
        Predicate unsearched;
        Predicate predicate;
    };
    std::optional<Listed> m_listed;
    // The uid of the sidebar entry listed last.
    std::optional<QString> m_listedNodeUid;
};

} // namespace kelvara
