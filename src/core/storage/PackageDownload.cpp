/*
 * Asks a ubiquity service to download a folder's pending files and polls until they have arrived,
 * time runs out or the job is cancelled. The work runs on a global thread pool thread, while the
 * events are posted to the main thread. Cancelling sets a flag that the worker tests between steps
 * and that also wakes it from its sleep between polls.
 */
#include "core/storage/PackageDownload.h"

#include "core/foundation/logging/MxLogger.h"
#include "core/foundation/threading/MainThread.h"
#include "core/storage/UbiquityService.h"

#include <QDateTime>
#include <QThreadPool>

namespace kelvara {
namespace {

Error downloadCancelledError()
{
    return Error::make(kPackageDownloadErrorDomain, PackageDownloadError::cancelled,
                       QStringLiteral("The download was cancelled."));
}

// Fills in only what the caller left unset, so a supplied clock or service is kept.
PackageDownload::Settings downloadSettingsWithDefaults(PackageDownload::Settings settings)
{
    if (!settings.clockMs)
        settings.clockMs = [] { return QDateTime::currentMSecsSinceEpoch(); };
    if (!settings.service)
        settings.service = UbiquityService::current();
    return settings;
}

} // namespace

std::shared_ptr<PackageDownload> PackageDownload::start(const QString &folder, Settings settings, Events events)
{
    // The object has to be owned by a shared_ptr before run() starts, because deliver() calls
    // shared_from_this().
    std::shared_ptr<PackageDownload> download(new PackageDownload(folder, downloadSettingsWithDefaults(std::move(settings)), std::move(events)));
    QThreadPool::globalInstance()->start([download]() mutable {
        const Result<void> outcome = download->run();
        // The worker's reference moves to the main thread, so that the last
        // one, and the events with it, go there.
        mxOnMainAsync([download = std::move(download), outcome] {
            if (download->m_events.finished)
                download->m_events.finished(outcome);
        });
    });
    return download;
}

// m_scan is built from m_settings, not from the parameter, which has been moved from by then. This
// relies on m_settings being declared before m_scan in the class, since members are initialised in
// declaration order.
PackageDownload::PackageDownload(QString folder, Settings settings, Events events)
    : m_folder(std::move(folder)),
      m_settings(std::move(settings)),
      m_scan(m_settings.service, m_settings.excludedDirectories),
      m_events(std::move(events))
{
}

void PackageDownload::cancel()
{
    {
        // The flag is set under the lock the sleeper uses. Otherwise the worker could test the
        // flag, miss the notification sent just before it began to wait, and sleep for a full poll
        // interval.
        std::lock_guard locker(m_sleepLock);
        m_cancelled.store(true);
    }
    m_wake.notify_all();
}

void PackageDownload::deliver(std::function<void(const Events &events)> event)
{
    // The captured reference keeps the object and its events alive until the posted call has run.
    mxOnMainAsync([self = shared_from_this(), event = std::move(event)] { event(self->m_events); });
}

Result<void> PackageDownload::run()
{
    log.info(QStringLiteral("#icloud Scanning for files to download at ") + m_folder);
    const QStringList files = m_scan.collect(m_folder, [this] { return isCancelled(); });
    const int total = static_cast<int>(files.size());
    deliver([total](const Events &events) {
        if (events.scanned)
            events.scanned(total);
    });
    if (files.isEmpty()) {
        log.info(QStringLiteral("#icloud No files need downloading"));
        return {};
    }
    log.info(QStringLiteral("#icloud Found ") + QString::number(total) + QStringLiteral(" files to download"));
    for (const QString &file : files) {
        // Tested before each request, so a cancel stops further requests but does not withdraw
        // those already made.
        if (isCancelled())
            return downloadCancelledError();
        (void)m_settings.service->startDownloading(file); // refused: the file stays pending
    }
    log.info(QStringLiteral("#icloud Started all downloads, waiting for completion"));
    const Result<void> waited = waitForArrivals(files);
    if (!waited)
        return waited;
    log.info(QStringLiteral("#icloud All downloads complete"));
    return {};
}

// Running out of time is not an error: the files still pending are counted in a warning and the
// result is success. Only cancelling makes this fail.
Result<void> PackageDownload::waitForArrivals(const QStringList &files)
{
    const int total = static_cast<int>(files.size());
    const qint64 start = m_settings.clockMs();
    QStringList pending = files;
    // The limit is tested only between rounds. With a limit of 1000 ms and a poll of 300 ms,
    // rounds start at about 0, 300, 600 and 900, and the loop ends at about 1200.
    while (!pending.isEmpty() && m_settings.clockMs() - start < m_settings.timeLimit.count()) {
        if (isCancelled())
            return downloadCancelledError();
        const qsizetype before = pending.size();
        pending.removeIf([this](const QString &file) { return m_scan.hasArrived(file); });
        if (pending.size() != before) {
            // Progress is derived from what is left: with 5 files in total and pending falling
            // from 3 to 2, it reports 3 of 5. Rounds in which nothing arrived send no event.
            const int downloaded = total - static_cast<int>(pending.size());
            deliver([downloaded, total](const Events &events) {
                if (events.progressed)
                    events.progressed(downloaded, total);
            });
            log.debug(QStringLiteral("#icloud Progress: ") + QString::number(downloaded) + u'/'
                      + QString::number(total) + QStringLiteral(" files downloaded"));
        }
        if (!sleepUnlessCancelled())
            return downloadCancelledError();
    }
    if (!pending.isEmpty())
        log.warning(QStringLiteral("#icloud Timeout: ") + QString::number(pending.size())
                    + QStringLiteral(" files still pending"));
    return {};
}

bool PackageDownload::sleepUnlessCancelled()
{
    std::unique_lock locker(m_sleepLock);
    // The wait returns the predicate's value, so a cancel gives true and a plain timeout false;
    // the negation makes true mean carry on. The predicate also covers spurious wake-ups and a
    // cancel made before the wait began.
    return !m_wake.wait_for(locker, m_settings.pollInterval, [this] { return m_cancelled.load(); });
}

} // namespace kelvara
