#pragma once

#include "core/foundation/threading/NotificationCenter.h"
#include "core/navigation/MVTreeObject.h"
#include "gui/ui/CommandTarget.h"
#include "gui/ui/MxViewController.h"
#include "gui/window/MVSelectedDocumentProviding.h"
#include "gui/window/MVSidebarPromoController.h"
#include "gui/window/SidebarPane.h"
#include "gui/window/TreeActions.h"

#include <QList>
#include <QPointer>
#include <QSplitter>

#include <memory>
#include <optional>

namespace kelvara {

class DestinationViewManager;
class Library;
class MVKelvaraWindow;
class MxView;

// The library window's main view in the classic layout: a splitter with the
// sidebar on the left (the tree of MVTreeController; beneath it the import
// progress bar with its stop button, the toggle of archived records, which
// takes the bar's place while nothing is in progress, and room for the
// promotion) and the destination on the right, whose content the
// DestinationViewManager chooses for the selected node.
//
// The sidebar is a SidebarPane, the one the split layout's sidebar pane
// uses too. While the view is visible (setupViewVisible() to
// cleanupViewVisible()) the sidebar keeps the tree current and follows the
// library's notifications, the destination follows the selection
// (mx_didUpdateTreeNodeSelection of its tree controller) and the document
// count (mx_didChangeDocumentCount), and the controller answers commands as
// a supplemental target of its MVKelvaraWindow. Every observer is taken on the
// main thread, whichever thread posts (saves of background contexts post
// from theirs). Hiding the view removes all of it and empties the outline;
// showing it again registers everything once more.
//
// Commands: Command::StopImport, Command::ToggleArchiveVisibility (the archive
// toggle), Command::ShowViewControllerFor (argument: a node uid),
// Command::UpdatePlaceholder and the sidebar's actions (TreeActions), which also
// give the outline its context menu.
//
// Main thread only.
class MVMainViewController : public MxViewController, public CommandTarget, public MVSelectedDocumentProviding
{
    Q_OBJECT

public:
    explicit MVMainViewController(const std::shared_ptr<Library> &library, QObject *parent = nullptr);
    ~MVMainViewController() override;

    // `selectedDocumentUID`: the first selected document of the document
    // list, or none.
    std::optional<QString> selectedDocumentUID() const override;

    // --- Parts (made with the view) -----------------------------------------------------

    MVTreeController *treeController();
    MxView *destinationView();
    QProgressBar *progressIndicator() const { return m_sidebar->progressIndicator(); }
    QToolButton *progressStop() const { return m_sidebar->progressStop(); }
    QPushButton *archivedButton() const { return m_sidebar->archivedButton(); }
    QWidget *promotionArea() const { return m_sidebar->promotionArea(); }
    MVSidebarPromoController *promotion() const { return m_sidebar->promotion(); }
    QSplitter *splitter() const { return m_splitter; }

    const TreeNodes &treeContent() const { return m_sidebar->treeContent(); }
    SidebarRefresh &refresh() const { return m_sidebar->refresh(); }
    // Waits and background runs of the refresh (tests drive them by hand).
    void setRefreshScheduler(std::shared_ptr<RefreshScheduler> scheduler);
    DestinationViewManager *manager() const { return m_manager.get(); }
    // The sidebar's actions and context menu.
    TreeActions *treeActions() const { return m_sidebar->treeActions(); }
    bool cancelled() const { return m_sidebar->cancelled(); }
    SidebarPane &sidebar() const { return *m_sidebar; }

    // --- Actions ------------------------------------------------------------------------

    void doStopImport() { m_sidebar->doStopImport(); }
    void doToggleArchiveVisibility() { m_sidebar->doToggleArchiveVisibility(); }
    void doShowViewControllerFor(const std::shared_ptr<MVTreeObject> &node);
    void doUpdatePlaceholder();
    void handleProgress(const QVariantMap &progress) { m_sidebar->handleProgress(progress); }
    void handleShowTreeItemPopover(const Notification &notification) { m_sidebar->handleShowTreeItemPopover(notification); }
    // The open tree item popover (one at a time for either layout).
    static MVSettingsPopoverView *sharedPopover() { return SidebarPane::sharedPopover(); }

    // --- CommandTarget ------------------------------------------------------------------

    bool answersCommand(Command command) const override;
    void validateCommand(Command command, CommandState &state) const override;
    void performCommand(Command command, const QVariant &argument) override;

protected:
    QWidget *loadView() override;
    void setupViewVisible() override;
    void cleanupViewVisible() override;
    void endLifecycle() override;

private:
    void addObservers();
    void removeObservers();
    void observe(const QString &name, const void *sender, NotificationCenter::Block block);
    MVKelvaraWindow *kelvaraWindow() const;

    SidebarPane *m_sidebar = nullptr; // a child of this controller
    QPointer<MxView> m_destinationView;
    QPointer<QSplitter> m_splitter;
    std::unique_ptr<DestinationViewManager> m_manager;
    QPointer<QObject> m_registeredWindow; // an MVKelvaraWindow until it is destroyed
    QList<NotificationToken> m_observers;
};

} // namespace kelvara
