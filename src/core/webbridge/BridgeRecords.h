#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <optional>
#include <vector>

namespace kelvara {

// The values the web application and native code exchange: the values of
// commands (read strictly: a required key must be there with its exact JSON
// type, an integer without fraction; unknown keys are ignored) and of
// events (written with the keys in the order below; an absent optional is
// left out, never null). Plain values.

// Command "selectTreeItem".
struct BridgeOnSelectTreeItemInfo
{
    QString id;
    std::optional<QString> type;
    bool alt = false;
};
void from_json(const nlohmann::json &json, BridgeOnSelectTreeItemInfo &record);

// Command "openUrl".
struct BridgeOnOpenUrlInfo
{
    QString url;
};
void from_json(const nlohmann::json &json, BridgeOnOpenUrlInfo &record);

// Command "openAsset".
struct BridgeOnOpenAssetInfo
{
    QString url;
};
void from_json(const nlohmann::json &json, BridgeOnOpenAssetInfo &record);

// Command "ready".
struct BridgeOnReadyInfo
{
    qint64 version = 0;
    QString app;
};
void from_json(const nlohmann::json &json, BridgeOnReadyInfo &record);

// Event "ready".
struct NativeInfo
{
    QString osVersion = QStringLiteral("1");
    QString clientId = QStringLiteral("1");
    QString deviceId;
};
void to_json(nlohmann::ordered_json &json, const NativeInfo &record);

// Event "dashboardSelectionChanged".
struct BridgeEmitDashboardSelectionChangedInfo
{
    QStringList items;
    QStringList itemsPrevious;
    std::optional<QString> title;
};
void to_json(nlohmann::ordered_json &json, const BridgeEmitDashboardSelectionChangedInfo &record);

// Event "updateHistory".
struct BridgeEmitUpdateHistoryInfo
{
    QString id;
};
void to_json(nlohmann::ordered_json &json, const BridgeEmitUpdateHistoryInfo &record);

// Answer of "GET_/env" and value of the event "updateEnv".
struct BridgeEnvResponse
{
    QString did;
    QString cid;
    QString wid;
    QString currencyCode;
    QString locale;
    QString language;
    QString region;
    QString decimalSeparator;
    QString groupingSeparator;
    qint64 firstDayOfWeek = 1;
    bool uses24HourClock = true;
    bool appearanceIsLiquidGlass = false;
    QString appearanceMode;
    QMap<QString, QString> systemColors;
};
void to_json(nlohmann::ordered_json &json, const BridgeEnvResponse &record);

// The standard plugins' records.

struct BridgeShareFile
{
    QString name;
    QString type;
    QString data; // standard base64
};
void from_json(const nlohmann::json &json, BridgeShareFile &record);

struct BridgeShareContent
{
    std::optional<QString> text;
    std::optional<QString> url;
    std::vector<BridgeShareFile> files;
};
void from_json(const nlohmann::json &json, BridgeShareContent &record);

struct BridgeMenuItem
{
    QString itemId;
    std::optional<QString> title;
    bool checked = false;
    bool disabled = false;
    bool separator = false;
    std::optional<BridgeShareContent> share;
};
void from_json(const nlohmann::json &json, BridgeMenuItem &record);

// Command "showContextMenu".
struct BridgeContextMenuRequest
{
    QString menuId;
    qint64 x = 0;
    qint64 y = 0;
    std::vector<BridgeMenuItem> items;
};
void from_json(const nlohmann::json &json, BridgeContextMenuRequest &record);

// Event "contextMenuAction".
struct BridgeContextMenuAction
{
    QString menuId;
    QString itemId;
};
void to_json(nlohmann::ordered_json &json, const BridgeContextMenuAction &record);

// Event "contextMenuClose".
struct BridgeContextMenuClose
{
    QString menuId;
};
void to_json(nlohmann::ordered_json &json, const BridgeContextMenuClose &record);

// Command "showNotification".
struct BridgeNotificationRequest
{
    QString title;
    std::optional<QString> message;
    std::optional<QString> mode;
};
void from_json(const nlohmann::json &json, BridgeNotificationRequest &record);

struct BridgeAssetInfo
{
    QString cid;
    qint64 idx = 0;
    std::optional<QString> name;
    qint64 size = 0;
    QString type;
    QString checksum;
};
void from_json(const nlohmann::json &json, BridgeAssetInfo &record);

// Commands "dragAssets" and "downloadAssets".
struct BridgeAssetList
{
    QString id;
    std::vector<BridgeAssetInfo> assets;
};
void from_json(const nlohmann::json &json, BridgeAssetList &record);

} // namespace kelvara
