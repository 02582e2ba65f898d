#pragma once

#include "core/documents/DocumentActions.h"
#include "core/foundation/threading/MxNotificationObserver.h"
#include "core/model/Predicate.h"
#include "core/model/SortDescriptor.h"
#include "gui/list/DocumentShareMenu.h"
#include "gui/ui/CommandTarget.h"
#include "gui/ui/MVMenuDelegate.h"
#include "gui/window/DocumentListViewController.h"

#include "gui/ui/MVTableView.h"
#include "gui/ui/MxView.h"

#include <QDateTime>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QSet>

#include <functional>
#include <memory>
#include <optional>

class QMimeData;

namespace kelvara {

class DocumentFileActions;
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
// and the one receiver of every command that acts on the listed documents
// (new, duplicate, export, report, confirm, unconfirm, flag, kind and
// payment, trash, copy, moving the selection, sorting). What those commands
// do to the documents is DocumentActions' (core/library); the list picks the
// documents, asks where a command asks, and moves the selection afterwards.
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

    MVFilterViewController *filterViewController() const;
    MVDocumentArrayController *arrayController() const;
    MVTableView *tableView() const { return m_tableView; }
    MxView *destinationView() const { return m_destinationView; }
    DocumentListDestinationManager *manager() const { return m_manager.get(); }

    virtual bool usesSortSettings() const { return true; }
    // The list's width when first laid out (the table's columns want more).
    virtual int listInitialWidth() const { return kListInitialWidth; }
    QString sortByField() const { return m_sortByField; }
    void setSortByField(const QString &field);
    bool sortAscending() const { return m_sortAscending; }
    void setSortAscending(bool ascending);
    QList<SortDescriptor> sortDescriptors();
    // The key a sort command (Command::SortByGross) sorts by; none for another.
    static std::optional<QString> sortKeyOfCommand(Command command);

    Predicate listPredicate();
    void updatePredicate();
    // The search text or the filter bar changed: a new search text is read
    // in the background, anything else as updatePredicate() does.
    void searchChanged();
    void selectDocument(const QString &uid);
    void handleImportedItem(const Notification &notification);

    // The selected documents, in the list's order.
    QList<DocumentSchema *> selectedDocs() const;
    std::optional<QString> firstSelectedDocumentUID() const override;
    void performDeinit() override;

    bool answersCommand(Command command) const override;
    void validateCommand(Command command, CommandState &state) const override;
    void performCommand(Command command, const QVariant &argument) override;
    // validateCommand()'s answer alone.
    bool isCommandEnabled(Command command) const;

    QMenu *menuForView(QWidget *view, QContextMenuEvent *event) override;
    void updateMenuVisibility(QMenu *menu) override;
    // The row of the last context-menu request of any list (-1: none).
    static int contextMenuRow();
    static void setContextMenuRow(int row);
    QMenu *contextMenu() const { return m_contextMenu; }

    void setClock(std::function<QDateTime()> clock);
    void setModifierSource(std::function<Qt::KeyboardModifiers()> source) { m_modifiers = std::move(source); }

    // The window's search text (the library's commands keep it).
    QString searchText() const;

    // The alert of "delete for good" while it is shown.
    QMessageBox *deleteAlert() const { return m_deleteAlert; }
    // The merge's question while it is shown.
    QMessageBox *mergeAlert() const { return m_mergeAlert; }
    // The share menu, or the alert that there is nothing to share, while shown.
    QMenu *shareMenu() const { return m_shareMenu; }
    QMessageBox *shareAlert() const { return m_shareAlert; }
    DocumentFileActions *fileActions() const;


protected:
    QWidget *loadView() override;
    void setupViewController() override;
    void setupViewVisible() override;
    void cleanupViewVisible() override;
    void addRepresentedObjectObservers() override;
    // Gives the table its columns: one drawn cell here, every column in the table.
    virtual void configureTable(MVTableView *table);
    void setupTableView();
    void setupViewControllers();

private:
    // updatePredicate() soon, once for the saves announced until then.
    void scheduleRefresh();
    // The data of a drag of the list's rows (the table's drag source).
    QMimeData *dragData(const QList<int> &rows);
    DocumentSchema *contextMenuDocument() const;
    bool canMergeDocuments() const;
    void setSearchText(const QString &text);
    // Queues the merge of the sources into the target on the import queue.
    void performMerge(const QString &targetUid, const QStringList &sourceUids);
    // The program's own share services (export, report, print, formatted print).
    QList<ShareService> ownShareServices();
    void addObservers();
    QDateTime now() const;
    Qt::KeyboardModifiers modifiers() const;
    MVKelvaraWindowController *windowController() const;
    void commitEditing();
    // The document commands on the library's context; none without it.
    std::optional<DocumentActions> actions() const;
    // Reads the list again after a change.
    void rearrange();
    // Saves the context, then reads the list again.
    void save();
    void scrollToSelection();
    void showSelection();

    void doNewEntry();
    void doDuplicateEntry();
    void doExportOrReport(Command command, const QVariant &argument);
    void confirmSelectedDocuments(bool withPayment);
    void doUnconfirm();
    void doFlag();
    void doMenuKind(Command command);
    void doMenuPaid(bool today);
    void doTrash();
    void doTrashRestore();
    void doTrashDeletePermanently();
    // Hands the selected unlocked documents that have a file to the
    // import's reprocessing, one queued run.
    void reprocessSelection(bool forceOCR, bool applyValues);
    void copySelection();
    void handleDoubleClick(const QModelIndex &index);
    void doMergeDocuments();
    void printDocuments(bool formatted, bool duplex);
    void saveSelectedFiles(bool originals);
    void doShare(QWidget *anchor);

    QPointer<MVFilterViewController> m_filterViewController;
    QPointer<MVDocumentArrayController> m_arrayController;
    QPointer<MVTableView> m_tableView;
    QPointer<MxView> m_destinationView;
    QPointer<MVDocumentTableCellView> m_cellView;
    QPointer<QMenu> m_contextMenu;
    QPointer<QMessageBox> m_deleteAlert;
    QPointer<QMessageBox> m_mergeAlert;
    QPointer<QMessageBox> m_shareAlert;
    QPointer<QMenu> m_shareMenu;
    QPointer<DocumentFileActions> m_fileActions;
    MxNotificationObserver n{QStringLiteral("list")};
    QMetaObject::Connection m_recordsConnection;
    std::unique_ptr<DocumentListDestinationManager> m_manager;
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
