#pragma once

#include <QPointer>

#include <memory>

namespace kelvara {

class DocumentDashboardPane;
class MVPDFDetailViewController;
class Library;
class MVDocumentArrayController;
class MVPlaceholderViewController;
class MxView;
class MxViewControllerBase;

// Decides what the pane beside the document list shows: the placeholder
// when the list has nothing to act on, the detail pane when exactly one
// document is selected, otherwise (nothing selected in a non-empty list, or
// several documents) the dashboard. The detail pane stays in place while
// the user moves from one document to the next; only its document changes.
//
// Ownership: the manager owns the three controllers it makes in
// setupManager(); cleanupManager() empties the pane and ends them. The
// pane, the library and the array controller are held weakly.
//
// The web dashboard, when shown, is told the array controller's active
// documents and whether the whole list is selected.
//
// Main thread only.
class DocumentListDestinationManager
{
public:
    DocumentListDestinationManager(MxView *destinationView, const std::shared_ptr<Library> &library,
                                   MVDocumentArrayController *arrayController);
    ~DocumentListDestinationManager();
    Q_DISABLE_COPY_MOVE(DocumentListDestinationManager)

    void setupManager();
    void cleanupManager();
    void showSelectedViewController();
    void showEmptyState();
    void showDetailView();
    void showDashboard();
    void setDestinationViewController(MxViewControllerBase *controller);

    // Whether the dashboard is the web application's page (the program's
    // choice) or the summary of the active documents (the default, so that
    // nothing starts a web engine unless the program wants one).
    static void setShowsWebDashboard(bool shows);
    static bool showsWebDashboard();

    MxViewControllerBase *detailViewController() const;
    MVPlaceholderViewController *placeholderViewController() const;
    DocumentDashboardPane *dashboardViewController() const;

private:
    QPointer<MxView> m_destinationView;
    std::weak_ptr<Library> m_library;
    QPointer<MVDocumentArrayController> m_arrayController;
    QPointer<MVPDFDetailViewController> m_detailViewController;
    QPointer<MVPlaceholderViewController> m_placeholderViewController;
    QPointer<DocumentDashboardPane> m_dashboardViewController;
};

} // namespace kelvara
