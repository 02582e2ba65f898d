/*
 * Checks how numbered workspace files are named, written, read and counted: first in a plain
 * folder, then in two folders layered over each other, then in a folder where a sync client may
 * have left just a placeholder. The tests work in temporary folders, fill them through a storage
 * or by putting files in directly, and compare paths, contents, errors and status with literal
 * values. The path scheme is pinned first, because the literal paths in the later tests rely on
 * it. The CloudWorkspaceStorage tests share a fixture whose fake sync service and log recorder
 * also show which downloads were requested and which warnings were logged.
 */
#include "core/storage/FileSystemWorkspaceStorage.h"
#include "core/storage/ICloudLibraryContainer.h"
#include "core/storage/ICloudWorkspaceStorage.h"
#include "core/storage/LayeredWorkspaceStorage.h"
#include "core/storage/PathComponent.h"
#include "core/storage/WorkspaceStorage.h"

#include "support/storage/FakeUbiquityService.h"
#include "StorageTestSupport.h"
#include "support/Waiting.h"
#include "support/Printers.h"

#include <QDir>

#include <gtest/gtest.h>

#include <limits>
#include <atomic>
#include <thread>

namespace kelvara {
namespace {

using storagetest::FakeUbiquityService;
using test::LogRecorder;
using test::PackageFolder;

// Twenty digits, 18446744073709551615, make seven groups of up to three, so this index reaches the
// deepest possible path and leaves no room for adding one.
constexpr quint64 kLargest = std::numeric_limits<quint64>::max();

Error notFound(WorkspaceStrand strand, const QString &cid, quint64 idx)
{
    return WorkspaceStorageError::notFound(strand, cid, idx).toError();
}

Error notDownloaded(WorkspaceStrand strand, const QString &cid, quint64 idx)
{
    return WorkspaceStorageError::notDownloaded(strand, cid, idx).toError();
}

// A path is the strand, the client, the number of three-digit groups, then the groups from the
// highest down, with the last one as the file name. Groups lose their leading zeros: 1005 splits
// into 1 and 5 and becomes 2/1/5.dat, and the 073 inside kLargest becomes 73.
TEST(WorkspaceStorage, FilePathsGroupTheIndexInThrees)
{
    // The pairs 999 and 1000, and 1000000 after 12345, sit where the group count grows. The count
    // comes first in the path, so 1/5.dat and 2/1/5.dat cannot be mixed up.
    const struct {
        quint64 idx;
        const char *path;
    } cases[] = {
        {0, "transactions/c1/1/0.dat"},
        {7, "transactions/c1/1/7.dat"},
        {999, "transactions/c1/1/999.dat"},
        {1000, "transactions/c1/2/1/0.dat"},
        {1005, "transactions/c1/2/1/5.dat"},
        {12345, "transactions/c1/2/12/345.dat"},
        {1000000, "transactions/c1/3/1/0/0.dat"},
        {1234567, "transactions/c1/3/1/234/567.dat"},
        {kLargest, "transactions/c1/7/18/446/744/73/709/551/615.dat"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.idx);
        EXPECT_EQ(workspaceFilePath(WorkspaceStrand::transactions, QStringLiteral("c1"), c.idx).value().join(u'/'),
                  QString::fromLatin1(c.path));
    }
    EXPECT_EQ(workspaceFilePath(WorkspaceStrand::assets, QStringLiteral("c"), 3).value().join(u'/'),
              QStringLiteral("assets/c/1/3.dat"));
    // A client id that is not a plain folder name makes the whole call fail; no path is returned
    // that would climb out of the strand's folder.
    EXPECT_FALSE(workspaceFilePath(WorkspaceStrand::assets, QStringLiteral(".."), 3).ok());
    // Strand names must match exactly, including case; a near miss gives nullopt instead of the
    // closest strand.
    EXPECT_EQ(workspaceStrandFromRawValue(QStringLiteral("assets")), WorkspaceStrand::assets);
    EXPECT_EQ(workspaceStrandFromRawValue(QStringLiteral("asset")), std::nullopt);
    EXPECT_EQ(workspaceStrandFromRawValue(QStringLiteral("Transactions")), std::nullopt);
}

TEST(WorkspaceStorage, FolderStorageWritesAndReadsFilesAsStored)
{
    PackageFolder folder;
    FileSystemWorkspaceStorage storage(folder.path());
    const QString cid = QStringLiteral("c1");

    ASSERT_TRUE(storage.writeTransaction(cid, 1005, QByteArrayLiteral("first")));
    // Writing to an index that already has a file replaces it. The tree below lists a single
    // 5.dat, so nothing is left over from either write.
    ASSERT_TRUE(storage.writeTransaction(cid, 1005, QByteArrayLiteral("second")));
    // The explicit length of 9 keeps the leading zero byte, at which a plain C string would end.
    // Contents have to come back byte for byte, whatever they hold.
    ASSERT_TRUE(storage.writeAsset(cid, kLargest, QByteArray("\x00\xff sealed", 9)));
    EXPECT_EQ(storage.readTransaction(cid, 1005).value(), QByteArrayLiteral("second"));
    EXPECT_EQ(storage.readAsset(cid, kLargest).value(), QByteArray("\x00\xff sealed", 9));
    EXPECT_EQ(folder.tree(), QStringList({
                                 QStringLiteral("assets"),
                                 QStringLiteral("assets/c1"),
                                 QStringLiteral("assets/c1/7"),
                                 QStringLiteral("assets/c1/7/18"),
                                 QStringLiteral("assets/c1/7/18/446"),
                                 QStringLiteral("assets/c1/7/18/446/744"),
                                 QStringLiteral("assets/c1/7/18/446/744/73"),
                                 QStringLiteral("assets/c1/7/18/446/744/73/709"),
                                 QStringLiteral("assets/c1/7/18/446/744/73/709/551"),
                                 QStringLiteral("assets/c1/7/18/446/744/73/709/551/615.dat"),
                                 QStringLiteral("transactions"),
                                 QStringLiteral("transactions/c1"),
                                 QStringLiteral("transactions/c1/2"),
                                 QStringLiteral("transactions/c1/2/1"),
                                 QStringLiteral("transactions/c1/2/1/5.dat"),
                             }));

    // A missing file names the strand, client and index it was asked for;
    // the asset strand never finds a transaction file.
    EXPECT_EQ(storage.readTransaction(cid, 4).error(), notFound(WorkspaceStrand::transactions, cid, 4));
    EXPECT_EQ(storage.readAsset(cid, 1005).error(), notFound(WorkspaceStrand::assets, cid, 1005));
    // Checks the kind alone, the way a caller does that wants to tell a missing file from other
    // failures without knowing the client or index.
    EXPECT_TRUE(isWorkspaceStorageError(storage.readAsset(cid, 1005).error(), WorkspaceStorageError::Kind::notFound));
    EXPECT_EQ(notFound(WorkspaceStrand::assets, cid, 1).message, QStringLiteral("A file of this library is missing."));
}

// Reading the info file has two successful outcomes that must stay apart: nullopt when there is no
// file, and a value, possibly empty, when there is one. The layered storage depends on that
// difference.
TEST(WorkspaceStorage, InfoFileIsPassedThroughAndOnlyItIsWritten)
{
    QTemporaryDir temp;
    // Two folder levels are missing here. The first read has to succeed with nullopt despite that,
    // and the first write has to create both levels.
    const QString root = temp.path() + QStringLiteral("/new/workspace");
    FileSystemWorkspaceStorage storage(root);
    EXPECT_EQ(storage.readInfo().value(), std::nullopt);

    const QByteArray info = QByteArrayLiteral("{\n  \"apiVersion\" : 5\n}");
    ASSERT_TRUE(storage.writeInfo(info));
    // Hidden entries are listed as well, so a dot file left behind by the write would fail the
    // comparison.
    EXPECT_EQ(QDir(root).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("info.json")});
    EXPECT_EQ(storage.readInfo().value(), std::optional<QByteArray>(info));
    ASSERT_TRUE(storage.writeInfo(QByteArray()));
    EXPECT_EQ(storage.readInfo().value(), std::optional<QByteArray>(QByteArray()));
}

TEST(WorkspaceStorage, ClientIdsThatWouldLeaveTheirFolderAreRefused)
{
    PackageFolder folder;
    // The storage root lies one level below the watched folder, so a file that left its client
    // folder through ".." or "../x" would still show up in the tree. The tree must end up empty,
    // without even "inner", which means ids are checked before a folder is created.
    FileSystemWorkspaceStorage storage(folder.filePath(QStringLiteral("inner")));
    // Covers the empty id, parent references, both kinds of separator and an embedded null
    // character, which would cut the path short in C file functions. The backslash is refused
    // everywhere, although it separates folders on Windows alone.
    for (const QString &cid : {QString(), QStringLiteral(".."), QStringLiteral("../x"), QStringLiteral("a/b"),
                               QStringLiteral("a\\b"), QString(QStringLiteral("a") + QChar(u'\0'))}) {
        SCOPED_TRACE(cid.toStdString());
        const auto written = storage.writeTransaction(cid, 0, QByteArrayLiteral("x"));
        ASSERT_FALSE(written);
        // The domain shows that the id itself was turned down, as opposed to a write that was
        // tried and failed on disk.
        EXPECT_EQ(written.error().domain, QString::fromLatin1(kPathComponentErrorDomain));
        EXPECT_FALSE(storage.readAsset(cid, 0));
    }
    EXPECT_EQ(folder.tree(), QStringList());
}

TEST(WorkspaceStorage, StatusReportsOneMoreThanTheHighestIndexPerClient)
{
    PackageFolder folder;
    FileSystemWorkspaceStorage storage(folder.path());
    EXPECT_EQ(storage.status().value(), WorkspaceStorageStatus());

    for (int i = 0; i < 10; ++i) {
        folder.put(QStringLiteral("transactions/ten/1/%1.dat").arg(i), "x");
        folder.put(QStringLiteral("transactions/more/1/%1.dat").arg(i), "x");
    }
    // With this file "more" holds index 1000 in the two-group folder, which beats 0 to 9 in the
    // one-group folder and gives 1001. "ten" stays at 9 plus one.
    folder.put(QStringLiteral("transactions/more/2/1/0.dat"), "x");
    QDir().mkpath(folder.filePath(QStringLiteral("transactions/more/3/5/7"))); // empty: backed out of
    QDir().mkpath(folder.filePath(QStringLiteral("transactions/more/0")));     // never searched
    folder.put(QStringLiteral("transactions/only41/1/41.dat"), "x");
    // A one-group folder can hold 0 to 999, so 1000.dat does not belong there; the other names are
    // not a number followed by .dat. A client without a usable file gets no entry at all, not an
    // entry of 0.
    for (const char *ignored : {"1000.dat", "abc.dat", ".dat", "5.txt", "-1.dat"})
        folder.put(QStringLiteral("transactions/ignored/1/") + QLatin1StringView(ignored), "x");
    // Neither a hidden folder nor a plain file counts as a client, even though the hidden one
    // contains a well-formed 3.dat.
    folder.put(QStringLiteral("transactions/.hidden/1/3.dat"), "x");
    folder.put(QStringLiteral("transactions/plainfile"), "x");
    // Indexes that cannot be counted fall back to the next smaller group count.
    folder.put(QStringLiteral("transactions/huge/7/18/446/744/73/709/551/615.dat"), "x");
    // 99 followed by six zero groups is 99 times 10 to the 18th, beyond the 64-bit limit of about
    // 18.4 times 10 to the 18th, and adding one to kLargest above would overflow. That leaves
    // 2/3/4.dat, index 3004, so "huge" is reported as 3005.
    folder.put(QStringLiteral("transactions/huge/7/99/0/0/0/0/0/0.dat"), "x");
    folder.put(QStringLiteral("transactions/huge/2/3/4.dat"), "x");
    // The strands are counted separately, so "ten" has 10 for transactions and 12346 for assets.
    // The 999 in the smaller group folder does not matter once 12345 is found.
    folder.put(QStringLiteral("assets/ten/2/12/345.dat"), "x");
    folder.put(QStringLiteral("assets/ten/1/999.dat"), "x");

    WorkspaceStorageStatus expected;
    expected.transactions = {{QStringLiteral("ten"), 10},
                             {QStringLiteral("more"), 1001},
                             {QStringLiteral("only41"), 42},
                             {QStringLiteral("huge"), 3005}};
    expected.assets = {{QStringLiteral("ten"), 12346}};
    EXPECT_EQ(storage.status().value(), expected);
}

TEST(WorkspaceStorage, StatusJsonRoundTripsAndNeedsBothKeys)
{
    WorkspaceStorageStatus status;
    // kLargest is far above 2 to the 53rd, where a double stops holding every integer, so it
    // survives the round trip only if it is written and parsed as an integer. The quote in the
    // other key checks escaping.
    status.transactions = {{QStringLiteral("a"), 10}, {QStringLiteral("b\"q"), kLargest}};
    status.assets = {{QStringLiteral("a"), 1}};
    const QByteArray json = status.toJson();
    EXPECT_EQ(json, QByteArrayLiteral(
                        R"({"assets":{"a":1},"transactions":{"a":10,"b\"q":18446744073709551615}})"));
    EXPECT_EQ(WorkspaceStorageStatus::fromJson(json).value(), status);
    EXPECT_EQ(WorkspaceStorageStatus::fromJson(QByteArrayLiteral(R"({"transactions":{},"assets":{}})")).value(),
              WorkspaceStorageStatus());

    // In turn: a missing strand, a strand that is not an object, a negative index, a number given
    // as a string, a root that is not an object, and text that is not JSON. Each must fail as a
    // whole, since a half-read status would understate the indexes in use.
    for (const char *bad : {R"({"transactions":{"a":1}})", R"({"assets":{},"transactions":[]})",
                            R"({"assets":{"a":-1},"transactions":{}})", R"({"assets":{"a":"1"},"transactions":{}})",
                            R"([1])", "nonsense"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(WorkspaceStorageStatus::fromJson(QByteArray(bad)));
    }
}

TEST(WorkspaceStorage, LayeredStorageReadsThroughAndWritesOnlyTheOverlay)
{
    PackageFolder package, overlayFolder;
    auto base = std::make_shared<FileSystemWorkspaceStorage>(package.path());
    // The folder "o" does not exist yet, so reads through the layer must cope with an overlay that
    // has never been written.
    auto overlay = std::make_shared<FileSystemWorkspaceStorage>(overlayFolder.filePath(QStringLiteral("o")));
    LayeredWorkspaceStorage layered(base, overlay);
    const QString cid = QStringLiteral("C");

    for (int i = 0; i < 10; ++i)
        ASSERT_TRUE(base->writeTransaction(cid, i, QByteArray::number(i)));
    ASSERT_TRUE(base->writeTransaction(QStringLiteral("packageOnly"), 4, "p"));
    ASSERT_TRUE(base->writeAsset(cid, 2, "base asset"));
    ASSERT_TRUE(base->writeInfo("base info"));
    // Taken before anything is written through the layer and compared afterwards. The tree holds
    // names and no contents, which is why 3.dat of the package is also read back at the end.
    const QStringList packageTree = package.tree();

    EXPECT_EQ(layered.readTransaction(cid, 3).value(), QByteArrayLiteral("3"));
    EXPECT_EQ(layered.readInfo().value(), std::optional<QByteArray>("base info"));
    ASSERT_TRUE(layered.writeTransaction(cid, 3, "overlay 3"));
    ASSERT_TRUE(layered.writeTransaction(cid, 14, "overlay 14"));
    ASSERT_TRUE(layered.writeAsset(cid, 0, "overlay asset"));
    ASSERT_TRUE(layered.writeInfo(QByteArray()));

    EXPECT_EQ(layered.readTransaction(cid, 3).value(), QByteArrayLiteral("overlay 3"));
    EXPECT_EQ(layered.readAsset(cid, 2).value(), QByteArrayLiteral("base asset"));
    EXPECT_EQ(layered.readInfo().value(), std::optional<QByteArray>(QByteArray())); // an empty overlay file wins
    EXPECT_EQ(layered.readAsset(cid, 9).error(), notFound(WorkspaceStrand::assets, cid, 9));
    EXPECT_EQ(package.tree(), packageTree);
    EXPECT_EQ(package.contents(QStringLiteral("transactions/C/1/3.dat")), QByteArrayLiteral("3"));

    // Each client gets the larger number of the two layers. For C, transactions are 10 below and
    // 15 above, giving 15, while assets are 3 below and 1 above, giving 3. packageOnly appears
    // although the overlay has never heard of it.
    WorkspaceStorageStatus expected;
    expected.transactions = {{cid, 15}, {QStringLiteral("packageOnly"), 5}};
    expected.assets = {{cid, 3}};
    EXPECT_EQ(layered.status().value(), expected);
}

// A file the overlay does not have is looked up in the base, but one the overlay has announced and
// not yet received is an error. Falling back would quietly return "base" while different contents
// may be on their way.
TEST(WorkspaceStorage, LayeredReadDoesNotFallBackWhenTheOverlayIsStillLoading)
{
    PackageFolder package, overlayFolder;
    auto base = std::make_shared<FileSystemWorkspaceStorage>(package.path());
    ASSERT_TRUE(base->writeTransaction(QStringLiteral("C"), 0, "base"));
    auto service = std::make_shared<FakeUbiquityService>();
    auto overlay = std::make_shared<ICloudWorkspaceStorage>(overlayFolder.path(), 0, 0, service);
    // The placeholder for 0.dat is a hidden file with .icloud appended. Both time limits above are
    // 0, so the read answers at once.
    overlayFolder.put(QStringLiteral("transactions/C/1/.0.dat.icloud"), "");
    LayeredWorkspaceStorage layered(base, overlay);
    EXPECT_EQ(layered.readTransaction(QStringLiteral("C"), 0).error(),
              notDownloaded(WorkspaceStrand::transactions, QStringLiteral("C"), 0));
}

// GoogleTest builds a new fixture for each test, so item states, download counts and recorded log
// lines never carry over from one test to the next.
class CloudWorkspaceStorage : public ::testing::Test
{
protected:
    QString path(const QString &relative) const { return folder.filePath(relative); }

    PackageFolder folder;
    std::shared_ptr<FakeUbiquityService> service = std::make_shared<FakeUbiquityService>();
    LogRecorder logs;
};

TEST_F(CloudWorkspaceStorage, PresentFilesAreReadAtOnceAndMissingOnesWithoutAWait)
{
    // The limits are long on purpose: a read that waited where it should not would stall the test
    // noticeably.
    ICloudWorkspaceStorage storage(folder.path(), 60, 60, service);
    ASSERT_TRUE(storage.writeTransaction(QStringLiteral("C"), 7, "seven"));
    service->setStatus(path(QStringLiteral("transactions/C/1/7.dat")), UbiquityItemStatus::current);
    EXPECT_EQ(storage.readTransaction(QStringLiteral("C"), 7).value(), QByteArrayLiteral("seven"));
    EXPECT_EQ(service->downloadRequests(path(QStringLiteral("transactions/C/1/7.dat"))), 0);
    // Neither the file nor a stand-in: nothing to wait for, even with a long time-out.
    EXPECT_EQ(storage.readAsset(QStringLiteral("C"), 7).error(), notFound(WorkspaceStrand::assets, QStringLiteral("C"), 7));
    EXPECT_EQ(storage.readInfo().value(), std::nullopt);
    EXPECT_EQ(logs.count(MxLogLevel_warning, QStringLiteral("#workspace")), 0);
}

TEST_F(CloudWorkspaceStorage, AnnouncedFileIsWaitedForUntilItArrives)
{
    // A folder kept by a sync client, which delivers the file a moment later.
    folder.put(QStringLiteral("assets/C/1/.3.dat.icloud"), "");
    // The sync client delivers once the reader waits for the file: it has
    // asked for it, or looked at it more than once.
    struct WatchedFolder : SyncFolderUbiquityService
    {
        using SyncFolderUbiquityService::SyncFolderUbiquityService;
        Result<UbiquityItemInfo> itemStatus(const QString &path) const override
        {
            ++looks;
            return SyncFolderUbiquityService::itemStatus(path);
        }
        Result<void> startDownloading(const QString &path) override
        {
            asked = true;
            return SyncFolderUbiquityService::startDownloading(path);
        }
        // Atomic because the reading thread writes these while the sync thread polls them; mutable
        // because itemStatus is const.
        mutable std::atomic<int> looks{0};
        std::atomic<bool> asked{false};
    };
    const auto watched = std::make_shared<WatchedFolder>(folder.path());
    // The second limit is what lets this read wait; with 0 for both, as in the layered test, it
    // would fail at once.
    ICloudWorkspaceStorage storage(folder.path(), 0, 30, watched);
    std::thread syncClient([&] {
        // Delivering earlier could put the file in place before the reader sees the placeholder,
        // and the test would pass without any waiting.
        test::waitUntil([&] { return watched->asked || watched->looks > 1; });
        // Written under another name and renamed when complete, so the reader cannot pick up a
        // half-written 3.dat.
        QFile file(path(QStringLiteral("assets/C/1/.3.dat.part")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("arrived");
        file.close();
        QFile::rename(file.fileName(), path(QStringLiteral("assets/C/1/3.dat")));
        // The placeholder goes last. Removed before the rename, it would leave a moment with
        // neither file, which a read reports as not found.
        QFile::remove(path(QStringLiteral("assets/C/1/.3.dat.icloud")));
    });
    const auto arrived = storage.readAsset(QStringLiteral("C"), 3);
    // Joined before the first ASSERT, which returns from the test on failure; destroying a thread
    // that is still joinable would terminate the program.
    syncClient.join();
    ASSERT_TRUE(arrived) << arrived.error().message.toStdString();
    EXPECT_EQ(arrived.value(), QByteArrayLiteral("arrived"));
    EXPECT_EQ(logs.count(MxLogLevel_warning, QStringLiteral("#workspace")), 0);
}

TEST_F(CloudWorkspaceStorage, AnnouncedFileThatDoesNotArriveIsNotDownloaded)
{
    const QString file = path(QStringLiteral("transactions/C/1/3.dat"));
    folder.put(QStringLiteral("transactions/C/1/.3.dat.icloud"), "");
    folder.put(QStringLiteral(".info.json.icloud"), "");
    service->setStatus(file, UbiquityItemStatus::notDownloaded);
    service->setDownloadError(QStringLiteral("offline"));

    // A time-out of 0 answers at once and asks for nothing.
    ICloudWorkspaceStorage immediate(folder.path(), 0, 0, service);
    EXPECT_EQ(immediate.readTransaction(QStringLiteral("C"), 3).error(),
              notDownloaded(WorkspaceStrand::transactions, QStringLiteral("C"), 3));
    // The info file belongs to no strand or client, so its error carries the transactions strand,
    // an empty id and index 0 as fixed values.
    EXPECT_EQ(immediate.readInfo().error(), notDownloaded(WorkspaceStrand::transactions, QString(), 0));
    EXPECT_EQ(service->downloadRequests(file), 0);

    // A refused download does not end the wait: the refusal is logged, the read goes on looking
    // until its 0.3 limit, and then the time-out is logged too.
    ICloudWorkspaceStorage waiting(folder.path(), 0.3, 0, service);
    const auto read = waiting.readTransaction(QStringLiteral("C"), 3);
    EXPECT_EQ(read.error(), notDownloaded(WorkspaceStrand::transactions, QStringLiteral("C"), 3));
    EXPECT_EQ(read.error().message,
              QStringLiteral("The sync folder has not finished loading this library yet. Please try again in a moment."));
    // One request for the whole wait, so looking again does not ask again.
    EXPECT_EQ(service->downloadRequests(file), 1);
    EXPECT_EQ(logs.messages().filter(QStringLiteral("#workspace")),
              QStringList({QStringLiteral("#workspace The sync folder refused to download 3.dat: offline"),
                           QStringLiteral("#workspace Timed out waiting for the sync folder to deliver 3.dat")}));
}

TEST_F(CloudWorkspaceStorage, StatusCountsStandInsOfDataFiles)
{
    folder.put(QStringLiteral("transactions/C/1/0.dat"), "x");
    // Counts as 1.dat, which together with the real 0.dat gives C the number 2. D has nothing but
    // a placeholder for 41.dat and gets 42.
    folder.put(QStringLiteral("transactions/C/1/.1.dat.icloud"), "");
    folder.put(QStringLiteral("transactions/D/1/.41.dat.icloud"), "");
    // A placeholder is judged by the name it stands for: x is no number and 500.txt has the wrong
    // ending, so D does not rise to 501 and E gets no entry. A hidden client folder such as .F is
    // skipped even with a well-formed placeholder inside.
    folder.put(QStringLiteral("transactions/D/1/.x.icloud"), "");
    folder.put(QStringLiteral("transactions/D/1/.500.txt.icloud"), "");
    folder.put(QStringLiteral("assets/E/1/.x.icloud"), "");
    folder.put(QStringLiteral("assets/.F/1/.1.dat.icloud"), "");
    ICloudWorkspaceStorage storage(folder.path(), 0, 0, service);
    WorkspaceStorageStatus expected;
    expected.transactions = {{QStringLiteral("C"), 2}, {QStringLiteral("D"), 42}};
    EXPECT_EQ(storage.status().value(), expected);
    // The folder storage does not count stand-ins.
    expected.transactions = {{QStringLiteral("C"), 1}};
    EXPECT_EQ(FileSystemWorkspaceStorage(folder.path()).status().value(), expected);
}

TEST_F(CloudWorkspaceStorage, ProgressIsReportedOnEveryTenthCompletedRead)
{
    std::vector<int> reportedAt;
    ICloudWorkspaceStorage::PrefetchState state(service, 0, [&](const ICloudWorkspaceStorage::PrefetchProgress &p) {
        reportedAt.push_back(p.done);
        EXPECT_EQ(p.stage, ICloudWorkspaceStorage::PrefetchProgress::Stage::checking);
    });
    folder.put(QStringLiteral("file.dat"), "x");
    // The same file is read each time, so completed reads are counted, not distinct files. With 25
    // reads the reports come at 10 and 20, and the last five cause none.
    for (int i = 0; i < 25; ++i)
        ASSERT_TRUE(state.runFileWorker(path(QStringLiteral("file.dat"))));
    EXPECT_EQ(state.completed(), 25);
    EXPECT_EQ(reportedAt.size(), 2u);

    // A cancelled state fails its reads without recording a failure.
    state.cancel();
    EXPECT_FALSE(state.runFileWorker(path(QStringLiteral("missing.dat"))));
    EXPECT_EQ(state.failure(), std::nullopt);
}

TEST_F(CloudWorkspaceStorage, ContainerCacheHoldsNothingWithoutACloudDrive)
{
    // The container functions are static and take no service, so the fake has to be installed for
    // them from outside.
    storagetest::ScopedUbiquityService scoped(service);
    EXPECT_EQ(ICloudLibraryContainer::documentsURL(), std::nullopt);
    EXPECT_EQ(ICloudLibraryContainer::cachedDocumentsURL(), std::nullopt);
    // Both lookups together log this once, so asking the cache does not repeat the message.
    EXPECT_EQ(logs.count(MxLogLevel_info,
                         QStringLiteral("#workspace No sync folder container - no sync service keeps a folder for this app")),
              1);
}

} // namespace
} // namespace kelvara
