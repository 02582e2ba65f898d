// Package trees another device, a sync client or anyone who can write to the
// synchronised folder might leave: symbolic links out of the package,
// special files, huge files, hidden temporary files of killed writes, and an
// encryption set-up that would cost hours. Each case must end with nothing
// read or written outside the package, no hang, and a clear log line.

#include "core/storage/ConflictVersions.h"
#include "core/storage/FileSystemWorkspaceStorage.h"
#include "core/storage/MxStorageFileCoordinator.h"
#include "core/storage/MxStorageSystem.h"
#include "core/storage/PackageFiles.h"
#include "core/storage/SyncUnlockOperation.h"

#include "StorageTestSupport.h"
#include "support/LogRecorder.h"
#include "support/PackageFolder.h"
#include "support/Printers.h"

#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kelvara {
namespace {

using test::LogRecorder;
using test::PackageFolder;

// Long enough for any loaded machine; a hang fails the test instead of
// blocking the suite.
constexpr std::chrono::seconds kDeadline{60};

const QString kClient = QStringLiteral("0clientb000000000000000001");
// Searched for in the files of the package afterwards, so no test may put this text there itself.
const QByteArray kSecret = "the user's secret, kept outside the package";

// Every file below `folder` (links not followed) with its bytes.
QMap<QString, QByteArray> snapshot(const QString &folder)
{
    // Sorted by path, so two snapshots compare equal whatever order the file system lists its
    // entries in.
    QMap<QString, QByteArray> files;
    // Hidden and System are needed to see dot files, FIFOs and links without a target, which would
    // otherwise be missing from the comparison.
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info = it.nextFileInfo();
        QFile file(info.filePath());
        // The order matters: isFile() follows links, so links are ruled out first, and a FIFO must
        // never be opened since that could block. Files of 1 MiB or more are not read into memory.
        // For all these only the path is compared, not the content.
        const bool plain = !info.isSymLink() && info.isFile() && info.size() < (1 << 20)
                           && file.open(QIODevice::ReadOnly);
        files.insert(info.filePath(), plain ? file.readAll() : QByteArray("<link, special or large file>"));
    }
    return files;
}

// Runs `body` on a thread of its own and waits for it at most kDeadline.
template<typename F>
auto withinDeadline(F &&body)
{
    // The launch policy is required: a deferred call would not start until get(), and wait_for
    // would report it as deferred, never as ready.
    auto future = std::async(std::launch::async, std::forward<F>(body));
    EXPECT_EQ(future.wait_for(kDeadline), std::future_status::ready) << "the call hangs";
    return future.get();
}

// A package next to a folder outside it that holds the user's secret.
class HostilePackageTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QFile secret(secretPath());
        ASSERT_TRUE(secret.open(QIODevice::WriteOnly));
        secret.write(kSecret);
        secret.close();
        package.put(QStringLiteral("transactions/") + kClient + QStringLiteral("/1/0.dat"), "zero");
        // Taken after the secret is written. A test that adds files outside the package has to
        // take it again, or its own set-up would count as a change.
        outsideBefore = snapshot(outside.path());
    }

    QString secretPath() const { return outside.path() + QStringLiteral("/secret.txt"); }
    // Makes the parent folders first, as neither QFile::link nor mkfifo creates them. A failed
    // ASSERT in this helper ends only the helper, not the test that called it.
    void link(const QString &target, const QString &relative) const
    {
        const QString at = package.filePath(relative);
        QDir().mkpath(at.left(at.lastIndexOf(u'/')));
        ASSERT_TRUE(QFile::link(target, at)) << at.toStdString();
    }
    void fifo(const QString &relative) const
    {
        const QString at = package.filePath(relative);
        QDir().mkpath(at.left(at.lastIndexOf(u'/')));
        ASSERT_EQ(::mkfifo(QFile::encodeName(at).constData(), 0600), 0);
    }
    // Nothing outside was changed, and no file of the package holds the secret.
    void expectOutsideUntouchedAndSecretKept() const
    {
        EXPECT_EQ(snapshot(outside.path()), outsideBefore);
        // The snapshot does not follow links, so a planted link to the secret is no finding; only
        // a regular file into which the secret was copied is.
        const QMap<QString, QByteArray> inside = snapshot(package.path());
        for (auto it = inside.cbegin(); it != inside.cend(); ++it)
            EXPECT_FALSE(it.value().contains(kSecret)) << it.key().toStdString();
    }

    PackageFolder package;
    QTemporaryDir outside;
    QMap<QString, QByteArray> outsideBefore;
    // Declared after `package`, whose URL its initialiser uses.
    MxStorageSystem storage{package.url()};
};

TEST_F(HostilePackageTest, ConflictCopiesThatAreNoRegularFilesAreNeverMerged)
{
    const QString folder = QStringLiteral("transactions/") + kClient + QStringLiteral("/1/");
    link(secretPath(), folder + QStringLiteral("5.sync-conflict-20240102-030405-ABCDEFG.dat"));
    link(secretPath(), QStringLiteral(".info.sync-conflict-20240102-030405-ABCDEFG.json"));
    link(QStringLiteral("/dev/zero"), folder + QStringLiteral("6 (conflicted copy 2024-01-02 030405).dat"));
    fifo(folder + QStringLiteral("7_conflict-20240102-030405.dat"));
    // A regular file, but of a name the package layout cannot hold.
    package.put(QStringLiteral("notes.sync-conflict-20240102-030405-ABCDEFG.txt"), "notes");
    package.put(folder + QStringLiteral("8x.sync-conflict-20240102-030405-ABCDEFG.dat"), "eight");

    LogRecorder log;
    // Under the deadline because /dev/zero never reaches an end and opening a FIFO waits for the
    // other side. False means that no conflict was resolved.
    EXPECT_FALSE(withinDeadline([this] { return resolveConflictsAt(package.url()); }));

    for (const char *original : {"5.dat", "6.dat", "7.dat", "8x.dat"})
        EXPECT_FALSE(package.exists(folder + QLatin1String(original))) << original;
    EXPECT_FALSE(package.exists(QStringLiteral(".info.json")));
    EXPECT_FALSE(package.exists(QStringLiteral("notes.txt")));
    expectOutsideUntouchedAndSecretKept();
    // Six conflict copies were planted. Three are links and one is a FIFO, which makes the four
    // counted here; the other two are regular files with unfit names.
    EXPECT_EQ(log.count(MxLogLevel_warning, QStringLiteral("#sync #read Ignoring the conflict copy ")), 4);
    EXPECT_EQ(log.count(MxLogLevel_user, QStringLiteral("Sync folder: Writing ")), 0);
}

TEST_F(HostilePackageTest, ALinkedClientOrNumberedFolderIsSkippedAndNeverReadOrWritten)
{
    // What a client folder outside would offer, were it followed.
    QDir().mkpath(outside.path() + QStringLiteral("/1"));
    QFile offered(outside.path() + QStringLiteral("/1/0.dat"));
    ASSERT_TRUE(offered.open(QIODevice::WriteOnly));
    offered.write(kSecret);
    offered.close();
    // Taken again, because the file offered above is now part of the outside folder.
    outsideBefore = snapshot(outside.path());

    const QString linkedClient = QStringLiteral("0clientx000000000000000001");
    const QString linkedNumbers = QStringLiteral("0clienty000000000000000001");
    link(outside.path(), QStringLiteral("transactions/") + linkedClient);
    // Here the client folder is real and only its "1" is a link, whereas the other client's folder
    // is a link itself.
    link(outside.path() + QStringLiteral("/1"), QStringLiteral("transactions/") + linkedNumbers + QStringLiteral("/1"));
    link(outside.path(), QStringLiteral("assets/") + linkedClient);

    LogRecorder log;
    QStringList listed = storage.mxStorageClientIdList(MxStorageType::transaction).value();
    listed.sort(); // in the folder's own order, which differs between file systems
    // linkedNumbers is still listed, because listing looks at the client folder alone; the link
    // below it is met only on reading or writing.
    EXPECT_EQ(listed, (QStringList{kClient, linkedNumbers}));
    EXPECT_EQ(storage.mxStorageClientIdList(MxStorageType::asset).value(), QStringList());
    EXPECT_EQ(log.count(MxLogLevel_warning,
                        QStringLiteral("#sync #read Skipping a client folder that is a symbolic link: transactions/")
                            + linkedClient),
              1);

    for (const QString &clientId : {linkedClient, linkedNumbers}) {
        SCOPED_TRACE(clientId.toStdString());
        // Number 0 is the file 1/0.dat, which does exist behind both links. The refusal is
        // therefore due to the link and not to a missing file.
        const Result<std::optional<StorageTransaction>> read = storage.readTransaction(clientId, 0);
        ASSERT_FALSE(read.ok());
        EXPECT_TRUE(isPackageFileError(read.error(), PackageFileError::symbolicLink));
        const Result<QStringList> next = numberedFilePath(MxStorageType::transaction, clientId, 1, QStringLiteral(".dat"));
        EXPECT_TRUE(isPackageFileError(storage.write(next.value(), "one").error(), PackageFileError::symbolicLink));

        // So does the open library's coordinating storage, off the main thread.
        const auto library = std::make_shared<storagetest::FakeLibrary>(package.url());
        MxStorageFileCoordinator coordinated(library);
        const Result<std::optional<StorageTransaction>> coordinatedRead
            = storagetest::offMain([&] { return coordinated.readTransaction(clientId, 0); });
        EXPECT_TRUE(isPackageFileError(coordinatedRead.error(), PackageFileError::symbolicLink));

        // The workspace back-end on the same package refuses them the same way.
        FileSystemWorkspaceStorage workspace(package.path());
        EXPECT_TRUE(isPackageFileError(workspace.readTransaction(clientId, 0).error(), PackageFileError::symbolicLink));
        EXPECT_FALSE(workspace.writeTransaction(clientId, 1, "one").ok());
        // Uses linkedClient in both rounds, as it is the only client with a link below "assets".
        EXPECT_FALSE(workspace.writeAsset(linkedClient, 0, "zero").ok());
        // Neither linked client appears, not even the one whose own folder is real. kClient holds
        // just file 0, which is reported as 1.
        EXPECT_EQ(workspace.status().value().transactions, (QMap<QString, quint64>{{kClient, 1}}));
    }
    EXPECT_GE(log.count(MxLogLevel_warning, QStringLiteral("#files Refused ")), 6);
    expectOutsideUntouchedAndSecretKept();
}

TEST_F(HostilePackageTest, SpecialAndHugeFilesAreRefusedWithoutGrowingMemoryOrBlocking)
{
    const struct {
        const char *name;
        std::function<void(const QString &)> make;
        PackageFileError refusal;
    } cases[] = {
        {"a link to /dev/zero", [this](const QString &at) { link(QStringLiteral("/dev/zero"), at); },
         PackageFileError::symbolicLink},
        {"a FIFO", [this](const QString &at) { fifo(at); }, PackageFileError::notRegularFile},
        {"a file far larger than any transaction",
         [this](const QString &at) {
             // Sparse: takes no disk space, and is refused before a byte is read.
             QFile file(package.filePath(at));
             ASSERT_TRUE(file.open(QIODevice::WriteOnly));
             // One byte over the limit, the smallest size that has to be refused.
             ASSERT_TRUE(file.resize(kTransactionFileSizeLimit + 1));
         },
         PackageFileError::tooLarge},
    };
    // Number 0 is taken by SetUp. Each case gets the next number, so the special file of one case
    // is not in the way of another.
    qint64 index = 1;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString at = numberedFilePath(MxStorageType::transaction, kClient, index, QStringLiteral(".dat"))
                               .value()
                               .join(u'/');
        c.make(at);
        // A new recorder for each case, so the count below covers this read alone; it is checked
        // before the workspace back-end reads the same file.
        LogRecorder log;
        const Result<std::optional<StorageTransaction>> read
            = withinDeadline([&] { return storage.readTransaction(kClient, index); });
        ASSERT_FALSE(read.ok());
        EXPECT_TRUE(isPackageFileError(read.error(), c.refusal)) << read.error().message.toStdString();
        EXPECT_EQ(log.count(MxLogLevel_warning, QStringLiteral("#files Refused ") + package.filePath(at)), 1);

        FileSystemWorkspaceStorage workspace(package.path());
        const Result<QByteArray> served = withinDeadline([&] { return workspace.readTransaction(kClient, quint64(index)); });
        EXPECT_TRUE(isPackageFileError(served.error(), c.refusal));
        ++index;
    }
    expectOutsideUntouchedAndSecretKept();
}

TEST_F(HostilePackageTest, AnAssetLargerThanItsUrlSaysIsRefusedAsDamaged)
{
    const QStringList path = numberedFilePath(MxStorageType::asset, kClient, 0, QStringLiteral(".dat")).value();
    ASSERT_TRUE(storage.write(path, QByteArray(100, 'a')).ok());

    LogRecorder log;
    // The last argument is the most bytes the content may have. Exactly 100 is still allowed, and
    // 99 for the same file is refused.
    EXPECT_EQ(storage.read(path, false, true, 100).value(), QByteArray(100, 'a'));
    const Result<std::optional<QByteArray>> tooLong = storage.read(path, false, true, 99);
    ASSERT_FALSE(tooLong.ok());
    EXPECT_TRUE(isPackageFileError(tooLong.error(), PackageFileError::tooLarge));
    EXPECT_EQ(log.count(MxLogLevel_warning, QStringLiteral("#files Refused ")), 1);

    // Sealed, the stored file is longer by the seal alone.
    storage.setEncryptionKey(SymmetricKey::fromData(QByteArray(32, 'k')));
    // Written again so that the file is sealed with the key just set. The limit still applies to
    // the content and not to the longer stored file, so 100 passes and 99 fails as before.
    ASSERT_TRUE(storage.write(path, QByteArray(100, 'a')).ok());
    EXPECT_EQ(storage.read(path, false, true, 100).value(), QByteArray(100, 'a'));
    EXPECT_FALSE(storage.read(path, false, true, 99).ok());
}

TEST_F(HostilePackageTest, AHugeIterationCountIsRefusedAsDamagedBeforeAnyWork)
{
    // A storage of its own makes the settings, so that `storage` has no key yet and the check for
    // a missing key below means something.
    MxStorageSystem creating(package.url());
    const SyncEncryptionInfo good = creating.createEncryptionInfo(QStringLiteral("pw")).value();
    SyncEncryptionInfo hostile = good;
    hostile.kdfIterations = 4294967295; // hours of derivation, were it trusted

    LogRecorder log;
    EXPECT_FALSE(withinDeadline([&] { return storage.tryUnlock(QStringLiteral("pw"), hostile); }));
    EXPECT_FALSE(storage.encryptionKey());
    EXPECT_EQ(log.count(MxLogLevel_error, QStringLiteral("#lib The library's encryption settings are damaged: "
                                                         "4294967295 key derivation iterations")),
              1);
    // The same password with the untouched settings works, so the iteration count alone caused the
    // refusal, and the failed attempt left the storage usable.
    EXPECT_TRUE(storage.tryUnlock(QStringLiteral("pw"), good));
}

// Waits, with the suite's deadline, for an operation's completion block.
class Completion
{
public:
    // Call this before the operation starts, so that its end can't be missed. The block holds
    // `this`, so the object has to outlive the operation's completion.
    void attach(MxAsyncOperation &operation)
    {
        operation.setCompletionBlock([this] {
            // The notification is sent with the lock held, so wait() can't return, and its caller
            // destroy the condition variable, while notify_all is still running.
            std::lock_guard locker(m_lock);
            m_done = true;
            m_changed.notify_all();
        });
    }
    bool wait()
    {
        std::unique_lock locker(m_lock);
        // The predicate covers an operation that finished before the wait began as well as
        // wake-ups without cause. The result is false if the deadline passes first.
        return m_changed.wait_for(locker, kDeadline, [this] { return m_done; });
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_done = false;
};

TEST_F(HostilePackageTest, AnUnlockRunsOffTheCallingThreadAndCanBeCancelled)
{
    MxStorageSystem creating(package.url());
    const SyncEncryptionInfo good = creating.createEncryptionInfo(QStringLiteral("pw")).value();
    const auto opening = std::make_shared<MxStorageSystem>(package.url());

    auto unlock = std::make_shared<SyncUnlockOperation>(opening, QStringLiteral("pw"), good);
    Completion unlocked;
    unlocked.attach(*unlock);
    unlock->start();
    ASSERT_TRUE(unlocked.wait());
    EXPECT_TRUE(unlock->unlocked());
    // Both storages must arrive at the same key from the same password and settings, or one could
    // not read what the other wrote.
    EXPECT_EQ(opening->encryptionKey(), creating.encryptionKey());

    // The most any writer may ask for, cancelled while it derives.
    opening->setEncryptionKey(std::nullopt);
    SyncEncryptionInfo slow = good;
    // The highest count still accepted, so the operation really starts deriving instead of being
    // refused as damaged, and cancelling has something to stop.
    slow.kdfIterations = kSyncEncryptionMaxIterations;
    auto cancelled = std::make_shared<SyncUnlockOperation>(opening, QStringLiteral("pw"), slow);
    Completion stopped;
    stopped.attach(*cancelled);
    cancelled->start();
    cancelled->cancel();
    // The completion block must run for a cancelled operation too, or whoever waits for it would
    // wait for ever.
    ASSERT_TRUE(stopped.wait());
    EXPECT_FALSE(cancelled->unlocked());
    EXPECT_FALSE(opening->encryptionKey());
}

TEST_F(HostilePackageTest, StaleTemporaryFilesOfKilledWritesAreRemovedOnOpening)
{
    constexpr qint64 kNow = 1'800'000'000;
    // Writes a file and sets its access and modification times to `secondsAgo` before kNow, so the
    // result does not depend on the real clock.
    const auto age = [this](const QString &relative, qint64 secondsAgo) {
        package.put(relative, "partial");
        const struct timespec times[2] = {{kNow - secondsAgo, 0}, {kNow - secondsAgo, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(package.filePath(relative)).constData(), times, 0), 0);
    };
    const QString folder = QStringLiteral("transactions/") + kClient + QStringLiteral("/1/");
    // The names to be removed consist of a dot, the target's name, 16 hexadecimal digits and
    // ".tmp". ".notes.tmp" has no such digits, so it stays however old it is.
    age(folder + QStringLiteral(".3.dat.0123456789abcdef.tmp"), 2 * 24 * 3600);
    // One second over a day, 86401 seconds, is old enough to be removed, while the file of one
    // hour below is kept.
    age(QStringLiteral("assets/A/2/1/.5.dat.fedcba9876543210.tmp"), 24 * 3600 + 1);
    age(QStringLiteral(".info.json.00112233aabbccdd.tmp"), 3 * 24 * 3600);
    age(folder + QStringLiteral(".4.dat.0123456789abcdee.tmp"), 3600);        // a write under way
    age(folder + QStringLiteral(".notes.tmp"), 3 * 24 * 3600);                // not ours
    // Outside, behind a link: never looked at.
    QFile stale(outside.path() + QStringLiteral("/.x.dat.0123456789abcdef.tmp"));
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.close();
    // Name and age would both qualify this file for removal; only its place behind the link keeps
    // it.
    const struct timespec old[2] = {{kNow - 3 * 24 * 3600, 0}, {kNow - 3 * 24 * 3600, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(stale.fileName()).constData(), old, 0), 0);
    outsideBefore = snapshot(outside.path());
    link(outside.path(), QStringLiteral("transactions/0clientx000000000000000001"));

    // Has to be set before the clean-up, which would otherwise measure the ages against another
    // time than kNow.
    storage.setClock([] { return kNow; });
    LogRecorder log;
    // The three are .3.dat, .5.dat and .info.json; the recent file, the foreign name and the file
    // behind the link are not counted.
    EXPECT_EQ(storage.removeStaleTemporaryFiles(), 3);
    EXPECT_FALSE(package.exists(folder + QStringLiteral(".3.dat.0123456789abcdef.tmp")));
    EXPECT_FALSE(package.exists(QStringLiteral("assets/A/2/1/.5.dat.fedcba9876543210.tmp")));
    EXPECT_FALSE(package.exists(QStringLiteral(".info.json.00112233aabbccdd.tmp")));
    EXPECT_TRUE(package.exists(folder + QStringLiteral(".4.dat.0123456789abcdee.tmp")));
    EXPECT_TRUE(package.exists(folder + QStringLiteral(".notes.tmp")));
    EXPECT_EQ(log.count(MxLogLevel_info, QStringLiteral("#files Removed 3 stale temporary file(s) from ")), 1);
    expectOutsideUntouchedAndSecretKept();
}

TEST(PackageLayout, NamesThePlacesAPackageCanHoldAFileIn)
{
    const QString ext = QStringLiteral(".dat");
    // After the client comes the count of groups, then the number split into groups of three
    // digits without leading zeros. 12345 is 2/12/345, and 18446744073709551615, the largest
    // 64-bit number, needs seven groups, with 073 written as 73. Two groups announced but one
    // given, a group over 999 and a group such as "01" are all refused.
    const struct {
        const char *path;
        bool held;
    } cases[] = {
        {"info.json", true},
        {".info.json", true},
        {"transactions/B/1/0.dat", true},
        {"assets/B/2/12/345.dat", true},
        {"transactions/B/7/18/446/744/73/709/551/615.dat", true},
        {"notes.txt", false},
        {"transactions/B/1/0", false},       // without the extension
        {"transactions/B/2/5.dat", false},   // one group where the count says two
        {"transactions/B/1/1000.dat", false}, // beyond a folder's entries
        {"transactions/B/2/01/5.dat", false}, // a leading zero
        {"transactions/B/1/x.dat", false},
        {"other/B/1/0.dat", false},
        {"transactions/../1/0.dat", false},
        {"transactions/B", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(isPackageLayoutPath(QString::fromLatin1(c.path).split(u'/'), ext), c.held);
    }
    // With an empty extension, the same path that was refused above for lacking ".dat" is a valid
    // place.
    EXPECT_TRUE(isPackageLayoutPath({QStringLiteral("transactions"), QStringLiteral("B"), QStringLiteral("1"),
                                       QStringLiteral("0")},
                                      QString()));
}

} // namespace
} // namespace kelvara
