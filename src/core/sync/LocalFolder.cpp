/*
 * Decides at opening whether a library's local database can be kept, and reads and writes the
 * status record that this decision rests on. loadOrCreateStatus() checks the record against the
 * database file and the client's own transaction chain, then returns either the stored status or a
 * new one after emptying the folder. Because it uses up the status file, writeSyncStatus() has to
 * succeed at closing if the next opening is to keep the database.
 */
#include "core/sync/LocalFolder.h"

#include "core/foundation/files/AtomicFile.h"
#include "core/foundation/types/Identifiers.h"
#include "core/sync/LocalFolderLock.h"
#include "core/storage/LocalWorkspaceFolder.h"
#include "core/foundation/logging/MxLogger.h"
#include "core/storage/MxStorage.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace kelvara {

namespace {

QUrl childUrl(const QUrl &folder, const QString &name)
{
    // QDir::filePath() adds a separator only where one is needed, but returns an absolute name
    // unchanged, so the name has to be relative.
    return QUrl::fromLocalFile(QDir(folder.toLocalFile()).filePath(name));
}

// Everything in the local folder but its lock file, which the opening that
// holds it keeps using; failures are ignored (the decision stands).
void emptyLocalFolder(const QUrl &localStorageUrl)
{
    QDir folder(localStorageUrl.toLocalFile());
    // Hidden and System bring in dot files and, on Unix, broken links, which a plain listing
    // skips. NoDotAndDotDot is essential: without it the loop would reach the parent folder and
    // delete that too.
    const QFileInfoList entries = folder.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo &entry : entries) {
        if (entry.fileName() == kLocalFolderLockFileName)
            continue;
        // isDir() follows symbolic links, so a link to a folder also answers true. Such a link is
        // removed as a file, which deletes the link and leaves the contents of its target alone.
        if (entry.isDir() && !entry.isSymLink())
            QDir(entry.filePath()).removeRecursively();
        else
            QFile::remove(entry.filePath());
    }
}

// The hash this client's chain must continue from: of its own file
// localIndex - 1, or of "info.json" before its first file.
std::optional<QString> expectedPreviousHash(const SyncStatus &status, MxStorage *storage)
{
    if (!storage)
        return std::nullopt;
    // localIndex is one past the client's last own file: with 3, the file read below is number 2.
    // At 0 there is no such file, so the chain starts at the info file.
    if (status.localIndex <= 0)
        return storage->infoFileHash();
    const Result<std::optional<StorageTransaction>> last =
        storage->readTransaction(status.localClientId, status.localIndex - 1);
    // A read error and an absent transaction both give no hash. The caller compares that with a
    // stored hash, so either one leads to a rebuild.
    if (!last || !last.value())
        return std::nullopt;
    return last.value()->hash;
}

} // namespace

// The version is part of the name, so raising kSyncDatabaseVersion makes the next opening look for
// a file that does not exist yet. The file under the old name goes when the rebuild empties the
// folder.
QString localDatabaseFileName()
{
    return QStringLiteral("database-") + QString::number(kSyncDatabaseVersion) + QStringLiteral(".sqlite");
}

QString localStatusFileName()
{
    return QStringLiteral("status-") + QString::number(kSyncDatabaseVersion) + QStringLiteral(".json");
}

Result<QUrl> localFolderUrl(const QString &workspaceId, const QUrl &libraryUrl)
{
    const Result<QString> name = localWorkspaceHash(workspaceId, libraryUrl);
    if (!name)
        return name.error();
    return childUrl(dataFolderUrl(), name.value());
}

Result<QUrl> localDatabaseUrl(const QString &workspaceId, const QUrl &libraryUrl)
{
    const Result<QUrl> folder = localFolderUrl(workspaceId, libraryUrl);
    if (!folder)
        return folder.error();
    return childUrl(folder.value(), localDatabaseFileName());
}

Result<SyncStatus> readSyncStatus(const QUrl &url)
{
    const Result<QByteArray> bytes = readWholeFile(url.toLocalFile());
    if (!bytes)
        return bytes.error();
    return SyncStatus::decode(bytes.value());
}

SyncStatus newSyncStatus(qint64 apiVersion, const QUrl &libraryUrl)
{
    SyncStatus status;
    status.apiVersion = apiVersion;
    // Sets the optional to an empty value, which is different from leaving it unset.
    status.clientToDeviceId.emplace();
    status.databaseVersion = kSyncDatabaseVersion;
    status.lastSync = QDateTime::currentSecsSinceEpoch();
    status.libraryUrl = libraryUrlString(libraryUrl);
    status.localAssetIndex = 0;
    status.localClientId = mxUUID();
    status.localIndex = 0;
    // initialSyncComplete is still unset here, and loadOrCreateStatus() treats that as false. A
    // status saved before the first sync has finished therefore causes another rebuild.
    return status;
}

Result<LoadedSyncStatus> loadOrCreateStatus(const QUrl &statusFileUrl, const QUrl &localStorageUrl,
                                            const QUrl &libraryUrl, const QString &workspaceId, bool forceRebuild,
                                            MxStorage *storage)
{
    const Result<QUrl> databaseUrl = localDatabaseUrl(workspaceId, libraryUrl);
    if (!databaseUrl)
        return databaseUrl.error();
    const QString databasePath = databaseUrl.value().toLocalFile();
    // Looked up once, before anything is deleted, so the tests below all judge the folder as it
    // was found.
    const bool databaseExists = QFileInfo::exists(databasePath);

    bool rebuild = false;
    const Result<SyncStatus> stored = readSyncStatus(statusFileUrl);
    // A first opening, with no status file yet, comes through here as well as an unreadable or
    // undecodable file.
    if (!stored) {
        log.info(QStringLiteral("readSyncStatus: status.json not available at ") + statusFileUrl.toString()
                 + QStringLiteral(" Error: ") + stored.error().message);
        if (databaseExists) {
            log.info(QStringLiteral("status file missing but database exists - removing database to rebuild"));
            QFile::remove(databasePath);
        }
        rebuild = true;
    } else {
        // The tests below do not exclude each other: several may log their reason for the same
        // opening, and one is enough to rebuild.
        const SyncStatus &status = stored.value();
        if (status.databaseVersion != kSyncDatabaseVersion) {
            log.info(QStringLiteral("#sync Database format changed from %1 to %2")
                         .arg(status.databaseVersion)
                         .arg(kSyncDatabaseVersion));
            rebuild = true;
        }
        if (!databaseExists) {
            log.info(QStringLiteral("#sync Database does not exist, creating"));
            rebuild = true;
        }
        if (!status.initialSyncComplete.value_or(false)) {
            log.info(QStringLiteral("#sync Initial sync not completed, rebuilding"));
            // The chain check comes last because it reads through the storage, and it is skipped
            // once a rebuild is certain. A status without a stored hash passes unchecked.
            rebuild = true;
        } else if (!rebuild && !forceRebuild && status.localPreviousHash) {
            const std::optional<QString> expected = expectedPreviousHash(status, storage);
            // An empty optional never equals a set one, so a missing storage or an unreadable
            // transaction counts as a mismatch.
            if (expected != status.localPreviousHash) {
                log.info(QStringLiteral("#sync Library checksum mismatch: stored=") + *status.localPreviousHash
                         + QStringLiteral(", expected=") + expected.value_or(QStringLiteral("nil"))
                         + QStringLiteral(" - rebuilding"));
                rebuild = true;
            }
        }
        rebuild = rebuild || forceRebuild;
        // The file goes even when the database stays. If it remained, a crash later in the session
        // would leave an old status beside a newer database, and the next opening would accept the
        // pair. The decoded copy in memory is all that is needed from here on.
        QFile::remove(statusFileUrl.toLocalFile());
        if (!rebuild)
            return LoadedSyncStatus{status, false};
    }

    log.userNote(QStringLiteral("Rebuilding sync database"));
    log.info(QStringLiteral("Force rebuild"));
    // Emptying the folder also removes the database and its companion files, so the caller must
    // not have the database open at this point.
    emptyLocalFolder(localStorageUrl);
    qint64 apiVersion = 5;
    if (storage) {
        if (const Result<SyncInfoFile> info = storage->readInfo())
            apiVersion = info.value().apiVersion;
    }
    return LoadedSyncStatus{newSyncStatus(apiVersion, libraryUrl), true};
}

std::optional<QByteArray> encodeSyncStatus(const SyncStatus &status)
{
    // Works on a copy, so the caller's status keeps its own lastSync.
    SyncStatus stamped = status;
    stamped.lastSync = QDateTime::currentSecsSinceEpoch();
    Result<QByteArray> bytes = stamped.encoded();
    if (!bytes) {
        log.error(QStringLiteral("encodeSyncStatus: error ") + bytes.error().message);
        return std::nullopt;
    }
    return std::move(bytes).value();
}

bool writeSyncStatusData(const QUrl &url, const QByteArray &statusData)
{
    log.info(QStringLiteral("writeSyncStatusData: to ") + url.toString());
    const Result<void> written = writeFileAtomicallyEnsuringFolder(url.toLocalFile(), statusData, FileAccess::userOnly);
    if (!written) {
        log.warning(QStringLiteral("writeSyncStatusData: Error writing file ") + url.toString()
                    + QStringLiteral("\nError: ") + written.error().message);
        return false;
    }
    return true;
}

bool writeSyncStatus(const QUrl &url, const SyncStatus &status)
{
    // Encoding comes first, so a status that cannot be encoded leaves whatever is at the URL
    // untouched.
    const std::optional<QByteArray> bytes = encodeSyncStatus(status);
    if (!bytes) {
        log.warning(QStringLiteral("writeSyncStatus: the status could not be encoded, nothing written to ")
                    + url.toString());
        return false;
    }
    return writeSyncStatusData(url, *bytes);
}

} // namespace kelvara
