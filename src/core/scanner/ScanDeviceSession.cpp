/*
 * Turns callback-style requests made on the main thread into jobs on a scanner backend's thread,
 * and brings their results back to the main thread. Each request puts its callback and a fresh
 * token into a slot, posts a job that holds the backend by shared pointer and the session by
 * QPointer, and the job's result is queued back with that token. The result is delivered if the
 * slot still holds the token; cancelling, closing, or a newer request of the same kind empties or
 * refills the slot first, so the late result is dropped. Opening alone is retried, and scans pass
 * their pages through files on disk into memory.
 */
#include "core/scanner/ScanDeviceSession.h"

#include "core/foundation/logging/MxLogger.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QUuid>

namespace kelvara {

namespace {

// Runs `action` on the main thread at its next turn. The application
// object outlives every session, so the hop is safe from any thread.
template<typename F>
void onMainThread(F action)
{
    // Without an application object there is no event loop to run the action, so it is dropped.
    if (!QCoreApplication::instance())
        return;
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(action), Qt::QueuedConnection);
}

// Text for the log: a device error gives its message with domain and code in brackets, any other
// kind its description key.
QString describe(const ScanError &error)
{
    return error.kind() == ScanError::Kind::deviceError
               ? QStringLiteral("%1 (%2 %3)").arg(error.underlying().message, error.underlying().domain).arg(error.underlying().code)
               : error.descriptionKey();
}

} // namespace

ScanDeviceSession::ScanDeviceSession(std::shared_ptr<ScanBackend> backend, QString deviceName, QString temporaryRoot,
                                     std::shared_ptr<ScanScheduler> scheduler)
    : m_backend(std::move(backend))
    , m_deviceName(std::move(deviceName))
    , m_scheduler(std::move(scheduler))
    , m_outputDirectory(QDir(temporaryRoot).filePath(QStringLiteral("mxscan-")
                                                     + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()))
{
    // A folder that cannot be made shows when the first page cannot be written.
    QDir().mkpath(m_outputDirectory);
    // Scanned pages pass through this folder, so other users of the computer get no access to it.
    QFile::setPermissions(m_outputDirectory, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

// close() posts a job that owns the backend and a copy of the folder path, so the cleanup can
// finish after the session is gone.
ScanDeviceSession::~ScanDeviceSession()
{
    if (!m_closed)
        close();
}

// Returns an empty function when the slot is empty or holds another token. If request 5 has
// replaced request 4, the result of 4 finds token 5 and is dropped, while 5 keeps waiting.
template<typename T>
std::function<void(T)> ScanDeviceSession::take(Pending<T> &slot, quint64 token)
{
    if (!slot || slot.token != token)
        return {};
    std::function<void(T)> done = std::move(slot.done);
    slot = {};
    return done;
}

template<typename T>
void ScanDeviceSession::fail(Pending<T> &slot, const ScanError &error)
{
    if (!slot)
        return;
    std::function<void(T)> done = std::move(slot.done);
    // Cleared before the callback runs: the callback may start a new operation of the same kind,
    // and clearing afterwards would wipe that one's slot.
    slot = {};
    done(T(error));
}

void ScanDeviceSession::open(std::function<void(ScanStatus)> done)
{
    if (m_closed) {
        done(ScanError::cancelled());
        return;
    }
    fail(m_open, ScanError::cancelled());
    m_open = {std::move(done), m_nextToken++};
    attemptOpen(0);
}

// Attempts count from 0 to 3: the first try and up to three retries, with pauses of 400, 900 and
// 1800 ms between them. Attempt 3 ends with its error even if that is transient, so the index into
// kRetryPausesMs stays within 0 to 2.
void ScanDeviceSession::attemptOpen(int attempt)
{
    if (m_closed || !m_open)
        return;
    const quint64 token = m_open.token;
    std::shared_ptr<ScanBackend> backend = m_backend;
    QPointer<ScanDeviceSession> self(this);
    backend->post([backend, self, token, attempt] {
        ScanOutcome<QList<ScanSourceKind>> result = backend->open();
        if (!result.ok() && result.error().isTransientOpenError() && attempt < 3)
            backend->close(); // the next attempt starts from a closed device
        onMainThread([self, token, attempt, result] {
            // The QPointer is tested here, on the main thread where the session lives; the
            // backend's thread just carries it along.
            if (!self || self->m_open.token != token || !self->m_open)
                return;
            if (result.ok()) {
                // Stored before the callback runs, so the callback can already read
                // availableSources().
                self->m_sources = result.value();
                take(self->m_open, token)(std::nullopt);
                return;
            }
            const ScanError &error = result.error();
            if (!error.isTransientOpenError() || attempt == 3) {
                log.warning(QStringLiteral("ICAScanDevice: open session error: ") + describe(error));
                take(self->m_open, token)(error);
                return;
            }
            log.info(QStringLiteral("ICAScanDevice: transient open error, retry %1/3").arg(attempt + 1));
            // The pause is spent in the scheduler, not in a backend job, so the backend's thread
            // stays free. attemptOpen() checks the slot again when the pause is over, which ends
            // the retries after a close.
            self->m_scheduler->runAfter(std::chrono::milliseconds(kRetryPausesMs[attempt]), self,
                                        [self, attempt] { self->attemptOpen(attempt + 1); });
        });
    });
}

void ScanDeviceSession::select(ScanSourceKind kind, Done<ScanCapabilities> done)
{
    if (m_closed) {
        done(ScanError::cancelled());
        return;
    }
    fail(m_select, ScanError::cancelled());
    const quint64 token = m_nextToken++;
    m_select = {std::move(done), token};
    std::shared_ptr<ScanBackend> backend = m_backend;
    QPointer<ScanDeviceSession> self(this);
    backend->post([backend, self, token, kind] {
        ScanOutcome<ScanCapabilities> result = backend->select(kind);
        onMainThread([self, token, kind, result] {
            if (!self)
                return;
            auto pending = take(self->m_select, token);
            if (!pending)
                return;
            // Set before the callback, which may ask for an overview at once. A failed select
            // leaves the earlier value.
            if (result.ok())
                self->m_selected = kind;
            pending(result);
        });
    });
}

void ScanDeviceSession::overviewScan(Done<QImage> done)
{
    if (m_closed) {
        done(ScanError::cancelled());
        return;
    }
    // An empty m_selected also differs from flatbed, so an overview before the first successful
    // select ends here too.
    if (m_selected != ScanSourceKind::flatbed) {
        done(ScanError::notReady());
        return;
    }
    fail(m_overview, ScanError::cancelled());
    const quint64 token = m_nextToken++;
    m_overview = {std::move(done), token};
    std::shared_ptr<ScanBackend> backend = m_backend;
    // Must come before the post: a cancel() that arrives while the job is still queued then covers
    // this run as well.
    backend->prepareRun();
    QPointer<ScanDeviceSession> self(this);
    backend->post([backend, self, token] {
        ScanOutcome<QImage> result = backend->overview([self](const ScanProgress &progress) {
            onMainThread([self, progress] {
                if (self)
                    self->forwardProgress(progress);
            });
        });
        onMainThread([self, token, result] {
            if (!self)
                return;
            auto pending = take(self->m_overview, token);
            if (!pending)
                return;
            if (!result.ok() && result.error().kind() == ScanError::Kind::deviceError)
                log.warning(QStringLiteral("ICAScanDevice: device error: ") + describe(result.error()));
            // A successful result can still hold a null image; the caller gets an error instead,
            // so success means there is a picture.
            if (result.ok() && result.value().isNull())
                pending(ScanError::noData());
            else
                pending(result);
        });
    });
}

void ScanDeviceSession::scan(const ScanSettings &settings, Done<QList<ScannedPage>> done)
{
    if (m_closed) {
        done(ScanError::cancelled());
        return;
    }
    fail(m_scan, ScanError::cancelled());
    const quint64 token = m_nextToken++;
    m_scan = {std::move(done), token};
    std::shared_ptr<ScanBackend> backend = m_backend;
    backend->prepareRun();
    QPointer<ScanDeviceSession> self(this);
    // Each run writes into a folder of its own, which goes when the run
    // ends, whatever its outcome: the pages of a cancelled run are not left
    // under the names the next run writes.
    const QString folder = QDir(m_outputDirectory).filePath(QStringLiteral("run-%1").arg(token));
    backend->post([backend, self, token, settings, folder] {
        QDir().mkpath(folder);
        ScanOutcome<ScanRun> run = backend->scan(settings, folder, [self](const ScanProgress &progress) {
            onMainThread([self, progress] {
                if (self)
                    self->forwardProgress(progress);
            });
        });
        // The pages are read only once the whole scan has completed, each
        // file deleted right after; an unreadable page is skipped.
        ScanOutcome<QList<ScannedPage>> result = ScanError::noData();
        if (!run.ok()) {
            result = run.error();
        } else {
            QList<ScannedPage> pages;
            for (const QString &path : run.value().files) {
                QFile file(path);
                if (file.open(QIODevice::ReadOnly))
                    pages.append(ScannedPage{file.readAll(), run.value().dpi});
                file.close();
                // Removed even when it could not be opened.
                QFile::remove(path);
            }
            // Drops pages whose file was empty. With three files of which one is empty, two pages
            // are returned; with none left, the result stays `noData`.
            pages.removeIf([](const ScannedPage &page) { return page.data.isEmpty(); });
            if (!pages.isEmpty())
                result = pages;
        }
        // The page data is in memory by now, and the folder is gone before the result is queued.
        QDir(folder).removeRecursively();
        onMainThread([self, token, result] {
            if (!self)
                return;
            auto pending = take(self->m_scan, token);
            if (!pending)
                return;
            if (!result.ok() && result.error().kind() == ScanError::Kind::deviceError)
                log.warning(QStringLiteral("ICAScanDevice: scan error: ") + describe(result.error()));
            pending(result);
        });
    });
}

void ScanDeviceSession::forwardProgress(const ScanProgress &progress)
{
    // Progress queued before a cancel can arrive after it; with no run pending it is dropped.
    if (m_closed || (!m_scan && !m_overview))
        return;
    if (onProgress)
        onProgress(progress);
}

void ScanDeviceSession::cancel()
{
    // The backend is cancelled before the callbacks run. A callback may start a new scan at once,
    // and a cancel coming after that would end the new scan too. A pending open or select is left
    // to finish.
    m_backend->cancel();
    failRuns(ScanError::cancelled());
}

void ScanDeviceSession::failRuns(const ScanError &error)
{
    fail(m_overview, error);
    fail(m_scan, error);
}

void ScanDeviceSession::failAll(const ScanError &error)
{
    fail(m_open, error);
    fail(m_select, error);
    failRuns(error);
}

void ScanDeviceSession::close()
{
    if (m_closed)
        return;
    log.info(QStringLiteral("ICAScanDevice: closing ") + m_deviceName);
    // Set before failAll(), so a request made from one of its callbacks is refused with
    // `cancelled`.
    m_closed = true;
    // Ends a running scan early; the close job below is queued behind it and would otherwise wait
    // for its last page.
    m_backend->cancel();
    std::shared_ptr<ScanBackend> backend = m_backend;
    const QString folder = m_outputDirectory;
    // The folder goes once the backend has finished with it.
    backend->post([backend, folder] {
        backend->close();
        QDir(folder).removeRecursively();
    });
    failAll(ScanError::cancelled());
}

// m_closed stays false, so a later close() or the destructor still closes the backend and removes
// the folder. Emptying the open slot also stops a retry that is waiting out its pause.
void ScanDeviceSession::deviceRemoved()
{
    log.warning(QStringLiteral("ICAScanDevice: device removed ") + m_deviceName);
    m_backend->cancel();
    failAll(ScanError::cancelled());
}

} // namespace kelvara
