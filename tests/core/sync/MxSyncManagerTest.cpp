/*
 * Drives MxSyncManager through the life of an open library: starting on a package, refusing one it
 * can't sync, closing in order, being dropped as in a crash, and starting again. The tests wrap a
 * Package in a TestLibrary and create the manager from it; the manager locks the local folder,
 * loads or rebuilds the status and derives its folder URLs from the client id. Dropping the
 * manager frees the lock, which has to happen before another start at the same URL. The database
 * is kept only if writeStatusAtClose ran before the drop.
 */
#include "core/sync/MxSyncManager.h"

#include "core/storage/AssetInfo.h"
#include "core/foundation/types/Identifiers.h"
#include "core/sync/LocalFolder.h"
#include "core/storage/LocalWorkspaceFolder.h"
#include "core/foundation/threading/MxAsyncOperation.h"
#include "support/LogRecorder.h"
#include "support/storage/Package.h"
#include "support/sync/TestLibrary.h"
#include "core/sync/SyncTransaction.h"
#include "core/sync/SyncTransactionFile.h"
#include "core/sync/SyncWriteLoop.h"
#include "support/Printers.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <chrono>
#include <functional>
#include <thread>

namespace kelvara {
namespace {

using test::TestLibrary;
using test::LogRecorder;
using test::Package;

// Not handed to the manager, which takes the id from the package's info file. The two have to
// agree, or the paths the tests expect would be wrong.
const QString kWorkspaceId = QStringLiteral("0workspace0000000000000001");

// The caller has to hold on to the result if the test needs manager->environment(), as
// completeFirstRead does, because the manager does not own its library. A library passed as a
// temporary is gone once the start returns.
std::shared_ptr<TestLibrary> libraryOf(const Package &package)
{
    return std::make_shared<TestLibrary>(package.url(), package.storage);
}

// A failed start is reported with its message and gives nullptr, so tests assert on the pointer
// before using it.
std::shared_ptr<MxSyncManager> start(const std::shared_ptr<TestLibrary> &library, bool forceRebuild = false)
{
    Result<std::shared_ptr<MxSyncManager>> manager = MxSyncManager::create(library, forceRebuild);
    EXPECT_TRUE(manager.ok()) << (manager.ok() ? "" : manager.error().message.toStdString());
    return manager ? manager.value() : nullptr;
}

// What the read loop does once the first complete read has finished, and
// what the library does when it opens its database.
void completeFirstRead(MxSyncManager &manager)
{
    // Without this flag the next start would rebuild on the ground that the first read was not
    // completed, and without the file created below because the database is missing.
    manager.statusStorage().mutate([](SyncStatus &status) { status.initialSyncComplete = true; });
    manager.setFreshBuild(false);
    // An empty file is enough: the start looks for the database's existence. The library has to be
    // alive here, since environment() is dereferenced.
    QFile database(localDatabaseUrl(manager.config().workspaceId, manager.environment()->fileURL()).value().toLocalFile());
    ASSERT_TRUE(database.open(QIODevice::WriteOnly));
}

TEST(MxSyncManager, StartsOnANewPackageWithANewClientWhoseChainBeginsAtTheInfoFile)
{
    Package package;
    auto library = libraryOf(package);
    LogRecorder log;
    const std::shared_ptr<MxSyncManager> manager = start(library);
    ASSERT_TRUE(manager);

    EXPECT_TRUE(manager->freshBuild());
    const SyncStatus status = manager->statusStorage().value();
    ASSERT_EQ(status.localClientId.size(), 26);
    for (const QChar c : status.localClientId)
        EXPECT_TRUE(QByteArray(kIdAlphabet).contains(char(c.unicode())));
    // A new client has no file of its own, so its chain starts at the info file. The first
    // transaction written further down links to exactly this hash.
    EXPECT_EQ(status.localPreviousHash, std::optional(package.infoHash));
    EXPECT_EQ(status.localIndex, 0);
    EXPECT_EQ(status.localAssetIndex, 0);
    EXPECT_EQ(status.apiVersion, 5);

    const QString cid = status.localClientId;
    const QString localFolder = localFolderUrl(kWorkspaceId, package.url()).value().toLocalFile();
    const SyncConfig &config = manager->config();
    EXPECT_EQ(config.workspaceId, kWorkspaceId);
    EXPECT_EQ(config.localClientId, cid);
    EXPECT_EQ(config.statusFileUrl.toLocalFile(), localFolder + QStringLiteral("/status-21.json"));
    EXPECT_EQ(config.transactionsFolderUrl.toLocalFile(), package.folder.filePath(QStringLiteral("transactions")));
    EXPECT_EQ(config.filesFolderUrl.toLocalFile(), package.folder.filePath(QStringLiteral("assets")));
    // Both folders end in the client id, so a client's files have places of their own in the
    // shared package, and a new client id after a rebuild means new folders.
    EXPECT_EQ(config.localChangesFolderUrl.toLocalFile(), package.folder.filePath(QStringLiteral("transactions/") + cid));
    EXPECT_EQ(config.localFilesFolderUrl.toLocalFile(), package.folder.filePath(QStringLiteral("assets/") + cid));

    const QString urlText = libraryUrlString(package.url());
    EXPECT_EQ(log.count(MxLogLevel_info, QStringLiteral("#sync init ") + urlText), 1);
    EXPECT_EQ(log.count(MxLogLevel_info, QStringLiteral("#sync init ready url=") + urlText
                                             + QStringLiteral(", firstRun=true, workspaceId=") + kWorkspaceId),
              1);

    // The client's first transaction file links to "info.json".
    const QByteArray first = transactionInitalChanges({}, status.localPreviousHash);
    // Number 0 matches the localIndex of a new status. Nothing advances the index here, as the
    // file is written directly and not through the write loop.
    ASSERT_TRUE(writeSyncTransaction(*package.storage, cid, 0, first).ok());
    const auto read = readSyncTransaction(*package.storage, cid, 0, false).value();
    // Two things can be absent: the file, which leaves the optional empty, and a transaction that
    // could be decoded, which the inner result tells.
    ASSERT_TRUE(read.has_value() && read->transaction.ok());
    EXPECT_EQ(read->transaction.value().header.previousHash, std::optional(package.infoHash));

    // The state the loops start from.
    EXPECT_EQ(manager->writeQueue().maxConcurrentOperationCount(), 1);
    EXPECT_EQ(manager->syncQueue().maxConcurrentOperationCount(), 1);
    EXPECT_EQ(manager->lazySyncDebouncer().interval(), 0.5);
    EXPECT_EQ(manager->intervalSyncDebouncer().interval(), 8.0);
    EXPECT_FALSE(manager->syncActiveStorage().value());
    EXPECT_EQ(manager->remoteChangesDepth().value(), 0);
    EXPECT_EQ(manager->readLoopState().syncRound, 0);
    EXPECT_FALSE(manager->triggerRequest().value().triggerRequested);
    EXPECT_TRUE(manager->writeLoop().unwrittenTransactions().isEmpty());
    EXPECT_TRUE(manager->readLoopState().skippedTransactions.isEmpty());
    // The write maps turn internal names into external ones, "archived" into "hide". The read map
    // goes the other way, "ibanString" back to "iban".
    EXPECT_EQ(manager->mapKind().intToExt(QStringLiteral("DocumentSchema")), QStringLiteral("doc"));
    EXPECT_EQ(manager->mapFieldWrite().intToExt(QStringLiteral("archived")), QStringLiteral("hide"));
    EXPECT_EQ(manager->mapFieldRead().extToInt(QStringLiteral("ibanString")), QStringLiteral("iban"));

    EXPECT_EQ(manager->environment(), library);
    library.reset(); // the manager does not keep its library alive
    // Anything that uses environment() has to reckon with null once the library is closed.
    EXPECT_EQ(manager->environment(), nullptr);
}

TEST(MxSyncManager, RefusesLibrariesItCannotSyncWithItsFailureTexts)
{
    // Compared before and after each case, because other tests may have left their own local
    // folders in the shared data folder.
    const auto entriesOfDataFolder = [] {
        return QDir(dataFolderUrl().toLocalFile()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    };
    // Each case gets the package to damage it first and then returns the library to open. The
    // expected error is compared as a whole: domain, code and message.
    const struct {
        const char *name;
        std::function<std::shared_ptr<TestLibrary>(Package &)> library;
        Error error;
    } cases[] = {
        {"no file URL", [](Package &package) { return std::make_shared<TestLibrary>(QUrl(), package.storage); },
         throwExceptionError(QStringLiteral("Library URL is nil"))},
        {"no storage", [](Package &package) { return std::make_shared<TestLibrary>(package.url(), nullptr); },
         throwExceptionError(QStringLiteral("Library does not contain an info file"))},
        {"info file missing",
         [](Package &package) {
             QFile::remove(package.folder.filePath(QStringLiteral("info.json")));
             return libraryOf(package);
         },
         throwExceptionError(QStringLiteral("Library does not contain an info file"))},
        {"info file broken",
         [](Package &package) {
             package.folder.put(QStringLiteral("info.json"), "{\"apiVersion\": 5");
             // A file cut off in the middle is reported in the same words as a missing one, so
             // callers can't tell the two apart by the error.
             return libraryOf(package);
         },
         throwExceptionError(QStringLiteral("Library does not contain an info file"))},
        {"workspace id that leaves the data folder",
         [](Package &package) {
             // The info file stays valid, so the start gets past reading it and fails only when
             // the id is to become part of a path. The error therefore has another domain than the
             // cases above.
             SyncInfoFile info = package.storage->readInfo().value();
             info.workspaceId = QStringLiteral("../../escaped");
             package.storage->writeInfoFile(info).value();
             return libraryOf(package);
         },
         Error{QStringLiteral("PathComponent"), 1, QStringLiteral("Invalid workspace id: \"../../escaped\"")}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Package package;
        const auto library = c.library(package);
        // Taken after the case has prepared its package, so a difference can come only from the
        // refused start.
        const QStringList before = entriesOfDataFolder();
        LogRecorder log;
        const Result<std::shared_ptr<MxSyncManager>> manager = MxSyncManager::create(library, false);
        ASSERT_FALSE(manager.ok());
        EXPECT_EQ(manager.error(), c.error);
        // Errors of the first kind are logged with their own message. The path error is logged
        // under a general text, while its details reach the caller in the returned error.
        EXPECT_EQ(log.count(MxLogLevel_error, c.error.domain == QLatin1String(kThrowExceptionErrorDomain)
                                                  ? c.error.message
                                                  : QStringLiteral("Could not create location hash")),
                  1);
        EXPECT_EQ(entriesOfDataFolder(), before); // no local folder was made or touched
    }
    // The place the id would have led to, two levels above the data folder. Comparing the data
    // folder's entries alone would not notice a folder made there.
    EXPECT_FALSE(QFileInfo::exists(QDir(dataFolderUrl().toLocalFile()).filePath(QStringLiteral("../../escaped"))));
    EXPECT_FALSE(MxSyncManager::create(nullptr, false).ok());
}

TEST(MxSyncManager, AnOrderlyCloseKeepsTheDatabaseAndACrashRebuildsIt)
{
    Package package;
    auto library = libraryOf(package);
    auto manager = start(library);
    ASSERT_TRUE(manager);
    const QString firstClient = manager->config().localClientId;
    completeFirstRead(*manager);
    const QString hash0 = writeSyncTransaction(*package.storage, firstClient, 0, "file 0").value();
    // The file was written past the write loop, so the status is moved on by hand. Both values
    // belong together: the next start compares the stored hash with the last own file, number 0
    // when localIndex is 1.
    manager->statusStorage().mutate([&](SyncStatus &status) {
        status.localIndex = 1;
        status.localPreviousHash = hash0;
    });
    const SyncStatus closed = manager->statusStorage().value();
    ASSERT_TRUE(manager->writeStatusAtClose());
    EXPECT_TRUE(QFileInfo::exists(manager->config().statusFileUrl.toLocalFile()));
    // Has to come before the next start. In "manager = start(library)" the new manager is created
    // before the old pointer is let go, so without the reset the old one would still hold the lock
    // and the start would be refused.
    manager.reset();

    LogRecorder log;
    manager = start(library);
    ASSERT_TRUE(manager);
    EXPECT_FALSE(manager->freshBuild());
    EXPECT_EQ(log.count(MxLogLevel_info, QStringLiteral("#sync init ready url=") + libraryUrlString(package.url())
                                             + QStringLiteral(", firstRun=false")),
              1);
    SyncStatus reopened = manager->statusStorage().value();
    // Closing stamps the status with the current time, so lastSync may be later than in the copy
    // taken before. It is set equal so that all other fields can be compared at once.
    EXPECT_GE(reopened.lastSync, closed.lastSync);
    reopened.lastSync = closed.lastSync;
    EXPECT_EQ(reopened, closed);
    EXPECT_FALSE(QFileInfo::exists(manager->config().statusFileUrl.toLocalFile())); // removed while open
    const QUrl oldChanges = manager->config().localChangesFolderUrl;

    // Dropped without an orderly close, as in a crash: the next start rebuilds.
    manager.reset();
    manager = start(library);
    ASSERT_TRUE(manager);
    EXPECT_TRUE(manager->freshBuild());
    EXPECT_NE(manager->config().localClientId, firstClient);
    EXPECT_NE(manager->config().localChangesFolderUrl, oldChanges);
    // The counters can begin at 0 again because the new client writes to a new folder. Files of
    // the first client stay in the package under its old id.
    EXPECT_EQ(manager->statusStorage().value().localAssetIndex, 0);
    EXPECT_EQ(manager->statusStorage().value().localPreviousHash, std::optional(package.infoHash));

    // A rebuild request after an orderly close: a new client again.
    completeFirstRead(*manager);
    const QString secondClient = manager->config().localClientId;
    ASSERT_TRUE(manager->writeStatusAtClose());
    manager.reset();
    manager = start(library, true);
    ASSERT_TRUE(manager);
    EXPECT_TRUE(manager->freshBuild());
    EXPECT_NE(manager->config().localClientId, secondClient);
}

// A write this device's earlier client was killed in (the start after a
// crash takes a new client) left its temporary file in that client's
// folder; the start removes it at once. Another device's may be a write
// under way: it stays until it is a day old.
TEST(MxSyncManager, AStartRemovesTheTemporaryFilesOfItsOwnEarlierClients)
{
    Package package;
    auto library = libraryOf(package);
    auto manager = start(library);
    ASSERT_TRUE(manager);
    const QString earlier = manager->config().localClientId;
    // A finished file next to the leftovers, to show that the clean-up takes the temporary ones
    // only.
    ASSERT_TRUE(writeSyncTransaction(*package.storage, earlier, 0, "file 0").ok());
    // The name is made of a dot, the name of the file being written, 16 hexadecimal digits and
    // ".tmp", so the first one belongs to 1.dat. One lies under transactions and one under assets,
    // since both trees have to be searched.
    const QStringList leftovers{
        QStringLiteral("transactions/") + earlier + QStringLiteral("/1/.1.dat.0123456789abcdef.tmp"),
        QStringLiteral("assets/") + earlier + QStringLiteral("/1/.0.dat.fedcba9876543210.tmp"),
    };
    // Same form of name but another client's folder, and just created, so its age gives no reason
    // to remove it.
    const QString underWay = QStringLiteral("transactions/0other00000000000000000001/1/.4.dat.00112233aabbccdd.tmp");
    for (const QString &temporary : leftovers + QStringList{underWay})
        package.folder.put(temporary, "cut short");
    manager.reset(); // as in a crash

    LogRecorder log;
    manager = start(library);
    ASSERT_TRUE(manager);
    EXPECT_NE(manager->config().localClientId, earlier);
    for (const QString &temporary : leftovers)
        EXPECT_FALSE(package.folder.exists(temporary)) << temporary.toStdString();
    EXPECT_TRUE(package.folder.exists(underWay));
    EXPECT_TRUE(package.folder.exists(QStringLiteral("transactions/") + earlier + QStringLiteral("/1/0.dat")));
    // One message per folder, each for a single file: transactions and assets make two.
    EXPECT_EQ(log.count(MxLogLevel_info, QStringLiteral("#files Removed 1 temporary file(s) left by a write cut short from ")), 2);
}

TEST(MxSyncManager, OnlyOneOpeningOfALibraryUsesItsLocalFolder)
{
    Package package;
    auto library = libraryOf(package);
    auto first = start(library);
    ASSERT_TRUE(first);
    // Creates the database file whose survival is checked after the refused start.
    completeFirstRead(*first);
    const QString database = localDatabaseUrl(kWorkspaceId, package.url()).value().toLocalFile();

    LogRecorder log;
    // Asks for a rebuild on purpose: if the folder were emptied before the lock is tried, the open
    // library would lose its database. The lock has to come first.
    const Result<std::shared_ptr<MxSyncManager>> second = MxSyncManager::create(library, true);
    ASSERT_FALSE(second.ok());
    EXPECT_EQ(second.error().domain, QLatin1String(kLocalFolderLockErrorDomain));
    EXPECT_EQ(second.error().code, int(LocalFolderLockError::held));
    EXPECT_EQ(log.count(MxLogLevel_error, QStringLiteral("#sync The library is already open in another process")), 1);
    EXPECT_TRUE(QFileInfo::exists(database)); // the refused opening rebuilt nothing

    // The same request succeeds once the holder is gone, so nothing but the lock stood in its way.
    first.reset();
    EXPECT_TRUE(start(library, true));
}

TEST(MxSyncManager, ThePackageAtTwoUrlsHasTwoLocalFolders)
{
    Package package;
    QTemporaryDir other;
    // A symbolic link to the same package. The local folder is derived from the URL as given and
    // not from the link's target, so the two managers can be open at once without meeting at one
    // lock.
    const QString linked = other.filePath(QStringLiteral("Linked.kelvara-space"));
    ASSERT_TRUE(QFile::link(package.folder.path(), linked));
    auto viaPath = start(libraryOf(package));
    auto viaLink = start(std::make_shared<TestLibrary>(QUrl::fromLocalFile(linked),
                                                       std::make_shared<MxStorageSystem>(QUrl::fromLocalFile(linked))));
    ASSERT_TRUE(viaPath && viaLink);
    EXPECT_NE(viaPath->config().statusFileUrl, viaLink->config().statusFileUrl);
    EXPECT_NE(viaPath->config().localClientId, viaLink->config().localClientId);
}

TEST(MxSyncManager, StatusAccessorsWorkUnderTheStatusLock)
{
    Package package;
    auto manager = start(libraryOf(package));
    ASSERT_TRUE(manager);
    const QString client = QStringLiteral("0other00000000000000000001");
    EXPECT_EQ(manager->remoteClientIndex(client), std::nullopt);
    manager->setRemoteClientIndex(4, client);
    EXPECT_EQ(manager->remoteClientIndex(client), std::optional<qint64>(4));
    EXPECT_EQ(manager->statusStorage().value().remoteClientIndex.value(client), 4);

    EXPECT_EQ(manager->remoteClientHash(client), std::nullopt);
    // The map of hashes is itself optional. The accessor gives nullopt both before there is a map
    // and for a client missing from it.
    manager->statusStorage().mutate([&](SyncStatus &status) {
        status.remoteClientHash = QMap<QString, QString>{{client, QStringLiteral("h")}};
    });
    EXPECT_EQ(manager->remoteClientHash(client), std::optional(QStringLiteral("h")));
    EXPECT_EQ(manager->remoteClientHash(QStringLiteral("unknown")), std::nullopt);

    // Returns the current number and moves the counter on in one step: 0, then 1, which leaves 2
    // in the status. Two assets of one client thus don't get the same number.
    EXPECT_EQ(manager->takeLocalAssetIndex(), 0);
    EXPECT_EQ(manager->takeLocalAssetIndex(), 1);
    EXPECT_EQ(manager->statusStorage().value().localAssetIndex, 2);
}

// A write operation as the write loop would queue it.
class WriteOperation : public MxAsyncOperation
{
public:
    explicit WriteOperation(std::function<void()> body) : m_body(std::move(body)) {}

protected:
    void mainAsync() override { m_body(); }

private:
    std::function<void()> m_body;
};

// A manager whose write loop queues one write when it is flushed.
class ManagerWithWriteLoop : public MxSyncManager
{
public:
    // Takes the prepared Setup so that MxSyncManager::create can build a derived manager the same
    // way as the base class.
    explicit ManagerWithWriteLoop(Setup setup) : MxSyncManager(std::move(setup)) {}

    void flushUnwrittenTransactions() override
    {
        // The pause makes the order visible: a close that did not wait for the queue would write
        // the status before localIndex becomes 5. The operation keeps a plain pointer to the
        // manager, which has to outlive it.
        writeQueue().addOperation(std::make_shared<WriteOperation>([this] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            statusStorage().mutate([](SyncStatus &status) { status.localIndex = 5; });
        }));
    }
};

TEST(MxSyncManager, TheStatusIsWrittenAtCloseAfterTheWritesHaveDrained)
{
    Package package;
    const Result<std::shared_ptr<ManagerWithWriteLoop>> manager =
        MxSyncManager::create<ManagerWithWriteLoop>(libraryOf(package), false);
    ASSERT_TRUE(manager.ok());
    // The test does not flush by itself. The call has to reach the overridden flush, wait until
    // the queue is empty and only then write the file; otherwise the 5 would be missing from it.
    ASSERT_TRUE(manager.value()->writeStatusAtClose());
    EXPECT_EQ(readSyncStatus(manager.value()->config().statusFileUrl).value().localIndex, 5);
}

TEST(MxSyncManager, AssetsAreStoredFoundInTheCacheAndCopiedOut)
{
    Package package;
    auto library = libraryOf(package);
    auto manager = start(library);
    ASSERT_TRUE(manager);
    // The asset store reaches the manager through the library, and takes from it the client id and
    // the number for a new asset.
    library->setSync(manager);
    AssetStore assets(*library);
    const QString cid = manager->config().localClientId;

    const QByteArray pdf("%PDF-1.7 scanned invoice");
    const Result<QString> url = assets.mxAssetStoreInLibrary(pdf, QStringLiteral("scan.pdf"), QStringLiteral("application/pdf"),
                                                             std::nullopt);
    ASSERT_TRUE(url.ok());
    // The asset's URL carries the client id and the number, here 0, which is enough to find the
    // file again under that client's assets folder.
    const AssetInfo info = assetInfoFromAssetUrl(url.value()).value();
    EXPECT_EQ(info.clientId, cid);
    EXPECT_EQ(info.index, 0);
    EXPECT_EQ(manager->statusStorage().value().localAssetIndex, 1);
    EXPECT_EQ(package.folder.contents(QStringLiteral("assets/") + cid + QStringLiteral("/1/0.dat")), pdf);

    // Asked before any read, so the bytes must have been put in the cache by storing them. The
    // second call takes the general way of looking up an asset and must give the same.
    EXPECT_EQ(assets.assetCache().data(url.value()), std::optional(pdf));
    EXPECT_EQ(assets.mxAssetDataForUrl(url.value()), std::optional(pdf));

    // Copies the asset out under its original name, since inside the package it is called just
    // 0.dat. The folder name joins client id and number, so two assets both called scan.pdf don't
    // collide.
    const std::optional<QUrl> copy = assets.mxAssetLocalFileUrl(url.value());
    ASSERT_TRUE(copy.has_value());
    EXPECT_EQ(copy->toLocalFile(), tmpFolderUrl().toLocalFile() + u'/' + localWorkspaceHash(kWorkspaceId, package.url()).value()
                                       + u'/' + cid + QStringLiteral("-0/scan.pdf"));
    QFile file(copy->toLocalFile());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), pdf);

    // The counter reaches the status file at close.
    ASSERT_TRUE(manager->writeStatusAtClose());
    // The next opening goes on from this number. If it were lost while the client id was kept, a
    // new asset would again be given number 0, which is taken.
    EXPECT_EQ(readSyncStatus(manager->config().statusFileUrl).value().localAssetIndex, 1);
}

} // namespace
} // namespace kelvara
