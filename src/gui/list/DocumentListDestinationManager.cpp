/*
 * Keeps one pane in step with a document list by swapping three long-lived controllers in and out
 * of it. The constructor only stores weak references, setupManager() builds the controllers and
 * makes the first choice, and showSelectedViewController() repeats that choice from the array
 * controller's current counts. The show methods pass through setDestinationViewController(), which
 * skips a swap to the controller already in place. cleanupManager() detaches and deletes the
 * controllers, after which the show methods find null pointers, log and return.
 */
#include "gui/list/DocumentListDestinationManager.h"

#include "core/models/DocumentListModel.h"
#include "gui/viewer/MVPDFDetailViewController.h"

#include "core/foundation/logging/MxLogger.h"
#include "core/model/DocumentSchema.h"
#include "gui/list/DocumentPanes.h"
#include "gui/list/MVDocumentArrayController.h"
#include "gui/ui/MxView.h"
#include "gui/ui/WebViews.h"
#include "gui/window/MVPlaceholderViewController.h"

namespace kelvara {

namespace {

// Shared by every manager and read once in setupManager(), so a change reaches only dashboards set
// up afterwards.
bool g_showsWebDashboard = false;

} // namespace

void DocumentListDestinationManager::setShowsWebDashboard(bool shows)
{
    g_showsWebDashboard = shows;
}

bool DocumentListDestinationManager::showsWebDashboard()
{
    return g_showsWebDashboard;
}

// All three arguments are needed. If one is null, none is stored, so a later setupManager() finds
// no library and makes no controllers.
DocumentListDestinationManager::DocumentListDestinationManager(MxView *destinationView,
                                                               const std::shared_ptr<Library> &library,
                                                               MVDocumentArrayController *arrayController)
{
    if (!library) {
        log.warning(QStringLiteral("#lm DocumentListDestinationManager.init: Library is nil"));
        return;
    }
    if (!arrayController) {
        log.warning(QStringLiteral("#lm DocumentListDestinationManager.init: arrayController is nil"));
        return;
    }
    if (!destinationView) {
        log.warning(QStringLiteral("#lm DocumentListDestinationManager.init: destinationView is nil"));
        return;
    }
    m_destinationView = destinationView;
    m_library = library;
    m_arrayController = arrayController;
}

DocumentListDestinationManager::~DocumentListDestinationManager()
{
    // Harmless after an explicit cleanupManager(): the deleted controllers have already reset
    // their QPointers to null.
    cleanupManager();
}

MVPlaceholderViewController *DocumentListDestinationManager::placeholderViewController() const
{
    return m_placeholderViewController;
}

DocumentDashboardPane *DocumentListDestinationManager::dashboardViewController() const
{
    return m_dashboardViewController;
}

MxViewControllerBase *DocumentListDestinationManager::detailViewController() const
{
    return m_detailViewController;
}

void DocumentListDestinationManager::setupManager()
{
    // The library is held weakly, so it may have ended since construction. The local shared
    // pointer keeps it alive until the controllers are set up.
    const std::shared_ptr<Library> library = m_library.lock();
    if (!library) {
        log.warning(QStringLiteral("#lm DocumentListDestinationManager.setup: Library is nil"));
        return;
    }
    m_detailViewController = makeController<MVPDFDetailViewController>();
    m_detailViewController->setLibrary(library);
    m_detailViewController->didFinishInit();
    m_placeholderViewController = makeController<MVPlaceholderViewController>();
    m_placeholderViewController->setLibrary(library);
    m_placeholderViewController->didFinishInit();
    m_dashboardViewController = makeController<DocumentDashboardPane>();
    m_dashboardViewController->setLibrary(library);
    m_dashboardViewController->didFinishInit();
    m_dashboardViewController->setArrayController(m_arrayController);
    if (g_showsWebDashboard) {
        // The maker holds the library weakly, so storing it in the dashboard does not prolong the
        // library's life. It returns null when the library or the web views are gone.
        m_dashboardViewController->setWebDashboardMaker(
            [weakLibrary = std::weak_ptr<Library>(library), array = m_arrayController]() -> DashboardWebView * {
            const std::shared_ptr<Library> owner = weakLibrary.lock();
            WebViews *views = owner ? WebViews::get() : nullptr;
            if (!views)
                return nullptr;
            // The list state is computed when this function is called, not when the dashboard is
            // made, so it reflects the selection at that moment. Once the array controller is
            // gone, it gives a default state.
            return views->makeDashboard(owner, [array] {
                DashboardWebView::ListState state;
                if (!array)
                    return state;
                state.items = array->activeDocumentUIDs();
                state.fullySelected = array->isFullySelected();
                return state;
            });
        });
    }
    showSelectedViewController();
}

void DocumentListDestinationManager::cleanupManager()
{
    // The dashboard lets go of the array controller and the pane is emptied before any controller
    // is deleted, so neither keeps working with an object being torn down.
    if (m_dashboardViewController)
        m_dashboardViewController->setArrayController(nullptr);
    if (m_destinationView)
        m_destinationView->setViewController(nullptr);
    if (m_detailViewController)
        m_detailViewController->setRepresentedObject(QVariant());
    if (m_placeholderViewController)
        m_placeholderViewController->setRepresentedObject(QVariant());
    if (m_dashboardViewController)
        m_dashboardViewController->performCleanup();
    // The casts give the three pointers a common type for the list. A null entry passes through
    // harmlessly, since both dynamic_cast and delete accept null.
    for (MxViewControllerBase *controller : {static_cast<MxViewControllerBase *>(m_detailViewController.data()),
                                             static_cast<MxViewControllerBase *>(m_placeholderViewController.data()),
                                             static_cast<MxViewControllerBase *>(m_dashboardViewController.data())}) {
        if (auto *visible = dynamic_cast<MxViewController *>(controller))
            visible->invalidate();
        delete controller;
    }
}

void DocumentListDestinationManager::showSelectedViewController()
{
    if (!m_arrayController) {
        log.warning(QStringLiteral("#lm arrayController?.activeRecords.count is nil"));
        return;
    }
    const int active = m_arrayController->activeRecordCount();
    const qsizetype selected = m_arrayController->selectedObjectIDs().size();
    // The active count is tested first, so an empty list gets the placeholder whatever is
    // selected. With 12 active documents, a selection of 1 shows the detail pane, while 0 or 3
    // show the dashboard.
    if (active == 0)
        showEmptyState();
    else if (selected == 1)
        showDetailView();
    else
        showDashboard();
}

void DocumentListDestinationManager::showEmptyState()
{
    if (!m_placeholderViewController) {
        log.warning(QStringLiteral("#lm placeholderViewController is nil or arrangedObjects is nil"));
        return;
    }
    setDestinationViewController(m_placeholderViewController);
}

// The detail pane is made in setupManager() and shown here, with the one
// selected document: the one place that knows which detail pane the list uses.
void DocumentListDestinationManager::showDetailView()
{
    const QList<DocumentSchema *> selected = m_arrayController ? m_arrayController->selectedObjects()
                                                               : QList<DocumentSchema *>();
    // The choice was made from selected IDs, but the document comes from the selected objects,
    // which is checked separately because first() needs a non-empty list.
    if (!m_detailViewController || selected.isEmpty()) {
        log.warning(QStringLiteral("#lm detailViewController is nil or no selected document"));
        return;
    }
    setDestinationViewController(m_detailViewController);
    // Runs even when the detail pane was already in place, which is how moving from one document
    // to another changes its content without a swap.
    m_detailViewController->setDocument(selected.first());
}

void DocumentListDestinationManager::showDashboard()
{
    if (!m_dashboardViewController) {
        log.warning(QStringLiteral("#lm dashboardViewController is nil"));
        return;
    }
    setDestinationViewController(m_dashboardViewController);
    m_dashboardViewController->refresh();
}

void DocumentListDestinationManager::setDestinationViewController(MxViewControllerBase *controller)
{
    if (!m_destinationView || m_destinationView->viewController() == controller)
        return;
    // Read before the swap, since afterwards the pane reports the new controller. The outgoing one
    // is emptied only once it has been replaced, and stays alive for reuse.
    MxViewControllerBase *previous = m_destinationView->viewController();
    m_destinationView->setViewController(controller);
    if (previous)
        previous->setRepresentedObject(QVariant());
}

} // namespace kelvara
