/*
 * Builds the concrete web views behind the WebViews interface and registers the single instance as
 * its source. Each call to a make method creates a new object and hands it to the caller.
 */
#include "gui/web/BundledWebViews.h"

#include "gui/web/MVDashboardVueWeb.h"
#include "gui/web/MVHistoryWebViewController.h"
#include "gui/web/VueAppWindowController.h"

namespace kelvara {

DashboardWebView *BundledWebViews::makeDashboard(const std::shared_ptr<Library> &library,
                                                 DashboardWebView::ListSource listSource)
{
    // Only the widget: its web view is built when it is first shown.
    auto *dashboard = new MVDashboardVueWeb;
    dashboard->setLibrary(library);
    dashboard->setListSource(std::move(listSource));
    return dashboard;
}

HistoryWebView *BundledWebViews::makeHistory(const std::shared_ptr<Library> &library)
{
    // Made without a parent widget, so the caller has to place it in one or delete it.
    auto *history = new MVHistoryWebViewController;
    history->setLibrary(library);
    return history;
}

std::unique_ptr<LibraryWindowController> BundledWebViews::makeWebAppWindow(const std::shared_ptr<Library> &library)
{
    return std::make_unique<VueAppWindowController>(library);
}

BundledWebViews &BundledWebViews::shared()
{
    // Built on the first call and kept until the program ends.
    static BundledWebViews views;
    return views;
}

void installBundledWebViews()
{
    // Passes a function, not the instance, so the instance is made no earlier than that function's
    // first call.
    WebViews::setSource([]() -> WebViews * { return &BundledWebViews::shared(); });
}

} // namespace kelvara
