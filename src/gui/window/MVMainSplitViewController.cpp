/*
 * Puts a sidebar pane and a content pane into a splitter and acts as a go-between for the window
 * and those panes. loadView() makes the pane controllers, so until the view loads, or when it
 * loads without a library, the pane pointers are null and the accessors and command methods check
 * for that. Appearing registers this controller with the window as a command target and
 * disappearing takes it out again. Commands that pass the filter go to the sidebar, while the
 * question of the selected document goes to the content pane.
 */
#include "gui/window/MVMainSplitViewController.h"

#include "core/foundation/environment/UserDefaults.h"
#include "core/foundation/logging/MxLogger.h"
#include "gui/ui/MxView.h"
#include "gui/window/MVContentViewController.h"
#include "gui/window/MVKelvaraWindow.h"
#include "gui/window/MVSidebarPromoController.h"
#include "gui/window/MVSidebarViewController.h"
#include "gui/window/TreeActions.h"

#include <QHBoxLayout>

namespace kelvara {

namespace {

// Holds one value for the whole process. Empty means nothing is forced, and isLiquidGlassUI() then
// answers false.
std::optional<bool> g_forcedGlass;

// loadView() reads and saveDivider() writes under this same key, so renaming it drops the divider
// positions users have already saved.
const QString kAutosaveName = QStringLiteral("MVMainViewController");

// answersCommand() and performCommand() both ask this list, which keeps what is claimed and what
// is carried out in step.
bool isForwardedToSidebar(Command command)
{
    switch (command) {
    case Command::UpdateViewMode:
    case Command::ShowLibrarySettings:
    case Command::AddSender:
    case Command::AddCategory:
    case Command::AddTag:
    case Command::Paste:
    case Command::ToggleArchiveVisibility:
        return true;
    default:
        return false;
    }
}

} // namespace

bool isLiquidGlassUI() { return g_forcedGlass.value_or(false); }

void forceLiquidGlassUI(std::optional<bool> value) { g_forcedGlass = value; }

MVMainSplitViewController::MVMainSplitViewController(const std::shared_ptr<Library> &library, QObject *parent)
    : MxViewControllerBase(parent)
{
    setLibrary(library);
}

MVMainSplitViewController::~MVMainSplitViewController()
{
    log.debug(QStringLiteral("#deinit MVMainSplitViewController"));
}

void MVMainSplitViewController::endLifecycle()
{
    // The panes end while this controller is still whole: their clean-up
    // asks it for the other pane.
    for (MxViewController *pane : {static_cast<MxViewController *>(m_contentViewController.data()),
                                   static_cast<MxViewController *>(m_sidebarViewController.data())}) {
        // A pane is null when the view was never loaded or was loaded without a library.
        if (!pane)
            continue;
        // The pane is invalidated while it is still a complete object, then deleted here rather
        // than left to QObject's child clean-up, which would run only after this class's own
        // members are gone.
        pane->invalidate();
        delete pane;
    }
    MxViewControllerBase::endLifecycle();
}

QWidget *MVMainSplitViewController::loadView()
{
    auto *view = new QWidget;
    view->setObjectName(QStringLiteral("splitvc"));
    auto *layout = new QHBoxLayout(view);
    layout->setContentsMargins(0, 0, 0, 0);
    const std::shared_ptr<Library> owner = library();
    // The empty widget is still returned, so the caller gets a view; the splitter and both panes
    // stay null.
    if (!owner) {
        log.error(QStringLiteral("#split viewDidLoad: Library is nil"));
        return view;
    }
    m_sidebarViewController = makeController<MVSidebarViewController>(owner, this);
    m_contentViewController = makeController<MVContentViewController>(owner, this);

    m_splitter = new QSplitter(Qt::Horizontal, view);
    m_splitter->setObjectName(QStringLiteral("splitView"));
    layout->addWidget(m_splitter);
    QWidget *sidebar = m_sidebarViewController->view();
    QWidget *content = m_contentViewController->view();
    sidebar->setMinimumWidth(kSidebarMinimum);
    sidebar->setMaximumWidth(kSidebarMaximum);
    content->setMinimumWidth(kContentMinimum);
    m_splitter->addWidget(sidebar);
    m_splitter->addWidget(content);
    m_splitter->setStretchFactor(0, 0);
    m_splitter->setStretchFactor(1, 1);
    m_splitter->setChildrenCollapsible(false);
    m_splitter->setCollapsible(0, false);
    m_splitter->setCollapsible(1, false);
    m_splitter->setSizes({240, 760});
    // An unset default converts to an empty list, so the 240 to 760 split above stays. A stored
    // pair such as 300 and 700 replaces it; QSplitter treats the numbers as proportions of its
    // real width and still respects the minimum and maximum widths.
    const QVariantList sizes = UserDefaults::standard().value(kAutosaveName).toList();
    if (sizes.size() == 2)
        m_splitter->setSizes({sizes.at(0).toInt(), sizes.at(1).toInt()});
    connect(m_splitter, &QSplitter::splitterMoved, this, [this] { saveDivider(); });
    return view;
}

QWidget *MVMainSplitViewController::sidebarPane() const
{
    // Asks only for a view that already exists, so calling this never causes the pane to load one.
    return m_sidebarViewController ? m_sidebarViewController->viewIfLoaded() : nullptr;
}

QWidget *MVMainSplitViewController::contentPane() const
{
    return m_contentViewController ? m_contentViewController->viewIfLoaded() : nullptr;
}

void MVMainSplitViewController::saveDivider() const
{
    // Both sizes are read by index below, which needs exactly two widgets in the splitter.
    if (!m_splitter || m_splitter->count() != 2)
        return;
    const QList<int> sizes = m_splitter->sizes();
    UserDefaults::standard().setValue(kAutosaveName, QVariantList{sizes.at(0), sizes.at(1)});
}

std::optional<QString> MVMainSplitViewController::selectedDocumentUID() const
{
    return m_contentViewController ? m_contentViewController->selectedDocumentUID() : std::nullopt;
}

void MVMainSplitViewController::viewDidAppear()
{
    MxViewControllerBase::viewDidAppear();
    QWidget *view = viewIfLoaded();
    // The cast gives null when the view sits in some other kind of top-level widget, and then
    // nothing is registered.
    if (auto *window = view ? qobject_cast<MVKelvaraWindow *>(view->window()) : nullptr) {
        window->addSupplementalTarget(this);
        m_registeredWindow = window;
    }
}

void MVMainSplitViewController::viewWillDisappear()
{
    MxViewControllerBase::viewWillDisappear();
    // A window being destroyed is no MVKelvaraWindow any more.
    if (auto *window = qobject_cast<MVKelvaraWindow *>(m_registeredWindow.data()))
        window->removeSupplementalTarget(this);
    // Forgetting the window makes a repeated call harmless: the cast above then gets null and
    // nothing is removed twice.
    m_registeredWindow = nullptr;
}

// --- CommandTarget -------------------------------------------------------------------------

bool MVMainSplitViewController::answersCommand(Command command) const
{
    return m_sidebarViewController && isForwardedToSidebar(command);
}

void MVMainSplitViewController::validateCommand(Command command, CommandState &state) const
{
    // Without a sidebar pane the state stays as the caller passed it.
    if (m_sidebarViewController)
        m_sidebarViewController->validateCommand(command, state);
}

void MVMainSplitViewController::performCommand(Command command, const QVariant &argument)
{
    // The filter is repeated here, so a direct call with a command outside the list does nothing.
    if (m_sidebarViewController && isForwardedToSidebar(command))
        m_sidebarViewController->performCommand(command, argument);
}

MVSidebarViewController *MVMainSplitViewController::sidebarViewController() const
{
    return m_sidebarViewController;
}

MVContentViewController *MVMainSplitViewController::contentViewController() const
{
    return m_contentViewController;
}

} // namespace kelvara
