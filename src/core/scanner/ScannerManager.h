#pragma once

#include "core/scanner/CameraBackend.h"
#include "core/scanner/ScanBackend.h"

#include <QList>
#include <QObject>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

namespace kelvara {

// `mxScannerManager`: the scanners and cameras attached now, one list for
// the whole run (the scanners first). The list is read off the main thread
// (the scanner library's device scan may take seconds), each kind from its
// own source, at creation, on refresh() and, while polling is on, every
// three seconds; the differences to the last list arrive as additions and
// removals, in the order of the reports. There is one pair of callbacks:
// the window on screen sets them and clears them when it closes.
//
// Main thread only.
class ScannerManager : public QObject
{
    Q_OBJECT

public:
    // Without a camera source the list holds scanners only.
    explicit ScannerManager(std::shared_ptr<ScanDeviceSource> source, std::shared_ptr<CameraDeviceSource> cameras = {},
                            QObject *parent = nullptr);
    ~ScannerManager() override;

    // The manager over SANE and libgphoto2, made (and started) on first use.
    static ScannerManager &shared();

    static constexpr int kPollIntervalMs = 3000;

    const QList<ScanDeviceInfo> &devices() const { return m_devices; }
    // The first device whose persistent id is `id`.
    std::optional<ScanDeviceInfo> device(const QString &persistentID) const;
    ScanDeviceSource &source() { return *m_source; }
    const std::shared_ptr<ScanDeviceSource> &sharedSource() const { return m_source; }
    // None when the manager lists no cameras.
    CameraDeviceSource *cameraSource() const { return m_cameras.get(); }

    std::function<void(const ScanDeviceInfo &)> onDeviceAdded;
    std::function<void(const ScanDeviceInfo &)> onDeviceRemoved;

    // Reads the list again (a read already under way is not repeated).
    void refresh();
    void setPolling(bool polling);
    // Cameras are read only while a window that shows them asks for them
    // (the scanner window shows scanners alone); the cameras last read stay
    // listed meanwhile.
    void setListsCameras(bool lists) { m_listsCameras = lists; }

Q_SIGNALS:
    // A read of the list has ended (whether or not it changed).
    void refreshed();

private:
    // The devices of one kind found now, in place of those of the kind listed.
    void apply(ScanDeviceInfo::Kind kind, const QList<ScanDeviceInfo> &found);
    void readEnded();

    std::shared_ptr<ScanDeviceSource> m_source;
    std::shared_ptr<CameraDeviceSource> m_cameras;
    QList<ScanDeviceInfo> m_devices;
    QTimer m_poll;
    int m_reading = 0; // sources whose read has not ended
    bool m_readAgain = false;
    bool m_listsCameras = false;
};

} // namespace kelvara
