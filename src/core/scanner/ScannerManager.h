#pragma once

#include "core/scanner/ScanBackend.h"

#include <QList>
#include <QObject>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

namespace kelvara {

// `mxScannerManager`: the scanners attached now, one list for the whole
// run. The list is read off the main thread (the scanner library's device
// scan may take seconds) at creation, on refresh() and, while polling is
// on, every three seconds; the differences to the last list arrive as
// additions and removals, in the order of the reports. There is one pair of
// callbacks: the window on screen sets them and clears them when it closes.
//
// Main thread only.
class ScannerManager : public QObject
{
    Q_OBJECT

public:
    explicit ScannerManager(std::shared_ptr<ScanDeviceSource> source, QObject *parent = nullptr);
    ~ScannerManager() override;

    // The manager over SANE, made (and started) on first use.
    static ScannerManager &shared();

    static constexpr int kPollIntervalMs = 3000;

    const QList<ScanDeviceInfo> &devices() const { return m_devices; }
    // The first device whose persistent id is `id`.
    std::optional<ScanDeviceInfo> device(const QString &persistentID) const;
    ScanDeviceSource &source() { return *m_source; }
    const std::shared_ptr<ScanDeviceSource> &sharedSource() const { return m_source; }

    std::function<void(const ScanDeviceInfo &)> onDeviceAdded;
    std::function<void(const ScanDeviceInfo &)> onDeviceRemoved;

    // Reads the list again (a read already under way is not repeated).
    void refresh();
    void setPolling(bool polling);

Q_SIGNALS:
    // A read of the list has ended (whether or not it changed).
    void refreshed();

private:
    void apply(const QList<ScanDeviceInfo> &found);

    std::shared_ptr<ScanDeviceSource> m_source;
    QList<ScanDeviceInfo> m_devices;
    QTimer m_poll;
    bool m_reading = false;
    bool m_readAgain = false;
};

} // namespace kelvara
