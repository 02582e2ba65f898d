/*
 * Converts one scanner's remembered settings to and from JSON, and keeps the records of the
 * scanners together in one map under a single defaults key. Loading picks one record out of that
 * map and decodes it; saving reads the map, replaces one record and writes the whole map back.
 * Decoding is all or nothing: one bad field rejects the record, while an absent field just stays
 * unset. The remaining functions read single window settings with their fallbacks.
 */
#include "core/scanner/ScannerDevicePrefs.h"

#include "core/foundation/environment/UserDefaults.h"
#include "core/foundation/json/JsonReader.h"
#include "core/foundation/json/MxJSONEncoder.h"
#include "core/foundation/types/LenientConversions.h"

#include <QVariantList>
#include <QVariantMap>

#include <cmath>

namespace kelvara {

namespace {

std::optional<QPointF> pair(const QVariant &value)
{
    const QVariantList array = value.toList();
    // The type is checked as well as the size because toList() also converts other types, such as
    // a string list.
    if (value.typeId() != QMetaType::QVariantList || array.size() != 2)
        return std::nullopt;
    const std::optional<double> x = jsonNumberValue(array[0]);
    const std::optional<double> y = jsonNumberValue(array[1]);
    if (!x || !y)
        return std::nullopt;
    return QPointF(*x, *y);
}

// The stored map of device id to bytes; none when missing or unusable.
std::optional<QMap<QString, QByteArray>> storedMap(UserDefaults &defaults)
{
    const QVariant stored = defaults.value(QString::fromLatin1(kScannerV2DevicePrefsKey));
    if (stored.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    QMap<QString, QByteArray> map;
    const QVariantMap values = stored.toMap();
    for (auto it = values.begin(); it != values.end(); ++it) {
        // The check is strict because toByteArray() would also convert text and numbers, hiding a
        // value that save() did not write.
        if (it.value().typeId() != QMetaType::QByteArray)
            return std::nullopt;
        map.insert(it.key(), it.value().toByteArray());
    }
    return map;
}

} // namespace

QByteArray ScannerDevicePrefs::toJSON() const
{
    QVariantMap object;
    // Origin and size are nested pairs: a rectangle at (0.1, 0.2) sized 0.5 by 0.6 becomes [[0.1,
    // 0.2], [0.5, 0.6]]. fromJSON() expects just this shape.
    if (area)
        object.insert(QStringLiteral("area"), QVariantList{QVariantList{area->x(), area->y()},
                                                           QVariantList{area->width(), area->height()}});
    if (resolution)
        object.insert(QStringLiteral("resolution"), *resolution);
    if (colorMode)
        object.insert(QStringLiteral("colorMode"), rawValue(*colorMode));
    if (duplex)
        object.insert(QStringLiteral("duplex"), *duplex);
    return MxJSONEncoder().encodeToData(object);
}

std::optional<ScannerDevicePrefs> ScannerDevicePrefs::fromJSON(const QByteArray &json)
{
    // The namespace is spelled out because the plain name would find this member function itself.
    const QVariant document = kelvara::fromJSON(json);
    if (document.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    const QVariantMap object = document.toMap();
    ScannerDevicePrefs prefs;
    if (object.contains(QStringLiteral("area"))) {
        const QVariant area = object.value(QStringLiteral("area"));
        const QVariantList parts = area.toList();
        if (area.typeId() != QMetaType::QVariantList || parts.size() != 2)
            return std::nullopt;
        const std::optional<QPointF> origin = pair(parts[0]);
        const std::optional<QPointF> size = pair(parts[1]);
        if (!origin || !size)
            return std::nullopt;
        prefs.area = QRectF(origin->x(), origin->y(), size->x(), size->y());
    }
    if (object.contains(QStringLiteral("resolution"))) {
        const std::optional<double> number = jsonNumberValue(object.value(QStringLiteral("resolution")));
        // Only whole numbers up to 1e9 in size pass, so the cast to int below loses nothing and
        // can't overflow: 300.0 gives 300, while 300.5 rejects the record. Zero and negative
        // values are let through.
        if (!number || *number != std::floor(*number) || std::abs(*number) > 1e9)
            return std::nullopt;
        prefs.resolution = int(*number);
    }
    if (object.contains(QStringLiteral("colorMode"))) {
        const QVariant value = object.value(QStringLiteral("colorMode"));
        prefs.colorMode = scanColorModeFromRawValue(value.toString());
        // toString() turns other types into text too, so the kind is tested separately. The field
        // may already be set here, but the whole record is dropped on failure.
        if (variantKind(value) != VariantKind::Text || !prefs.colorMode)
            return std::nullopt;
    }
    if (object.contains(QStringLiteral("duplex"))) {
        const QVariant value = object.value(QStringLiteral("duplex"));
        // Without this test toBool() would accept a number such as 1 as true.
        if (variantKind(value) != VariantKind::Bool)
            return std::nullopt;
        prefs.duplex = value.toBool();
    }
    return prefs;
}

std::optional<ScannerDevicePrefs> ScannerDevicePrefs::load(UserDefaults &defaults, const QString &deviceID)
{
    const std::optional<QMap<QString, QByteArray>> map = storedMap(defaults);
    if (!map || !map->contains(deviceID))
        return std::nullopt;
    // A record that doesn't decode gives the same result as a missing one.
    return fromJSON(map->value(deviceID));
}

void ScannerDevicePrefs::save(UserDefaults &defaults, const QString &deviceID) const
{
    QVariantMap values;
    if (const std::optional<QMap<QString, QByteArray>> map = storedMap(defaults))
        for (auto it = map->begin(); it != map->end(); ++it)
            values.insert(it.key(), it.value());
    // Inserted after the copied records, so that it replaces this device's old entry. The bytes go
    // in as a QByteArray, the only type storedMap() accepts.
    values.insert(deviceID, toJSON());
    defaults.setValue(QString::fromLatin1(kScannerV2DevicePrefsKey), values);
}

bool storedDeskewEnabled(UserDefaults &defaults)
{
    return defaults.boolValue(QString::fromLatin1(kScannerV2DeskewKey), true);
}

bool storedDetailsExpanded(UserDefaults &defaults)
{
    return defaults.boolValue(QString::fromLatin1(kScannerV2DetailsExpandedKey), true);
}

std::optional<QRectF> storedRect(UserDefaults &defaults, const QString &key)
{
    // A missing or non-list value usually converts to an empty list and fails the size test.
    const QVariantList values = defaults.value(key).toList();
    if (values.size() != 4)
        return std::nullopt;
    double numbers[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        // Numeric text counts as a number here: "640" gives 640.
        numbers[i] = values[i].toDouble(&ok);
        if (!ok)
            return std::nullopt;
    }
    // The limit itself is excluded: [0, 0, 1, 500] gives none. The position isn't checked, so a
    // frame may lie at negative coordinates.
    if (numbers[2] <= 1 || numbers[3] <= 1)
        return std::nullopt;
    return QRectF(numbers[0], numbers[1], numbers[2], numbers[3]);
}

} // namespace kelvara
