#include "core/sync/SyncReadLoop.h"

#include "core/sync/LocalFolder.h"
#include "core/sync/MxSyncManager.h"
#include "core/sync/ReadPositions.h"
#include "core/sync/SyncReadLoopState.h"
#include "support/LogRecorder.h"
#include "support/storage/Package.h"
#include "support/sync/TestLibrary.h"
#include "core/sync/SyncTransactionFile.h"
#include "support/Printers.h"
#include "SyncTestClients.h"

#include <QFile>
#include <QTemporaryDir>

#include <atomic>

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <tuple>

#include <sys/stat.h>

namespace kelvara {
namespace {

using namespace Qt::StringLiterals;

using test::TestLibrary;
using test::LogRecorder;
using test::Package;

using synctest::kA;
using synctest::kB;

// A package with the transaction files of other clients, a manager on it and
// a read loop whose apply step notes what it was given. The loop works on the
// fixture's own read-loop state (a new one with each manager, as a manager
// starts with its own).
class ReadLoopTest : public ::testing::Test
{
protected:
    void SetUp() override { startManager(); }

    // Also serves as the restart within a test: the package and library stay, while manager, read
    // state and loop are made anew, so whatever the new ones know of earlier rounds comes from
    // what was stored.
    void startManager()
    {
        // The loop was built on the state and the manager, so it is dropped before them, and the
        // fixture lets go of the old manager before the next one is created on the same package.
        loop.reset();
        readState.reset();
        manager.reset();
        Result<std::shared_ptr<MxSyncManager>> made = MxSyncManager::create(library, false);
        // A failed assertion returns from this function only, with manager, readState and loop
        // still null.
        ASSERT_TRUE(made.ok());
        manager = made.value();
        SyncReadLoopHooks hooks;
        hooks.applyTransactionLines = [this](const SyncTransactionDescription &transaction, const QString &clientId,
                                             qint64 index, SyncReadRound &round) -> Result<void> {
            // The order of the entries is the order in which the loop handed the files over, and a
            // file that is read but not handed over leaves no trace here.
            applied.append(clientId + u'.' + QString::number(index));
            // Counts lines, not files. As write() puts one change in each file, the two numbers
            // agree in these tests.
            round.appliedChanges += transaction.lines.size();
            return {};
        };
        readState = std::make_unique<SyncReadLoopState>(cacheFreshBuild);
        loop = std::make_unique<SyncReadLoop>(*manager, *readState, hooks);
    }

    // What a completed first read and an open database leave behind.
    void leaveFreshBuild()
    {
        // SkippedFilesAreRetriedAfterARestart relies on this set-up lasting: a manager started
        // afterwards on the same package must come up with freshBuild() false.
        manager->statusStorage().mutate([](SyncStatus &status) { status.initialSyncComplete = true; });
        manager->setFreshBuild(false);
        QFile database(localDatabaseUrl(manager->config().workspaceId, package.url()).value().toLocalFile());
        ASSERT_TRUE(database.open(QIODevice::WriteOnly));
    }

    // Writes file `index` of `clientId` whose "p" is `previous` and returns
    // the hash of its stored bytes.
    QString write(const QString &clientId, qint64 index, const std::optional<QString> &previous)
    {
        // The id joins client and index, so no two files of a test carry the same record unless a
        // file is written again.
        const QVariantMap change = {{QStringLiteral("_type"), QVariant(QStringLiteral("doc"))},
                                    {QStringLiteral("_id"), QString(clientId + QString::number(index))},
                                    {QStringLiteral("_v"), QVariant(1)}};
        // Only file 0 names a device, as clientId + "-device". The entries expected in
        // clientToDeviceId come from there.
        const QByteArray file = encodeTransactionFile({change}, 1700000000 + index, previous,
                                                      index == 0 ? std::optional(clientId + QStringLiteral("-device"))
                                                                 : std::nullopt,
                                                      std::nullopt, 1);
        return writeSyncTransaction(*package.storage, clientId, index, file).value();
    }
    // Files first..last of a client, chained from `previous`; the hash of the last.
    QString writeChain(const QString &clientId, qint64 first, qint64 last, QString previous)
    {
        // Each file names the hash of the one before it. For example, first 0 and last 2 give file
        // 0 naming `previous`, file 1 naming the hash of file 0 and file 2 naming the hash of file
        // 1, whose own hash is returned.
        for (qint64 index = first; index <= last; ++index)
            previous = write(clientId, index, previous);
        return previous;
    }
    QString pathOf(const QString &clientId, qint64 index)
    {
        // The path is relative to the package. The first two parts of the stored path are dropped
        // and replaced by "transactions/" and the client id.
        return QStringLiteral("transactions/") + clientId + u'/'
               + syncTransactionPath(*package.storage, clientId, index).value().mid(2).join(u'/');
    }

    SyncStatus status() { return manager->statusStorage().value(); }
    void round()
    {
        // Cleared so that `applied` holds this round's files alone. The positions in the status
        // are not touched and carry over from round to round.
        applied.clear();
        loop->applyRemoteChanges(nullptr);
    }

    // Must stay ahead of `library`, whose initializer takes the URL and storage from it.
    Package package;
    std::shared_ptr<TestLibrary> library = std::make_shared<TestLibrary>(package.url(), package.storage);
    std::shared_ptr<MxSyncManager> manager;
    std::atomic<bool> cacheFreshBuild{false}; // the entity caches' flag; the fake apply step uses no cache
    // Members are destroyed in reverse order, so the loop goes before the state it works on, and
    // both go before the manager.
    std::unique_ptr<SyncReadLoopState> readState;
    std::unique_ptr<SyncReadLoop> loop;
    QStringList applied;
};

TEST_F(ReadLoopTest, ReadsTheFilesOfEachOtherClientInOrderAndMovesTheirPositions)
{
    leaveFreshBuild();
    const QString lastA = writeChain(kA, 0, 2, package.infoHash);
    const QString lastB = writeChain(kB, 0, 1, package.infoHash);
    write(manager->config().localClientId, 0, package.infoHash); // our own file is never read

    LogRecorder log;
    round();
    // Filtering by client checks the order within each client and leaves open which client is read
    // first.
    EXPECT_EQ(applied.filter(kA), (QStringList{kA + u".0"_s, kA + u".1"_s, kA + u".2"_s}));
    EXPECT_EQ(applied.filter(kB), (QStringList{kB + u".0"_s, kB + u".1"_s}));
    EXPECT_EQ(applied.size(), 5);
    // The stored index is the next file to read: files 0 to 2 leave 3, and files 0 and 1 leave 2.
    // The local client gets no entry although its file lies in the same package.
    EXPECT_EQ(status().remoteClientIndex, (QMap<QString, qint64>{{kA, 3}, {kB, 2}}));
    EXPECT_EQ(status().remoteClientHash, (std::optional(QMap<QString, QString>{{kA, lastA}, {kB, lastB}})));
    EXPECT_EQ(status().clientToDeviceId,
              (std::optional(QMap<QString, QString>{{kA, kA + u"-device"_s}, {kB, kB + u"-device"_s}})));
    // Three files of one client and two of the other, with one change each, make 5.
    EXPECT_EQ(log.count(MxLogLevel_user, QStringLiteral("#sync #read applied 5 remote changes.")), 1);
    EXPECT_EQ(log.count(MxLogLevel_userWarn, QString()), 0);

    // The next round reads only what is new, chained to the stored hash.
    write(kA, 3, lastA);
    LogRecorder next;
    round();
    EXPECT_EQ(applied, QStringList{kA + u".3"_s});
    EXPECT_EQ(status().remoteClientIndex.value(kA), 4);
    EXPECT_EQ(next.count(MxLogLevel_userWarn, QString()), 0);
}

TEST_F(ReadLoopTest, AnUnreadableFileStopsItsClientAndACorruptOneIsSkippedAndKept)
{
    leaveFreshBuild();
    // A: file 2 is missing, so A stops there although file 3 exists.
    const QString a1 = writeChain(kA, 0, 1, package.infoHash);
    // The loop stops at the missing file 2, so this previous hash is never compared.
    write(kA, 3, QStringLiteral("whatever"));
    // B: file 1 does not parse; file 2 names the hash of its stored bytes.
    writeChain(kB, 0, 0, package.infoHash);
    package.folder.put(pathOf(kB, 1), "{\"broken\n");
    // File 2 names the hash of the broken bytes as stored. The chain therefore holds across a file
    // that cannot be parsed, and no inconsistency may be logged below.
    const QString corruptHash = contentHash("{\"broken\n");
    write(kB, 2, corruptHash);

    LogRecorder log;
    round();
    EXPECT_EQ(applied.filter(kA), (QStringList{kA + u".0"_s, kA + u".1"_s}));
    EXPECT_EQ(applied.filter(kB), (QStringList{kB + u".0"_s, kB + u".2"_s}));
    // The missing file stays the next one to read, and the stored hash stays that of file 1, the
    // last one read.
    EXPECT_EQ(status().remoteClientIndex.value(kA), 2);
    EXPECT_EQ(status().remoteClientHash->value(kA), a1);
    // The position moves past the corrupt file to 3, while index 1 is kept in skippedTransactions
    // for later rounds.
    EXPECT_EQ(status().remoteClientIndex.value(kB), 3);
    EXPECT_EQ(log.count(MxLogLevel_userWarn, u"Sync: Failed to process sync data for "_s + kB + u".1."_s), 1);
    EXPECT_EQ(log.count(MxLogLevel_userWarn, u"Sync: 1 transaction(s) for "_s + kB + u" could not be read yet"_s), 1);
    EXPECT_EQ(log.count(MxLogLevel_userWarn, u"Sync inconsistency"_s), 0);
    EXPECT_EQ(status().skippedTransactions, (std::optional(QMap<QString, QList<qint64>>{{kB, {1}}})));

    // Still corrupt: the retry logs nothing and keeps the index.
    LogRecorder again;
    round();
    // Nothing new can be applied: one client still waits for its file 2, and file 1 of the other
    // still does not parse.
    EXPECT_TRUE(applied.isEmpty());
    EXPECT_EQ(again.count(MxLogLevel_userWarn, QString()), 0);
    EXPECT_EQ(again.count(MxLogLevel_user, u"Sync: Recovered"_s), 0);
    EXPECT_EQ(status().skippedTransactions, (std::optional(QMap<QString, QList<qint64>>{{kB, {1}}})));
}

TEST_F(ReadLoopTest, ABrokenChainIsReportedAndTheFileAppliedAnyway)
{
    leaveFreshBuild();
    // One way of chaining file 0, with the messages expected at each level. A row with three empty
    // lists expects silence.
    struct Row
    {
        const char *name;
        qint64 apiVersion;
        std::optional<QString> previous;
        QStringList warnings;     // level 3
        QStringList userWarnings; // level 7
        QStringList infos;        // level 31, the chain line only
    };
    // File 0 has no file before it, so the hash it must name is that of the package's info file.
    const QString info = package.infoHash;
    // With apiVersion 5 a wrong hash gives a warning and a user warning, and an absent one a user
    // warning. With apiVersion 4 a wrong hash gives only an info line and an absent one nothing.
    const QList<Row> rows = {
        {"strict, mismatch", 5, QStringLiteral("bad"),
         {u"Sync: Previous hash mismatch for "_s + kA + u".0. Expected "_s + info + u", got bad."_s},
         {u"Sync inconsistency for "_s + kA + u".0: hash mismatch."_s},
         {}},
        {"strict, missing", 5, std::nullopt, {}, {u"Sync inconsistency for "_s + kA + u".0: missing required previous hash."_s}, {}},
        {"strict, matching", 5, info, {}, {}, {}},
        {"lenient, mismatch", 4, QStringLiteral("bad"), {}, {},
         {u"Sync: Previous hash mismatch for "_s + kA + u".0. This may indicate data corruption."_s}},
        {"lenient, missing", 4, std::nullopt, {}, {}, {}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Forgetting position and hash makes file 0 the next to read again. Otherwise the index
        // would stand at 1 after the first row and the later rows would apply nothing.
        manager->statusStorage().mutate([&row](SyncStatus &status) {
            status.apiVersion = row.apiVersion;
            status.remoteClientIndex.clear();
            status.remoteClientHash.reset();
        });
        write(kA, 0, row.previous);
        test::LogRecorder log;
        round();
        // Holds for every row: a broken chain is reported but does not keep the file from being
        // applied or the position from moving.
        EXPECT_EQ(applied, QStringList{kA + u".0"_s});
        EXPECT_EQ(status().remoteClientIndex.value(kA), 1);
        QStringList warnings = log.messages(MxLogLevel_warning);
        // Other info lines may appear during a round, so only those with the chain line's prefix
        // are compared.
        QStringList infos = log.messages(MxLogLevel_info).filter(QStringLiteral("Sync: "));
        EXPECT_EQ(warnings, row.warnings);
        EXPECT_EQ(log.messages(MxLogLevel_userWarn), row.userWarnings);
        EXPECT_EQ(infos, row.infos);
    }
}

TEST_F(ReadLoopTest, AFreshBuildPassesOverGapsUpToTheCountedFiles)
{
    ASSERT_TRUE(manager->freshBuild());
    const QString a1 = writeChain(kA, 0, 1, package.infoHash);
    // File 2 is written only to get a hash for file 3 to name, and is then removed.
    const QString a2 = write(kA, 2, a1);
    ASSERT_TRUE(QFile::remove(package.folder.filePath(pathOf(kA, 2))));
    write(kA, 3, a2); // file 2 is missing, so file 3 does not chain to file 1

    LogRecorder log;
    round();
    EXPECT_EQ(applied, (QStringList{kA + u".0"_s, kA + u".1"_s, kA + u".3"_s}));
    // Passing over the gap moves the position to 4 after file 3. Outside a fresh build the client
    // would have stopped at 2.
    EXPECT_EQ(status().remoteClientIndex.value(kA), 4);
    EXPECT_EQ(log.count(MxLogLevel_userWarn, u"Sync inconsistency for "_s + kA + u".3: hash mismatch."_s), 1);
    EXPECT_EQ(log.count(MxLogLevel_userWarn, u"Sync: 1 transaction(s) for "_s + kA
                                                 + u" could not be read yet and will be retried. If this keeps "_s
                                                   u"repeating, use 'Repair Library'."_s),
              1);
    EXPECT_EQ(status().skippedTransactions, (std::optional(QMap<QString, QList<qint64>>{{kA, {2}}})));
    // One finished round ends the fresh build, even though a file is still waiting to be retried.
    EXPECT_FALSE(manager->freshBuild());
    EXPECT_EQ(status().initialSyncComplete, std::optional(true));

    // File 2 arrives: the next round recovers it without moving the position.
    write(kA, 2, a1);
    LogRecorder next;
    round();
    EXPECT_EQ(applied, QStringList{kA + u".2"_s});
    EXPECT_EQ(next.count(MxLogLevel_user, u"Sync: Recovered transaction "_s + kA + u".2 that could not be read earlier."_s), 1);
    // The recovered file lies behind the position, which must not fall back to 3, or file 3 would
    // be applied twice.
    EXPECT_EQ(status().remoteClientIndex.value(kA), 4);
    // Once the last skipped index is recovered the optional itself is empty, not an empty map, and
    // the list in the read state is cleared with it.
    EXPECT_EQ(status().skippedTransactions, std::nullopt);
    EXPECT_TRUE(readState->skippedTransactions.isEmpty());
}

TEST_F(ReadLoopTest, AFreshBuildStopsAtTheThousandthMissingFileInARow)
{
    // Files 1 to 1000 are missing, which is exactly a thousand in a row, and file 1001 lies just
    // behind them.
    write(kA, 0, package.infoHash);
    write(kA, 1001, QStringLiteral("x"));
    SyncReadRound values;
    // Called directly so that the count can be given as 5000. The loop then cannot stop because it
    // ran out of counted files, only because of the gap.
    loop->processRemoteClient(kA, 5000, values);
    EXPECT_EQ(applied, QStringList{kA + u".0"_s});
    // Files 1 to 999 are noted as skipped and passed. The thousandth missing file is number 1000,
    // where the loop stops without noting it, so it stays the next to read and file 1001 is not
    // reached.
    EXPECT_EQ(status().remoteClientIndex.value(kA), 1000);
    EXPECT_EQ(readState->skippedTransactions.value(kA).size(), 999);
}

TEST_F(ReadLoopTest, SkippedFilesAreRetriedAfterARestart)
{
    leaveFreshBuild();
    writeChain(kA, 0, 0, package.infoHash);
    package.folder.put(pathOf(kA, 1), "not a transaction");
    write(kA, 2, contentHash("not a transaction"));
    round();
    EXPECT_EQ(applied, (QStringList{kA + u".0"_s, kA + u".2"_s}));
    // The new manager can learn of the skipped index only from the stored status, so it is written
    // before the old manager goes.
    ASSERT_TRUE(manager->writeStatusAtClose());

    // The file is mended while the library is closed.
    QFile::remove(package.folder.filePath(pathOf(kA, 1)));
    // The previous hash named here matches no file, yet the recovered file is still expected to be
    // applied.
    write(kA, 1, QStringLiteral("any"));
    startManager();
    ASSERT_FALSE(manager->freshBuild());
    // Checked before any round, so the index can only have been read back from the stored status.
    EXPECT_EQ(status().skippedTransactions, (std::optional(QMap<QString, QList<qint64>>{{kA, {1}}})));

    LogRecorder log;
    round();
    EXPECT_EQ(applied, QStringList{kA + u".1"_s});
    EXPECT_EQ(log.count(MxLogLevel_user, u"Sync: Recovered transaction "_s + kA + u".1 that could not be read earlier."_s), 1);
    // Files 0 and 2 had already moved the position to 3, and recovering file 1 leaves it there.
    EXPECT_EQ(status().remoteClientIndex.value(kA), 3);
    EXPECT_EQ(status().skippedTransactions, std::nullopt);
}

TEST_F(ReadLoopTest, AThrownAwayRoundGetsItsPositionsBack)
{
    ASSERT_TRUE(manager->freshBuild());
    writeChain(kA, 0, 1, package.infoHash);
    // Must be taken before the round, since restore() goes back to what this call saw.
    const ReadPositions before = ReadPositions::take(*manager);
    const SyncStatus statusBefore = status();

    round();
    ASSERT_EQ(applied.size(), 2);
    // Makes sure the round did move something, as the comparison after restore() would otherwise
    // prove nothing.
    EXPECT_NE(ReadPositions::take(*manager), before);

    before.restore(*manager);
    // Compares the whole status, so hashes and device ids noted by the round must be gone as well
    // as the indexes.
    EXPECT_EQ(status(), statusBefore);
    EXPECT_TRUE(manager->freshBuild());

    // The same files are read again into the next round's context.
    round();
    EXPECT_EQ(applied, (QStringList{kA + u".0"_s, kA + u".1"_s}));
}

TEST_F(ReadLoopTest, AThrownAwayRoundTakesBackTheRecordHistoryItNoted)
{
    const QString doc = QStringLiteral("d0000000000000000000000000"), other = QStringLiteral("short-uid");
    const auto note = [this](const QList<std::tuple<QString, QString, qint64>> &files) {
        manager->statusStorage().mutate([&files](SyncStatus &status) {
            for (const auto &[uid, client, index] : files)
                status.addHistoryTransaction(uid, client, index);
        });
    };
    // Noted before the positions are taken, so these two entries must outlast every restore below.
    note({{doc, kA, 0}, {other, kA, 1}});
    const SyncStatus kept = status();

    // Files for records known and new, compact uids and others, one noted twice.
    const QList<std::tuple<QString, QString, qint64>> roundFiles{
        {doc, kA, 2}, {doc, kB, 0}, {other, kB, 1}, {doc, kA, 0}, {QStringLiteral("e0000000000000000000000000"), kB, 2},
        {QStringLiteral("new"), kA, 3}};
    // The list about to be noted repeats {doc, kA, 0}, which is held already. Taking the round
    // back must not remove that earlier entry.
    const ReadPositions thrownAway = ReadPositions::take(*manager);
    note(roundFiles);
    ASSERT_NE(status(), kept);
    thrownAway.restore(*manager);
    EXPECT_EQ(status(), kept);

    // A saved round keeps them, and the next thrown-away round takes back its own only.
    ReadPositions::take(*manager).keep(*manager);
    note(roundFiles);
    const SyncStatus saved = status();
    // The starting point now includes roundFiles, so restoring from here may take back only the
    // two entries noted next.
    const ReadPositions next = ReadPositions::take(*manager);
    note({{doc, kB, 5}, {QStringLiteral("f0000000000000000000000000"), kA, 4}});
    next.restore(*manager);
    EXPECT_EQ(status(), saved);
    // Index 0 of kA comes from the first note, and index 2 of kA and 0 of kB from roundFiles.
    // Index 5 of kB was taken back.
    EXPECT_EQ(status().entryTransactionHistory->clientsOf(doc),
              (EntryTransactionHistory::ByClient{{kA, {0, 2}}, {kB, {0}}}));
}

TEST_F(ReadLoopTest, AConflictCopyFillsAMissingFileBeforeTheClientIsRead)
{
    leaveFreshBuild();
    const QString a1 = writeChain(kA, 0, 1, package.infoHash);
    write(kA, 2, a1);
    const QString file = pathOf(kA, 1);
    // Cutting the four characters of ".dat" and adding the suffix gives the name of a conflict
    // copy of file 1.
    const QString copy = file.chopped(4) + QStringLiteral(".sync-conflict-20240102-030405-ABCDEFG.dat");
    // A rename, not a copy: file 1 now exists only under the conflict name. Left so, the client
    // would stop there with only file 0 applied.
    ASSERT_TRUE(QFile::rename(package.folder.filePath(file), package.folder.filePath(copy)));

    round();
    EXPECT_EQ(applied, (QStringList{kA + u".0"_s, kA + u".1"_s, kA + u".2"_s}));
    // The copy is moved into place, so it must no longer be found under its old name.
    EXPECT_TRUE(package.folder.exists(file));
    EXPECT_FALSE(package.folder.exists(copy));
}

TEST_F(ReadLoopTest, ASecondLoopWhileOneRunsIsRefused)
{
    // Set by hand to look like a loop already under way.
    manager->syncActiveStorage().setValue(true);
    writeChain(kA, 0, 0, package.infoHash);
    LogRecorder log;
    round();
    EXPECT_TRUE(applied.isEmpty());
    EXPECT_EQ(log.count(MxLogLevel_warning, QStringLiteral("#sync #read #panic Already active, skipping")), 1);
    // The refusal comes before the round is counted.
    EXPECT_EQ(readState->syncRound, 0);
}

// Links out of the package, a FIFO and /dev/zero in place of transaction
// files, a conflict copy that links to a secret: the round reads what it can,
// ends, and nothing outside is read into the package or written.
TEST_F(ReadLoopTest, AHostilePackageTreeNeitherLeadsOutsideNorHangsTheRound)
{
    leaveFreshBuild();
    const QString a0 = write(kA, 0, package.infoHash);
    const QString kC = QStringLiteral("0clientc000000000000000001");

    QTemporaryDir outside;
    const QByteArray secret = "the user's secret";
    // Creates the parent folders first: section() with 0 and -2 keeps all of the path but its last
    // part.
    const auto putOutside = [&outside](const QString &relative, const QByteArray &bytes) {
        QDir().mkpath(outside.filePath(relative).section(u'/', 0, -2));
        QFile file(outside.filePath(relative));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    };
    putOutside(QStringLiteral("secret.txt"), secret);
    // If the folder link below were followed, there would be a well-formed transaction file behind
    // it, not merely text that fails to parse.
    putOutside(QStringLiteral("1/0.dat"), package.folder.contents(pathOf(kA, 0))); // a valid first file
    const auto inPackage = [this](const QString &relative) {
        const QString at = package.folder.filePath(relative);
        QDir().mkpath(at.section(u'/', 0, -2));
        return at;
    };
    ASSERT_TRUE(QFile::link(outside.path(), inPackage(QStringLiteral("transactions/") + kC)));
    // Opening a FIFO for reading blocks until something opens it for writing, and nothing here
    // does.
    ASSERT_EQ(::mkfifo(QFile::encodeName(inPackage(pathOf(kA, 1))).constData(), 0600), 0);
    // Reading /dev/zero never reaches an end, so a reader that waits for the end of the file would
    // not return.
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), inPackage(pathOf(kB, 0))));
    // File 2 itself does not exist, so moving or copying this link into its place would bring the
    // outside text into the package.
    ASSERT_TRUE(QFile::link(outside.filePath(QStringLiteral("secret.txt")),
                            inPackage(pathOf(kA, 2).chopped(4) + QStringLiteral(".sync-conflict-20240102-030405-ABCDEFG.dat"))));

    LogRecorder log;
    // Runs on a second thread so that the test can put a limit on the wait. The fixture is not
    // touched here until the round has finished.
    auto finished = std::async(std::launch::async, [this] { round(); });
    ASSERT_EQ(finished.wait_for(std::chrono::seconds(60)), std::future_status::ready) << "the round hangs";
    finished.get();

    EXPECT_EQ(applied, QStringList{kA + u".0"_s});
    // One client stops at the FIFO in place of file 1, the other has an entry but stays at 0, and
    // the linked folder's client gets no entry at all.
    EXPECT_EQ(status().remoteClientIndex, (QMap<QString, qint64>{{kA, 1}, {kB, 0}}));
    EXPECT_FALSE(package.folder.exists(pathOf(kA, 2)));
    // The listing must be just what was put there, hidden files included, so a file left outside
    // by the round would show up.
    EXPECT_EQ(QDir(outside.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              (QStringList{QStringLiteral("1"), QStringLiteral("secret.txt")}));
    EXPECT_EQ(QDir(outside.filePath(QStringLiteral("1"))).entryList(QDir::Files | QDir::Hidden), QStringList{u"0.dat"_s});
    // The package's own regular files (the tree lists what lies behind its
    // links too; the FIFO is never opened).
    const QString inside = QFileInfo(package.folder.path()).canonicalFilePath() + u'/';
    for (const QString &entry : package.folder.tree()) {
        const QFileInfo info(package.folder.filePath(entry));
        // The canonical path resolves links in the parent folders too, which isSymLink() on the
        // entry alone would miss. isFile() is false for the FIFO, so contents() is not called on
        // it.
        if (info.isFile() && !info.isSymLink() && info.canonicalFilePath().startsWith(inside)) {
            EXPECT_FALSE(package.folder.contents(entry).contains(secret)) << entry.toStdString();
        }
    }
    EXPECT_EQ(log.count(MxLogLevel_warning, QStringLiteral("#sync #read Skipping a client folder that is a symbolic "
                                                           "link: transactions/")
                                                + kC),
              1);
    EXPECT_EQ(log.count(MxLogLevel_warning, QStringLiteral("#files Refused ")), 2);
    EXPECT_EQ(log.count(MxLogLevel_warning, QStringLiteral("#sync #read Ignoring the conflict copy ")), 1);
}

} // namespace
} // namespace kelvara
