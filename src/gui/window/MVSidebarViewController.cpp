/*
 * Connects a SidebarPane to the view life cycle, the window's command handling and the content
 * pane. loadView() lets the pane build its widgets; setupViewVisible() then registers the
 * controller with its window and starts the pane's observers, and cleanupViewVisible() undoes
 * both. Nodes to be shown, whether from the tree's actions or from a command, go through
 * doShowViewControllerFor() to the content controller of the parent split. Other commands are
 * passed to the pane if it answers them.
 */
#include "gui/window/MVSidebarViewController.h"

#include "core/foundation/logging/MxLogger.h"
#include "gui/ui/MxView.h"
#include "gui/window/DocumentListViewController.h"
#include "gui/window/MVContentViewController.h"
#include "gui/window/MVKelvaraWindow.h"
#include "gui/window/MVMainSplitViewController.h"
#include "gui/window/MVOutlineView.h"
#include "gui/window/MVSidebarPromoController.h"
#include "gui/window/MVTreeController.h"
#include "gui/window/TreeActions.h"

namespace kelvara {

MVSidebarViewController::MVSidebarViewController(const std::shared_ptr<Library> &library, QObject *parent)
    : MxViewController(parent)
{
    setLibrary(library);
    m_sidebar = new SidebarPane(*this, SidebarPane::Layout::split);
}

MVSidebarViewController::~MVSidebarViewController()
{
    // Has to happen in this body: m_sidebar is a child and is deleted only afterwards, by the
    // QObject destructor. The observers may be gone already, since endLifecycle() and
    // cleanupViewVisible() remove them too.
    removeObservers();
    log.debug(QStringLiteral("#deinit MVSidebarViewController"));
}

void MVSidebarViewController::endLifecycle()
{
    MxViewController::endLifecycle();
    removeObservers();
}

QString MVSidebarViewController::nibName()
{
    return QStringLiteral("sidebar-vc");
}

MVTreeController *MVSidebarViewController::treeController()
{
    // Called for its effect: the pane's widgets are made in loadView(), so the view must be loaded
    // before the tree controller is read.
    view();
    return m_sidebar->treeController();
}

QWidget *MVSidebarViewController::loadView()
{
    auto *view = new QWidget;
    view->setObjectName(nibName());
    m_sidebar->makeView(view);
    m_sidebar->treeActions()->setShowViewControllerFor(
        [this](const std::shared_ptr<MVTreeObject> &node) { doShowViewControllerFor(node); });
    return view;
}

void MVSidebarViewController::setupViewVisible()
{
    if (!m_sidebar->treeController()) {
        log.error(QStringLiteral("treeController outlet is not connected"));
        return;
    }
    QWidget *view = viewIfLoaded();
    // In a window of another kind the controller is not registered, but the observers below are
    // still added.
    if (auto *window = view ? qobject_cast<MVKelvaraWindow *>(view->window()) : nullptr) {
        window->addSupplementalTarget(this);
        // Remembered so that cleanup leaves this same window even if the view has moved to another
        // one since.
        m_registeredWindow = window;
    }
    addObservers();
}

void MVSidebarViewController::cleanupViewVisible()
{
    // A window being destroyed is no MVKelvaraWindow any more.
    if (auto *window = qobject_cast<MVKelvaraWindow *>(m_registeredWindow.data()))
        window->removeSupplementalTarget(this);
    m_registeredWindow = nullptr;
    removeObservers();
}

void MVSidebarViewController::addObservers()
{
    if (!m_sidebar->startRefresh()) {
        log.warning(QStringLiteral("addObservers: Library is nil"));
        return;
    }
    m_sidebar->addObservers();
}

void MVSidebarViewController::removeObservers()
{
    m_sidebar->removeObservers();
}

void MVSidebarViewController::doShowViewControllerFor(const std::shared_ptr<MVTreeObject> &node)
{
    auto *split = qobject_cast<MVMainSplitViewController *>(parent());
    if (MVContentViewController *content = split ? split->contentViewController() : nullptr)
        content->doShowViewControllerFor(node);
}

// --- CommandTarget -------------------------------------------------------------------------

bool MVSidebarViewController::answersCommand(Command command) const
{
    return command == Command::ShowViewControllerFor || m_sidebar->answersCommand(command);
}

void MVSidebarViewController::validateCommand(Command command, CommandState &state) const
{
    // ShowViewControllerFor is answered by this controller itself; unless the pane answers it too,
    // its state stays as the caller set it.
    if (m_sidebar->answersCommand(command))
        m_sidebar->validateCommand(command, state);
}

void MVSidebarViewController::performCommand(Command command, const QVariant &argument)
{
    switch (command) {
    case Command::ShowViewControllerFor: {
        // May be null, as nothing here loads the view: a node argument works without it, a uid
        // needs the tree for its lookup.
        MVTreeController *tree = m_sidebar->treeController();
        if (std::shared_ptr<MVTreeObject> node = nodeFromVariant(argument))
            doShowViewControllerFor(node);
        else if (tree && argument.metaType().id() == QMetaType::QString)
            doShowViewControllerFor(tree->nodeForUID(argument.toString()));
        break;
    }
    default:
        if (m_sidebar->answersCommand(command))
            m_sidebar->performCommand(command, argument);
        break;
    }
}


} // namespace kelvara
