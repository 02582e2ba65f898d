#pragma once

#include "core/scanner/ScanBackend.h"
#include "core/scanner/ScanOption.h"
#include "core/scanner/ScanTypes.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace kelvara {

// One scanner in the older scanner dialog: a session on the driver's own
// options. open() opens the device and sets the starting values; the
// options are read again after every change (one option may switch others
// on or off); scan() scans with the options as they are and hands on the
// pages as PNG data with their resolution, read and deleted from a folder
// of the scan's own in the session's folder "mxscan-<UUID>", or, in file
// mode, as files moved into a folder the user chose, which the receiver
// reads and deletes. A scan's folder goes when the scan ends, however it
// ends.
//
// Every call into the backend runs on its thread; the results come back on
// the main thread. After close() (or destruction) no callback runs.
//
// Main thread only.
class LegacyScannerSession : public QObject
{
    Q_OBJECT

public:
    LegacyScannerSession(std::shared_ptr<ScanBackend> backend, ScanDeviceInfo device, QString temporaryRoot,
                         QObject *parent = nullptr);
    ~LegacyScannerSession() override;

    // The end of open(): none on success.
    std::function<void(const ScanStatus &)> onOpened;
    // The options were read (again).
    std::function<void()> onOptionsChanged;
    // A page of a scan, as PNG data, in order.
    std::function<void(const QByteArray &png)> onPage;
    // In file mode, instead: a page of a scan as a PNG file in the chosen
    // folder, in order; the receiver reads and deletes it.
    std::function<void(const QString &file)> onPageFile;
    // A scan ended: none when it gave its pages.
    std::function<void(const ScanStatus &)> onScanEnded;
    // Started or ended a scan.
    std::function<void()> onBusyChanged;

    const ScanDeviceInfo &device() const { return m_device; }
    const QList<ScanOption> &options() const { return m_options; }
    bool isOpen() const { return m_open; }
    bool isBusy() const { return m_busy; }

    // Opens the device, then sets `startValues` (name, value) that it
    // offers, in order; one it refuses is left as the device has it.
    void open(const QList<QPair<QString, QString>> &startValues = {});
    // Sets an option (see ScanBackend::setOption); the options are read again.
    void setOption(const QString &name, const QString &value);
    // Ignored while a scan runs or before the device is open. With a
    // `fileFolder` (file mode) the pages become files there, named
    // "scan-<id>-<page>.png" and never written over another file; a page
    // that cannot be put there fails the scan.
    void scan(const std::optional<QString> &fileFolder = std::nullopt);
    // Ends a running scan, which then ends with `cancelled` (once however
    // often it is asked).
    void cancel();
    void close();

private:
    void readOptions();
    void setBusy(bool busy);

    std::shared_ptr<ScanBackend> m_backend;
    ScanDeviceInfo m_device;
    QString m_folder;
    QList<ScanOption> m_options;
    bool m_open = false;
    bool m_busy = false;
    bool m_cancelRequested = false;
    bool m_closed = false;
    quint64 m_scans = 0; // names the scans' folders
};

} // namespace kelvara
