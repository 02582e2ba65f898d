/*
 * Holds an import back until a sync folder file has its latest content on disk.
 * ensureFileIsDownloaded passes files that need no wait, starts a download where none runs, and
 * hands over to waitForDownload, which polls the same service until the file is current, the
 * import is cancelled or the limit is reached.
 */
#include "core/importer/SyncFolderWait.h"

#include "core/foundation/logging/MxLogger.h"
#include "core/importer/ImportError.h"
#include "core/storage/UbiquityService.h"

#include <QFileInfo>
#include <QThread>

namespace kelvara {

Result<void> SyncFolderWait::ensureFileIsDownloaded(UbiquityService &service, const QString &path) const
{
    const Result<UbiquityItemInfo> info = service.itemStatus(path);
    if (!info)
        return {}; // unreadable: the file is read as it is
    const UbiquityItemStatus status = info.value().status;
    // The status downloaded isn't enough to pass: like notDownloaded, it leads to a download and a
    // wait.
    if (status == UbiquityItemStatus::notCloudItem || status == UbiquityItemStatus::current)
        return {};
    const QString name = QFileInfo(path).fileName();
    log.info(QStringLiteral("#import Sync folder file needs download: ") + name);
    if (!info.value().isDownloading) {
        if (Result<void> started = service.startDownloading(path); !started)
            return started.error();
        log.info(QStringLiteral("#import Started sync folder download for: ") + name);
    }
    return waitForDownload(service, path);
}

Result<void> SyncFolderWait::waitForDownload(UbiquityService &service, const QString &path) const
{
    const QString name = QFileInfo(path).fileName();
    const auto start = now();
    for (;;) {
        if (isCancelled && isCancelled())
            return importFailure(ImportError::Kind::operationCancelled);
        // A status that can't be read counts as not yet arrived, and the polling goes on.
        const Result<UbiquityItemInfo> info = service.itemStatus(path);
        if (info && info.value().status == UbiquityItemStatus::current) {
            log.info(QStringLiteral("#import Sync folder download complete: ") + name);
            return {};
        }
        if (sleep)
            sleep(kPoll);
        else
            QThread::msleep(kPoll.count());
        // Tested after the pause: with exact pauses of 500 ms the polls fall at 0, 0.5 and so on
        // up to 59.5 s, and the 120th pause ends at 60 s with the timeout.
        if (now() - start >= kLimit) {
            log.warning(QStringLiteral("#import Sync folder download timeout for: ") + name);
            return importFailure(ImportError::Kind::iCloudDownloadTimeout);
        }
    }
}

} // namespace kelvara
