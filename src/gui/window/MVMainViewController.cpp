/*
 * Joins a sidebar pane to a destination area and keeps the destination in step with the tree's
 * selection. The sidebar object lives as long as the controller, but the destination manager and
 * the observers exist only from addObservers() to removeObservers(). Selection notifications, the
 * tree's actions and commands lead to the same manager, and they do nothing while there is none.
 * Commands this controller doesn't handle itself fall through to the sidebar.
 */
#include "gui/window/MVMainViewController.h"

#include "core/foundation/logging/MxLogger.h"
#include "core/foundation/threading/Notifications.h"
#include "core/library/Library.h"
#include "core/navigation/SidebarRefresh.h"
#include "gui/ui/MxView.h"
#include "gui/window/DestinationViewManager.h"
#include "gui/window/DocumentListViewController.h"
#include "gui/window/LibrarySettingsMakers.h"
#include "gui/window/MVKelvaraWindow.h"
#include "gui/window/MVOutlineView.h"
#include "gui/window/MVPlaceholderViewController.h"
#include "gui/window/MVTreeController.h"

#include <QHBoxLayout>
#include <QSplitter>

namespace kelvara {

MVMainViewController::MVMainViewController(const std::shared_ptr<Library> &library, QObject *parent)
    : MxViewController(parent)
{
    setLibrary(library);
    // Made here rather than with the view, because setRefreshScheduler() and the command methods
    // use it without a null check and may run before the view loads.
    m_sidebar = new SidebarPane(*this, SidebarPane::Layout::classic);
}

MVMainViewController::~MVMainViewController()
{
    // The sidebar is a child object, and QObject deletes children only after this body, so
    // removeObservers() can still use it here.
    removeObservers();
    log.debug(QStringLiteral("#deinit ") + description());
}

void MVMainViewController::endLifecycle()
{
    MxViewController::endLifecycle();
    removeObservers();
}

std::optional<QString> MVMainViewController::selectedDocumentUID() const
{
    // The manager is missing while the view is hidden, so the answer is then none, even if a
    // document was selected before.
    if (!m_manager || !m_manager->documentListViewController())
        return std::nullopt;
    return m_manager->documentListViewController()->firstSelectedDocumentUID();
}

MVTreeController *MVMainViewController::treeController()
{
    // Called for its side effect: it loads the view if needed, which fills the sidebar with its
    // tree controller.
    view();
    return m_sidebar->treeController();
}

MxView *MVMainViewController::destinationView()
{
    view();
    return m_destinationView;
}

void MVMainViewController::setRefreshScheduler(std::shared_ptr<RefreshScheduler> scheduler)
{
    m_sidebar->setRefreshScheduler(std::move(scheduler));
}

QWidget *MVMainViewController::loadView()
{
    auto *view = new QWidget;
    view->setObjectName(QStringLiteral("mainvc"));
    auto *layout = new QHBoxLayout(view);
    layout->setContentsMargins(0, 0, 0, 0);
    m_splitter = new QSplitter(Qt::Horizontal, view);
    m_splitter->setChildrenCollapsible(false);
    layout->addWidget(m_splitter);

    auto *sidebar = new QWidget(m_splitter);
    sidebar->setObjectName(QStringLiteral("sidebar"));
    sidebar->setMinimumWidth(180);
    m_sidebar->makeView(sidebar);
    // The callback goes through doShowViewControllerFor(), which looks up the manager at call
    // time. It can therefore be set once here, although the manager is replaced whenever the view
    // is shown again.
    m_sidebar->treeActions()->setShowViewControllerFor(
        [this](const std::shared_ptr<MVTreeObject> &node) { doShowViewControllerFor(node); });

    m_destinationView = new MxView(m_splitter);
    m_destinationView->setObjectName(QStringLiteral("destinationView"));
    // Both widgets already joined the splitter when they were created with it as parent. Adding a
    // widget again moves it to the end, so these two calls fix the order: sidebar at index 0,
    // destination at index 1, which the stretch factors below rely on.
    m_splitter->addWidget(sidebar);
    m_splitter->addWidget(m_destinationView);
    m_splitter->setStretchFactor(0, 0);
    m_splitter->setStretchFactor(1, 1);
    // Starting proportions of 240 to 760. With stretch factors 0 and 1, extra width from a larger
    // window goes to the destination.
    m_splitter->setSizes({240, 760});
    return view;
}

void MVMainViewController::setupViewVisible()
{
    MVTreeController *tree = m_sidebar->treeController();
    if (!tree) {
        log.error(QStringLiteral("treeController outlet is not connected"));
        return;
    }
    // Must come before the selection is shown below, since it creates the manager.
    addObservers();
    if (MVKelvaraWindow *window = kelvaraWindow()) {
        window->addSupplementalTarget(this);
        m_registeredWindow = window;
    }
    // The observer reports only selections made from now on, so the node that is already selected
    // is shown by hand. The manager is null here if addObservers() gave up for lack of a library.
    if (m_manager)
        m_manager->showViewControllerFor(tree->selectedNode());
}

void MVMainViewController::cleanupViewVisible()
{
    QWidget *view = viewIfLoaded();
    // A widget that is its own window() has no window around it. This is only logged, and the
    // clean-up below still runs.
    if (!view || view->window() == view)
        log.error(QStringLiteral("Assertion failed: cleanupView called but view is not in a window"));
    // A window being destroyed is no MVKelvaraWindow any more.
    if (auto *window = qobject_cast<MVKelvaraWindow *>(m_registeredWindow.data()))
        window->removeSupplementalTarget(this);
    m_registeredWindow = nullptr;
    removeObservers();
}

MVKelvaraWindow *MVMainViewController::kelvaraWindow() const
{
    QWidget *view = viewIfLoaded();
    return view ? qobject_cast<MVKelvaraWindow *>(view->window()) : nullptr;
}

void MVMainViewController::observe(const QString &name, const void *sender, NotificationCenter::Block block)
{
    // The token is kept because removeObservers() needs it to end the observation; the blocks
    // capture this controller and must not outlive it.
    m_observers.append(NotificationCenter::defaultCenter().addObserver(name, sender, NotificationCenter::Delivery::Main,
                                                                       std::move(block)));
}

void MVMainViewController::addObservers()
{
    const std::shared_ptr<Library> owner = library();
    // On failure no manager is made and nothing is observed, so later show requests do nothing.
    if (!m_sidebar->startRefresh()) {
        log.warning(QStringLiteral("addObservers: Library is nil"));
        return;
    }
    m_manager = std::make_unique<DestinationViewManager>(m_destinationView, owner);
    m_manager->setupManager();

    // Delivery on the main thread: saves of background contexts post from theirs.
    observe(QString(mx_didUpdateTreeNodeSelection), m_sidebar->treeController(), [this](const Notification &n) {
        // A notification that carries no node is ignored, and the destination keeps what it shows.
        if (const std::shared_ptr<MVTreeObject> node = MVTreeController::selectionNotificationNode(n); node && m_manager)
            m_manager->showViewControllerFor(node);
    });
    m_sidebar->addObservers();
    observe(QString(mx_didChangeDocumentCount), nullptr, [this](const Notification &) { doUpdatePlaceholder(); });
}

// Runs when the view hides, at the end of the lifecycle and in the destructor, so it must bear
// repetition: a second run finds no tokens and no manager.
void MVMainViewController::removeObservers()
{
    NotificationCenter &center = NotificationCenter::defaultCenter();
    for (const NotificationToken &token : std::as_const(m_observers))
        center.removeObserver(token);
    m_observers.clear();
    if (m_manager) {
        // The manager gets to clean up while it is still reachable through m_manager; only then is
        // it destroyed.
        m_manager->cleanupManager();
        m_manager.reset();
    }
    m_sidebar->removeObservers();
}

// --- Actions -------------------------------------------------------------------------------

void MVMainViewController::doShowViewControllerFor(const std::shared_ptr<MVTreeObject> &node)
{
    if (m_manager)
        m_manager->showViewControllerFor(node);
}

void MVMainViewController::doUpdatePlaceholder()
{
    MVTreeController *tree = m_sidebar->treeController();
    if (m_manager && tree)
        m_manager->updatePlaceholderFor(tree->selectedNode());
}

// --- CommandTarget -------------------------------------------------------------------------

bool MVMainViewController::answersCommand(Command command) const
{
    switch (command) {
    case Command::ShowViewControllerFor:
    case Command::UpdatePlaceholder:
        return true;
    default:
        return m_sidebar->answersCommand(command);
    }
}

void MVMainViewController::validateCommand(Command command, CommandState &state) const
{
    // The two commands handled by this controller itself get no validation of their own; unless
    // the sidebar answers them, their state stays as passed in.
    if (m_sidebar->answersCommand(command))
        m_sidebar->validateCommand(command, state);
}

void MVMainViewController::performCommand(Command command, const QVariant &argument)
{
    MVTreeController *tree = m_sidebar->treeController();
    switch (command) {
    case Command::ShowViewControllerFor:
        // The argument may carry a node or a string uid. A node is used directly, a string is
        // looked up in the tree, and anything else is dropped.
        if (std::shared_ptr<MVTreeObject> node = nodeFromVariant(argument))
            doShowViewControllerFor(node);
        else if (tree && argument.metaType().id() == QMetaType::QString)
            doShowViewControllerFor(tree->nodeForUID(argument.toString()));
        break;
    case Command::UpdatePlaceholder:
        doUpdatePlaceholder();
        break;
    default:
        if (m_sidebar->answersCommand(command))
            m_sidebar->performCommand(command, argument);
        break;
    }
}

} // namespace kelvara
