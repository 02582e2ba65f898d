#pragma once

#include "core/webbridge/BridgeShareStaging.h"
#include "core/webbridge/MxPlugin.h"

#include <QPointer>

class QMenu;

namespace kelvara {

class DesktopNotificationClient;
class WebViewController;

// The standard plugins any web view may register. Each installs its
// commands on the controller's bridge when set up; without controller or
// bridge it logs an error and installs nothing.

// "showContextMenu": a native context menu at the page's point with the
// page's entries (check marks, disabled entries, separators, share
// submenus). The page gets exactly one answer per menu: "contextMenuAction"
// with the chosen entry, or "contextMenuClose" when the menu was dismissed
// (or could not be shown). The menu pops up without a nested event loop.
class BridgeMenuPlugin : public MxPlugin<WebViewController>
{
public:
    explicit BridgeMenuPlugin(WebViewController *context, BridgeShareStaging staging = BridgeShareStaging());

    void setupPlugin() override;

    // The menu showing now, if any (for the tests that drive it).
    QMenu *openMenu() const;

private:
    void showContextMenu(const std::optional<QString> &value);

    BridgeShareStaging m_staging;
    QPointer<QMenu> m_menu;
};

// "showNotification": a desktop notification with the page's title and, when
// given, its message (through the desktop's notification service).
class BridgeNotificationPlugin : public MxPlugin<WebViewController>
{
public:
    // `client` must outlive the plugin's handler calls (the program's client).
    BridgeNotificationPlugin(WebViewController *context, DesktopNotificationClient *client);

    void setupPlugin() override;

private:
    DesktopNotificationClient *m_client;
};

// "dragAssets" and "downloadAssets": accepted, read and logged.
class BridgeAssetPlugin : public MxPlugin<WebViewController>
{
public:
    explicit BridgeAssetPlugin(WebViewController *context);

    void setupPlugin() override;
};

} // namespace kelvara
