#pragma once

#include "core/webbridge/AppRESTHandler.h"
#include "core/webbridge/MxPluginManager.h"
#include "gui/web/BridgePage.h"

#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <QWidget>

#include <chrono>
#include <functional>
#include <memory>

class QWebChannel;
class QWebEngineProfile;

namespace kelvara {

class AppRESTChannel;
class BridgePage;
class DropWebView;
class WebViewBridge;
class WebViewWindow;

// The base of every web view of the application: a web view on a profile of
// its own that serves the bundled web application's folder on "app-http"
// and the controller's routes on "app-rest", the message channel to the
// page (WebViewBridge) with the page's fetch() routed over it, and the
// plugins that add commands and routes. Only pages of the application
// (BridgeOriginPolicy) hear from the bridge or reach it; links to other web
// sites open in the default browser.
//
// Nothing happens until loadView() (called when the widget is first shown,
// or by the owner): it builds the web view with setupWebView(), places it
// (in a child window of its own where the window around it draws without
// OpenGL, see WebViewWindow) and loads startURL(). A page that has not
// finished loading after the load timeout (60 s) is stopped. Until the page
// has loaded, the controller watches the engine's helper processes; where
// they end as they start, or the page's process ends abnormally, it says so
// (engineFailed) and waits for the ended helpers.
//
// Main thread only.
class WebViewController : public QWidget
{
    Q_OBJECT

public:
    explicit WebViewController(QString webContentFolder, QWidget *parent = nullptr);
    ~WebViewController() override;

    // The address loaded at start; empty loads the fallback page.
    virtual QUrl startURL() const;

    // Builds the web view (once) and loads the start address.
    void loadView();
    void loadPage();
    void loadFallback();
    // Loads the start address again, wherever the page went since.
    void doReloadPage();

    DropWebView *webView() const { return m_webView; }
    BridgePage *page() const { return m_page; }
    WebViewBridge *bridge() const { return m_bridge; }
    AppRESTHandler &restHandler() { return m_restHandler; }
    MxPluginManager &pluginManager() { return m_plugins; }

    // Whether the development server's origin may use the bridge; read at
    // each use (the setting "WebappUseLocalhost" by default).
    void setUseLocalhost(std::function<bool()> useLocalhost) { m_useLocalhost = std::move(useLocalhost); }
    void setLoadTimeout(std::chrono::milliseconds timeout) { m_loadTimer.setInterval(timeout); }
    bool useLocalhost() const { return m_useLocalhost && m_useLocalhost(); }
    // Whether the page showing now may use the bridge.
    bool pageMayUseBridge() const;

Q_SIGNALS:
    // The page did not finish loading in time and was stopped.
    void loadTimedOut();
    // The web engine cannot show the page: its helper program ended as it
    // started, or the page's process ended abnormally. `why` says which, in
    // a user's words. Sent once per controller.
    void engineFailed(const QString &why);

protected:
    // Hook while the profile is prepared, before the web view exists.
    virtual void setupWebview(QWebEngineProfile &profile);
    // Creates the web view with its page, bridge and channel; subclasses call
    // the base first, then register their plugins and handlers.
    virtual void setupWebView();

    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;

    // Takes the page, the web view, the channel and the bridge apart (the
    // plugins stay); afterwards webView(), page() and bridge() are null.
    void releaseWebView();

private:
    void runScript(const QString &script);
    // Looks for helpers that ended unwaited until the page has loaded: one
    // seen twice, a second apart, means the engine lost it.
    void watchHelpers();
    void failEngine(const QString &why);

    QString m_webContentFolder;
    AppRESTHandler m_restHandler;
    MxPluginManager m_plugins;
    QWebEngineProfile *m_profile = nullptr;
    QPointer<BridgePage> m_page;
    DropWebView *m_webView = nullptr;
    QPointer<WebViewWindow> m_webViewWindow;
    WebViewBridge *m_bridge = nullptr;
    AppRESTChannel *m_restChannel = nullptr;
    QWebChannel *m_channel = nullptr;
    std::function<bool()> m_useLocalhost;
    QTimer m_loadTimer;
    QTimer m_helperWatch;
    int m_helperWatchTicks = 0;
    QList<qint64> m_endedHelpers; // seen at the watch's last tick
    bool m_engineFailed = false;
    bool m_loaded = false;
};

} // namespace kelvara
