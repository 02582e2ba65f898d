#include "core/scanner/LegacyScannerSession.h"

#include "core/foundation/threading/MainThread.h"

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QUuid>

namespace kelvara {

LegacyScannerSession::LegacyScannerSession(std::shared_ptr<ScanBackend> backend, ScanDeviceInfo device,
                                           QString temporaryRoot, QObject *parent)
    : QObject(parent)
    , m_backend(std::move(backend))
    , m_device(std::move(device))
    , m_folder(QDir(temporaryRoot).filePath(QStringLiteral("mxscan-") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()))
{
    // A folder that cannot be made shows when the first page cannot be written.
    QDir().mkpath(m_folder);
}

LegacyScannerSession::~LegacyScannerSession()
{
    close();
}

void LegacyScannerSession::open(const QList<QPair<QString, QString>> &startValues)
{
    if (m_closed)
        return;
    QPointer<LegacyScannerSession> self(this);
    std::shared_ptr<ScanBackend> backend = m_backend;
    backend->post([backend, self, startValues] {
        ScanOutcome<QList<ScanSourceKind>> result = backend->open();
        QList<ScanOption> options;
        if (result.ok()) {
            for (const auto &[name, value] : startValues)
                backend->setOption(name, value);
            options = backend->options();
        }
        ScanStatus status;
        if (!result.ok())
            status = result.error();
        mxOnMainAsync([self, status, options] {
            if (!self || self->m_closed)
                return;
            self->m_open = !status;
            self->m_options = options;
            if (self->onOpened)
                self->onOpened(status);
            if (!status && self->onOptionsChanged)
                self->onOptionsChanged();
        });
    });
}

void LegacyScannerSession::setOption(const QString &name, const QString &value)
{
    if (!m_open || m_closed)
        return;
    std::shared_ptr<ScanBackend> backend = m_backend;
    backend->post([backend, name, value] { backend->setOption(name, value); });
    readOptions();
}

void LegacyScannerSession::readOptions()
{
    QPointer<LegacyScannerSession> self(this);
    std::shared_ptr<ScanBackend> backend = m_backend;
    backend->post([backend, self] {
        QList<ScanOption> options = backend->options();
        mxOnMainAsync([self, options] {
            if (!self || self->m_closed)
                return;
            self->m_options = options;
            if (self->onOptionsChanged)
                self->onOptionsChanged();
        });
    });
}

void LegacyScannerSession::scan()
{
    if (!m_open || m_closed || m_busy)
        return;
    setBusy(true);
    m_cancelRequested = false;
    m_backend->resetCancel();
    QPointer<LegacyScannerSession> self(this);
    std::shared_ptr<ScanBackend> backend = m_backend;
    const QString folder = m_folder;
    backend->post([backend, self, folder] {
        ScanOutcome<ScanRun> run = backend->scanAsSet(folder, {});
        // The pages are read here, off the main thread, and their files removed.
        QList<QByteArray> pages;
        ScanStatus status;
        if (run.ok()) {
            for (const QString &path : run.value().files) {
                QFile file(path);
                if (file.open(QIODevice::ReadOnly))
                    pages.append(file.readAll());
                QFile::remove(path);
            }
        } else {
            status = run.error();
        }
        mxOnMainAsync([self, status, pages] {
            if (!self || self->m_closed)
                return;
            for (const QByteArray &page : pages)
                if (self && self->onPage)
                    self->onPage(page);
            if (!self)
                return;
            self->setBusy(false);
            if (self->onScanEnded)
                self->onScanEnded(status);
        });
    });
    readOptions(); // a scan may change what the driver reports (a feeder's state)
}

void LegacyScannerSession::cancel()
{
    if (!m_busy || m_cancelRequested)
        return;
    m_cancelRequested = true;
    m_backend->cancel();
}

void LegacyScannerSession::close()
{
    if (m_closed)
        return;
    cancel();
    m_closed = true;
    m_open = false;
    m_busy = false;
    std::shared_ptr<ScanBackend> backend = m_backend;
    backend->post([backend, folder = m_folder] {
        backend->close();
        QDir(folder).removeRecursively();
    });
}

void LegacyScannerSession::setBusy(bool busy)
{
    if (m_busy == busy)
        return;
    m_busy = busy;
    if (onBusyChanged)
        onBusyChanged();
}

} // namespace kelvara
