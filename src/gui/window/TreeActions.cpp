/*
 * Carries out the sidebar's commands and builds the context menu that sends them. A right click
 * enters at menuForView(), which stores the clicked row and node and fills a menu whose actions
 * send their commands through CommandRouter. performCommand() maps a command to its method, and
 * renaming, archiving and deleting one record then work on the stored row or node. Changes to
 * records and library settings go to SidebarActions, changes of selection to the tree controller
 * or out as mx_shouldSelectTreeNode. Library and clicked node are held weakly, so methods that
 * need them look them up when they run and give up without them.
 */
#include "gui/window/TreeActions.h"

#include "core/foundation/environment/UserDefaults.h"
#include "core/foundation/logging/MxLogger.h"
#include "core/foundation/text/Localization.h"
#include "core/foundation/threading/MainThread.h"
#include "core/foundation/threading/NotificationCenter.h"
#include "core/foundation/threading/Notifications.h"
#include "core/library/Library.h"
#include "core/model/Context.h"
#include "core/model/MxCoreDataManager.h"
#include "core/models/SidebarModel.h"
#include "core/pasteboard/PasteboardHelper.h"
#include "gui/ui/MVAlert.h"
#include "gui/window/CommandRouter.h"
#include "gui/window/MVOutlineView.h"
#include "gui/window/MVTreeController.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QContextMenuEvent>
#include <QDateTime>
#include <QMenu>

namespace kelvara {
namespace {

using SidebarActions::RecordKind;

// The node of the current tree that is `sender`, found by identity, so that a
// pointer from a notification is never followed blindly.
std::shared_ptr<MVTreeObject> nodeInTree(const TreeNodes &nodes, const void *sender)
{
    // Depth first: a node before its children, and these before the next sibling. The result is
    // the tree's own shared pointer, so the node stays alive for the caller even if the tree is
    // rebuilt meanwhile.
    for (const std::shared_ptr<MVTreeObject> &node : nodes) {
        if (node.get() == sender)
            return node;
        if (std::shared_ptr<MVTreeObject> found = nodeInTree(node->children(), sender))
            return found;
    }
    return nullptr;
}

void presentAsSheet(MVAlert *alert, QWidget *window, std::function<void(int)> done)
{
    alert->beginSheetModalForWindow(window, std::move(done));
}

} // namespace

// The library is held weakly, so this object does not keep it open; once it is released, library()
// returns null and the actions that need it stop early.
TreeActions::TreeActions(const std::shared_ptr<Library> &library, MVTreeController *treeController,
                         QString logPrefix, QObject *parent)
    : QObject(parent),
      m_library(library),
      m_treeController(treeController),
      m_logPrefix(std::move(logPrefix)),
      m_presentAlert(presentAsSheet)
{
}

TreeActions::~TreeActions()
{
    // The menu is a child of the outline, which may have deleted it already. The QPointer is null
    // in that case and the delete does nothing.
    delete m_menu;
}

QWidget *TreeActions::window() const
{
    // Looked up at each call, since the tree controller or its view can go away before this object
    // does; callers must expect null.
    return m_treeController && m_treeController->treeView() ? m_treeController->treeView()->window() : nullptr;
}

void TreeActions::setSelectedFromContextMenu(int row, const std::shared_ptr<MVTreeObject> &node)
{
    m_selectedRowFromContextMenu = row;
    // Stored weakly: when a rebuild of the tree drops the node between the right click and the
    // command, selectedNodeFromContextMenu() returns null and nothing is archived or deleted.
    m_selectedNodeFromContextMenu = node;
}

void TreeActions::doAdd(RecordKind kind)
{
    const std::shared_ptr<Library> owner = library();
    const std::shared_ptr<Context> moc = owner ? owner->moc() : nullptr;
    if (!moc || !m_treeController)
        return;
    // The tree controller selects the new node and opens its title for
    // editing when the rebuilt sidebar arrives.
    const std::optional<QString> uid = SidebarActions::addRecord(moc.get(), kind);
    // Without a uid nothing was added. The two settings below must stay untouched then, or the
    // next rebuild of the sidebar would open a title for editing with no new record behind it.
    if (!uid)
        return;
    m_treeController->setNextActivateEditing(true);
    m_treeController->setNextUIDToBeSelected(uid);
}

void TreeActions::doRenameFromMenu()
{
    // Row 0 is refused like -1, the value for a click outside the rows: after a click on row 3 its
    // title opens for editing, after one on row 0 nothing happens.
    if (m_selectedRowFromContextMenu > 0 && m_treeController)
        m_treeController->becomeFirstResponderAtRow(m_selectedRowFromContextMenu);
}

void TreeActions::handleSetTreeNodeTitle(const Notification &notification)
{
    // The sender is only compared with the nodes of the current tree. A notification from a node
    // that is no longer part of it ends in the error below instead of a change to a record.
    const std::shared_ptr<MVTreeObject> node =
        m_treeController ? nodeInTree(m_treeController->content(), notification.sender) : nullptr;
    if (!node) {
        log.error(QStringLiteral("Invalid notification object for handleUpdateTreeNodeTitle"));
        return;
    }
    const std::shared_ptr<Library> owner = library();
    const std::shared_ptr<MxCoreDataManager> core = owner ? owner->core() : nullptr;
    if (!core) {
        log.error(QStringLiteral("No moc in library for handleUpdateTreeNodeTitle"));
        return;
    }
    // The uid is what ties a node to its record, so a node without one has nothing to rename.
    if (node->uid().isEmpty()) {
        log.error(QStringLiteral("Tree object missing uid or title"));
        return;
    }
    // The node already carries the edited title; this call brings it to the record. A returned uid
    // names the record to be selected afterwards, no value means that the selection stays as it
    // is.
    const std::optional<QString> survivor = SidebarActions::setRecordTitle(core.get(), node->uid(), node->title());
    if (survivor) {
        // Posted from a later turn of the main thread, after the handling of the current
        // notification has ended. The uid is captured by value because this function has returned
        // by then.
        mxOnMainAsync([survivor = *survivor] {
            NotificationCenter::defaultCenter().post(QString(mx_shouldSelectTreeNode), nullptr,
                                                     {{QStringLiteral("uid"), survivor}});
        });
    }
}

void TreeActions::doToggleArchive()
{
    const std::shared_ptr<MVTreeObject> node = selectedNodeFromContextMenu();
    const std::shared_ptr<Library> owner = library();
    if (node && owner)
        SidebarActions::toggleArchived(owner->core().get(), node->uid());
}

void TreeActions::doDeleteFromContextMenu()
{
    const std::shared_ptr<MVTreeObject> node = selectedNodeFromContextMenu();
    const std::shared_ptr<Library> owner = library();
    if (!node || !owner || !owner->core())
        return;
    const QString uid = node->uid();
    // Looked up before asking, for two reasons: a record that no longer exists needs no question,
    // and the question shows the record's title.
    const std::optional<SidebarActions::RecordLookup> record = SidebarActions::lookUpRecord(owner->moc().get(), uid);
    if (!record)
        return;
    // Runs after the question is answered, when this object, the library or the tree may have
    // changed. It therefore holds a guarded pointer to this object, asks for the library again and
    // keeps the uid rather than the node, which a rebuild would replace.
    const auto remove = [weakSelf = QPointer<TreeActions>(this), uid] {
        if (!weakSelf)
            return;
        if (const std::shared_ptr<Library> current = weakSelf->library())
            SidebarActions::deleteRecord(current->core().get(), uid);
    };
    // With no window to hold the sheet the question is skipped and the record is deleted at once.
    QWidget *shownIn = window();
    if (!shownIn) {
        remove();
        return;
    }
    auto *alert = new MVAlert;
    alert->setIcon(QMessageBox::Warning);
    alert->setText(lcc(QStringLiteral("dialog.deleteMessage"), {record->title}));
    // The order of the buttons matters: the first one added answers with kAlertFirstButtonReturn,
    // which the handler below takes as consent to delete.
    alert->addButtonWithTitle(lc(QStringLiteral("Delete")));
    alert->addButtonWithTitle(lc(QStringLiteral("Cancel")));
    m_presentAlert(alert, shownIn, [remove](int response) {
        // Any other response leaves the record alone. The deletion waits for a later turn of the
        // main thread, so that the alert's handler has returned before records change.
        if (response == MVAlert::kAlertFirstButtonReturn)
            mxOnMainAsync(remove);
    });
}

void TreeActions::doArchiveEmpty(RecordKind kind)
{
    const std::shared_ptr<Library> owner = library();
    const std::shared_ptr<Context> moc = owner ? owner->moc() : nullptr;
    if (!moc)
        return;
    // Later, on the context's own queue (the main thread).
    mxOnMainAsync([weakMoc = std::weak_ptr<Context>(moc), kind] {
        // The context is held weakly while the call waits: if the library is closed in between,
        // the lock fails and nothing is archived.
        if (const std::shared_ptr<Context> context = weakMoc.lock())
            SidebarActions::archiveEmptyRecords(*context, kind);
    });
}

void TreeActions::doEmptyTrash()
{
    // Deletes nothing itself. The command goes through the router, starting from the sidebar's
    // window, to whichever target answers it.
    if (library())
        CommandRouter::send(Command::TrashDeletePermanentlyAll, {}, window());
}

void TreeActions::doShowLibrarySettings()
{
    NotificationCenter::defaultCenter().post(QString(mx_shouldSelectTreeNode), nullptr,
                                             {{QStringLiteral("uid"), QStringLiteral("settings")}});
}

void TreeActions::doResetRecentList(bool toNow)
{
    // ResetRecentList arrives here with true and passes the current time in UTC;
    // ResetRecentList24h arrives with false and passes no time at all.
    if (const std::shared_ptr<Library> owner = library())
        SidebarActions::resetRecentList(*owner, toNow ? std::optional(QDateTime::currentDateTimeUtc()) : std::nullopt);
}

void TreeActions::doShowByPaymentDate(bool paymentDate)
{
    if (const std::shared_ptr<Library> owner = library())
        SidebarActions::setPaymentDateSignificant(*owner, paymentDate);
}

void TreeActions::doJournalView(const QVariant &tag)
{
    const std::shared_ptr<Library> owner = library();
    bool isNumber = false;
    // The tag comes from the menu item's data. An argument that is no number is ignored here
    // without a log line, unlike in doUpdateViewMode().
    const int value = tag.toInt(&isNumber);
    if (owner && isNumber)
        SidebarActions::setJournalViewPerYear(*owner, value);
}

void TreeActions::doUpdateViewMode(const QVariant &mode)
{
    bool isNumber = false;
    const int value = mode.toInt(&isNumber);
    if (!mode.isValid() || !isNumber) {
        log.error(m_logPrefix + QStringLiteral(" doUpdateViewMode: Unknown sender type"));
        return;
    }
    // Saved before the tree controller is checked, so the chosen mode is kept even when there is
    // no outline to refresh.
    UserDefaults::standard().setValue(QStringLiteral("ViewMode"), value);
    if (!m_treeController)
        return;
    // The settings node shows no documents that a view mode could apply to, so the selection moves
    // to "all" first. The selected node is read again below because of this move; using `selected`
    // there would show the settings once more.
    const std::shared_ptr<MVTreeObject> selected = m_treeController->selectedNode();
    if (selected && selected->uid() == QLatin1String("settings"))
        m_treeController->selectNodeWithUID(QStringLiteral("all"));
    if (m_showViewControllerFor)
        m_showViewControllerFor(m_treeController->selectedNode());
}

bool TreeActions::answersCommand(Command command) const
{
    // Keep this list in step with the switch in performCommand(): a command answered here but
    // missing there would be accepted and then dropped.
    switch (command) {
    case Command::AddSender:
    case Command::AddCategory:
    case Command::AddTag:
    case Command::RenameFromMenu:
    case Command::ToggleArchive:
    case Command::DeleteFromContextMenu:
    case Command::ArchiveContacts:
    case Command::ArchiveCategories:
    case Command::ArchiveTags:
    case Command::EmptyTrash:
    case Command::ShowLibrarySettings:
    case Command::ResetRecentList:
    case Command::ResetRecentList24h:
    case Command::ShowByDocumentDate:
    case Command::ShowByPaymentDate:
    case Command::JournalView:
    case Command::UpdateViewMode:
    case Command::Paste:
        return true;
    default:
        return false;
    }
}

CommandState TreeActions::validateItem(Command command, int tag) const
{
    // With the library gone the snapshot is taken from a null pointer. menuForView() calls the
    // other overload directly, so that the settings are not read again for each item.
    return validateItem(command, tag, SidebarActions::settingsSnapshot(library().get()));
}

CommandState TreeActions::validateItem(Command command, int tag,
                                       const SidebarActions::SettingsSnapshot &settings) const
{
    // The view mode comes from the user defaults, where doUpdateViewMode() stores it; a value that
    // is no number counts as 0. The clipboard is examined at each call, as its content can change
    // between two validations.
    const SidebarActions::ItemState item = SidebarActions::validateItem(
        command, tag, settings, UserDefaults::standard().value(QStringLiteral("ViewMode")).toInt(),
        pasteboardReadable());
    CommandState state;
    state.enabled = item.enabled;
    state.checked = item.checked;
    return state;
}

void TreeActions::validateCommand(Command command, CommandState &state) const
{
    // The journal's and the view mode's items differ by their tag, which
    // travels as the item's argument: without one they get no mark.
    const bool tagged = command == Command::JournalView || command == Command::UpdateViewMode;
    bool hasTag = false;
    const int tag = state.argument.toInt(&hasTag);
    // A missing tag is passed on as 0, which might match a real journal grouping or view mode. For
    // these two commands `checked` is then left as the caller set it: UpdateViewMode with argument
    // 1 gets its mark decided here, without an argument only `enabled`.
    const CommandState item = validateItem(command, hasTag ? tag : 0);
    state.enabled = item.enabled;
    if (!tagged || hasTag)
        state.checked = item.checked;
}

void TreeActions::performCommand(Command command, const QVariant &argument)
{
    switch (command) {
    case Command::AddSender:
        doAdd(RecordKind::contact);
        break;
    case Command::AddCategory:
        doAdd(RecordKind::category);
        break;
    case Command::AddTag:
        doAdd(RecordKind::tag);
        break;
    case Command::RenameFromMenu:
        doRenameFromMenu();
        break;
    case Command::ToggleArchive:
        doToggleArchive();
        break;
    case Command::DeleteFromContextMenu:
        doDeleteFromContextMenu();
        break;
    case Command::ArchiveContacts:
        doArchiveEmpty(RecordKind::contact);
        break;
    case Command::ArchiveCategories:
        doArchiveEmpty(RecordKind::category);
        break;
    case Command::ArchiveTags:
        doArchiveEmpty(RecordKind::tag);
        break;
    case Command::EmptyTrash:
        doEmptyTrash();
        break;
    case Command::ShowLibrarySettings:
        doShowLibrarySettings();
        break;
    case Command::ResetRecentList:
        doResetRecentList(true);
        break;
    case Command::ResetRecentList24h:
        doResetRecentList(false);
        break;
    case Command::ShowByDocumentDate:
        doShowByPaymentDate(false);
        break;
    case Command::ShowByPaymentDate:
        doShowByPaymentDate(true);
        break;
    case Command::JournalView:
        doJournalView(argument);
        break;
    case Command::UpdateViewMode:
        doUpdateViewMode(argument);
        break;
    case Command::Paste:
        doPaste();
        break;
    default:
        break;
    }
}

bool TreeActions::pasteboardReadable() const
{
    // A function set with setPasteboardReadable() replaces the look at the system clipboard
    // entirely. doPaste() does not ask it and reads the clipboard itself.
    if (m_pasteboardReadable)
        return m_pasteboardReadable();
    const QClipboard *clipboard = QGuiApplication::clipboard();
    return clipboard && PasteboardHelper::containsSupportedType(clipboard->mimeData(QClipboard::Clipboard));
}

void TreeActions::doPaste()
{
    const std::shared_ptr<Library> owner = library();
    const QClipboard *clipboard = QGuiApplication::clipboard();
    // The clipboard proper, not the mouse selection that X11 keeps beside it; pasteboardReadable()
    // looks at the same one, so the enabled state matches what is read here.
    const QMimeData *data = clipboard ? clipboard->mimeData(QClipboard::Clipboard) : nullptr;
    if (!owner || !data)
        return;
    PasteboardHelper::shared().read(*data, owner, std::nullopt, false, QStringLiteral("general"));
}

QMenu *TreeActions::menuForView(QWidget *view, QContextMenuEvent *event)
{
    auto *outline = qobject_cast<MVOutlineView *>(view);
    if (!outline || !event)
        return nullptr;
    // A click below the last row gives an invalid index, and so row -1 and no node. The stored row
    // and node are overwritten with these, so that no command acts on an earlier click.
    const QModelIndex index = outline->clickedIndex();
    const int row = index.isValid() ? outline->rowOfIndex(index) : -1;
    // A click inside the selection keeps it; elsewhere that row alone.
    if (row >= 0 && !outline->selectionModel()->isRowSelected(index.row(), index.parent())) {
        outline->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect
                                                              | QItemSelectionModel::Rows);
    }
    const std::shared_ptr<MVTreeObject> node =
        index.isValid() && m_treeController ? m_treeController->model()->sharedNodeAt(index) : nullptr;
    setSelectedFromContextMenu(row, node);

    // Deletes the menu of the previous right click; menu() returns the new one from here on.
    // Outside the rows it is returned empty, while null is kept for views that are not the
    // outline.
    delete m_menu;
    m_menu = new QMenu(outline);
    if (!node)
        return m_menu;
    // Only nodes with an editable title are looked up as records; for the others menuItems() gets
    // no record.
    std::optional<SidebarActions::RecordLookup> record;
    if (node->editableTitle()) {
        const std::shared_ptr<Library> owner = library();
        record = SidebarActions::lookUpRecord(owner ? owner->moc().get() : nullptr, node->uid());
    }
    QWidget *shownIn = outline->window();
    // One reading of the settings for all the menu's items.
    const SidebarActions::SettingsSnapshot settings = SidebarActions::settingsSnapshot(library().get());
    for (const SidebarActions::MenuItem &item : SidebarActions::menuItems(node.get(), record)) {
        if (item.isSeparator()) {
            m_menu->addSeparator();
            continue;
        }
        QAction *action = m_menu->addAction(lc(item.titleKey));
        const Command command = *item.command;
        action->setObjectName(selectorOf(command));
        // The tag becomes the action's data and travels as the command's argument, from which
        // validateCommand() and the do methods read it. Items without a tag send an invalid
        // QVariant and cannot carry a mark.
        if (item.tag) {
            action->setData(*item.tag);
            action->setCheckable(true);
        }
        const CommandState state = validateItem(command, item.tag.value_or(0), settings);
        CommandRouter::apply(state, action);
        const QVariant argument = action->data();
        // The window is guarded because it may close while the menu is open. With `this` as the
        // connection's context the action is disconnected when this object is destroyed.
        connect(action, &QAction::triggered, this, [command, argument, shownIn = QPointer<QWidget>(shownIn)] {
            CommandRouter::send(command, argument, shownIn);
        });
    }
    return m_menu;
}

} // namespace kelvara
