#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QWidget;

namespace kelvara {

class DesktopNotificationClient;
class Library;
class LibraryWindowController;

// The dashboard web view as its pane uses it.
class DashboardWebView
{
public:
    // The list's state: its active documents' uids in order, and whether
    // all of it (or nothing) is selected.
    struct ListState
    {
        QStringList items;
        bool fullySelected = false;
    };
    using ListSource = std::function<ListState()>;

    virtual ~DashboardWebView() = default;
    virtual QWidget *widget() = 0;
    // Asks the page to summarise the list's documents again.
    virtual void requestSelection() = 0;
    virtual void saveDashboardAsPDF() = 0;
    virtual void printDashboard() = 0;
    virtual void performCleanup() = 0;
    // Told once when the web engine cannot show the page; `why` says why,
    // in a user's words.
    using FailureHandler = std::function<void(const QString &why)>;
    virtual void setFailureHandler(FailureHandler handler) = 0;
};

// The inspector's history web view as the inspector uses it.
class HistoryWebView
{
public:
    virtual ~HistoryWebView() = default;
    virtual QWidget *widget() = 0;
    virtual void setCurrentDocument(const QString &uid) = 0;
    virtual const QString &currentDocument() const = 0;
    // Tells the page the current document's history.
    virtual void emitCurrentHistory() = 0;
};

// Makes the web views. Everything that runs the web engine lives behind it,
// so that what never shows a web view never loads the engine: the source
// set at start is asked only when a web view is about to be made. The
// caller owns each view's widget; a view without a parent is deleted with
// its widget.
//
// Main thread only.
class WebViews
{
public:
    virtual ~WebViews() = default;
    virtual DashboardWebView *makeDashboard(const std::shared_ptr<Library> &library,
                                            DashboardWebView::ListSource listSource) = 0;
    virtual HistoryWebView *makeHistory(const std::shared_ptr<Library> &library) = 0;
    // The library window made of the web application alone.
    virtual std::unique_ptr<LibraryWindowController> makeWebAppWindow(const std::shared_ptr<Library> &library) = 0;

    // Where the web views come from; it is asked on each get() and may
    // answer nothing (no web engine here, or its library did not load).
    using Source = std::function<WebViews *()>;
    static void setSource(Source source);
    // The web views, or nullptr where there are none.
    static WebViews *get();

    // The client the pages' notifications are shown with (the program's);
    // none shows nothing.
    static void setDesktopNotifications(DesktopNotificationClient *client);
    static DesktopNotificationClient *desktopNotifications();
};

} // namespace kelvara
