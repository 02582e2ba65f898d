/*
 * Carries out the sync commands and the forced reopening of a library. A manual sync only passes a
 * request to the library's manager. A full sync takes two stages: doSyncFull() leaves the URL in
 * the document and closes it, then finishSyncClose() schedules openKelvaraLibrary() with force.
 * The URL must be set before the close, which hands it on.
 */
#include "core/sync/SyncTriggers.h"

#include "core/sync/LocalFolder.h"
#include "core/sync/LocalFolderLock.h"
#include "core/foundation/logging/MxLogger.h"
#include "core/sync/MxSyncManager.h"
#include "core/storage/SyncInfoFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTimer>

namespace kelvara {

namespace {

constexpr int kForcedReopenDelayMs = 50;

// Removes the local folder of the library at `url`; the error text otherwise.
std::optional<QString> removeLocalFolder(const QString &workspaceId, const QUrl &url)
{
    const Result<QUrl> folder = localFolderUrl(workspaceId, url);
    if (!folder)
        return folder.error().message;
    const QString path = folder.value().toLocalFile();
    // A folder that does not exist counts as removed, and no lock is taken for it.
    if (!QFileInfo::exists(path))
        return std::nullopt;
    // The database of an opening that is still alive must stay: take the
    // folder's lock first, and hold it while the folder goes.
    Result<LocalFolderLock> lock = LocalFolderLock::acquire(folder.value());
    if (!lock)
        return lock.error().message;
    // False also when only some entries could not be deleted; the others are gone all the same.
    if (!QDir(path).removeRecursively())
        return QStringLiteral("could not remove ") + path;
    return std::nullopt;
}

} // namespace

void openKelvaraLibrary(const QUrl &url, bool force, LibraryOpener *opener)
{
    log.info(QStringLiteral("openKelvaraLibrary force=") + (force ? QStringLiteral("true") : QStringLiteral("false"))
             + QStringLiteral(" url=") + url.toString());
    if (force) {
        // The workspace id from the info file is needed to find the local folder. Without it
        // nothing is removed and the opening goes on with the folder as it is.
        const std::optional<SyncInfoFile> info = readInfoFile(url);
        if (!info) {
            log.error(QStringLiteral("Could not read info file from ") + url.toString());
        } else if (const std::optional<QString> failure = removeLocalFolder(info->workspaceId, url)) {
            log.error(QStringLiteral("Error removing database: ") + *failure);
        }
    }
    if (!opener) {
        log.warning(QStringLiteral("No app delegate found!"));
        return;
    }
    opener->openLibrary(url);
}

void doSync(SyncLibraryDocument &library)
{
    if (!library.isReady())
        return;
    log.debug(QStringLiteral("#lib #sync ") + library.logLabel() + QStringLiteral(" sync trigger manually"));
    // A library without a manager drops the request.
    if (const std::shared_ptr<MxSyncManager> manager = library.sync())
        manager->triggerSyncImmediate(kSyncReasonManual);
}

void doSyncFull(SyncLibraryDocument &library)
{
    if (!library.isReady())
        return;
    const QUrl url = library.fileURL();
    if (url.isEmpty()) {
        log.warning(QStringLiteral("#syncfull skipped ") + library.logLabel()
                    + QStringLiteral(" because fileURL is nil"));
        return;
    }
    log.info(QStringLiteral("#syncfull start ") + library.logLabel() + QStringLiteral(" url=") + url.toString());
    library.setReopenLibraryAt(url);
    library.close();
    log.info(QStringLiteral("#syncfull end ") + library.logLabel() + QStringLiteral(" url=") + url.toString());
}

void finishSyncClose(const QUrl &reopenLibraryAt, std::shared_ptr<LibraryOpener> opener)
{
    if (reopenLibraryAt.isEmpty())
        return;
    // The application object as context makes the lambda run in its thread and cancels it if the
    // application goes first. The captured shared_ptr keeps the opener alive until the call has
    // returned.
    QTimer::singleShot(kForcedReopenDelayMs, QCoreApplication::instance(), [reopenLibraryAt, opener] {
        log.info(QStringLiteral("#open forced reopen after close at ") + reopenLibraryAt.toString());
        openKelvaraLibrary(reopenLibraryAt, true, opener.get());
    });
}

} // namespace kelvara
