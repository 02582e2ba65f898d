/*
 * Connects page commands on the bridge to native menus, clipboard, notifications and the log. In
 * setup each plugin checks for a bridge and then registers handlers, which decode the page's value
 * when a command arrives. The menu plugin alone sends events back: it builds the menu, returns at
 * once, and answers later from the menu's signals. A shared flag set by the plain entries decides
 * whether the hiding menu also reports a close.
 */
#include "gui/web/BridgePlugins.h"

#include "core/foundation/logging/MxLogger.h"
#include "core/foundation/text/Localization.h"
#include "core/support/DesktopNotifications.h"
#include "core/webbridge/BridgeRecords.h"
#include "core/webbridge/BridgeValue.h"
#include "core/webbridge/WebViewBridge.h"
#include "gui/web/DropWebView.h"
#include "gui/web/WebViewController.h"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QFileInfo>
#include <QMenu>
#include <QMimeData>
#include <QTimer>
#include <QWebEngineView>

#include <memory>

namespace kelvara {

namespace {

// Guards each setupPlugin(): on false the caller must return before it uses the bridge. The plugin
// name serves only the log line.
bool hasBridge(WebViewController *context, const char *plugin)
{
    if (context && context->bridge())
        return true;
    log.error(QStringLiteral("#web %1: no context/bridge").arg(QString::fromLatin1(plugin)));
    return false;
}

// The share submenu of one entry: what this desktop can do with the
// content (copy it, open the link or the files).
QMenu *shareMenu(const BridgeShareItems &items, const QString &title, QWidget *parent)
{
    // An empty title falls back to the localized "Share". As a child of `parent`, the submenu is
    // deleted with it.
    auto *menu = new QMenu(title.isEmpty() ? lc(QStringLiteral("Share")) : title, parent);
    // The actions run after the caller's `items` is gone, so each one captures its own copy of
    // what it needs.
    if (items.text) {
        menu->addAction(lc(QStringLiteral("Copy Text")), menu, [text = *items.text] { QApplication::clipboard()->setText(text); });
    }
    if (items.url) {
        menu->addAction(lc(QStringLiteral("Open Link")), menu, [url = *items.url] { QDesktopServices::openUrl(url); });
        menu->addAction(lc(QStringLiteral("Copy Link")), menu, [url = *items.url] {
            // Carries the link both as a URL and as plain text, so that it also pastes into
            // programs that take only text. The clipboard takes ownership of the data.
            auto *data = new QMimeData;
            data->setUrls({url});
            data->setText(url.toString());
            QApplication::clipboard()->setMimeData(data);
        });
    }
    if (!items.files.isEmpty()) {
        // Two files a.txt and b.txt give two Open entries, but a single Copy Files entry that puts
        // both on the clipboard.
        for (const QString &path : items.files) {
            menu->addAction(lc(QStringLiteral("Open “%1”")).arg(QFileInfo(path).fileName()), menu,
                            [path] { QDesktopServices::openUrl(QUrl::fromLocalFile(path)); });
        }
        menu->addAction(lc(QStringLiteral("Copy Files")), menu, [files = items.files] {
            QList<QUrl> urls;
            for (const QString &path : files)
                urls.append(QUrl::fromLocalFile(path));
            auto *data = new QMimeData;
            data->setUrls(urls);
            QApplication::clipboard()->setMimeData(data);
        });
    }
    return menu;
}

} // namespace

BridgeMenuPlugin::BridgeMenuPlugin(WebViewController *context, BridgeShareStaging staging)
    : MxPlugin(QStringLiteral("BridgeMenuPlugin"), context), m_staging(std::move(staging))
{
}

QMenu *BridgeMenuPlugin::openMenu() const
{
    return m_menu.data();
}

void BridgeMenuPlugin::setupPlugin()
{
    if (!hasBridge(context(), "BridgeMenuPlugin"))
        return;
    // The handler captures `this` unguarded, so the plugin must live as long as the bridge can
    // call it.
    context()->bridge()->_on(QStringLiteral("showContextMenu"), [this](const std::optional<QString> &value) {
        showContextMenu(value);
    });
}

void BridgeMenuPlugin::showContextMenu(const std::optional<QString> &value)
{
    const auto request = decodeBridgeValue<BridgeContextMenuRequest>(value);
    WebViewController *controller = context();
    if (!controller)
        return;
    // The menu's handlers run after this method has returned, and the bridge may be gone by then;
    // the answer is dropped in that case.
    QPointer<WebViewBridge> bridge(controller->bridge());
    const auto answer = [bridge](const QString &event, const QString &json) {
        if (bridge)
            bridge->_emit(event, json);
    };
    // A hidden view gives no place to show a menu. The page still gets its close answer, with the
    // id it sent, so it is not left waiting.
    QWebEngineView *view = controller->webView();
    if (!view || !view->isVisible()) {
        answer(QStringLiteral("contextMenuClose"), encodeBridgeValue(BridgeContextMenuClose{request.menuId}));
        return;
    }
    // At most one menu is kept open. The old one's handlers carry their own menu id, so a close
    // reported for it is not mistaken for the new menu.
    if (m_menu)
        m_menu->close();

    auto *menu = new QMenu(view);
    // The menu deletes itself when closed, which also resets the guarded `m_menu` to null.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    m_menu = menu;
    // Shared by the entries' handlers and the hide handler, which outlive this call because
    // popup() does not wait.
    auto chosen = std::make_shared<bool>(false);
    for (const BridgeMenuItem &item : request.items) {
        if (item.separator) {
            menu->addSeparator();
            continue;
        }
        // Share entries act natively and do not set `chosen`, so after one of them the page
        // receives contextMenuClose rather than contextMenuAction.
        if (item.share) {
            const BridgeShareItems items = m_staging.shareItems(*item.share);
            if (items.isEmpty()) {
                log.warning(QStringLiteral("#web Share entry without anything to share"));
                continue;
            }
            QMenu *submenu = shareMenu(items, item.title.value_or(QString()), menu);
            // Disabling the submenu's own action greys the entry and keeps the submenu from
            // opening.
            submenu->menuAction()->setEnabled(!item.disabled);
            menu->addMenu(submenu);
            continue;
        }
        QAction *action = menu->addAction(item.title.value_or(QString()));
        // Only a checked entry is made checkable, so an unchecked one shows as a plain entry
        // without an empty check box.
        action->setCheckable(item.checked);
        action->setChecked(item.checked);
        action->setEnabled(!item.disabled);
        QObject::connect(action, &QAction::triggered, menu, [answer, chosen, menuId = request.menuId, itemId = item.itemId] {
            *chosen = true;
            answer(QStringLiteral("contextMenuAction"), encodeBridgeValue(BridgeContextMenuAction{menuId, itemId}));
        });
    }
    // The menu hides before the chosen entry's action runs, in the same
    // turn of the event loop: whether anything was chosen is known one turn
    // later.
    QObject::connect(menu, &QMenu::aboutToHide, menu, [answer, chosen, menuId = request.menuId, menu] {
        // With the menu as context, the delayed check is dropped if the menu is destroyed before
        // it runs.
        QTimer::singleShot(0, menu, [answer, chosen, menuId] {
            if (!*chosen)
                answer(QStringLiteral("contextMenuClose"), encodeBridgeValue(BridgeContextMenuClose{menuId}));
        });
    });
    // The page's point is relative to the view, while popup() wants screen coordinates. The casts
    // cut off fractions: 10.7 becomes 10.
    menu->popup(view->mapToGlobal(QPoint(int(request.x), int(request.y))));
}

BridgeNotificationPlugin::BridgeNotificationPlugin(WebViewController *context, DesktopNotificationClient *client)
    : MxPlugin(QStringLiteral("BridgeNotificationPlugin"), context), m_client(client)
{
}

void BridgeNotificationPlugin::setupPlugin()
{
    if (!hasBridge(context(), "BridgeNotificationPlugin"))
        return;
    context()->bridge()->_on(QStringLiteral("showNotification"), [this](const std::optional<QString> &value) {
        const auto request = decodeBridgeValue<BridgeNotificationRequest>(value);
        // Without a client the request is decoded and then dropped, with no answer to the page.
        if (!m_client)
            return;
        DesktopNotification notification;
        notification.title = request.title;
        notification.body = request.message.value_or(QString());
        m_client->notify(notification);
    });
}

BridgeAssetPlugin::BridgeAssetPlugin(WebViewController *context) : MxPlugin(QStringLiteral("BridgeAssetPlugin"), context) {}

void BridgeAssetPlugin::setupPlugin()
{
    if (!hasBridge(context(), "BridgeAssetPlugin"))
        return;
    for (const QString &command : {QStringLiteral("dragAssets"), QStringLiteral("downloadAssets")}) {
        // One handler body serves both commands; it captures the name by value because the loop
        // variable is gone when a command arrives. It uses nothing of the plugin.
        context()->bridge()->_on(command, [command](const std::optional<QString> &value) {
            const auto list = decodeBridgeValue<BridgeAssetList>(value);
            log.debug(QStringLiteral("#web %1 workspace=%2 count=%3").arg(command, list.id).arg(list.assets.size()));
        });
    }
}

} // namespace kelvara
