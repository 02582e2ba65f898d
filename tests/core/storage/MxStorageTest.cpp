/*
 * Exercises package storage against real temporary folders: first the plain storage class, then
 * atomic file replacement, then the coordinating storage that adds a per-package lock, main-thread
 * timing and a presenter. Tests write through a storage object and inspect the folder directly, or
 * place files directly and read them back through the storage, so the on-disk layout is pinned as
 * well as the API. Expected failures come back as Result errors compared by domain and code, while
 * a relaxed read reports a missing file as an empty optional. The coordinator tests share one
 * fixture and run many calls both on the test thread and through offMain, since the two are
 * handled differently.
 */
#include "core/storage/MxStorage.h"

#include "core/foundation/files/AtomicFile.h"
#include "core/storage/MxStorageFileCoordinator.h"
#include "core/storage/MxStorageSystem.h"
#include "core/storage/PackageLock.h"
#include "core/storage/PathComponent.h"
#include "StorageTestSupport.h"
#include "support/ManualClock.h"
#include "support/Printers.h"
#include "support/Waiting.h"

#include <gtest/gtest.h>

#include <QThread>

#include <atomic>
#include <cerrno>
#include <chrono>

namespace kelvara {
namespace {

using storagetest::FakeLibrary;
using test::LogRecorder;
using storagetest::offMain;
using test::PackageFolder;

using storagetest::kClientId;

// --- The base class, on a plain folder --------------------------------------------

TEST(MxStorage, ContentHashIsUrlSafeBase64OfSha256)
{
    // The 32-byte digest encodes to 43 characters because the trailing = padding is dropped, and -
    // and _ stand in for + and /. A hash can therefore be used in a file name or URL without
    // escaping.
    EXPECT_EQ(contentHash(""), QStringLiteral("47DEQpj8HBSa-_TImW-5JCeuQeRkm5NMpJWZG3hSuFU"));
    EXPECT_EQ(contentHash("abc"), QStringLiteral("ungWv48Bz-pBQUDeXa4iI7ADYaOWF3qctBD_YfIAFa0"));
}

// Path building is checked without touching the disk: none of the files named here exist. Failures
// are ordered, too: a missing package is reported before an empty path, and a bad component
// anywhere in the list refuses the whole path.
TEST(MxStorage, FileUrlNamesFilesBelowThePackage)
{
    PackageFolder package;
    MxStorageSystem storage(package.url());
    EXPECT_EQ(storage.fileUrl({QStringLiteral("transactions"), kClientId, QStringLiteral("1"), QStringLiteral("0.dat")}).value(),
              QUrl::fromLocalFile(package.path() + QStringLiteral("/transactions/") + kClientId + QStringLiteral("/1/0.dat")));
    // A package URL ending in a slash must not produce a double slash in the result.
    MxStorageSystem slashed(QUrl::fromLocalFile(package.path() + u'/'));
    EXPECT_EQ(slashed.fileUrl({QStringLiteral("info.json")}).value(), QUrl::fromLocalFile(package.filePath(QStringLiteral("info.json"))));

    const Result<QUrl> empty = storage.fileUrl({});
    ASSERT_FALSE(empty.ok());
    EXPECT_EQ(empty.error(), storageError(MxStorageError::pathEmpty));

    // Braces are needed here: with parentheses the line would declare a function instead of an
    // object.
    MxStorageSystem noPackage{QUrl()};
    // The empty list is included to show that storageNotAvailable wins over pathEmpty when there
    // is no package.
    for (const QStringList &path : {QStringList(), QStringList{QStringLiteral("info.json")}}) {
        SCOPED_TRACE(path.join(u'/').toStdString());
        EXPECT_EQ(noPackage.fileUrl(path).error(), storageError(MxStorageError::storageNotAvailable));
    }
    // Each of these would name something other than a direct child of the assets folder: its
    // parent, a nested path, or the folder itself.
    for (const QString &component : {QStringLiteral(".."), QStringLiteral("a/b"), QString()}) {
        SCOPED_TRACE(component.toStdString());
        const Result<QUrl> refused = storage.fileUrl({QStringLiteral("assets"), component, QStringLiteral("x")});
        ASSERT_FALSE(refused.ok());
        EXPECT_EQ(refused.error().domain, QLatin1String(kPathComponentErrorDomain));
    }
}

// The index is split into groups of three decimal digits, and the first folder gives the number of
// groups. So 999 is one group, 1/999, while 1000 is 1 * 1000 + 0 and becomes 2/1/0, and 12345
// becomes 2/12/345. Groups are not zero-padded. The extension given to the constructor is appended
// to the last group, and an empty one adds nothing.
TEST(MxStorage, ReadTransactionFindsTheDistributedPath)
{
    const struct {
        qint64 index;
        const char *relative;
    } cases[] = {{0, "1/0"}, {999, "1/999"}, {1000, "2/1/0"}, {12345, "2/12/345"}};
    for (const QString &extension : {QStringLiteral(".dat"), QString()}) {
        PackageFolder package;
        MxStorageSystem storage(package.url(), extension);
        for (const auto &c : cases) {
            SCOPED_TRACE(QStringLiteral("%1 with \"%2\"").arg(c.index).arg(extension).toStdString());
            const QString relative = QStringLiteral("transactions/") + kClientId + u'/' + QLatin1String(c.relative) + extension;
            // The content carries the index, so reading a neighbouring file by mistake would fail
            // the comparison.
            const QByteArray content = "transaction " + QByteArray::number(c.index);
            package.put(relative, content);
            const std::optional<StorageTransaction> read = storage.readTransaction(kClientId, c.index).value();
            ASSERT_TRUE(read);
            EXPECT_EQ(read->data, content);
            EXPECT_EQ(read->hash, contentHash(content));
        }
    }
}

TEST(MxStorage, ReadTransactionOfAnApiVersion2LibraryHasNoExtension)
{
    PackageFolder package;
    MxStorageSystem storage(package.url());
    package.put(QStringLiteral("info.json"), R"({"apiVersion":2,"createDate":1,"workspaceId":"w","workspaceType":"kelvara2"})");
    package.put(QStringLiteral("transactions/") + kClientId + QStringLiteral("/1/0"), "old");
    // Reading the info file has a side effect on the storage: it learns the API version and from
    // then on looks for transactions without the .dat extension. It must come before
    // readTransaction, which otherwise would still use the default extension given at
    // construction.
    ASSERT_TRUE(storage.readInfo().ok());
    EXPECT_EQ(storage.readTransaction(kClientId, 0).value()->data, QByteArray("old"));
}

// Absence is an empty optional inside a successful Result, and it differs from an error.
// readTransaction is relaxed by itself, read becomes relaxed through its second argument, and a
// strict read reports ENOENT. Relaxed does not mean lenient about arguments: a negative index or
// an unacceptable client id is still an error.
TEST(MxStorage, MissingFilesGiveNothingOnlyWhenRelaxed)
{
    PackageFolder package;
    MxStorageSystem storage(package.url());
    // Creates a folder with the exact name of transaction 1, so the lookup finds something there
    // that isn't a file.
    QDir().mkpath(package.filePath(QStringLiteral("transactions/") + kClientId + QStringLiteral("/1/1.dat")));
    EXPECT_FALSE(storage.readTransaction(kClientId, 0).value()); // missing
    EXPECT_FALSE(storage.readTransaction(kClientId, 1).value()); // a folder
    EXPECT_FALSE(storage.read({QStringLiteral("info.json")}, true).value());

    const Result<std::optional<QByteArray>> strict = storage.read({QStringLiteral("info.json")});
    ASSERT_FALSE(strict.ok());
    EXPECT_EQ(strict.error().domain, QLatin1String(kAtomicFileErrorDomain));
    EXPECT_EQ(strict.error().code, ENOENT);

    EXPECT_EQ(storage.readTransaction(kClientId, -1).error(), storageError(MxStorageError::pathEmpty));
    EXPECT_EQ(storage.readTransaction(QStringLiteral(".."), 0).error().domain, QLatin1String(kPathComponentErrorDomain));
}

TEST(MxStorage, PlainWriteStoresAndReturnsTheGivenBytes)
{
    PackageFolder package;
    MxStorageSystem storage(package.url());
    const QStringList path{QStringLiteral("assets"), kClientId, QStringLiteral("1"), QStringLiteral("0.dat")};
    // The length is passed explicitly because the bytes contain a NUL, at which the constructor
    // would otherwise stop: 9 text bytes plus 00 and ff make 11.
    const QByteArray content("%PDF-1.7 \x00\xff", 11);
    EXPECT_EQ(storage.write(path, content).value(), content);
    EXPECT_EQ(package.contents(QStringLiteral("assets/") + kClientId + QStringLiteral("/1/0.dat")), content);
    EXPECT_EQ(storage.read(path, false, true).value(), content);
    // Replacing leaves no temporary file behind.
    EXPECT_EQ(storage.write(path, "second").value(), QByteArray("second"));
    EXPECT_EQ(package.tree(), (QStringList{QStringLiteral("assets"), QStringLiteral("assets/") + kClientId,
                                           QStringLiteral("assets/") + kClientId + QStringLiteral("/1"),
                                           QStringLiteral("assets/") + kClientId + QStringLiteral("/1/0.dat")}));
}

// One storage object creates the encrypted package and seals two files, then a second object opens
// it from disk with no key in memory. This covers the whole path: stored bytes without a key, a
// refused password, unlocking, decrypted reads and a damaged file.
TEST(MxStorage, EncryptedPackageRoundTripsAndReportsDamageWithoutLosingAnything)
{
    PackageFolder package;
    QString infoHash;
    SyncEncryptionInfo encryption;
    const QByteArray content = "{\"b\":0}\n{\"_id\":\"x\"}";
    {
        MxStorageSystem creating(package.url());
        ASSERT_TRUE(creating.writeReadme().ok());
        // After this call the creating storage holds the key, so the writes below are sealed. The
        // returned hash must match what another storage computes from the file on disk.
        infoHash = creating.createInfoFile(QStringLiteral("2cdefghjkmnpqrtuvwxyz01234"), kClientId, QStringLiteral("pw")).value();
        encryption = *creating.readInfo().value().encryption;
        const QByteArray first = creating.write({QStringLiteral("transactions"), kClientId, QStringLiteral("1"), QStringLiteral("0.dat")}, content).value();
        const QByteArray second = creating.write({QStringLiteral("transactions"), kClientId, QStringLiteral("1"), QStringLiteral("1.dat")}, content).value();
        // write returns the bytes as stored, not the bytes given. Sealing adds a constant 28
        // bytes, so the 19 bytes of content become 47.
        EXPECT_EQ(first.size(), content.size() + 28);
        EXPECT_EQ(second.size(), first.size());
        // Equal content must not give equal files, so hashes of stored bytes can't be used to
        // detect equal plaintext.
        EXPECT_NE(first, second); // a fresh nonce each time
        EXPECT_NE(contentHash(first), contentHash(second));
    }
    const QString path0 = QStringLiteral("transactions/") + kClientId + QStringLiteral("/1/0.dat");
    const QByteArray stored0 = package.contents(path0);

    MxStorageSystem opening(package.url());
    EXPECT_EQ(opening.infoFileHash(), infoHash);
    // Without the key the sealed bytes come back as stored.
    EXPECT_EQ(opening.read({QStringLiteral("transactions"), kClientId, QStringLiteral("1"), QStringLiteral("0.dat")}).value(), stored0);
    // The wrong password differs only in case. A refused attempt must leave the storage able to
    // accept the right one on the next line.
    EXPECT_FALSE(opening.tryUnlock(QStringLiteral("PW"), encryption));
    ASSERT_TRUE(opening.tryUnlock(QStringLiteral("pw"), encryption));

    const std::optional<StorageTransaction> read = opening.readTransaction(kClientId, 0).value();
    ASSERT_TRUE(read);
    EXPECT_EQ(read->data, content);
    EXPECT_EQ(read->hash, contentHash(stored0)); // the hash of what lies on disk

    // One flipped byte: the read fails, the file stays as it was, the next
    // file still reads.
    QByteArray damaged = stored0;
    // Offset 20 lies within the 47 stored bytes, and XOR with a nonzero mask guarantees that the
    // byte really changes.
    damaged[20] = char(damaged[20] ^ 0x40);
    package.put(path0, damaged);
    // Both ways of reading must report the failure. In particular, the relaxed readTransaction
    // must not turn damage into a missing file.
    for (const auto &error : {opening.readTransaction(kClientId, 0).error(),
                              opening.read({QStringLiteral("transactions"), kClientId, QStringLiteral("1"), QStringLiteral("0.dat")}).error()}) {
        EXPECT_EQ(error.domain, QLatin1String(kSealErrorDomain));
        EXPECT_EQ(error.code, int(SealError::authenticationFailure));
    }
    EXPECT_EQ(package.contents(path0), damaged);
    EXPECT_EQ(opening.readTransaction(kClientId, 1).value()->data, content);
    // The plain files were never sealed.
    EXPECT_TRUE(package.contents(QStringLiteral("info.json")).startsWith("{\n  \"apiVersion\" : 5,"));
}

TEST(MxStorage, SystemStorageListsClientFoldersOnly)
{
    PackageFolder package;
    MxStorageSystem storage(package.url());
    for (const MxStorageType type : {MxStorageType::asset, MxStorageType::transaction}) {
        SCOPED_TRACE(storageTypeName(type).toStdString());
        EXPECT_EQ(storage.mxStorageClientIdList(type).value(), QStringList());
    }
    package.put(QStringLiteral("transactions/") + kClientId + QStringLiteral("/1/0.dat"), "x");
    package.put(QStringLiteral("transactions/.") + kClientId + QStringLiteral(".0123456789abcdef.tmp"), "half");
    package.put(QStringLiteral("transactions/stray.dat"), "x");
    // A folder whose name contains a backslash is refused as a client id. It accounts for the
    // single warning below; the temporary file and the stray file are passed over without one, as
    // they are not folders.
    QDir().mkpath(package.filePath(QStringLiteral("transactions/back\\slash")));

    LogRecorder logs;
    EXPECT_EQ(storage.mxStorageClientIdList(MxStorageType::transaction).value(), QStringList{kClientId});
    EXPECT_EQ(logs.count(MxLogLevel_warning, QStringLiteral("#sync #read Skipping a client folder: ")), 1);
}

// --- Atomic writes -----------------------------------------------------------------

TEST(AtomicFile, FailedWriteLeavesThePreviousStateAndNoTemporaryFile)
{
    // The target is a non-empty folder, which a file cannot replace by renaming, so the write
    // fails at its last step. Comparing the whole tree shows that the temporary file was removed
    // again.
    PackageFolder package;
    // A folder in the way of the rename.
    QDir().mkpath(package.filePath(QStringLiteral("info.json/inside")));
    const QStringList before = package.tree();
    const Result<void> written = writeFileAtomically(package.filePath(QStringLiteral("info.json")), "{}");
    ASSERT_FALSE(written.ok());
    EXPECT_EQ(written.error().domain, QLatin1String(kAtomicFileErrorDomain));
    EXPECT_EQ(package.tree(), before);
}

// The accepted form is a dot, a non-empty file name, a dot, 16 lower-case hex digits and .tmp at
// the very end. Each rejected name breaks one part of it, so that ordinary and foreign files are
// not mistaken for leftovers of a write.
TEST(AtomicFile, TemporaryNamesAreRecognised)
{
    const struct {
        const char *name;
        bool temporary;
    } cases[] = {
        {".0.dat.0123456789abcdef.tmp", true},
        {".info.json.fedcba9876543210.tmp", true},
        {"0.dat", false},
        {".info.json", false},
        {"..0123456789abcdef.tmp", false},          // no name
        {".0.dat.0123456789ABCDEF.tmp", false},     // upper-case hex is not ours
        {".0.dat.0123456789abcde.tmp", false},      // 15 digits
        {"0.dat.0123456789abcdef.tmp", false},      // not hidden
        {".0.dat.0123456789abcdef.tmp.dat", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(isAtomicWriteTemporaryName(QLatin1String(c.name)), c.temporary);
    }
}

// --- The coordinating storage --------------------------------------------------------

class MxStorageFileCoordinatorTest : public ::testing::Test
{
protected:
    // Must stay declared before library, whose initializer uses its URL. The reverse order of
    // destruction also releases the library before the folder.
    PackageFolder package;
    std::shared_ptr<FakeLibrary> library = std::make_shared<FakeLibrary>(package.url());
    const QStringList path{QStringLiteral("transactions"), kClientId, QStringLiteral("1"), QStringLiteral("0.dat")};
};

// Writes and reads cross threads on the same file, first plain and then sealed, so the key set up
// by createInfoFile on this thread must also serve calls made from another one.
TEST_F(MxStorageFileCoordinatorTest, RoundTripsOnAndOffTheMainThread)
{
    MxStorageFileCoordinator storage(library);
    EXPECT_EQ(storage.url(), package.url());
    EXPECT_EQ(storage.write(path, "main").value(), QByteArray("main"));
    EXPECT_EQ(storage.read(path).value(), QByteArray("main"));

    EXPECT_EQ(offMain([&] { return storage.write(path, "queue").value(); }), QByteArray("queue"));
    EXPECT_EQ(offMain([&] { return storage.readTransaction(kClientId, 0).value()->data; }), QByteArray("queue"));
    EXPECT_FALSE(offMain([&] { return storage.readTransaction(kClientId, 1).value(); }));
    EXPECT_EQ(package.tree().filter(QStringLiteral(".tmp")), QStringList());

    // A fixed source replaces random bytes and honours the requested count, which makes the
    // created info file and the sealing repeatable.
    storage.setRandomSource([](qsizetype count) { return QByteArray(count, '\x01'); });
    ASSERT_TRUE(storage.createInfoFile(QStringLiteral("w"), kClientId, QStringLiteral("pw")).ok());
    EXPECT_EQ(offMain([&] { return storage.readInfo().value().workspaceId; }), QStringLiteral("w"));
    ASSERT_TRUE(offMain([&] { return storage.write(path, "sealed").ok(); }));
    EXPECT_EQ(offMain([&] { return storage.read(path).value(); }), QByteArray("sealed"));
    // The 6 bytes of content plus the 28 that sealing adds show that the coordinator wrote sealed
    // bytes rather than plain ones.
    EXPECT_EQ(package.contents(QStringLiteral("transactions/") + kClientId + QStringLiteral("/1/0.dat")).size(), 6 + 28);
}

TEST_F(MxStorageFileCoordinatorTest, WithoutLibraryOrPresenterNothingIsTouched)
{
    MxStorageFileCoordinator storage(library);
    // The library still exists here, but without a presenter the storage treats it as missing. The
    // relaxed read reports it as well, so a closed library can't pass for an absent file.
    library->setPresenter(nullptr);
    EXPECT_EQ(storage.write(path, "x").error(), storageError(MxStorageError::missingLibrary));
    EXPECT_EQ(offMain([&] { return storage.read(path, true).error(); }), storageError(MxStorageError::missingLibrary));

    // The fixture's pointer was the last owner: the storage does not keep the library alive, and
    // its URL disappears with it.
    library.reset();
    EXPECT_FALSE(storage.url());
    EXPECT_EQ(storage.write(path, "x").error(), storageError(MxStorageError::missingLibrary));
    EXPECT_EQ(storage.readRaw({QStringLiteral("info.json")}, false, false).error(), storageError(MxStorageError::missingLibrary));
    EXPECT_EQ(package.tree(), QStringList());

    LogRecorder logs;
    // Unlike reads and writes, listing clients without a library succeeds with an empty list and
    // leaves only a warning.
    EXPECT_EQ(storage.mxStorageClientIdList(MxStorageType::asset).value(), QStringList());
    EXPECT_EQ(storage.mxStorageClientIdList(MxStorageType::transaction).value(), QStringList());
    EXPECT_EQ(logs.count(MxLogLevel_warning, QStringLiteral("#sync #read 💥 No asset folder URL")), 1);
    EXPECT_EQ(logs.count(MxLogLevel_warning, QStringLiteral("#sync #read 💥 No transaction folder URL")), 1);
}

// A missing assets folder counts as having no clients, but a missing transactions folder is an
// error with ENOENT. Callers can thus tell it from a transactions folder that exists without
// client folders, as in the last check, where a stray file gives an empty list.
TEST_F(MxStorageFileCoordinatorTest, ClientIdListsTellAMissingTransactionsFolder)
{
    MxStorageFileCoordinator storage(library);
    EXPECT_EQ(storage.mxStorageClientIdList(MxStorageType::asset).value(), QStringList());
    const Result<QStringList> transactions = storage.mxStorageClientIdList(MxStorageType::transaction);
    ASSERT_FALSE(transactions.ok());
    EXPECT_EQ(transactions.error().code, ENOENT);

    package.put(QStringLiteral("assets/") + kClientId + QStringLiteral("/1/0.dat"), "x");
    package.put(QStringLiteral("assets/.DS_Store"), "x");
    package.put(QStringLiteral("transactions/stray"), "x");
    EXPECT_EQ(storage.mxStorageClientIdList(MxStorageType::asset).value(), QStringList{kClientId});
    EXPECT_EQ(storage.mxStorageClientIdList(MxStorageType::transaction).value(), QStringList());
}

TEST_F(MxStorageFileCoordinatorTest, ReadWaitsForTheLockOnlyUpToItsTimeoutThenReadsDirectly)
{
    // The short 20 ms lock timeout keeps the test quick; the clock is left at its default.
    MxStorageFileCoordinator storage(library, kStorageFileExtension, {std::chrono::milliseconds(20), {}});
    package.put(QStringLiteral("transactions/") + kClientId + QStringLiteral("/1/0.dat"), "bytes");

    // Another thread of this process writes to the package and holds it.
    const std::shared_ptr<QReadWriteLock> lock = PackageLockRegistry::shared().lockFor(canonicalPackagePath(package.url()));
    lock->lockForWrite();
    LogRecorder logs;
    // Both calls run on another thread while this one holds the write lock. The results are kept
    // and checked after unlocking.
    const QByteArray read = offMain([&] { return storage.read(path).value().value_or("none"); });
    const bool missing = offMain([&] { return !storage.readTransaction(kClientId, 5).value(); });
    lock->unlock();

    EXPECT_EQ(read, QByteArray("bytes"));
    EXPECT_TRUE(missing); // the relaxed test needs no lock
    EXPECT_EQ(logs.count(MxLogLevel_warning, QStringLiteral("🪵 #co File coordination timeout for 0.dat, attempting direct read")), 1);
    // Two calls were made but one message was logged, so the lookup of the missing transaction
    // never waited for the lock.
    EXPECT_EQ(logs.messages().size(), 1);

    // Once free, the lock is taken and nothing is logged.
    EXPECT_EQ(offMain([&] { return storage.read(path).value().value_or("none"); }), QByteArray("bytes"));
    EXPECT_EQ(logs.messages().size(), 1);
}

// A write has no direct fallback like the one for reads: it waits until the readers are gone.
TEST_F(MxStorageFileCoordinatorTest, WriteWaitsForReadersOfThePackage)
{
    MxStorageFileCoordinator storage(library);
    // The lock is looked up through a URL with a trailing slash, while the storage uses the plain
    // one. The test works only if both spellings lead to the same lock.
    const std::shared_ptr<QReadWriteLock> lock
        = PackageLockRegistry::shared().lockFor(canonicalPackagePath(QUrl::fromLocalFile(package.path() + u'/')));
    lock->lockForRead();
    // Atomic because the writer thread sets it while this thread reads it.
    std::atomic<bool> finished = false;
    std::thread writer([&] {
        EXPECT_TRUE(storage.write(path, "after").ok());
        finished = true;
    });
    // The writer cannot finish while the read lock is held; give it time to
    // try (without a claim on how long the write takes).
    QThread::msleep(50);
    // These stay EXPECT rather than ASSERT: returning early would destroy a joinable std::thread,
    // which terminates the process.
    EXPECT_FALSE(finished);
    // Not even the parent folders may be created before the lock is held.
    EXPECT_FALSE(package.exists(QStringLiteral("transactions")));
    // Must come before join, since the writer can't finish until the read lock is released.
    lock->unlock();
    writer.join();
    EXPECT_TRUE(finished);
    EXPECT_EQ(package.contents(QStringLiteral("transactions/") + kClientId + QStringLiteral("/1/0.dat")), QByteArray("after"));
}

// The warning threshold is inclusive: 249 ms is silent and 250 ms warns. An operation spans one
// step between its start and end readings, so a step of 300 is reported as 300ms. An extra reading
// of the clock in between would double the reported time and break the cases.
TEST_F(MxStorageFileCoordinatorTest, MainThreadReadsAndWritesAreTimed)
{
    const struct {
        const char *name;
        qint64 step;
        int warnings;
    } cases[] = {{"249 ms", 249, 0}, {"250 ms", 250, 1}, {"300 ms", 300, 1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Each reading of the clock moves it on by `step`.
        test::ManualClock clock;
        clock.setStepPerReading(c.step);
        MxStorageFileCoordinator storage(library, kStorageFileExtension, {std::chrono::milliseconds(5000), clock.milliseconds()});
        LogRecorder logs;
        ASSERT_TRUE(storage.write(path, "x").ok());
        ASSERT_TRUE(storage.read(path).ok());
        EXPECT_EQ(logs.count(MxLogLevel_warning, QStringLiteral("🪵 #co Blocked the main thread for %1ms writing 0.dat").arg(c.step)), c.warnings);
        EXPECT_EQ(logs.count(MxLogLevel_warning, QStringLiteral("🪵 #co Blocked the main thread for %1ms reading 0.dat").arg(c.step)), c.warnings);
        // One warning for the write and one for the read, and nothing else, such as a lock
        // timeout.
        EXPECT_EQ(logs.messages().size(), 2 * c.warnings);
    }
}

// The presenter hears of another process's new file but not of the library's
// own writes, on the main thread or off it.
TEST_F(MxStorageFileCoordinatorTest, PresenterStaysSilentForOwnWrites)
{
    struct Delegate : MxSyncPresenterDelegate
    {
        void presenterDidChange(const QString &reason, const std::optional<QUrl> &url) override
        {
            // Reports may arrive on another thread than the one polling snapshot, so both sides
            // take the mutex, and snapshot returns a copy.
            std::unique_lock locker(lock);
            reports.append(reason + u' ' + (url ? url->toLocalFile() : QString()));
        }
        QStringList snapshot()
        {
            std::unique_lock locker(lock);
            return reports;
        }
        std::mutex lock;
        QStringList reports;
    };
    package.put(QStringLiteral("transactions/") + kClientId + QStringLiteral("/keep"), "");
    const auto delegate = std::make_shared<Delegate>();
    const std::shared_ptr<MxSyncPresenter> presenter = library->presenter();
    presenter->setDelegate(delegate);
    // The client folder already exists at this point, so the foreign file later appears in a
    // folder present from the start.
    presenter->startPresenting();

    MxStorageFileCoordinator storage(library);
    ASSERT_TRUE(storage.write(path, "own").ok());
    ASSERT_TRUE(offMain([&] { return storage.write({QStringLiteral("assets"), kClientId, QStringLiteral("1"), QStringLiteral("0.dat")}, "own").ok(); }));
    // package.put bypasses the storage, which makes this file look like another process's. Its
    // name avoids the text 0.dat, which the final loop uses to spot own writes.
    const QString foreign = package.filePath(QStringLiteral("transactions/") + kClientId + QStringLiteral("/foreign.dat"));
    package.put(QStringLiteral("transactions/") + kClientId + QStringLiteral("/foreign.dat"), "theirs");

    // Reports come in order: once the foreign file is reported, a report of
    // the earlier own writes would have come before it.
    test::waitUntil([&] { return delegate->snapshot().join(u'\n').contains(foreign); });
    // Presenting ends before the final snapshot, so the checks work on a settled list.
    presenter->stopPresenting();
    const QStringList reports = delegate->snapshot();
    ASSERT_FALSE(reports.isEmpty());
    EXPECT_EQ(reports.first(), MxSyncPresenter::kReasonSubitemDidAppear + u' ' + foreign);
    for (const QString &report : reports) {
        EXPECT_FALSE(report.contains(QLatin1String("0.dat")) || report.contains(QLatin1String(".tmp"))
                     || report.contains(QLatin1String("/assets")))
            << report.toStdString();
    }
}

} // namespace
} // namespace kelvara
