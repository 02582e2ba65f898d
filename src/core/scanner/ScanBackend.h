#pragma once

#include "core/scanner/ScanOption.h"
#include "core/scanner/ScanTypes.h"

#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

namespace kelvara {

// A scanner as the scanner library reports it, or a camera as the camera
// library reports it.
struct ScanDeviceInfo
{
    enum class Kind { scanner, camera };

    QString name; // what the library opens it by ("test:0", "genesys:libusb:001:004"; a camera's port, "usb:001,004", "disk:/media/card")
    QString vendor;
    QString model;
    QString type; // "flatbed scanner", "sheetfed scanner", "virtual device"; "camera"
    Kind kind = Kind::scanner;

    // A stable id for the stored settings: the name, unless it holds a USB
    // bus address, which changes with every plug-in; then "backend:vendor
    // model" ("usb:model" for a camera).
    QString persistentID() const;
    // "vendor model", else the name; a camera on a folder (a memory card)
    // adds the folder's name: "Mass Storage Camera (card)".
    QString displayName() const;
    bool isCamera() const { return kind == Kind::camera; }

    friend bool operator==(const ScanDeviceInfo &, const ScanDeviceInfo &) = default;
};

// The pages of one scan, as files in the session's folder, in scan order.
struct ScanRun
{
    QStringList files;
    double dpi = 0; // the unit's resolution when the scan completed
};

// One connection to one scanner, as the device session uses it. Every call
// except post() and cancel() is synchronous and must run inside a job given
// to post(): the backend's own thread, where calls are serialised.
// cancel() may be called from any thread, also while a scan runs.
class ScanBackend
{
public:
    using Progress = std::function<void(const ScanProgress &)>;

    virtual ~ScanBackend() = default;

    // Runs `job` where this backend's calls belong; returns at once. Jobs
    // run one at a time in the order posted.
    virtual void post(std::function<void()> job) = 0;

    // Opens the device; on success its units, each kind once, in the
    // scanner's order (flatbed alone for a scanner that names none).
    virtual ScanOutcome<QList<ScanSourceKind>> open() = 0;
    virtual ScanOutcome<ScanCapabilities> select(ScanSourceKind kind) = 0;
    // A low-resolution image of the whole bed of the selected unit.
    virtual ScanOutcome<QImage> overview(const Progress &progress) = 0;
    // Scans with the settings into PNG files (with their resolution) in
    // `folder`: one page from a flatbed, a feeder until it runs out.
    // `progress` gets pageCompleted(n) after each written file.
    virtual ScanOutcome<ScanRun> scan(const ScanSettings &settings, const QString &folder,
                                      const Progress &progress) = 0;
    // Ends the running overview or scan, which then fails with `cancelled`,
    // and every one asked for with prepareRun() before this call; one asked
    // for afterwards runs.
    virtual void cancel() = 0;
    // Called (from any thread) right before an overview or scan is posted,
    // once for each: the run it posts counts as asked for now.
    virtual void prepareRun() = 0;
    virtual void close() = 0;

    // The older scanner dialog works on the driver's own options. A backend
    // without them offers none and scans nothing.
    //
    // Every option of the open device, in the driver's order.
    virtual QList<ScanOption> options() const { return {}; }
    // Sets an option by its name: a choice or text, a number, a switch
    // ("yes"/"no"); any value presses a button. False when the device has
    // no such active option or refuses the value.
    virtual bool setOption(const QString &name, const QString &value)
    {
        Q_UNUSED(name)
        Q_UNUSED(value)
        return false;
    }
    // Scans with the options as they are set (see scan()).
    virtual ScanOutcome<ScanRun> scanAsSet(const QString &folder, const Progress &progress)
    {
        Q_UNUSED(folder)
        Q_UNUSED(progress)
        return ScanError::notReady();
    }
};

// The scanners attached now, and a connection to one of them.
class ScanDeviceSource
{
public:
    virtual ~ScanDeviceSource() = default;

    // Runs `job` where the device list is read (see ScanBackend::post).
    virtual void post(std::function<void()> job) = 0;
    // The attached scanners, inside a posted job.
    virtual QList<ScanDeviceInfo> devices() = 0;
    // A new, unopened connection to the device (any thread).
    virtual std::shared_ptr<ScanBackend> connection(const ScanDeviceInfo &device) = 0;
};

} // namespace kelvara
