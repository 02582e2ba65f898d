/*
 * Plugs the list and table controllers, the opening of files and the web dashboard into the hooks
 * that the core and the list's destination offer, so those need not name the classes themselves.
 */
#include "gui/list/DocumentListRegistration.h"

#include "core/documents/DocumentFiles.h"
#include "core/models/DocumentListModel.h"
#include "gui/list/DocumentFileActions.h"
#include "gui/list/DocumentListDestinationManager.h"
#include "gui/list/MVDocumentArrayController.h"
#include "gui/list/MVDocumentListViewController.h"
#include "gui/list/MVDocumentTableViewController.h"
#include "gui/list/MVFilterViewController.h"

#include <QDesktopServices>

namespace kelvara {

void registerDocumentLists()
{
    // The maker is stored as a function, so registering builds no controller yet.
    DocumentListMakers::setMaker(DocumentListKind::list, [] {
        return makeController<MVDocumentListViewController>(DocumentListKind::list);
    });
    DocumentListMakers::setMaker(DocumentListKind::table,
                                 [] { return makeController<MVDocumentTableViewController>(); });
    DocumentFiles::setOpener([](const QUrl &url) { QDesktopServices::openUrl(url); });
}

void registerWebDashboard()
{
    DocumentListDestinationManager::setShowsWebDashboard(true);
}

} // namespace kelvara
