/*
 * Checks the decision, taken when a library is opened, whether this device's local database can be
 * kept or has to be rebuilt, and the lock that holds one opening per local folder. A test builds a
 * Package and a LocalFixture, puts status and database files in the fixture's folder and calls
 * loadOrCreateStatus. The outcome is read from the returned status, the entries left in the folder
 * and the recorded log lines. Opening consumes the status file, so a test that expects the
 * database to be kept has to write the status again before the next opening.
 */
#include "core/sync/LocalFolder.h"

#include "core/foundation/types/Identifiers.h"
#include "core/sync/LocalFolderLock.h"
#include "core/storage/LocalWorkspaceFolder.h"
#include "core/storage/MxStorage.h"
#include "support/LogRecorder.h"
#include "support/storage/Package.h"
#include "core/sync/SyncTransactionFile.h"
#include "support/Printers.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <functional>

namespace kelvara {
namespace {

using test::LogRecorder;
using test::Package;

const QString kFolderWorkspaceId = QStringLiteral("0workspace0000000000000001");
const QString kFolderClientId = QStringLiteral("0client000000000000000000a");

// A library's local folder as a fixture: the database and status files a
// device leaves behind.
struct LocalFixture
{
    // The body creates the folder because put() opens files directly and would fail in a folder
    // that does not exist. The second initializer already calls path(), which reads folder.
    explicit LocalFixture(const Package &package)
        : folder(localFolderUrl(kFolderWorkspaceId, package.url()).value()),
          statusUrl(QUrl::fromLocalFile(path(localStatusFileName())))
    {
        QDir().mkpath(folder.toLocalFile());
    }

    QString path(const QString &name) const { return QDir(folder.toLocalFile()).filePath(name); }
    // Replaces a file of the same name. The assertion leaves only put() when the file can't be
    // opened; the calling test is marked as failed but runs on.
    void put(const QString &name, const QByteArray &bytes) const
    {
        QFile file(path(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }
    // Hidden files are listed too, so a leftover lock or temporary file shows up, and sorting by
    // name lets tests compare the whole list. An empty folder gives an empty list.
    QStringList entries() const
    {
        return QDir(folder.toLocalFile()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }

    // Has to stay declared before statusUrl: members are initialized in the order of declaration,
    // and statusUrl is computed from this one.
    QUrl folder;
    QUrl statusUrl;
};

// The status of a device that closed the library in order right after it
// was created: complete, no own file yet.
SyncStatus cleanlyClosedStatus(const Package &package)
{
    SyncStatus status = newSyncStatus(5, package.url());
    status.localClientId = kFolderClientId;
    status.initialSyncComplete = true;
    // With no own transaction file yet, the chain begins at the info file, so its hash is what the
    // next opening compares with.
    status.localPreviousHash = package.infoHash;
    // A fixed time in the past, so a test can tell whether the stored time was carried over or
    // replaced by the time of writing.
    status.lastSync = 1700000000;
    return status;
}

// Two own transaction files of kFolderClientId; the status points past them.
void writeOwnFiles(Package &package, SyncStatus &status)
{
    // The hash of file 0 is dropped: the status remembers only the last own file. After files 0
    // and 1 it holds the hash of file 1 and localIndex 2, the number the next file would get.
    writeSyncTransaction(*package.storage, kFolderClientId, 0, "file 0").value();
    status.localPreviousHash = writeSyncTransaction(*package.storage, kFolderClientId, 1, "file 1").value();
    status.localIndex = 2;
}

TEST(LocalFolder, TheStartDecisionKeepsOrRebuildsTheLocalDatabase)
{
    // Only the beginning of the message. The switch below completes it with the stored and the
    // expected hash; rows without a mismatch must not log even this part.
    const QString mismatch = QStringLiteral("#sync Library checksum mismatch: stored=");
    // Which hash the check expected: nil when the client's last own file is gone, the hash of the
    // present info file when the client has written no file yet and info.json was changed.
    enum class Mismatch { none, expectedNil, expectedNewInfoHash };
    const struct {
        const char *name;
        bool database;
        // Used only when prepare is set, which is why the row with unreadable bytes carries an
        // empty lambda instead of nullptr.
        std::optional<QByteArray> rawStatus; // written instead of the status
        std::function<void(Package &, SyncStatus &)> prepare; // nullptr: no status file at all
        bool forceRebuild;
        bool kept;
        QStringList lines; // each logged exactly once
        Mismatch mismatch = Mismatch::none;
    } rows[] = {
        {"first opening on this device", false, std::nullopt, nullptr, false, false,
         {QStringLiteral("readSyncStatus: status.json not available at ")}},
        {"crash: a database without status", true, std::nullopt, nullptr, false, false,
         {QStringLiteral("readSyncStatus: status.json not available at "),
          QStringLiteral("status file missing but database exists - removing database to rebuild")}},
        {"unreadable status", true, QByteArray("{\"apiVersion\": "), [](Package &, SyncStatus &) {}, false, false,
         {QStringLiteral("readSyncStatus: status.json not available at "),
          QStringLiteral("status file missing but database exists - removing database to rebuild")}},
        {"clean close", true, std::nullopt, [](Package &, SyncStatus &) {}, false, true, {}},
        {"other database format", true, std::nullopt, [](Package &, SyncStatus &status) { status.databaseVersion = 20; },
         false, false, {QStringLiteral("#sync Database format changed from 20 to 21")}},
        {"database missing", false, std::nullopt, [](Package &, SyncStatus &) {}, false, false,
         {QStringLiteral("#sync Database does not exist, creating")}},
        {"first read never completed", true, std::nullopt,
         [](Package &, SyncStatus &status) { status.initialSyncComplete.reset(); }, false, false,
         {QStringLiteral("#sync Initial sync not completed, rebuilding")}},
        {"incomplete and a rebuild requested", true, std::nullopt,
         [](Package &, SyncStatus &status) { status.initialSyncComplete = false; }, true, false,
         {QStringLiteral("#sync Initial sync not completed, rebuilding")}},
        {"info.json replaced before the first own file", true, std::nullopt,
         [](Package &package, SyncStatus &) {
             // One changed field is enough to give info.json another hash, while the stored status
             // and package.infoHash still hold the hash from before.
             SyncInfoFile other = package.storage->readInfo().value();
             other.createDate += 1;
             package.storage->writeInfoFile(other).value();
         },
         false, false, {}, Mismatch::expectedNewInfoHash},
        {"own last file present", true, std::nullopt, writeOwnFiles, false, true, {}},
        {"own last file deleted", true, std::nullopt,
         [](Package &package, SyncStatus &status) {
             writeOwnFiles(package, status);
             // localIndex is 2, so the last own file is number 1, and that is the one removed.
             // File 0 remains but doesn't help: there is nothing to compare the stored hash with,
             // and the log says expected=nil.
             QFile::remove(package.folder.filePath(QStringLiteral("transactions/") + kFolderClientId + QStringLiteral("/1/1.dat")));
         },
         false, false, {}, Mismatch::expectedNil},
        {"rebuild requested", true, std::nullopt, [](Package &, SyncStatus &) {}, true, false, {}},
        {"no previous hash skips the chain check", true, std::nullopt,
         [](Package &package, SyncStatus &status) {
             // The info file is changed just as in the mismatch row above. The only difference is
             // the missing hash, so keeping the database here shows that the comparison was
             // skipped.
             status.localPreviousHash.reset();
             SyncInfoFile other = package.storage->readInfo().value();
             other.createDate += 1;
             package.storage->writeInfoFile(other).value();
         },
         false, true, {}},
    };

    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        Package package;
        const LocalFixture local(package);
        // Built before prepare touches the package, so localPreviousHash is the hash of the
        // original info file even in rows that rewrite it.
        SyncStatus stored = cleanlyClosedStatus(package);
        if (row.prepare) {
            row.prepare(package, stored);
            if (row.rawStatus) {
                local.put(localStatusFileName(), *row.rawStatus);
            } else {
                // Writes the encoded bytes directly, since writeSyncStatus would set lastSync to
                // the current time, and the kept rows compare the whole status with stored.
                ASSERT_TRUE(writeSyncStatusData(local.statusUrl, stored.encoded().value()));
            }
        }
        if (row.database)
            local.put(localDatabaseFileName(), "SQLite format 3");
        // A file of another database version lies in the folder in each row. It tells the two
        // outcomes apart: keeping leaves it alone, rebuilding empties the whole folder.
        local.put(QStringLiteral("database-20.sqlite"), "another version's database");

        // Created after the setup, so that messages from writing the status file are not among
        // those counted.
        LogRecorder log;
        const Result<LoadedSyncStatus> loaded = loadOrCreateStatus(local.statusUrl, local.folder, package.url(),
                                                                   kFolderWorkspaceId, row.forceRebuild, package.storage.get());
        // A rebuild is a normal outcome and not an error, so each row has to succeed.
        ASSERT_TRUE(loaded.ok());
        EXPECT_FALSE(QFileInfo::exists(local.statusUrl.toLocalFile())); // read and removed, kept or not
        for (const QString &line : row.lines)
            EXPECT_EQ(log.count(MxLogLevel_info, line), 1) << line.toStdString();
        switch (row.mismatch) {
        case Mismatch::none:
            EXPECT_EQ(log.count(MxLogLevel_info, mismatch), 0);
            break;
        case Mismatch::expectedNil:
            // The stored hash can be dereferenced because writeOwnFiles set it in the row that
            // comes here.
            EXPECT_EQ(log.count(MxLogLevel_info, mismatch + *stored.localPreviousHash + QStringLiteral(", expected=nil - rebuilding")), 1);
            break;
        case Mismatch::expectedNewInfoHash:
            // package.infoHash still names the original file, whereas infoFileHash() is asked for
            // the file as it is now, after prepare rewrote it.
            EXPECT_EQ(log.count(MxLogLevel_info, mismatch + package.infoHash + QStringLiteral(", expected=")
                                                     + package.storage->infoFileHash().value_or(QString())
                                                     + QStringLiteral(" - rebuilding")),
                      1);
            break;
        }

        const LoadedSyncStatus &result = loaded.value();
        if (row.kept) {
            EXPECT_FALSE(result.freshBuild);
            EXPECT_EQ(result.status, stored);
            // In name order, database-20 comes before database-21. The status file is absent even
            // though the database was kept.
            EXPECT_EQ(local.entries(), (QStringList{QStringLiteral("database-20.sqlite"), localDatabaseFileName()}));
            EXPECT_EQ(log.count(MxLogLevel_user, QStringLiteral("Rebuilding sync database")), 0);
            EXPECT_EQ(log.count(MxLogLevel_info, QStringLiteral("Force rebuild")), 0);
        } else {
            EXPECT_TRUE(result.freshBuild);
            EXPECT_NE(result.status.localClientId, kFolderClientId);
            EXPECT_EQ(result.status.localClientId.size(), 26);
            // The client id and the time can't be predicted, so they are copied from the result.
            // The comparison then shows that nothing else of the old status survived, such as its
            // hash or its completed first read.
            SyncStatus fresh = newSyncStatus(5, package.url());
            fresh.localClientId = result.status.localClientId;
            fresh.lastSync = result.status.lastSync;
            EXPECT_EQ(result.status, fresh);
            EXPECT_EQ(local.entries(), QStringList()); // the other version's files went too
            EXPECT_EQ(log.count(MxLogLevel_user, QStringLiteral("Rebuilding sync database")), 1);
            EXPECT_EQ(log.count(MxLogLevel_info, QStringLiteral("Force rebuild")), 1);
        }
    }
}

TEST(LocalFolder, ARebuildKeepsTheLockFileAndTakesApiVersionFromTheInfoFile)
{
    Package package;
    const LocalFixture local(package);
    // Taken before the folder is filled and held to the end of the test, so each rebuild below
    // runs under a held lock, as in a real opening.
    Result<LocalFolderLock> lock = LocalFolderLock::acquire(local.folder);
    ASSERT_TRUE(lock.ok());
    local.put(localDatabaseFileName(), "db");
    local.put(QStringLiteral("database-21.sqlite-wal"), "wal");
    // Folders inside folders have to go as well, so the rebuild must remove recursively and not
    // just delete files.
    QDir().mkpath(local.path(QStringLiteral("nested/deeper")));

    Result<LoadedSyncStatus> loaded = loadOrCreateStatus(local.statusUrl, local.folder, package.url(), kFolderWorkspaceId,
                                                         true, package.storage.get());
    ASSERT_TRUE(loaded.ok());
    EXPECT_EQ(local.entries(), QStringList{kLocalFolderLockFileName});
    // The lock file must stay in place and not be deleted and made anew: a lock belongs to the
    // file it was taken on, so a new file of the same name could be locked a second time while the
    // first lock is still held.
    EXPECT_EQ(LocalFolderLock::acquire(local.folder).error().code, int(LocalFolderLockError::held));

    SyncInfoFile old = package.storage->readInfo().value();
    old.apiVersion = 4;
    package.storage->writeInfoFile(old).value();
    EXPECT_EQ(loadOrCreateStatus(local.statusUrl, local.folder, package.url(), kFolderWorkspaceId, true,
                                 package.storage.get()).value().status.apiVersion, 4);
    // The info file still says 4 at this point, so the 5 comes from the default used when there is
    // no storage to read it from.
    EXPECT_EQ(loadOrCreateStatus(local.statusUrl, local.folder, package.url(), kFolderWorkspaceId, true, nullptr)
                  .value().status.apiVersion, 5);

    // The workspace id has to be usable as a single path component. As a path, ".." would lead to
    // the parent folder, so the opening ends with an error instead of working on a folder
    // elsewhere.
    const Result<LoadedSyncStatus> refused = loadOrCreateStatus(local.statusUrl, local.folder, package.url(),
                                                                QStringLiteral(".."), false, package.storage.get());
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().domain, QStringLiteral("PathComponent"));
}

TEST(LocalFolder, AHistoryReadAsTextOutlivesItsFileAndACrashStillRebuilds)
{
    Package package;
    const LocalFixture local(package);
    const QString earlier = QStringLiteral("0123456789abcdefghjkmnpqrt");
    const QString later = QStringLiteral("1123456789abcdefghjkmnpqrt");
    SyncStatus closed = cleanlyClosedStatus(package);
    closed.addHistoryTransaction(earlier, kFolderClientId, 0);
    ASSERT_TRUE(writeSyncStatus(local.statusUrl, closed));
    local.put(localDatabaseFileName(), "SQLite format 3");
    // The arguments stay the same and no rebuild is requested, so whether an opening keeps the
    // database depends only on the files it finds.
    const auto open = [&] {
        return loadOrCreateStatus(local.statusUrl, local.folder, package.url(), kFolderWorkspaceId, false,
                                  package.storage.get())
            .value();
    };
    const EntryTransactionHistory::ByClient first{{kFolderClientId, {0}}};

    // Opened: the file is gone at once, the history it held is read later.
    LoadedSyncStatus opened = open();
    ASSERT_FALSE(opened.freshBuild);
    EXPECT_FALSE(QFileInfo::exists(local.statusUrl.toLocalFile()));
    // The status file is already gone here, so the history must come from what the loaded status
    // holds in memory.
    EXPECT_EQ(opened.status.entryTransactionHistory->clientsOf(earlier), first);
    opened.status.addHistoryTransaction(later, kFolderClientId, 1);
    // Closed in order: the whole history is written back.
    ASSERT_TRUE(writeSyncStatus(local.statusUrl, opened.status));

    // This opening removes the status file again, and reopened is not written back, which leaves
    // the database alone in the folder for the last part.
    const LoadedSyncStatus reopened = open();
    ASSERT_FALSE(reopened.freshBuild);
    EXPECT_EQ(reopened.status.entryTransactionHistory->clientsOf(earlier), first);
    EXPECT_EQ(reopened.status.entryTransactionHistory->clientsOf(later),
              (EntryTransactionHistory::ByClient{{kFolderClientId, {1}}}));

    // A crash: nothing writes the status, so the next opening rebuilds.
    LogRecorder log;
    const LoadedSyncStatus afterCrash = open();
    EXPECT_TRUE(afterCrash.freshBuild);
    // The history lived only in the status that was lost, so a rebuilt status starts without one.
    EXPECT_FALSE(afterCrash.status.entryTransactionHistory);
    EXPECT_EQ(log.count(MxLogLevel_info, QStringLiteral("status file missing but database exists - removing database to rebuild")), 1);
    EXPECT_EQ(local.entries(), QStringList());
}

TEST(LocalFolder, TheStatusFileIsWrittenWithTheTimeOfWriting)
{
    Package package;
    const LocalFixture local(package);
    // The folder "new" does not exist yet, so the writer has to create it before the file.
    const QUrl nested = QUrl::fromLocalFile(local.path(QStringLiteral("new/status-21.json")));
    const SyncStatus status = cleanlyClosedStatus(package);

    LogRecorder log;
    // The clock is read in whole seconds on both sides of the write, so the stamped time may equal
    // either bound, hence the inclusive comparisons below.
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    ASSERT_TRUE(writeSyncStatus(nested, status));
    const qint64 after = QDateTime::currentSecsSinceEpoch();
    EXPECT_EQ(log.count(MxLogLevel_info, QStringLiteral("writeSyncStatusData: to ") + nested.toString()), 1);

    const SyncStatus read = readSyncStatus(nested).value();
    EXPECT_GE(read.lastSync, before);
    EXPECT_LE(read.lastSync, after);
    SyncStatus expected = status;
    expected.lastSync = read.lastSync;
    EXPECT_EQ(read, expected);

    // A file where the folder belongs: nothing written, a warning.
    local.put(QStringLiteral("blocked"), "a file");
    const QUrl blocked = QUrl::fromLocalFile(local.path(QStringLiteral("blocked/status-21.json")));
    EXPECT_FALSE(writeSyncStatus(blocked, status));
    EXPECT_EQ(log.count(MxLogLevel_warning, QStringLiteral("writeSyncStatusData: Error writing file ") + blocked.toString() + u'\n'), 1);

    SyncStatus unencodable = status;
    // This one pending change, which carries a QDateTime, is all that sets the status apart from
    // the one written above. Encoding comes before the file is opened, so a failure leaves no file
    // behind and is logged as an error, not as the warning of a failed write.
    unencodable.pendingChanges[QStringLiteral("u")].append(
        PendingChangeData{QStringLiteral("u"), {{QStringLiteral("d"), QDateTime::currentDateTimeUtc()}}, 1, 1, QStringLiteral("c"), {}});
    const QUrl never = QUrl::fromLocalFile(local.path(QStringLiteral("never.json")));
    EXPECT_FALSE(writeSyncStatus(never, unencodable));
    EXPECT_FALSE(QFileInfo::exists(never.toLocalFile()));
    EXPECT_EQ(log.count(MxLogLevel_error, QStringLiteral("encodeSyncStatus: error ")), 1);
}

TEST(LocalFolder, TheDatabaseLiesInTheLocalFolderUnderTheDataFolder)
{
    Package package;
    const QString name = localWorkspaceHash(kFolderWorkspaceId, package.url()).value();
    EXPECT_EQ(localDatabaseUrl(kFolderWorkspaceId, package.url()).value().toLocalFile(),
              dataFolderUrl().toLocalFile() + u'/' + name + QStringLiteral("/database-21.sqlite"));
    // The database format version is part of both names, so a status written for version 20 is not
    // picked up by version 21.
    EXPECT_EQ(localStatusFileName(), QStringLiteral("status-21.json"));
    // XDG_DATA_HOME has to be set in the test's environment; when it is unset the expected path
    // would begin at the root.
    EXPECT_EQ(dataFolderUrl().toLocalFile(), qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/de.morvane.kelvara/data"));
}

// --- The local folder's lock ------------------------------------------------------------------

TEST(LocalFolderLock, OnlyOneOpeningHoldsTheLocalFolder)
{
    Package package;
    const LocalFixture local(package);
    Result<LocalFolderLock> first = LocalFolderLock::acquire(local.folder);
    ASSERT_TRUE(first.ok());
    EXPECT_EQ(first.value().path(), local.path(kLocalFolderLockFileName));

    // The same process asks again and is refused, so the lock separates openings and not merely
    // processes.
    const Result<LocalFolderLock> second = LocalFolderLock::acquire(local.folder);
    ASSERT_FALSE(second.ok());
    EXPECT_EQ(second.error().domain, QLatin1String(kLocalFolderLockErrorDomain));
    EXPECT_EQ(second.error().code, int(LocalFolderLockError::held));
    // The holder is this test itself, so the process number in the text is its own.
    EXPECT_EQ(second.error().message,
              QStringLiteral("The library is already open in another process (process %1): its local folder %2 is locked")
                  .arg(QCoreApplication::applicationPid())
                  .arg(local.folder.toLocalFile()));

    // Another process sees the lock, and gets it once it is free.
    const QString lockFile = first.value().path();
    // With -n, flock gives up at once instead of waiting, and otherwise runs "true" under the lock
    // and lets go when it ends. The result is also false if the flock program can't be started,
    // which the later EXPECT_TRUE would bring to light.
    const auto otherProcessLocks = [&] {
        return QProcess::execute(QStringLiteral("flock"), {QStringLiteral("-n"), lockFile, QStringLiteral("true")}) == 0;
    };
    EXPECT_FALSE(otherProcessLocks());
    // Moving hands the lock over. Releasing it through moved frees the file although first is
    // still in scope.
    LocalFolderLock moved = std::move(first).value();
    EXPECT_TRUE(moved.isLocked());
    moved.release();
    EXPECT_TRUE(otherProcessLocks());
    EXPECT_TRUE(LocalFolderLock::acquire(local.folder).ok());
}

TEST(LocalFolderLock, AFolderHeldByAnotherProcessIsRefused)
{
    Package package;
    const LocalFixture local(package);
    local.put(kLocalFolderLockFileName, "");
    QProcess holder;
    // The shell prints "locked" only once flock has the lock, then waits for input. Reading that
    // word therefore proves that the lock is held, with no need to sleep and hope.
    holder.start(QStringLiteral("flock"), {local.path(kLocalFolderLockFileName), QStringLiteral("-c"),
                                           QStringLiteral("echo locked; read line")});
    ASSERT_TRUE(holder.waitForReadyRead(10000));
    EXPECT_EQ(holder.readLine().trimmed(), QByteArray("locked"));

    EXPECT_EQ(LocalFolderLock::acquire(local.folder).error().code, int(LocalFolderLockError::held));

    // End of input lets "read line" return, the shell exits and flock drops the lock. The lock
    // file itself stays, so the last expectation also shows that a file without a holder does not
    // block an opening.
    holder.closeWriteChannel();
    ASSERT_TRUE(holder.waitForFinished(10000));
    EXPECT_TRUE(LocalFolderLock::acquire(local.folder).ok());
}

} // namespace
} // namespace kelvara
