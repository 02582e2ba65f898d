#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

namespace kelvara {

// Recognises a connected ScanSnap document scanner (USB vendor 1221) for
// the scanner window's hint, and finds the vendor's companion application.
// Reads the kernel's USB device list: each device folder's "idVendor",
// "idProduct" (hexadecimal) and "product" files, in name order.
//
// Thread-safe (no state).
class ScanSnapDetection
{
public:
    // The kernel's list of USB devices.
    static QString defaultRoot() { return QStringLiteral("/sys/bus/usb/devices"); }

    static const QMap<int, QString> &modelsByProductID();
    static const QStringList &companionBundleIDs();

    // The model name of the first ScanSnap under `root`: a listed product
    // id gives its model, else a product name containing "scansnap" or
    // "fi-" (any case) is given as the device reports it.
    static std::optional<QString> detectConnectedScanSnap(const QString &root = defaultRoot());
    // The desktop entry of the first installed companion application.
    static std::optional<QString> companionAppPath();
    static bool isCompanionAppInstalled() { return companionAppPath().has_value(); }
};

} // namespace kelvara
