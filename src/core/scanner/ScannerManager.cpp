#include "core/scanner/ScannerManager.h"

#include "core/foundation/logging/MxLogger.h"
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

ScannerManager::ScannerManager(std::shared_ptr<ScanDeviceSource> source, QObject *parent)
    : QObject(parent), m_source(std::move(source))
{
    m_poll.setInterval(kPollIntervalMs);
    connect(&m_poll, &QTimer::timeout, this, &ScannerManager::refresh);
    log.info(QStringLiteral("mxScannerManager: device browser started"));
    refresh();
}

ScannerManager::~ScannerManager() = default;

ScannerManager &ScannerManager::shared()
{
    // Lives to the end of the run, as the device list does.
    static ScannerManager *manager = new ScannerManager(std::make_shared<SaneDeviceSource>(), QCoreApplication::instance());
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
    if (m_reading) {
        m_readAgain = true;
        return;
    }
    m_reading = true;
    std::shared_ptr<ScanDeviceSource> source = m_source;
    QPointer<ScannerManager> self(this);
    source->post([source, self] {
        const QList<ScanDeviceInfo> found = source->devices();
        QMetaObject::invokeMethod(QCoreApplication::instance(), [self, found] {
            if (!self)
                return;
            self->m_reading = false;
            self->apply(found);
            Q_EMIT self->refreshed();
            if (self->m_readAgain) {
                self->m_readAgain = false;
                self->refresh();
            }
        }, Qt::QueuedConnection);
    });
}

void ScannerManager::apply(const QList<ScanDeviceInfo> &found)
{
    const QList<ScanDeviceInfo> before = m_devices;
    for (const ScanDeviceInfo &device : before) {
        if (found.contains(device))
            continue;
        m_devices.removeAll(device);
        log.debug(QStringLiteral("mxScannerManager: removed ") + nameForLog(device));
        if (onDeviceRemoved)
            onDeviceRemoved(device);
    }
    for (const ScanDeviceInfo &device : found) {
        if (m_devices.contains(device))
            continue;
        m_devices.append(device);
        log.debug(QStringLiteral("mxScannerManager: added ") + nameForLog(device));
        if (onDeviceAdded)
            onDeviceAdded(device);
    }
}

} // namespace kelvara
