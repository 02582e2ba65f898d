#pragma once

#include "gui/ui/WebViews.h"

namespace kelvara {

// The web views of this library: the dashboard and the history on the
// bundled web application.
class BundledWebViews : public WebViews
{
public:
    DashboardWebView *makeDashboard(const std::shared_ptr<Library> &library,
                                    DashboardWebView::ListSource listSource) override;
    HistoryWebView *makeHistory(const std::shared_ptr<Library> &library) override;
    std::unique_ptr<LibraryWindowController> makeWebAppWindow(const std::shared_ptr<Library> &library) override;

    // The one instance, for the program's loader and the suites.
    static BundledWebViews &shared();
};

// Makes WebViews::get() answer BundledWebViews::shared() (programs and
// suites that link the web views themselves).
void installBundledWebViews();

} // namespace kelvara
