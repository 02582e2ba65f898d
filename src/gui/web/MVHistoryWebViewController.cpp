/*
 * Shows the history of one document in the web application and opens the links the page sends
 * back. A document id is stored first and sent to the page in a separate step; the history route
 * then answers from sources taken from the controller's library at each request. Links and asset
 * references come in over the bridge and leave through two replaceable functions, one that opens
 * and one that alerts.
 */
#include "gui/web/MVHistoryWebViewController.h"

#include "core/foundation/files/PathHelpers.h"
#include "core/foundation/logging/MxLogger.h"
#include "core/foundation/text/Localization.h"
#include "core/library/Library.h"
#include "core/webbridge/BridgeValue.h"
#include "core/webbridge/DocumentHistory.h"
#include "core/webbridge/LibraryWebSources.h"
#include "core/webbridge/WebViewBridge.h"
#include "gui/ui/AlertFunctions.h"
#include "gui/ui/LinkOpener.h"

#include <QDesktopServices>
#include <QDir>
#include <QPointer>

namespace kelvara {

// Both functions are called without a test for emptiness, so a replacement given to setOpeners
// must fill both.
MVHistoryWebViewController::MVHistoryWebViewController(QWidget *parent)
    : VueBaseViewController(QString::fromLatin1(kWebContent), parent)
    , m_openers{[](const QString &url) { return openURLString(url); },
                [](const QString &message, const QString &informative) { mxShowAlert(message, informative); }}
{
}

MVHistoryWebViewController::~MVHistoryWebViewController()
{
    log.debug(QStringLiteral("#deinit #history #web MVHistoryWebViewController"));
}

QUrl MVHistoryWebViewController::startURL() const
{
    const QUrl base = VueBaseViewController::startURL();
    // An empty base stays empty, so the fragment never stands alone as an address.
    return base.isEmpty() ? QUrl() : QUrl(base.toString() + QStringLiteral("#/history"));
}

void MVHistoryWebViewController::setupWebView()
{
    VueBaseViewController::setupWebView();
    log.debug(QStringLiteral("#history #web setupWebView"));
    // Set up before the bridge is tested, so the history route does not depend on there being a
    // bridge for the commands.
    pluginManager().setupPlugin(std::make_unique<PluginHistory>(this));
    WebViewBridge *bridge = this->bridge();
    if (!bridge)
        return;
    QPointer<MVHistoryWebViewController> self(this);
    bridge->_on(QStringLiteral("openUrl"), [self](const std::optional<QString> &value) {
        const auto record = decodeBridgeValue<BridgeOnOpenUrlInfo>(value);
        if (self)
            self->openUrl(record.url);
    });
    bridge->_on(QStringLiteral("openAsset"), [self](const std::optional<QString> &value) {
        const auto record = decodeBridgeValue<BridgeOnOpenAssetInfo>(value);
        if (self)
            self->openAsset(record.url);
    });
    bridge->_on(QStringLiteral("ready"), [self](const std::optional<QString> &value) {
        const auto record = decodeBridgeValue<BridgeOnReadyInfo>(value);
        log.debug(QStringLiteral("#history #web WebView is ready %1 %2").arg(record.version).arg(record.app));
        // setCurrentDocument only stores the id, so this is what brings it to a page that became
        // ready after the id was set.
        if (self)
            self->emitCurrentHistory();
    });
}

void MVHistoryWebViewController::emitCurrentHistory()
{
    // With no id nothing is sent, so clearing the current document leaves the page as it was.
    if (m_currentDocument.isEmpty()) {
        log.debug(QStringLiteral("#history #web emitCurrentHistory No document available"));
        return;
    }
    WebViewBridge *bridge = this->bridge();
    if (!bridge)
        return;
    try {
        bridge->_emit(QStringLiteral("updateHistory"), encodeBridgeValue(BridgeEmitUpdateHistoryInfo{m_currentDocument}));
    } catch (const std::exception &) {
        // A record that cannot be written is not sent.
    }
}

void MVHistoryWebViewController::openUrl(const QString &text)
{
    const QUrl url(text);
    // A web link is not a local file, so it skips this test and goes straight to the opener. A
    // file link with no file behind it ends in the alert and is not opened. Text that is no valid
    // URL also reaches the opener, and if that reports failure the second alert shows the text as
    // the page sent it.
    if (url.isValid() && url.isLocalFile() && !mxIsFile(url)) {
        m_openers.alert(lc(QStringLiteral("history.fileDoesNotExists")),
                        historyDisplayPath(url.toLocalFile(), QDir::homePath()));
        return;
    }
    if (!m_openers.openUrl(text))
        m_openers.alert(lc(QStringLiteral("history.urlDidNotOpen")), text);
}

void MVHistoryWebViewController::openAsset(const QString &assetUrl)
{
    const std::shared_ptr<Library> library = this->library();
    if (!library) {
        log.warning(QStringLiteral("#history #web on_openAsset No document available for opening asset"));
        return;
    }
    const std::optional<QUrl> file = library->assetStore().mxAssetLocalFileUrl(assetUrl);
    // When the library finds no URL for the asset, or one that is not a local file, nothing is
    // opened.
    if (file && file->isLocalFile())
        m_openers.openUrl(file->toString());
}

// --- PluginHistory --------------------------------------------------------------

PluginHistory::PluginHistory(MVHistoryWebViewController *context) : MxPlugin(QStringLiteral("PluginHistory"), context) {}

void PluginHistory::setupPlugin()
{
    MVHistoryWebViewController *controller = context();
    if (!controller)
        return;
    QPointer<MVHistoryWebViewController> weak(controller);
    m_sources = std::make_shared<const LibraryWebRoutes::HistorySourcesProvider>(
        [weak]() -> std::optional<DocumentHistorySources> {
            // The QPointer gives nullopt once the view is gone; until then each request reads the
            // library the view has at that moment.
            return weak ? LibraryWebSources::historySources(weak->library()) : std::nullopt;
        });
    LibraryWebRoutes::registerHistoryRoute(controller->restHandler(), m_sources);
}

void PluginHistory::teardownPlugin()
{
    m_sources.reset();
    MxPlugin::teardownPlugin();
}

} // namespace kelvara
