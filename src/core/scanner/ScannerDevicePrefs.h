#pragma once

#include "core/scanner/ScanTypes.h"

#include <QByteArray>
#include <QRectF>
#include <QString>

#include <optional>

namespace kelvara {

class UserDefaults;

// The settings the scanner window remembers per scanner: the last area,
// resolution, colour mode and duplex choice. Absent fields were never chosen.
//
// Stored in the user defaults under "ScannerV2DevicePrefs": a map from
// device id to the record's JSON bytes, {"area": [[x, y], [w, h]],
// "resolution": n, "colorMode": "grayscale", "duplex": b}, each key only
// when its field is present. A plain value.
struct ScannerDevicePrefs
{
    std::optional<QRectF> area;
    std::optional<int> resolution;
    std::optional<ScanColorMode> colorMode;
    std::optional<bool> duplex;

    QByteArray toJSON() const;
    // None when a present key has the wrong type or an unknown colour mode.
    static std::optional<ScannerDevicePrefs> fromJSON(const QByteArray &json);

    // None when nothing usable is stored for the device (also when the
    // stored map holds any value that is not bytes).
    static std::optional<ScannerDevicePrefs> load(UserDefaults &defaults, const QString &deviceID);
    // Keeps the other devices' records (all of them dropped when the stored
    // map is unusable).
    void save(UserDefaults &defaults, const QString &deviceID) const;

    friend bool operator==(const ScannerDevicePrefs &, const ScannerDevicePrefs &) = default;
};

inline constexpr const char *kScannerV2DevicePrefsKey = "ScannerV2DevicePrefs";
inline constexpr const char *kScannerV2DeskewKey = "ScannerV2Deskew";
inline constexpr const char *kScannerV2DetailsExpandedKey = "ScannerV2DetailsExpanded";
inline constexpr const char *kScannerV2SplitSheetsKey = "ScannerV2SplitSheets";
inline constexpr const char *kScannerV2ScanSnapHintDismissedKey = "ScannerV2ScanSnapHintDismissed";
inline constexpr const char *kScannerV2CompactFrameKey = "ScannerV2CompactFrame";
inline constexpr const char *kScannerV2ExpandedFrameKey = "ScannerV2ExpandedFrame";

// "ScannerV2Deskew" and "ScannerV2DetailsExpanded": true until written.
bool storedDeskewEnabled(UserDefaults &defaults);
bool storedDetailsExpanded(UserDefaults &defaults);
// A window frame stored as [x, y, width, height]; none unless four numbers
// with a width and a height above 1.
std::optional<QRectF> storedRect(UserDefaults &defaults, const QString &key);

} // namespace kelvara
