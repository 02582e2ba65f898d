#pragma once

#include "core/foundation/threading/NotificationCenter.h"
#include "core/navigation/ImportProgress.h"
#include "core/navigation/MVTreeObject.h"
#include "gui/ui/CommandTarget.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>

#include <memory>

namespace kelvara {

class Library;
class MVSettingsPopoverView;
class MVSidebarPromoController;
class MVTreeController;
class MxViewControllerBase;
class RefreshScheduler;
class SidebarRefresh;
class TreeActions;
struct Notification;

// The sidebar of the library window, one implementation for both layouts:
// the classic main view holds one beside its destination, the split
// layout's sidebar pane is one. It makes the sidebar's widgets (the outline
// of its MVTreeController, room for the promotion, and beneath them a strip
// of 40 pixels with the import progress, its stop button and the toggle of
// archived records, which takes the bar's place while nothing is in
// progress), keeps the tree and its badges current (SidebarRefresh, fed by
// mx_shouldUpdateTree, mx_shouldUpdateView and mx_shouldUpdateBadge,
// recounting after every save announced by mx_didUpdateRecords, and
// rebuilding after a save of the main context that stored what the tree
// shows, saveAltersTree()),
// follows mx_shouldSelectTreeNode, mx_shouldUpdateProgressUI,
// mx_setTreeNodeTitle and mx_showTreeItemPopover, and answers the sidebar's
// commands: Command::StopImport, Command::ToggleArchiveVisibility and the actions of
// TreeActions, which also give the outline its context menu.
//
// Its owner, the view controller whose library and view it uses, makes the
// widgets with makeView(), calls startRefresh() and addObservers() when its
// view becomes visible and removeObservers() when that ends, which also
// empties the outline. Observers are taken on the main thread, whichever
// thread posts (saves of background contexts post from theirs).
//
// The layouts differ in the log prefix of the actions ("#mainvc",
// "#sidebar") and in the archive toggle: the classic one flips the device's
// setting only when its record exists and asks for a rebuild itself; the
// split one also works without the record (showing archived records as
// hidden), sets its button and posts mx_shouldUpdateTree.
//
// Main thread only.
class SidebarPane : public QObject, public CommandTarget
{
    Q_OBJECT

public:
    enum class Layout { classic, split };

    SidebarPane(MxViewControllerBase &owner, Layout layout);
    ~SidebarPane() override;

    // Makes the sidebar's widgets into `sidebar` (which takes a layout);
    // once.
    void makeView(QWidget *sidebar);

    MVTreeController *treeController() const;
    TreeActions *treeActions() const;
    QProgressBar *progressIndicator() const { return m_progressIndicator; }
    QToolButton *progressStop() const { return m_progressStop; }
    QPushButton *archivedButton() const { return m_archivedButton; }
    QWidget *promotionArea() const { return m_promotionArea; }
    MVSidebarPromoController *promotion() const;
    QWidget *bottomStrip() const { return m_strip; }

    const TreeNodes &treeContent() const;
    SidebarRefresh &refresh() const { return *m_refresh; }
    // Waits and background runs of the refresh (tests drive them by hand).
    void setRefreshScheduler(std::shared_ptr<RefreshScheduler> scheduler);
    // The user stopped the running import.
    bool cancelled() const { return m_cancelled; }

    // --- Life cycle (the owner's) -----------------------------------------------------------

    // Clears `cancelled`, gives the tree factory the owner's library and
    // builds the tree at once; false when there is no library.
    bool startRefresh();
    // The sidebar's observers; the archive toggle takes the device setting.
    void addObservers();
    // Removes the observers, stops the refresh, forgets the library and
    // empties the outline.
    void removeObservers();

    // --- Actions ----------------------------------------------------------------------------

    void doStopImport();
    void doToggleArchiveVisibility();
    void handleProgress(const QVariantMap &progress);
    // mx_showTreeItemPopover: the popover of a contact's, category's or tag's
    // node beside its cell's button (one at a time); without a node it closes
    // the open one.
    void handleShowTreeItemPopover(const Notification &notification);
    static MVSettingsPopoverView *sharedPopover();
    bool archivedSettingIsOn() const;

    // --- CommandTarget ----------------------------------------------------------------------

    bool answersCommand(Command command) const override;
    void validateCommand(Command command, CommandState &state) const override;
    void performCommand(Command command, const QVariant &argument) override;

private:
    std::shared_ptr<Library> library() const;
    void observe(const QString &name, NotificationCenter::Block block);
    void applyProgress(const ImportProgressDisplay &display);
    void setIndicatorAlpha(double alpha);

    MxViewControllerBase &m_owner;
    const Layout m_layout;
    std::unique_ptr<SidebarRefresh> m_refresh;
    QPointer<MVTreeController> m_treeController;
    QPointer<TreeActions> m_treeActions;
    QPointer<MVSidebarPromoController> m_promotion;
    QPointer<QProgressBar> m_progressIndicator;
    QPointer<QToolButton> m_progressStop;
    QPointer<QPushButton> m_archivedButton;
    QPointer<QWidget> m_promotionArea;
    QPointer<QWidget> m_strip;
    QList<NotificationToken> m_observers;
    QMetaObject::Connection m_recordsConnection;
    QMetaObject::Connection m_savesConnection;
    bool m_cancelled = false;
    static QPointer<MVSettingsPopoverView> s_sharedPopover;
};

} // namespace kelvara
