/*
 * Converts the bridge's records from and to JSON, each in the one direction it travels: from_json
 * for what the page sends, to_json for what it receives. The JSON library finds these functions by
 * the record's type, so nested records convert through get() without being named here. Reading
 * goes through the helpers of bridgejson, whose required and optional forms set how strict each
 * key is; writing uses ordered_json, which keeps the keys in the order they are written.
 */
#include "core/webbridge/BridgeRecords.h"

#include "core/webbridge/BridgeValue.h"

namespace kelvara {

using namespace bridgejson;

namespace {

// The JSON library expects UTF-8 in its strings, and that is what toStdString() gives.
std::string text(const QString &value)
{
    return value.toStdString();
}

nlohmann::ordered_json texts(const QStringList &values)
{
    // Starting from array() makes an empty list come out as [] and not as null.
    auto array = nlohmann::ordered_json::array();
    for (const QString &value : values)
        array.push_back(text(value));
    return array;
}

// Reads each entry with the from_json of T and keeps the order. An empty array gives an empty
// vector; T must have a default value, which get() fills in.
template<typename T>
std::vector<T> records(const nlohmann::json &array)
{
    std::vector<T> result;
    for (const auto &entry : array)
        result.push_back(entry.get<T>());
    return result;
}

} // namespace

void from_json(const nlohmann::json &json, BridgeOnSelectTreeItemInfo &record)
{
    const auto &o = object(json);
    record.id = requiredText(o, "id");
    record.type = optionalText(o, "type");
    // Unlike the type, the "alt" flag has to be sent even when it is false.
    record.alt = requiredBool(o, "alt");
}

void from_json(const nlohmann::json &json, BridgeOnOpenUrlInfo &record)
{
    record.url = requiredText(object(json), "url");
}

void from_json(const nlohmann::json &json, BridgeOnOpenAssetInfo &record)
{
    record.url = requiredText(object(json), "url");
}

void from_json(const nlohmann::json &json, BridgeOnReadyInfo &record)
{
    const auto &o = object(json);
    record.version = requiredInteger(o, "version");
    record.app = requiredText(o, "app");
}

void to_json(nlohmann::ordered_json &json, const NativeInfo &record)
{
    json = {{"osVersion", text(record.osVersion)}, {"clientId", text(record.clientId)}, {"deviceId", text(record.deviceId)}};
}

void to_json(nlohmann::ordered_json &json, const BridgeEmitDashboardSelectionChangedInfo &record)
{
    // A braced list whose entries are all pairs starting with a string becomes an object. With one
    // item "a" and none before, this gives {"items":["a"],"itemsPrevious":[]}.
    json = {{"items", texts(record.items)}, {"itemsPrevious", texts(record.itemsPrevious)}};
    // The key is added only when there is a title. A title that is set but empty is still written,
    // as "".
    if (record.title)
        json["title"] = text(*record.title);
}

void to_json(nlohmann::ordered_json &json, const BridgeEmitUpdateHistoryInfo &record)
{
    // Both pairs of braces are needed: the outer one is the object, the inner one its single key
    // and value.
    json = {{"id", text(record.id)}};
}

void to_json(nlohmann::ordered_json &json, const BridgeEnvResponse &record)
{
    // Built as an object from the start, so that a record without colours sends {} and not null.
    // QMap hands out its keys sorted, which gives the colours a stable order.
    auto colours = nlohmann::ordered_json::object();
    for (auto it = record.systemColors.cbegin(); it != record.systemColors.cend(); ++it)
        colours[text(it.key())] = text(it.value());
    json = {
        {"did", text(record.did)},
        {"cid", text(record.cid)},
        {"wid", text(record.wid)},
        {"currencyCode", text(record.currencyCode)},
        {"locale", text(record.locale)},
        {"language", text(record.language)},
        {"region", text(record.region)},
        {"decimalSeparator", text(record.decimalSeparator)},
        {"groupingSeparator", text(record.groupingSeparator)},
        {"firstDayOfWeek", record.firstDayOfWeek},
        {"uses24HourClock", record.uses24HourClock},
        {"appearanceIsLiquidGlass", record.appearanceIsLiquidGlass},
        {"appearanceMode", text(record.appearanceMode)},
        {"systemColors", colours},
    };
}

void from_json(const nlohmann::json &json, BridgeShareFile &record)
{
    const auto &o = object(json);
    record.name = requiredText(o, "name");
    record.type = requiredText(o, "type");
    // The base64 text is stored as it came; nothing is decoded here.
    record.data = requiredText(o, "data");
}

void from_json(const nlohmann::json &json, BridgeShareContent &record)
{
    const auto &o = object(json);
    record.text = optionalText(o, "text");
    record.url = optionalText(o, "url");
    const auto files = o.find("files");
    // A missing or null "files" leaves the vector as it is, empty in a new record. Any other value
    // goes through requiredArray().
    if (files != o.end() && !files->is_null())
        record.files = records<BridgeShareFile>(requiredArray(o, "files"));
}

void from_json(const nlohmann::json &json, BridgeMenuItem &record)
{
    const auto &o = object(json);
    record.itemId = requiredText(o, "itemId");
    record.title = optionalText(o, "title");
    // The three flags may be left out and then count as false, so a plain entry needs little more
    // than its itemId.
    record.checked = optionalBool(o, "checked").value_or(false);
    record.disabled = optionalBool(o, "disabled").value_or(false);
    record.separator = optionalBool(o, "separator").value_or(false);
    const auto share = o.find("share");
    // The nested content is read by its own from_json, files included. A null "share" counts as
    // none, so the optional stays unset.
    if (share != o.end() && !share->is_null())
        record.share = share->get<BridgeShareContent>();
}

void from_json(const nlohmann::json &json, BridgeContextMenuRequest &record)
{
    const auto &o = object(json);
    record.menuId = requiredText(o, "menuId");
    record.x = requiredInteger(o, "x");
    record.y = requiredInteger(o, "y");
    // Reading the items brings in the whole tree: each menu item may hold share content, and that
    // a list of files.
    record.items = records<BridgeMenuItem>(requiredArray(o, "items"));
}

void to_json(nlohmann::ordered_json &json, const BridgeContextMenuAction &record)
{
    json = {{"menuId", text(record.menuId)}, {"itemId", text(record.itemId)}};
}

void to_json(nlohmann::ordered_json &json, const BridgeContextMenuClose &record)
{
    json = {{"menuId", text(record.menuId)}};
}

void from_json(const nlohmann::json &json, BridgeNotificationRequest &record)
{
    const auto &o = object(json);
    record.title = requiredText(o, "title");
    record.message = optionalText(o, "message");
    // The mode is passed on as plain text and not checked against known values here.
    record.mode = optionalText(o, "mode");
}

void from_json(const nlohmann::json &json, BridgeAssetInfo &record)
{
    const auto &o = object(json);
    record.cid = requiredText(o, "cid");
    // Index and size must both be sent. Their range is not checked here, so code that uses them
    // has to allow for negative numbers.
    record.idx = requiredInteger(o, "idx");
    record.name = optionalText(o, "name");
    record.size = requiredInteger(o, "size");
    record.type = requiredText(o, "type");
    record.checksum = requiredText(o, "checksum");
}

void from_json(const nlohmann::json &json, BridgeAssetList &record)
{
    const auto &o = object(json);
    record.id = requiredText(o, "id");
    // The list may be empty: the key "assets" is required, but not an entry in it.
    record.assets = records<BridgeAssetInfo>(requiredArray(o, "assets"));
}

} // namespace kelvara
