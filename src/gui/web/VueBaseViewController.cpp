/*
 * Ties the base class's web view to a library and tells the page about it. When the base builds
 * the view, setupWebView() adds the plugins and the routes and starts watching for changed
 * records. From then on showing the widget sends "ready" and a burst of saves sends
 * "updatesAvailable", both over the bridge that exists at that moment. performCleanup() ends all
 * this once, and the base destructor may then repeat its own part.
 */
#include "gui/web/VueBaseViewController.h"

#include "gui/web/WebAppContent.h"

#include "core/analysis/OCRBridge.h"
#include "core/foundation/logging/MxLogger.h"
#include "core/foundation/threading/MainThread.h"
#include "core/library/CurrentLibrarySlot.h"
#include "core/library/Library.h"
#include "core/model/DeviceIdentity.h"
#include "core/webbridge/BridgeOriginPolicy.h"
#include "core/webbridge/BridgeValue.h"
#include "core/webbridge/LibraryWebSources.h"
#include "core/webbridge/WebViewBridge.h"
#include "gui/web/BridgePlugins.h"
#include "gui/web/LibraryPlugins.h"
#include "gui/ui/WebViews.h"

#include <QFileInfo>
#include <QPointer>

namespace kelvara {

namespace {

QString &webContentRoot()
{
    static QString root;
    return root;
}

} // namespace

// The base is initialised before the members, so the name is still whole when webContentFolder()
// is called and is moved only afterwards.
VueBaseViewController::VueBaseViewController(QString webContentFolderName, QWidget *parent)
    : WebViewController(webContentFolder(webContentFolderName), parent)
    , m_webContentFolderName(std::move(webContentFolderName))
    , m_importSources(std::make_shared<LibraryWebRoutes::ImportSources>())
{
    // The record tracker is shared through changedRecords() and may outlive the controller, so its
    // callback holds a guarded pointer.
    QPointer<VueBaseViewController> self(this);
    m_changed->setUpdatesAvailable([self] {
        if (self)
            self->emitUpdatesAvailable();
    });
}

VueBaseViewController::~VueBaseViewController()
{
    log.debug(QStringLiteral("#deinit #web ") + QString::fromLatin1(metaObject()->className()));
    // During destruction this reaches the version of this class, not a subclass's override, whose
    // part of the object is already gone.
    performCleanup();
}

QString VueBaseViewController::webContentFolder(const QString &)
{
    // One web application serves the window, the dashboard and the history.
    return webContentRoot().isEmpty() ? WebAppContent::folder() : webContentRoot();
}

void VueBaseViewController::setWebContentRoot(const QString &folder)
{
    // Has to be set before a controller is constructed: the base keeps the folder worked out at
    // that time.
    webContentRoot() = folder;
}

QUrl VueBaseViewController::startURL() const
{
    return useLocalhost() ? BridgeOriginPolicy::developmentUrl() : BridgeOriginPolicy::appStartUrl();
}

std::shared_ptr<Library> VueBaseViewController::library() const
{
    // Looked up at each call: a library that was set but has since been destroyed gives way to the
    // current one.
    if (std::shared_ptr<Library> library = m_library.lock())
        return library;
    return CurrentLibrarySlot::current();
}

void VueBaseViewController::setDebounceScheduler(MxDebouncer::Scheduler scheduler)
{
    m_changed->setScheduler(std::move(scheduler));
}

// Differs from setupWebView() only in letter case: this one prepares the profile and is called
// when the base creates it.
void VueBaseViewController::setupWebview(QWebEngineProfile &profile)
{
    if (!QFileInfo(webContentFolder(m_webContentFolderName)).isDir()) {
        log.error(m_webContentFolderName + QStringLiteral(" not found"));
        return;
    }
    WebViewController::setupWebview(profile);
}

void VueBaseViewController::setupWebView()
{
    WebViewController::setupWebView();
    log.debug(QStringLiteral("#web setupWebView-base"));
    MxPluginManager &plugins = pluginManager();
    plugins.setupPlugin(std::make_unique<PluginBridge>(this));
    plugins.setupPlugin(std::make_unique<PluginFiles>(this));
    plugins.setupPlugin(std::make_unique<PluginEnv>(this));
    plugins.setupPlugin(std::make_unique<PluginTree>(this));
    plugins.setupPlugin(std::make_unique<BridgeAssetPlugin>(this));
    plugins.setupPlugin(std::make_unique<BridgeMenuPlugin>(this));
    plugins.setupPlugin(std::make_unique<BridgeNotificationPlugin>(this, WebViews::desktopNotifications()));

    QPointer<VueBaseViewController> self(this);
    LibraryWebRoutes::registerWorkspaceRoutes(restHandler(), LibraryWebSources::workspaceBinding([self] {
        // Asked on a route's thread: the library is read on the main thread.
        return mxMainActor([&]() -> std::shared_ptr<Library> {
            // The shared pointer returned keeps the library alive while the route works with it,
            // even if it is closed meanwhile.
            return self ? self->library() : CurrentLibrarySlot::current();
        });
    }));
    LibraryWebRoutes::registerOcrRoute(restHandler(), [](const QByteArray &image) { return OCRBridge::recognize(image); });
    m_changed->observe();
}

void VueBaseViewController::emitUpdatesAvailable()
{
    // After cleanup there is no bridge, and a late announcement is dropped.
    if (WebViewBridge *bridge = this->bridge())
        bridge->_emit(QStringLiteral("updatesAvailable"));
}

void VueBaseViewController::showEvent(QShowEvent *event)
{
    // The base call comes first because the first show builds the bridge there; without it
    // setupViewVisible() would return with nothing sent.
    WebViewController::showEvent(event);
    if (!m_didPerformCleanup)
        setupViewVisible();
}

void VueBaseViewController::hideEvent(QHideEvent *event)
{
    WebViewController::hideEvent(event);
    // Not held back after cleanup as the show event is, so an override of cleanupViewVisible() has
    // to cope with a missing bridge.
    cleanupViewVisible();
}

void VueBaseViewController::setupViewVisible()
{
    log.debug(QStringLiteral("#web setupViewVisible"));
    WebViewBridge *bridge = this->bridge();
    if (!bridge)
        return;
    NativeInfo info;
    info.deviceId = currentDeviceId();
    try {
        bridge->_emit(QStringLiteral("ready"), encodeBridgeValue(info));
    } catch (const std::exception &) {
        // A record that cannot be written is not sent.
    }
}

void VueBaseViewController::performCleanup()
{
    if (m_didPerformCleanup)
        return;
    // Set before the work, so a call made during the cleanup returns at once.
    m_didPerformCleanup = true;
    log.debug(QStringLiteral("#web performCleanup ") + QString::fromLatin1(metaObject()->className()));
    // The page and the bridge go first, so no command from the page meets a plugin that is torn
    // down. Observing ends before the pending announcement is cancelled, so that no later save
    // starts another.
    releaseWebView();
    m_changed->stopObserving();
    m_changed->cancelAnnouncement();
    pluginManager().teardownPlugins();
    m_changed->clear();
    log.debug(QStringLiteral("#web performCleanup complete"));
}

} // namespace kelvara
