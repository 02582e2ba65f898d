#pragma once

#include "core/documents/DocumentActions.h"
#include "core/foundation/commands/Command.h"
#include "gui/list/DocumentShareMenu.h"
#include "gui/ui/CommandTarget.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QVariant>

#include <functional>
#include <optional>

class QMenu;
class QMessageBox;
class QWidget;

namespace kelvara {

class DocumentFileActions;
class DocumentSchema;
class MVDocumentListViewController;

// The commands of the document list: which of them may run on the list's
// selected documents now (answers(), validate()) and running them
// (perform()): new, duplicate, export, report, confirm with the walk to the
// next unconfirmed document, unconfirm, flag, kind and payment, trash, put
// back, delete for good after asking, recognition, merge after asking, copy,
// print, the documents' files, share, moving the selection, sorting.
//
// What a command does to the documents is DocumentActions' (core/documents);
// this class picks the documents from the list's selection, asks where a
// command asks, and moves the list's selection afterwards. The list stays the
// window's command target and hands every command it answers here, so a
// subclass of the list (the table) may take a command first.
//
// Owned by its list, which outlives it.
//
// Main thread only.
class DocumentListCommands : public QObject
{
    Q_OBJECT

public:
    using Modifiers = std::function<Qt::KeyboardModifiers()>;

    // `now` and `modifiers` are the list's clock and held keys.
    DocumentListCommands(MVDocumentListViewController &list, DocumentActions::Clock now, Modifiers modifiers);
    ~DocumentListCommands() override;

    bool answers(Command command) const;
    // Only for a command answers() accepts.
    void validate(Command command, CommandState &state) const;
    void perform(Command command, const QVariant &argument);

    // Shows the context menu's items that fit the selection and settings:
    // trash or put back, payment, merge.
    void updateMenuVisibility(QMenu *menu) const;
    // A field being edited in the window commits before a command reads the
    // documents.
    void commitEditing();
    // The question of "delete for good" goes with its list.
    void dismissDeleteAlert();

    // The key a sort command (Command::SortByGross) sorts by; none for another.
    static std::optional<QString> sortKeyOf(Command command);
    // The row of the last context-menu request of any list (-1: none): the
    // document a merge goes into.
    static int contextMenuRow();
    static void setContextMenuRow(int row);

private:
    // The document commands on the library's context; none without it.
    std::optional<DocumentActions> actions() const;
    // Reads the list again after a change.
    void rearrange();
    // Saves the context, then reads the list again.
    void save();
    DocumentSchema *contextMenuDocument() const;
    bool canMergeDocuments() const;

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
    void doMergeDocuments();
    // Queues the merge of the sources into the target on the import queue.
    void performMerge(const QString &targetUid, const QStringList &sourceUids);
    void printDocuments(bool formatted, bool duplex);
    void saveSelectedFiles(bool originals);
    // The program's own share services (export, report, print, formatted print).
    QList<ShareService> ownShareServices();
    void doShare(QWidget *anchor);

    MVDocumentListViewController &m_list;
    DocumentActions::Clock m_now;
    Modifiers m_modifiers;
    QPointer<QMessageBox> m_deleteAlert;
    QPointer<DocumentFileActions> m_fileActions;
};

} // namespace kelvara
