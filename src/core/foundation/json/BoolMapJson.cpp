/*
 * Reads JSON text as a map of names to Booleans and writes such a map back, with readBoolMap() as
 * the shared reading step, so that listing the keys and updating them agree on which texts count
 * and treat an unusable one as an empty map.
 */
#include "core/foundation/json/BoolMapJson.h"

#include "core/foundation/json/JsonReader.h"
#include "core/foundation/types/LenientConversions.h"
#include "core/foundation/json/MxJSONEncoder.h"

#include <QVariantMap>

namespace kelvara {

std::optional<bool> boolMapMember(const QVariant &value)
{
    const VariantKind kind = variantKind(value);
    if (kind == VariantKind::Bool)
        return value.toBool();
    if (!isNumberKind(kind))
        return std::nullopt;
    // Compared exactly after conversion, so 1 and 1.0 give true and 0 gives false, while 0.5 or 2
    // gives nothing.
    const double number = toDouble(value);
    if (number != 0 && number != 1)
        return std::nullopt;
    return number == 1;
}

namespace {

// The map of a stored text with every value a bool, or the empty map when
// the text is absent, does not parse or is no object of Booleans.
QVariantMap readBoolMap(const std::optional<QString> &json)
{
    if (!json)
        return {};
    const Result<QVariant> parsed = JsonReader().read(*json);
    if (!parsed || variantKind(parsed.value()) != VariantKind::Map)
        return {};
    QVariantMap map = parsed.value().toMap();
    for (QVariant &value : map) {
        const std::optional<bool> flag = boolMapMember(value);
        // One unsuitable member discards the whole map: {"a":true,"b":2} reads as empty, not as
        // {"a":true}.
        if (!flag)
            return {};
        // Stores a real bool in place of 1 or 0, so updateBoolMapJson() writes true or false.
        value = *flag;
    }
    return map;
}

} // namespace

QStringList boolMapKeys(const std::optional<QString> &json)
{
    QStringList keys;
    const QVariantMap map = readBoolMap(json);
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        if (it.value().toBool())
            keys.append(it.key());
    }
    return keys;
}

QString updateBoolMapJson(const std::optional<QString> &json, const QStringList &keys, bool set)
{
    QVariantMap map = readBoolMap(json);
    for (const QString &key : keys) {
        if (set)
            map.insert(key, true);
        else
            map.remove(key);
    }
    return MxJSONEncoder().encodeToString(map);
}

} // namespace kelvara
