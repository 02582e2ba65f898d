/*
 * Keeps the content pane in step with the sidebar's selected node. Once the view is visible, a
 * DestinationViewManager is created on the empty destination view and notifications about the
 * selection and the document count are forwarded to it. cleanup() takes both down again when the
 * view is hidden, when the lifecycle ends and on destruction. The sidebar is reached through the
 * parent split view controller, and without one the pane starts with no node shown.
 */
#include "gui/window/MVContentViewController.h"

#include "core/foundation/logging/MxLogger.h"
#include "core/foundation/threading/Notifications.h"
#include "core/library/Library.h"
#include "gui/ui/MxView.h"
#include "gui/window/DestinationViewManager.h"
#include "gui/window/DocumentListViewController.h"
#include "gui/window/LibrarySettingsMakers.h"
#include "gui/window/MVMainSplitViewController.h"
#include "gui/window/MVOutlineView.h"
#include "gui/window/MVPlaceholderViewController.h"
#include "gui/window/MVSidebarPromoController.h"
#include "gui/window/MVSidebarViewController.h"
#include "gui/window/MVTreeController.h"
#include "gui/window/TreeActions.h"

#include <QVBoxLayout>

namespace kelvara {

MVContentViewController::MVContentViewController(const std::shared_ptr<Library> &library, QObject *parent)
    : MxViewController(parent)
{
    setLibrary(library);
}

MVContentViewController::~MVContentViewController()
{
    // The observers capture this, so none may outlive the controller. Cleaning up again after
    // endLifecycle() does no harm: by then the token list is empty and the manager is null.
    cleanup();
    log.debug(QStringLiteral("#deinit MVContentViewController"));
}

void MVContentViewController::endLifecycle()
{
    MxViewController::endLifecycle();
    cleanup();
}

QString MVContentViewController::nibName()
{
    return QStringLiteral("content-vc");
}

QWidget *MVContentViewController::loadView()
{
    auto *view = new QWidget;
    view->setObjectName(nibName());
    // Owned by the view through the Qt parent, and still without a layout until
    // setupSafeAreaConstraints() runs.
    m_destinationView = new MxView(view);
    m_destinationView->setObjectName(QStringLiteral("destinationView"));
    return view;
}

void MVContentViewController::setupViewController()
{
    setupSafeAreaConstraints();
}

void MVContentViewController::setupSafeAreaConstraints()
{
    QWidget *view = viewIfLoaded();
    if (!m_destinationView || !view) {
        log.warning(QStringLiteral("#content setupSafeAreaConstraints: destinationView is nil"));
        return;
    }
    // A layout means the setup was already done; a widget accepts only one, so a second call must
    // stop here.
    if (view->layout())
        return;
    // The window's toolbar lies outside its central widget, so the whole
    // pane is safe: the destination fills it down to the window's bottom edge.
    auto *layout = new QVBoxLayout(view);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_destinationView);
}

MVMainSplitViewController *MVContentViewController::splitViewController() const
{
    // Null when there is no parent or it is of another class, so callers have to test the result.
    return qobject_cast<MVMainSplitViewController *>(parent());
}

// Any missing link between the split view and the tree gives null, the same answer as when nothing
// is selected.
std::shared_ptr<MVTreeObject> MVContentViewController::sidebarSelectedNode() const
{
    MVMainSplitViewController *split = splitViewController();
    MVSidebarViewController *sidebar = split ? split->sidebarViewController() : nullptr;
    MVTreeController *tree = sidebar ? sidebar->treeController() : nullptr;
    return tree ? tree->selectedNode() : nullptr;
}

void MVContentViewController::setupViewVisible()
{
    // Has to come first because it creates the manager. The selection is then fetched directly,
    // since a change made before the observers existed was not delivered. Without a library the
    // manager stays null and nothing is shown.
    addObservers();
    if (m_manager && splitViewController())
        m_manager->showViewControllerFor(sidebarSelectedNode());
}

void MVContentViewController::cleanupViewVisible()
{
    cleanup();
}

// Calls must alternate with cleanup(): a second call in a row would append the same observers
// again and have each notification handled twice.
void MVContentViewController::addObservers()
{
    const std::shared_ptr<Library> owner = library();
    if (!owner) {
        log.warning(QStringLiteral("addObservers: Library is nil"));
        return;
    }
    m_manager = std::make_unique<DestinationViewManager>(m_destinationView, owner);
    m_manager->setupManager();

    // The selection of this layout's sidebar only (another library window
    // has its own); any sender when there is no sidebar.
    MVMainSplitViewController *split = splitViewController();
    MVSidebarViewController *sidebar = split ? split->sidebarViewController() : nullptr;
    const void *selectionSender = sidebar ? sidebar->treeController() : nullptr;
    NotificationCenter &center = NotificationCenter::defaultCenter();
    // Delivery on the main thread: saves of background contexts post from theirs.
    m_observers.append(center.addObserver(QString(mx_didUpdateTreeNodeSelection), selectionSender,
                                          NotificationCenter::Delivery::Main,
                                          [this](const Notification &n) { handleSelectedNodeChanged(n); }));
    // The sender is left open, so a count change from any source refreshes the placeholder.
    m_observers.append(center.addObserver(QString(mx_didChangeDocumentCount), nullptr,
                                          NotificationCenter::Delivery::Main,
                                          [this](const Notification &) { doUpdatePlaceholder(); }));
}

void MVContentViewController::cleanup()
{
    NotificationCenter &center = NotificationCenter::defaultCenter();
    // The observers go before the manager, because m_manager is still set while cleanupManager()
    // runs and a handler called then would use it.
    for (const NotificationToken &token : std::as_const(m_observers))
        center.removeObserver(token);
    m_observers.clear();
    if (m_manager) {
        m_manager->cleanupManager();
        m_manager.reset();
    }
}

void MVContentViewController::handleSelectedNodeChanged(const Notification &notification)
{
    // A notification without a node leaves the current pane in place, whereas setupViewVisible()
    // passes a null selection on to the manager.
    if (const std::shared_ptr<MVTreeObject> node = MVTreeController::selectionNotificationNode(notification);
        node && m_manager)
        m_manager->showViewControllerFor(node);
}

void MVContentViewController::doUpdatePlaceholder()
{
    // The notification carries nothing used here, so the node is read afresh from the sidebar.
    // Only the placeholder is updated; the shown controller is not chosen again.
    if (m_manager && splitViewController())
        m_manager->updatePlaceholderFor(sidebarSelectedNode());
}

void MVContentViewController::doShowViewControllerFor(const std::shared_ptr<MVTreeObject> &node)
{
    if (m_manager)
        m_manager->showViewControllerFor(node);
}

std::optional<QString> MVContentViewController::selectedDocumentUID() const
{
    // None while the view is not set up or the manager has no document list; the list itself may
    // also answer none.
    if (!m_manager || !m_manager->documentListViewController())
        return std::nullopt;
    return m_manager->documentListViewController()->firstSelectedDocumentUID();
}

MxView *MVContentViewController::destinationView() const
{
    return m_destinationView;
}

} // namespace kelvara
