#pragma once

#include "core/navigation/MVTreeObject.h"
#include "core/navigation/SidebarActions.h"
#include "gui/ui/CommandTarget.h"
#include "gui/ui/MVMenuDelegate.h"

#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>



namespace kelvara {

class Library;
class MVAlert;
class MVTreeController;
struct Notification;

// The actions of the sidebar, one implementation for either layout: new,
// renamed, archived and deleted contacts, categories and tags, archiving the
// empty ones, the Recent Imports resets, the journal's date and grouping, the
// document view mode, the trash, the library settings; the context menu of
// the outline (built anew for every right click) and the validation of the
// items that send these commands. The record work is SidebarActions'.
//
// A layout makes one, answers its commands through it (CommandTarget) and
// sets it as its outline's menu delegate. The delete question goes through
// the alert presenter (a sheet on the window by default; tests answer it).
//
// Main thread only.
class TreeActions : public QObject, public CommandTarget, public MVMenuDelegate
{
    Q_OBJECT

public:
    // Shows `alert` (made with new; the presenter owns it from here) for
    // `window` and calls `done` with the response of the button that ended it.
    using AlertPresenter = std::function<void(MVAlert *alert, QWidget *window, std::function<void(int)> done)>;

    // `logPrefix` names the layout in error lines ("#mainvc", "#sidebar").
    TreeActions(const std::shared_ptr<Library> &library, MVTreeController *treeController, QString logPrefix,
                QObject *parent = nullptr);
    ~TreeActions() override;

    void setAlertPresenter(AlertPresenter presenter) { m_presentAlert = std::move(presenter); }
    // What shows the content pane for a node (the layout's own).
    void setShowViewControllerFor(std::function<void(const std::shared_ptr<MVTreeObject> &)> show)
    {
        m_showViewControllerFor = std::move(show);
    }
    // Whether the clipboard holds a type the program reads (paste:).
    void setPasteboardReadable(std::function<bool()> readable) { m_pasteboardReadable = std::move(readable); }

    // The row and node of the last right click (-1 and none outside the rows).
    int selectedRowFromContextMenu() const { return m_selectedRowFromContextMenu; }
    std::shared_ptr<MVTreeObject> selectedNodeFromContextMenu() const { return m_selectedNodeFromContextMenu.lock(); }
    void setSelectedFromContextMenu(int row, const std::shared_ptr<MVTreeObject> &node);

    // --- Actions -------------------------------------------------------------------------

    void doAdd(SidebarActions::RecordKind kind);
    void doRenameFromMenu();
    // A node's title was edited (mx_setTreeNodeTitle).
    void handleSetTreeNodeTitle(const Notification &notification);
    void doToggleArchive();
    void doDeleteFromContextMenu();
    void doArchiveEmpty(SidebarActions::RecordKind kind);
    void doEmptyTrash();
    void doShowLibrarySettings();
    void doResetRecentList(bool toNow);
    void doShowByPaymentDate(bool paymentDate);
    void doJournalView(const QVariant &tag);
    // The mode: the menu item's or control's tag; an argument that is no
    // number is refused with "<prefix> doUpdateViewMode: Unknown sender type".
    void doUpdateViewMode(const QVariant &mode);
    // Reads the clipboard into the library (paste:).
    void doPaste();
    // Whether the clipboard holds a type the pasteboard reader takes.
    bool pasteboardReadable() const;

    // --- CommandTarget -------------------------------------------------------------------

    bool answersCommand(Command command) const override;
    void validateCommand(Command command, CommandState &state) const override;
    void performCommand(Command command, const QVariant &argument) override;
    // The state of an item with this command and tag.
    CommandState validateItem(Command command, int tag) const;

    // --- MVMenuDelegate ------------------------------------------------------------------

    // The context menu for a right click on the outline; null for another view.
    QMenu *menuForView(QWidget *view, QContextMenuEvent *event) override;
    QMenu *menu() const { return m_menu; }

private:
    CommandState validateItem(Command command, int tag, const SidebarActions::SettingsSnapshot &settings) const;
    std::shared_ptr<Library> library() const { return m_library.lock(); }
    QWidget *window() const;

    std::weak_ptr<Library> m_library;
    QPointer<MVTreeController> m_treeController;
    const QString m_logPrefix;
    AlertPresenter m_presentAlert;
    std::function<void(const std::shared_ptr<MVTreeObject> &)> m_showViewControllerFor;
    std::function<bool()> m_pasteboardReadable;
    int m_selectedRowFromContextMenu = -1;
    std::weak_ptr<MVTreeObject> m_selectedNodeFromContextMenu;
    QPointer<QMenu> m_menu;
};

} // namespace kelvara
