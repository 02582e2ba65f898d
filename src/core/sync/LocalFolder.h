#pragma once

#include "core/foundation/types/Result.h"
#include "core/sync/SyncStatus.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <optional>

namespace kelvara {

class MxStorage;

// This device's local folder of a library (LocalWorkspaceFolder.h names it):
//
//   dataFolderUrl() + localWorkspaceHash(workspace id, package URL)/
//     database-21.sqlite   the library's local database (and its companion files)
//     status-21.json       SyncStatus, present only while the library is closed
//     folder.lock          held while a process has the library open (LocalFolderLock.h)
//
// Life of the status file:
//  1. opening a library reads it and deletes it at once, also when the
//     database stays (loadOrCreateStatus); the status then lives in the sync
//     manager's status box;
//  2. only an orderly close writes it again, complete (writeSyncStatus);
//  3. so after a crash or a forced quit the next opening finds a database
//     without status and rebuilds the database from the log.
// A rebuild empties the local folder (all but the lock file) and starts from
// a fresh status with a new client id: the device then numbers its own
// transactions anew in a new client folder, and reads its earlier folder
// back like any other client's.
//
// All functions are synchronous and may run on any thread; the caller makes
// sure that no one else uses the local folder meanwhile (the sync manager
// holds the folder's lock).

// The names of the two files: "database-21.sqlite", "status-21.json".
QString localDatabaseFileName();
QString localStatusFileName();

// The local folder of a library; fails like localWorkspaceHash().
Result<QUrl> localFolderUrl(const QString &workspaceId, const QUrl &libraryUrl);
// The local database of a library; fails like localWorkspaceHash().
Result<QUrl> localDatabaseUrl(const QString &workspaceId, const QUrl &libraryUrl);

// The decoded status file, read whole (its record history is kept as the
// file's text, checked, until something reads it: SyncStatus::decode(), so
// the file may go at once); any read or decoding error.
Result<SyncStatus> readSyncStatus(const QUrl &url);

// A fresh status: the given apiVersion, a new 26-character client id,
// lastSync now, libraryUrl = libraryUrlString(libraryUrl), every counter 0,
// clientToDeviceId, pendingChanges and remoteClientIndex empty, and no
// entryTransactionHistory, initialSyncComplete, localPreviousHash or
// remoteClientHash.
SyncStatus newSyncStatus(qint64 apiVersion, const QUrl &libraryUrl);

// The start-up decision of an opening library.
struct LoadedSyncStatus
{
    SyncStatus status;
    bool freshBuild = false; // the database is (to be) rebuilt from the log
};

// Decides whether the local database stays, in this order (log lines at
// information level unless said otherwise):
//  1. the database URL is derived; its failure is the only failure here;
//  2. the status file is read. When that fails: "readSyncStatus: status.json
//     not available at <url> Error: <error>", and an existing database is
//     deleted ("status file missing but database exists - removing database
//     to rebuild"); rebuild.
//  3. with a decoded status, each test that applies logs its line and asks
//     for a rebuild: databaseVersion other than 21 ("#sync Database format
//     changed from <old> to 21"), no database ("#sync Database does not
//     exist, creating"), initialSyncComplete not true ("#sync Initial sync
//     not completed, rebuilding"). Otherwise, unless a rebuild is asked for
//     (`forceRebuild` included) or the status has no localPreviousHash, the
//     chain check: the expected hash is that of the client's own file
//     localIndex - 1 as read through the storage, or of "info.json" while
//     localIndex is 0; none, or another one, is "#sync Library checksum
//     mismatch: stored=<hash>, expected=<hash or nil> - rebuilding";
//  4. the status file is deleted (failures ignored);
//  5. no rebuild: the decoded status, freshBuild false;
//  6. rebuild: the user note "Rebuilding sync database", then "Force
//     rebuild"; the local folder is emptied (all but its lock file; failures
//     ignored) and a new status made with the apiVersion of "info.json" (5
//     when there is no storage or it cannot be read); freshBuild true.
Result<LoadedSyncStatus> loadOrCreateStatus(const QUrl &statusFileUrl, const QUrl &localStorageUrl,
                                            const QUrl &libraryUrl, const QString &workspaceId, bool forceRebuild,
                                            MxStorage *storage);

// The status file's bytes with lastSync set to now; nothing, after the error
// "encodeSyncStatus: error <error>", when the status cannot be encoded.
std::optional<QByteArray> encodeSyncStatus(const SyncStatus &status);

// Writes the bytes atomically to `url`, making its folder when missing
// (information "writeSyncStatusData: to <url>"); false, after the warning
// "writeSyncStatusData: Error writing file <url>\nError: <error>", on failure.
bool writeSyncStatusData(const QUrl &url, const QByteArray &statusData);

// encodeSyncStatus() and writeSyncStatusData(): the only writer of the
// status file, used when the library closes. False (and nothing written)
// when either step fails.
bool writeSyncStatus(const QUrl &url, const SyncStatus &status);

} // namespace kelvara
