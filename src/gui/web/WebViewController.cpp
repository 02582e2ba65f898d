/*
 * Runs one web page inside a widget, with a profile of its own and a web channel that offers the
 * page a bridge and a data object. loadView() builds these parts once and loads the start address.
 * Two timers then follow the load: one limits how long it takes, the other looks for helper
 * processes that ended early. What the second finds, and what the engine reports about the page's
 * process, meets in failEngine(), which signals only the first time. releaseWebView() takes the
 * parts down in the order their references need and may run more than once.
 */
#include "gui/web/WebViewController.h"

#include "core/foundation/environment/DefaultsKeys.h"
#include "core/foundation/environment/UserDefaults.h"
#include "core/foundation/logging/MxLogger.h"
#include "core/settings/MxDefaults.h"
#include "core/webbridge/AppRESTChannel.h"
#include "core/webbridge/BridgeOriginPolicy.h"
#include "core/webbridge/WebViewBridge.h"
#include "gui/web/AppHttpSchemeHandler.h"
#include "gui/web/AppRestSchemeHandler.h"
#include "gui/web/BridgePage.h"
#include "gui/web/DropWebView.h"
#include "gui/web/WebEngineHelpers.h"
#include "gui/web/WebViewWindow.h"

#include <QEvent>
#include <QFile>
#include <QVBoxLayout>
#include <QWebChannel>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include <algorithm>
#include <cstring>

namespace kelvara {

namespace {

constexpr std::chrono::seconds kLoadTimeout{60};
// The helpers are watched once a second until the page loads, at most as
// long as a load may take.
constexpr std::chrono::seconds kHelperWatchInterval{1};
// 60 ticks of one second equal the default load timeout; setLoadTimeout() changes the load timer
// alone, not this count.
constexpr int kHelperWatchTicks = 60;

// The channel's client library and the page's side of the bridge, run in
// every page before its own scripts.
QString bridgeScript()
{
    QString source;
    // The client library comes first in the joined text, so it is defined when the shim runs. A
    // file that cannot be read is logged and left out.
    for (const QString &path : {QStringLiteral(":/qtwebchannel/qwebchannel.js"), QStringLiteral(":/web/bridge-shim.js")}) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            log.error(QStringLiteral("#web Missing script ") + path);
            continue;
        }
        // The line break keeps a comment on a file's last line from swallowing the start of the
        // next file.
        source += QString::fromUtf8(file.readAll()) + u'\n';
    }
    return source;
}

} // namespace

WebViewController::WebViewController(QString webContentFolder, QWidget *parent)
    : QWidget(parent)
    , m_webContentFolder(std::move(webContentFolder))
    , m_useLocalhost([] { return MxDefaults::readBool(UserDefaults::standard(), defaultsKey::webappUseLocalhost); })
{
    m_loadTimer.setSingleShot(true);
    m_loadTimer.setInterval(kLoadTimeout);
    connect(&m_loadTimer, &QTimer::timeout, this, [this] {
        log.error(QStringLiteral("#web Page did not load in time: ") + (m_page ? m_page->requestedUrl().toString() : QString()));
        if (m_page)
            m_page->triggerAction(QWebEnginePage::Stop);
        Q_EMIT loadTimedOut();
    });
    m_helperWatch.setInterval(kHelperWatchInterval);
    connect(&m_helperWatch, &QTimer::timeout, this, &WebViewController::watchHelpers);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
}

WebViewController::~WebViewController()
{
    m_plugins.teardownPlugins();
    releaseWebView();
    // As a child of this widget the profile would otherwise go only after the members. Deleted
    // here, it goes after the page that uses it and while m_restHandler, which was handed to its
    // scheme handler, still exists.
    delete m_profile;
    log.info(QStringLiteral("#web WebViewController deinit"));
}

// May run again, as after performCleanup() in the destructor: the pointers are null by then.
// m_loaded stays true, so a later show does not build the view again.
void WebViewController::releaseWebView()
{
    m_loadTimer.stop();
    m_helperWatch.stop();
    // The page goes before its profile, and everything that reaches the
    // routes before the routes.
    if (m_page) {
        m_page->triggerAction(QWebEnginePage::Stop);
        m_page->setWebChannel(nullptr);
    }
    // The bridge outlives the page for a few lines; without a runner it has no way to send scripts
    // there.
    if (m_bridge)
        m_bridge->setScriptRunner(nullptr);
    delete m_webView;
    m_webView = nullptr;
    delete m_webViewWindow.data();
    delete m_page.data();
    delete m_channel;
    m_channel = nullptr;
    delete m_restChannel;
    m_restChannel = nullptr;
    delete m_bridge;
    m_bridge = nullptr;
}

QUrl WebViewController::startURL() const
{
    return BridgeOriginPolicy::appStartUrl();
}

void WebViewController::setupWebview(QWebEngineProfile &profile)
{
    profile.installUrlSchemeHandler(BridgeOriginPolicy::kAppHttpScheme, new AppHttpSchemeHandler(m_webContentFolder, &profile));
    profile.installUrlSchemeHandler(BridgeOriginPolicy::kAppRestScheme, new AppRestSchemeHandler(m_restHandler, &profile));
}

void WebViewController::setupWebView()
{
    log.debug(QStringLiteral("#web setupWebView"));
    // A repeated call keeps the profile, because the handlers and the script are already installed
    // on it.
    if (!m_profile) {
        // A profile of its own: scheme handlers belong to a profile, and each
        // web view serves its own routes. Nothing is kept on disk.
        m_profile = new QWebEngineProfile(this);
        setupWebview(*m_profile);
        QWebEngineScript script;
        script.setName(QStringLiteral("kelvara-bridge"));
        script.setSourceCode(bridgeScript());
        script.setInjectionPoint(QWebEngineScript::DocumentCreation);
        // In the main world the page's own scripts see what this one defines; embedded frames do
        // not get it.
        script.setWorldId(QWebEngineScript::MainWorld);
        script.setRunsOnSubFrames(false);
        m_profile->scripts()->insert(script);
    }
    delete m_webView;
    delete m_page.data();
    m_page = new BridgePage(m_profile, this);
    m_page->setStartUrl(startURL());
    m_page->settings()->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, true);
    // Until the page paints (the web engine may take seconds to start), the
    // view shows the ground the pages draw their content on (the palette's
    // base colour), not white in a dark appearance.
    m_page->setBackgroundColor(palette().color(QPalette::Base));
    m_webView = new DropWebView(this);
    m_webView->setPage(m_page);

    // Bridge and data object are made once and serve each page built later. The gate reads m_page
    // when asked, so it judges the page of that moment.
    if (!m_bridge) {
        m_bridge = new WebViewBridge(this);
        m_restChannel = new AppRESTChannel(m_restHandler, this);
        const auto gate = [this] { return pageMayUseBridge(); };
        m_bridge->setGate(gate);
        m_restChannel->setGate(gate);
    }
    // A script for the page that shows when it runs, if that page may hear it.
    QPointer<WebViewController> self(this);
    const auto runner = [self](const QString &script) {
        if (self)
            self->runScript(script);
    };
    m_bridge->setScriptRunner(runner);
    delete m_channel;
    m_channel = new QWebChannel(this);
    // Both objects are registered before the page gets the channel, so it finds the two names when
    // it connects.
    m_channel->registerObject(QStringLiteral("mxAppInterface"), m_bridge);
    m_channel->registerObject(QStringLiteral("mxRest"), m_restChannel);
    m_page->setWebChannel(m_channel);

    // Starting a running timer begins its interval anew, so each load has the full time. Either
    // result of the load stops it.
    connect(m_page, &QWebEnginePage::loadStarted, &m_loadTimer, qOverload<>(&QTimer::start));
    connect(m_page, &QWebEnginePage::loadFinished, &m_loadTimer, &QTimer::stop);
    connect(m_page, &QWebEnginePage::loadFinished, this, [this](bool ok) {
        // A failed load leaves the watch running, as a lost helper may still be found.
        if (ok)
            m_helperWatch.stop();
    });
    connect(m_page, &QWebEnginePage::renderProcessTerminated, this,
            [this](const QWebEnginePage::RenderProcessTerminationStatus &status, int exitCode) {
                // The engine also reports statuses beyond the enumeration (-1
                // for a page process that could not be launched): the value
                // is read as the number it is, never loaded as the enum.
                static_assert(sizeof(status) == sizeof(int));
                int value = 0;
                std::memcpy(&value, &status, sizeof value);
                switch (value) {
                case QWebEnginePage::NormalTerminationStatus:
                    return;
                case QWebEnginePage::AbnormalTerminationStatus:
                    failEngine(QStringLiteral("its page process ended with exit status %1").arg(exitCode));
                    return;
                case QWebEnginePage::CrashedTerminationStatus:
                    failEngine(QStringLiteral("its page process crashed"));
                    return;
                case QWebEnginePage::KilledTerminationStatus:
                    failEngine(QStringLiteral("its page process was killed"));
                    return;
                // A value of -1 matches no case above, so the text ends with "(status -1)".
                default:
                    failEngine(QStringLiteral("its page process could not be started (status %1)").arg(value));
                    return;
                }
            });
}

void WebViewController::watchHelpers()
{
    const QList<qint64> ended = WebEngineHelpers::endedUnwaited();
    // Compared before the list is replaced. If process 4120 is in the list at tick 3 and again at
    // tick 4, it counts as lost; seen at one tick only, it may have been collected by the engine
    // in between.
    const bool lost = std::any_of(ended.cbegin(), ended.cend(),
                                  [this](qint64 pid) { return m_endedHelpers.contains(pid); });
    m_endedHelpers = ended;
    if (lost) {
        failEngine(QStringLiteral("its helper program QtWebEngineProcess ended as it started"));
        return;
    }
    // Counts from 0, so the 60th tick is the last.
    if (++m_helperWatchTicks >= kHelperWatchTicks)
        m_helperWatch.stop();
}

void WebViewController::failEngine(const QString &why)
{
    m_helperWatch.stop();
    m_loadTimer.stop();
    // Looks afresh, since m_endedHelpers may be a tick old or empty when the page's process
    // reported the failure. It stands before the check below, so helpers are collected on repeated
    // failures too.
    WebEngineHelpers::reap(WebEngineHelpers::endedUnwaited());
    if (m_engineFailed)
        return;
    // Never reset: later failures stay silent, and loadPage() no longer starts the helper watch.
    m_engineFailed = true;
    log.warning(QStringLiteral("#web The web engine cannot show ") + startURL().toString() + QStringLiteral(": ") + why);
    Q_EMIT engineFailed(why);
}

void WebViewController::runScript(const QString &script)
{
    // Checked when the script is about to run, as the page may have moved to another address
    // since. The result callback keeps a copy of the script and not this, so it does not depend on
    // the controller.
    if (!m_page || !pageMayUseBridge())
        return;
    m_page->runJavaScript(script, QWebEngineScript::MainWorld, [script](const QVariant &result) {
        log.debug(QStringLiteral("JavaScript executed with result=%1 %2").arg(result.toString(), script.left(80)));
    });
}

bool WebViewController::pageMayUseBridge() const
{
    // Judges the address showing now, so a page that leaves the allowed origins loses the bridge.
    // An empty setting function counts as off.
    return m_page && BridgeOriginPolicy(m_useLocalhost && m_useLocalhost()).allowsBridge(m_page->url());
}

void WebViewController::loadView()
{
    if (m_loaded)
        return;
    // Set before the work, so a call made while the view is being built returns at once.
    m_loaded = true;
    setupWebView();
    // setupWebView() is virtual, and an override that leaves out the base creates no view.
    if (!m_webView) {
        log.error(QStringLiteral("#web WebView is not initialized"));
        return;
    }
    m_webViewWindow = WebViewWindow::place(m_webView, this);
    loadPage();
}

void WebViewController::loadPage()
{
    const QUrl url = startURL();
    if (url.isEmpty() || !url.isValid()) {
        loadFallback();
        return;
    }
    if (!m_page)
        return;
    m_page->load(url);
    if (!m_engineFailed) {
        // A new load starts with an empty list and a full 60 ticks, so a helper seen during the
        // last load does not count as a first sighting.
        m_endedHelpers.clear();
        m_helperWatchTicks = 0;
        m_helperWatch.start();
    }
}

void WebViewController::loadFallback()
{
    if (m_page)
        m_page->setHtml(QStringLiteral("<html><body><h1>Error</h1><p>Could not create custom URL</p></body></html>"));
    log.error(QStringLiteral("#web Error: Could not create custom URL"));
}

void WebViewController::doReloadPage()
{
    // Asks startURL() again, so a changed start address takes effect here.
    loadPage();
}

void WebViewController::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Called at each show, but only the first one loads.
    loadView();
}

void WebViewController::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // Keeps the ground behind the page in step when the appearance changes, for example from light
    // to dark.
    if (event->type() == QEvent::PaletteChange && m_page)
        m_page->setBackgroundColor(palette().color(QPalette::Base));
}

} // namespace kelvara
