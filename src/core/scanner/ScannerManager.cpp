/*
 * Keeps one list of scanners and cameras in step with what two device sources report. refresh()
 * posts a read to each source; the results return through the application object's event queue,
 * where apply() merges them into the list and readEnded() counts them off. At most one round of
 * reads is under way at a time, and requests made meanwhile are folded into one further round.
 */
#include "core/scanner/ScannerManager.h"

#include "core/foundation/logging/MxLogger.h"
#include "core/scanner/GPhotoCamera.h"
#include "core/scanner/SaneBackend.h"

#include <QCoreApplication>
#include <QPointer>

namespace kelvara {

namespace {

QString nameForLog(const ScanDeviceInfo &device)
{
    const QString name = device.displayName();
    return name.isEmpty() ? QStringLiteral("?") : name;
}

} // namespace

ScannerManager::ScannerManager(std::shared_ptr<ScanDeviceSource> source, std::shared_ptr<CameraDeviceSource> cameras,
                               QObject *parent)
    : QObject(parent), m_source(std::move(source)), m_cameras(std::move(cameras))
{
    // Only the interval is set here; repeated reads begin with setPolling(true). The refresh()
    // below reads once regardless.
    m_poll.setInterval(kPollIntervalMs);
    connect(&m_poll, &QTimer::timeout, this, &ScannerManager::refresh);
    log.info(QStringLiteral("mxScannerManager: device browser started"));
    refresh();
}

ScannerManager::~ScannerManager() = default;

// The application object must exist before the first call, as it becomes the manager's parent.
ScannerManager &ScannerManager::shared()
{
    // Lives to the end of the run, as the device list does.
    static ScannerManager *manager = new ScannerManager(std::make_shared<SaneDeviceSource>(),
                                                        std::make_shared<GPhotoCameraSource>(), QCoreApplication::instance());
    return *manager;
}

std::optional<ScanDeviceInfo> ScannerManager::device(const QString &persistentID) const
{
    for (const ScanDeviceInfo &device : m_devices)
        if (!persistentID.isEmpty() && device.persistentID() == persistentID)
            return device;
    return std::nullopt;
}

void ScannerManager::setPolling(bool polling)
{
    if (polling)
        m_poll.start();
    else
        m_poll.stop();
}

void ScannerManager::refresh()
{
    // Three calls during a round set the same flag, so they lead to one more round, not three.
    if (m_reading > 0) {
        m_readAgain = true;
        return;
    }
    const bool cameras = m_cameras && m_listsCameras;
    m_reading = cameras ? 2 : 1;
    QPointer<ScannerManager> self(this);
    const auto arrived = [self](ScanDeviceInfo::Kind kind, const QList<ScanDeviceInfo> &found) {
        // Queued on the application object, not on the manager, which may be gone by the time a
        // read ends; `self` is tested once the call runs there. Queuing also keeps results from
        // arriving in the middle of refresh().
        QMetaObject::invokeMethod(QCoreApplication::instance(), [self, kind, found] {
            if (!self)
                return;
            self->apply(kind, found);
            self->readEnded();
        }, Qt::QueuedConnection);
    };
    std::shared_ptr<ScanDeviceSource> source = m_source;
    // The captured pointer keeps the source alive until its read is done, even if the manager is
    // destroyed first.
    source->post([source, arrived] { arrived(ScanDeviceInfo::Kind::scanner, source->devices()); });
    if (cameras)
        m_cameras->post([cameras = m_cameras, arrived] {
            QList<ScanDeviceInfo> found = cameras->devices();
            // apply() compares devices within one kind, so the tag must be set before the list is
            // handed over.
            for (ScanDeviceInfo &camera : found)
                camera.kind = ScanDeviceInfo::Kind::camera;
            arrived(ScanDeviceInfo::Kind::camera, found);
        });
}

void ScannerManager::readEnded()
{
    if (--m_reading > 0)
        return;
    Q_EMIT refreshed();
    // The flag is cleared before the new round starts, so that requests made during that round can
    // set it again.
    if (m_readAgain) {
        m_readAgain = false;
        refresh();
    }
}

void ScannerManager::apply(ScanDeviceInfo::Kind kind, const QList<ScanDeviceInfo> &found)
{
    // The loop runs over a copy because m_devices shrinks inside it. Devices of the other kind are
    // left alone, as `found` says nothing about them. A device that no longer compares equal is
    // reported as removed, then as added.
    const QList<ScanDeviceInfo> before = m_devices;
    for (const ScanDeviceInfo &device : before) {
        if (device.kind != kind || found.contains(device))
            continue;
        m_devices.removeAll(device);
        log.debug(QStringLiteral("mxScannerManager: removed ") + nameForLog(device));
        // Called after the list has changed, so a handler that looks the device up no longer finds
        // this entry.
        if (onDeviceRemoved)
            onDeviceRemoved(device);
    }
    for (const ScanDeviceInfo &device : found) {
        if (m_devices.contains(device))
            continue;
        // The scanners before the cameras, each kind in the order found.
        qsizetype at = m_devices.size();
        // With one scanner and one camera listed, a new scanner goes in at index 1, before the
        // camera, and a new camera at index 2, the end.
        if (kind == ScanDeviceInfo::Kind::scanner)
            at = std::find_if(m_devices.cbegin(), m_devices.cend(), [](const ScanDeviceInfo &d) { return d.isCamera(); })
                 - m_devices.cbegin();
        m_devices.insert(at, device);
        log.debug(QStringLiteral("mxScannerManager: added ") + nameForLog(device));
        if (onDeviceAdded)
            onDeviceAdded(device);
    }
}

} // namespace kelvara
