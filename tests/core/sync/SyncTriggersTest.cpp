/*
 * Drives the triggers that start sync rounds, with a package folder, a database and a presenter at
 * work but with rounds that sync nothing. RecordingManager notes the reason of each round, holds
 * it at a gate and reports its completion, upon which the follow-up is decided. Presenter reports
 * arrive on another thread and take effect on the main thread, so a test must let posted events
 * run before it concludes that nothing happened. The fixture opens the library with a very short
 * delay for follow-ups and a long regular interval, and its close() opens the gate and drains the
 * queue before it lets the manager go. RecordingOpener and FakeDocument take the places of the
 * application and the library document.
 */
#include "core/sync/SyncTriggers.h"

#include "core/model/Context.h"
#include "core/model/DocumentSchema.h"
#include "core/sync/LocalFolder.h"
#include "core/foundation/threading/MxAsyncOperation.h"
#include "core/storage/MxStorageFileCoordinator.h"
#include "core/storage/StorageLibraryHost.h"
#include "core/sync/MxSyncManager.h"
#include "core/storage/MxSyncPresenter.h"
#include "core/model/Store.h"
#include "support/Gate.h"
#include "support/LogRecorder.h"
#include "support/storage/Package.h"
#include "support/sync/TestLibrary.h"
#include "core/sync/SyncTransactionFile.h"
#include "core/sync/SyncWriteLoop.h"
#include "core/foundation/environment/UserDefaults.h"
#include "support/Printers.h"
#include "support/Waiting.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <QTemporaryDir>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace kelvara {
namespace {

using test::TestLibrary;
using test::Package;

// Differs from the manager's own client id, so a file below this folder counts as delivered by
// another device.
const QString kOtherClient = QStringLiteral("0other000000000000000000001");

using test::Gate;

// Notes when it started and then waits at a gate, which lets a test decide how long a round or a
// write is under way.
class GatedOperation : public MxAsyncOperation
{
public:
    explicit GatedOperation(Gate &gate) : m_gate(gate) {}
    // Set on the operation's thread before it waits; stays empty if the operation never got to
    // run.
    std::optional<QDateTime> startedAt;

protected:
    void mainAsync() override
    {
        startedAt = QDateTime::currentDateTimeUtc();
        m_gate.pass();
    }

private:
    // Only a reference: the gate must outlive the operation. For a round it is a member of the
    // manager, which is one reason to drain the queue before the manager is released.
    Gate &m_gate;
};

// A manager whose rounds only record their reason and wait at a gate; each
// completes the way a real round does. It also records the presenter's
// reports as they reach it (on the presenter's thread).
class RecordingManager : public MxSyncManager
{
public:
    // The base class takes a finished Setup, so the intervals are put in by a lambda that runs
    // before the base constructor.
    RecordingManager(Setup setup, SyncTriggerIntervals intervals)
        : MxSyncManager([&] {
              setup.triggerIntervals = intervals;
              return std::move(setup);
          }())
    {
    }

    void enqueueSyncRound(const QString &reason) override
    {
        {
            std::lock_guard locker(m_lock);
            m_reasons.append(reason);
        }
        auto round = std::make_shared<GatedOperation>(roundGate);
        // The completion block belongs to the operation. A shared pointer captured in it would
        // make the operation own itself and never be freed; the raw pointer is enough, as the
        // block runs for this very operation.
        GatedOperation *raw = round.get();
        // Must be set before the operation is queued, since with an open gate it may finish at
        // once. The weak pointer keeps a waiting round from prolonging the manager's life; once
        // the manager is gone, the completion does nothing.
        round->setCompletionBlock([weak = weak_from_this(), raw] {
            if (const std::shared_ptr<MxSyncManager> manager = weak.lock())
                manager->syncRoundDidComplete(raw->startedAt);
        });
        syncQueue().addOperation(round);
    }
    // Notes the URL first and then hands the report on, outside the lock. wasReported() can thus
    // be true while the base class is still handling that same report.
    void presenterDidChange(const QString &reason, const std::optional<QUrl> &url) override
    {
        {
            std::lock_guard locker(m_lock);
            // A report without a URL is kept as an empty QUrl, so it still has its entry.
            m_reportedUrls.append(url.value_or(QUrl()));
        }
        MxSyncManager::presenterDidChange(reason, url);
    }

    QStringList reasons() const
    {
        // Returns a copy made under the lock, because reports and rounds may come from other
        // threads than the one that asks.
        std::lock_guard locker(m_lock);
        return m_reasons;
    }
    qsizetype roundCount() const { return reasons().size(); }
    bool wasReported(const QUrl &url) const
    {
        std::lock_guard locker(m_lock);
        return m_reportedUrls.contains(url);
    }
    // A round waits in a debouncer.
    bool roundIsPending() { return lazySyncDebouncer().isPending() || intervalSyncDebouncer().isPending(); }

    // Open at first: rounds run straight through unless a test closes it.
    Gate roundGate{true};

private:
    mutable std::mutex m_lock;
    QStringList m_reasons;
    QList<QUrl> m_reportedUrls;
};

// The pace of the rounds in these tests: a follow-up at once, and no
// regular round unless a test asks for one.
constexpr SyncTriggerIntervals kTestIntervals{0.001, 3600};

// An open library with a recording manager, observers added: a database with
// its main context, and the package presenter, told of the library's own
// writes by the library's coordinating storage.
class SyncTriggers : public ::testing::Test
{
protected:
    // The library gets its context, presenter and storage before open() creates the manager from
    // it.
    void SetUp() override
    {
        Result<std::shared_ptr<Store>> store = Store::open(databaseFolder.filePath(QStringLiteral("db.sqlite")));
        ASSERT_TRUE(store.ok());
        moc = Context::makeRoot(store.value());
        presenter = std::make_shared<MxSyncPresenter>(package.url());
        library = std::make_shared<TestLibrary>(package.url(), package.storage);
        library->setMoc(moc);
        library->setPresenter(presenter);
        // The coordinator refers to the library weakly. The library owns this storage, and a
        // strong pointer back would keep both alive for good.
        library->setStorage(
            std::make_shared<MxStorageFileCoordinator>(std::weak_ptr<StorageLibraryHost>(library)));
        open(kTestIntervals);
    }
    // The defaults are shared by the whole process. Removing them here, even after a failed
    // assertion, keeps one test's switches out of the next.
    void TearDown() override
    {
        UserDefaults::standard().remove(kSyncIgnoreFileChangesKey);
        UserDefaults::standard().remove(kSyncIgnoreWindowActiveKey);
        close();
    }

    // Expects that an earlier manager was closed before. A failed assertion leaves only this
    // function, with `manager` still null, which close() copes with.
    void open(SyncTriggerIntervals intervals)
    {
        Result<std::shared_ptr<RecordingManager>> made =
            MxSyncManager::create<RecordingManager>(library, false, intervals);
        ASSERT_TRUE(made.ok()) << made.error().message.toStdString();
        manager = made.value();
        manager->addObservers();
        closed = false;
    }
    // Can be called more than once: a test may close and reopen with other intervals, and
    // TearDown() calls it again.
    void close()
    {
        if (!manager)
            return;
        // Comes first, because a round held at the gate would make the wait below last for ever.
        manager->roundGate.open();
        if (!closed)
            manager->removeObservers();
        // Queued rounds refer to the gate inside the manager, so they must be finished before the
        // pointer is dropped.
        manager->syncQueue().waitUntilAllOperationsAreFinished();
        manager.reset();
    }

    // Reports a change as the presenter does: on a thread of its own.
    void report(const QString &reason, const std::optional<QUrl> &url)
    {
        // The join keeps the captured references valid and means that the manager has taken the
        // report when this returns. What it posted to the main thread is still to run.
        std::thread([&] { manager->presenterDidChange(reason, url); }).join();
    }
    QUrl packageFile(const QString &relative) const { return QUrl::fromLocalFile(package.folder.filePath(relative)); }
    QString ownFolder() const { return QStringLiteral("transactions/") + manager->config().localClientId; }
    // Accepts more rounds than asked for, since further ones may start while the events are
    // processed; tests that need an exact number compare it afterwards.
    bool roundsReach(qsizetype count)
    {
        return test::processEventsUntil([&] { return manager->roundCount() >= count; });
    }
    // The round has finished and its completion has decided the follow-up:
    // one debouncer holds it.
    void settleRound()
    {
        manager->syncQueue().waitUntilAllOperationsAreFinished();
        // With nothing requested meanwhile, the next round sits in the interval debouncer. A long
        // interval such as the 3600 seconds of kTestIntervals keeps it there, so the check cannot
        // miss it.
        ASSERT_TRUE(test::processEventsUntil([&] { return manager->roundIsPending(); }));
    }
    // Once the presenter has reported a file written after everything
    // before it, the manager has heard every earlier report, and has
    // handled it once the main thread has run what they posted. Waits
    // without running the main thread's events, so that the reports are
    // handled together.
    void awaitEarlierReports()
    {
        // The counter gives each call a new name; with a fixed one, the report of an earlier call
        // would end the wait too soon.
        const QString name = QStringLiteral("sentinel-") + QString::number(++m_sentinels);
        package.folder.put(name, "");
        ASSERT_TRUE(test::waitUntil([&] { return manager->wasReported(packageFile(name)); }));
        test::processPostedEvents();
    }
    // Makes a local change that the write loop turns into a transaction file.
    void addDocument(const QString &uid)
    {
        DocumentSchema *document = moc->insertNew<DocumentSchema>();
        document->mxSetPrimitiveValue(uid, QStringLiteral("uid"));
        // Handles the insertion now and not at a later turn of the event loop, so a caller can go
        // straight on to wait for the write queue.
        moc->processPendingChanges();
    }

    // Members are destroyed in reverse order, so the two folders, declared first, outlast the
    // context, the library and the manager that work in them.
    Package package;
    QTemporaryDir databaseFolder;
    std::shared_ptr<Context> moc;
    std::shared_ptr<MxSyncPresenter> presenter;
    std::shared_ptr<TestLibrary> library;
    std::shared_ptr<RecordingManager> manager;
    // Set by a test that removes the observers itself, so that close() does not do it a second
    // time.
    bool closed = false;

private:
    int m_sentinels = 0;
};


TEST_F(SyncTriggers, OnlyOtherClientsTransactionsStartARoundAndABurstStartsOne)
{
    struct Row
    {
        const char *name;
        QString reason;
        std::optional<QUrl> url;
    };
    // None of these is a file in another client's transaction folder. The last one has
    // "transactions" in its path but is not a local file, so the path text alone must not count.
    const QList<Row> rows = {
        {"own client's folder", MxSyncPresenter::kReasonSubitemDidChange, packageFile(ownFolder() + QStringLiteral("/0.dat"))},
        {"assets", MxSyncPresenter::kReasonSubitemDidAppear, packageFile(QStringLiteral("assets/a/b.dat"))},
        {"info file", MxSyncPresenter::kReasonSubitemDidChange, packageFile(QStringLiteral("info.json"))},
        {"the package itself", MxSyncPresenter::kReasonItemDidChange, package.url()},
        {"the package deleted", MxSyncPresenter::kReasonDeletion, package.url()},
        {"no URL", MxSyncPresenter::kReasonSubitemDidChange, std::nullopt},
        {"no file URL", MxSyncPresenter::kReasonSubitemDidChange, QUrl(QStringLiteral("https://example.com/transactions/x"))},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        report(row.reason, row.url);
    }
    // Without this the count of 0 would prove nothing, as the reports would not have been handled
    // yet.
    test::processPostedEvents();
    EXPECT_EQ(manager->roundCount(), 0);
    // A round still held by a debouncer does not show in the count, so both are checked.
    EXPECT_FALSE(manager->roundIsPending());

    // Another device's sync client delivers three files: the presenter sees
    // them, and one round follows the burst.
    for (int index = 0; index < 3; ++index) {
        package.folder.put(QStringLiteral("transactions/") + kOtherClient + u'/' + QString::number(index)
                               + QStringLiteral(".dat"),
                           "delivered");
    }
    awaitEarlierReports();
    ASSERT_TRUE(roundsReach(1));
    settleRound();
    ASSERT_EQ(manager->roundCount(), 1);
    // The one round covers all three files; a follow-up here would mean that part of the burst was
    // handled as a request of its own.
    EXPECT_FALSE(manager->lazySyncDebouncer().isPending());
    const QString reason = manager->reasons().constFirst();
    // Only the client's folder is looked for, which matches whether the folder or one of the files
    // in it was reported.
    EXPECT_TRUE(reason.contains(QStringLiteral(" for ")
                                + QUrl::fromLocalFile(package.folder.filePath(QStringLiteral("transactions/") + kOtherClient))
                                      .toString()))
        << reason.toStdString();
}

TEST_F(SyncTriggers, TheLibrarysOwnTransactionFilesStartNoRound)
{
    addDocument(QStringLiteral("doc-1"));
    // Once the queue is empty, the file is on disk and its report is due. The sentinel written
    // after it then makes sure that a report of this file would have arrived before the checks.
    manager->writeQueue().waitUntilAllOperationsAreFinished();
    const Result<QStringList> path = syncTransactionPath(*package.storage, manager->config().localClientId, 0);
    ASSERT_TRUE(path.ok());
    EXPECT_TRUE(package.folder.exists(path.value().join(u'/')));
    awaitEarlierReports();
    EXPECT_FALSE(manager->roundIsPending());
    EXPECT_EQ(manager->roundCount(), 0) << manager->reasons().join(u'|').toStdString();
}

// Requests that come while a round is under way are merged: whatever their number, one more round
// follows, and it carries the reason given last.
TEST_F(SyncTriggers, RequestsDuringARoundGiveExactlyOneFollowUpWithTheLastReason)
{
    struct Row
    {
        const char *name;
        std::function<void(RecordingManager &)> requests;
        QString followUpReason;
    };
    // The last row sets the flag alone, without any reason, and so shows the fallback reason of
    // the follow-up.
    const QList<Row> rows = {
        {"two starts",
         [](RecordingManager &m) {
             m.triggerSyncImmediate(kSyncReasonManual);
             m.triggerSyncImmediate();
         },
         kSyncReasonImmediate},
        {"a window, then a package change and the menu",
         [](RecordingManager &m) {
             m.triggerSyncImmediate(kSyncReasonWindowActive);
             m.triggerSyncExecute(QStringLiteral("presentedSubitemDidChange for x"));
             m.triggerSyncExecute(kSyncReasonManual);
         },
         kSyncReasonManual},
        {"a request without a reason",
         [](RecordingManager &m) {
             m.triggerRequest().mutate([](SyncTriggerRequest &request) { request.triggerRequested = true; });
         },
         kSyncReasonPendingRequest},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // The rows share one manager and its rounds add up, so each row counts from where the one
        // before ended.
        const qsizetype before = manager->roundCount();
        // Closed before the first round starts, so that it is certain to be still running when the
        // requests come in.
        manager->roundGate.close();
        manager->triggerSyncExecute(QStringLiteral("first"));
        row.requests(*manager);
        // No events have run since the requests, so this shows that none of them started a round
        // directly.
        EXPECT_EQ(manager->roundCount(), before + 1);

        manager->roundGate.open();
        ASSERT_TRUE(roundsReach(before + 2));
        settleRound();
        EXPECT_FALSE(manager->lazySyncDebouncer().isPending());
        EXPECT_EQ(manager->roundCount(), before + 2);
        EXPECT_EQ(manager->reasons().constLast(), row.followUpReason);
        // The follow-up has used up the request. If the flag stayed set, each round would bring on
        // another.
        EXPECT_FALSE(manager->triggerRequest().value().triggerRequested);
    }
}

TEST_F(SyncTriggers, WithoutRequestsTheNextRoundFollowsAtTheInterval)
{
    close();
    // Replaces the hour between regular rounds by a millisecond; the delay for follow-ups stays
    // the same.
    open({kTestIntervals.lazySeconds, 0.001});
    manager->triggerSyncImmediate(kSyncReasonInitialSetup);
    ASSERT_TRUE(roundsReach(2));
    // At this pace more rounds may have come by now, so only the first two reasons are compared.
    EXPECT_EQ(manager->reasons().mid(0, 2), (QStringList{kSyncReasonInitialSetup, kSyncReasonInterval}));
}

TEST_F(SyncTriggers, TheIgnoreDefaultsSwitchTheirTriggersOff)
{
    const QUrl otherFile = packageFile(QStringLiteral("transactions/") + kOtherClient + QStringLiteral("/0.dat"));
    UserDefaults::standard().setValue(kSyncIgnoreFileChangesKey, true);
    report(MxSyncPresenter::kReasonSubitemDidChange, otherFile);
    test::processPostedEvents();
    EXPECT_FALSE(manager->roundIsPending());
    EXPECT_EQ(manager->roundCount(), 0);
    UserDefaults::standard().remove(kSyncIgnoreFileChangesKey);
    // The same report as before, now with the default removed: that it starts a round shows that
    // the default alone held back the first.
    report(MxSyncPresenter::kReasonSubitemDidChange, otherFile);
    ASSERT_TRUE(roundsReach(1));
    settleRound();

    // The first key window after opening starts nothing, whatever is set.
    manager->triggerSyncWindowActive(QStringLiteral("1.lib"));
    // The first-window exception has been used up by the call above, made without the default.
    // Otherwise it could not be told which of the two suppressed this call.
    UserDefaults::standard().setValue(kSyncIgnoreWindowActiveKey, true);
    manager->triggerSyncWindowActive(QStringLiteral("1.lib"));
    EXPECT_EQ(manager->roundCount(), 1);
    UserDefaults::standard().remove(kSyncIgnoreWindowActiveKey);
    manager->triggerSyncWindowActive(QStringLiteral("1.lib"));
    // Just two of the five triggers left a round: the second file report and the third window.
    EXPECT_EQ(manager->reasons(), (QStringList{MxSyncPresenter::kReasonSubitemDidChange + QStringLiteral(" for ") + otherFile.toString(),
                                               kSyncReasonWindowActive}));
}

TEST_F(SyncTriggers, RemoveObserversStopsEverythingAndSavesTheStatusAfterTheFlush)
{
    // A round with a request meanwhile, so a follow-up is pending at the close.
    close();
    // With an hour on both delays the follow-up stays pending and cannot run before the close.
    open({3600, 3600});
    manager->roundGate.close();
    manager->triggerSyncExecute(QStringLiteral("first"));
    // The first round is held at its gate, so this becomes a request and not a round.
    manager->triggerSyncImmediate();
    // A local change whose file is not yet written when the close begins.
    Gate writeGate{true};
    writeGate.close();
    // Queued ahead of the document's change, in order to hold back the write of its file.
    manager->writeQueue().addOperation(std::make_shared<GatedOperation>(writeGate));
    addDocument(QStringLiteral("doc-1"));
    // Ends the first round, whose completion puts the follow-up into a debouncer. Only then is
    // there something for the close to cancel.
    manager->roundGate.open();
    settleRound();

    // The write finishes once the close has begun: the presenter stops
    // before the close waits for the writes.
    std::thread writer([&] {
        test::waitUntil([&] { return !presenter->isPresenting(); });
        writeGate.open();
    });
    // Set before the call, so that TearDown() does not remove the observers again.
    closed = true;
    // Needs the writer thread: this call waits for the writes, and they wait for a gate that opens
    // once the presenter has stopped. Closing in the other order would block here.
    EXPECT_TRUE(manager->removeObservers());
    writer.join();

    const Result<SyncStatus> saved = readSyncStatus(manager->config().statusFileUrl);
    ASSERT_TRUE(saved.ok());
    // One transaction was written, index 0, so the next is 1. Together with the absence of
    // unwritten transactions this shows that the status was saved after the write had finished.
    EXPECT_EQ(saved.value().localIndex, 1);
    EXPECT_FALSE(saved.value().unwrittenTransactions.has_value());
    EXPECT_FALSE(presenter->isPresenting());
    EXPECT_EQ(presenter->delegate(), nullptr);

    // Nothing reaches the manager any more: not the pending follow-up, not a
    // package change, not a local edit.
    report(MxSyncPresenter::kReasonSubitemDidChange,
           packageFile(QStringLiteral("transactions/") + kOtherClient + QStringLiteral("/0.dat")));
    addDocument(QStringLiteral("doc-2"));
    test::processPostedEvents();
    EXPECT_FALSE(manager->roundIsPending());
    // Still the round named "first" alone; the request made during it was dropped with the close.
    EXPECT_EQ(manager->roundCount(), 1);
    EXPECT_TRUE(manager->writeLoop().unwrittenTransactions().isEmpty());
}

// Notes the URLs it is asked to open and opens nothing, so a test can check that a reopening was
// asked for, and where.
class RecordingOpener : public LibraryOpener
{
public:
    void openLibrary(const QUrl &url) override { opened.append(url); }
    QList<QUrl> opened;
};

// The library document's side of the menu commands and of its close.
class FakeDocument : public SyncLibraryDocument
{
public:
    FakeDocument(QUrl url, std::shared_ptr<RecordingManager> &manager, std::shared_ptr<RecordingOpener> opener)
        : m_url(std::move(url)), m_manager(manager), m_opener(std::move(opener))
    {
    }
    bool isReady() const override { return ready; }
    QUrl fileURL() const override { return m_url; }
    QString logLabel() const override { return QStringLiteral("1.lib"); }
    std::shared_ptr<MxSyncManager> sync() const override { return m_manager; }
    void setReopenLibraryAt(const QUrl &url) override { m_reopenLibraryAt = url; }
    // Ends the manager before the reopening is arranged, because the local folder is not removed
    // while an opening still holds it.
    void close() override
    {
        ready = false;
        m_manager->removeObservers();
        m_manager.reset();
        // std::exchange empties the stored URL as it hands it over, so a later close would not
        // reopen the library again.
        finishSyncClose(std::exchange(m_reopenLibraryAt, QUrl()), m_opener);
    }

    bool ready = true;

private:
    QUrl m_url;
    QUrl m_reopenLibraryAt;
    // Refers to the fixture's own pointer. Resetting it in close() releases the manager for the
    // test too; a copy here would leave the fixture holding it.
    std::shared_ptr<RecordingManager> &m_manager;
    std::shared_ptr<RecordingOpener> m_opener;
};

TEST_F(SyncTriggers, FullSyncClosesRemovesTheLocalFolderAndReopensWithANewClient)
{
    auto opener = std::make_shared<RecordingOpener>();
    FakeDocument document(package.url(), manager, opener);
    addDocument(QStringLiteral("doc-1"));
    // Both values are read now, since the manager they come from is gone after the full sync.
    const QString oldClient = manager->config().localClientId;
    const QString localFolder = localFolderUrl(manager->config().workspaceId, package.url()).value().toLocalFile();

    // Nothing while the library is not ready.
    document.ready = false;
    // The document refuses both commands while it is not ready: no round starts, and the manager
    // is still there afterwards.
    doSync(document);
    doSyncFull(document);
    test::processPostedEvents();
    EXPECT_EQ(manager->roundCount(), 0);
    ASSERT_TRUE(manager);

    document.ready = true;
    doSync(document);
    EXPECT_EQ(manager->reasons(), QStringList{kSyncReasonManual});
    settleRound();

    closed = true;
    doSyncFull(document);
    EXPECT_FALSE(manager);
    // The opener is called by way of the event loop, so events must run until it has its URL. By
    // then the local folder has to be gone, or the library would come back with its old database.
    ASSERT_TRUE(test::processEventsUntil([&] { return !opener->opened.isEmpty(); }));
    EXPECT_EQ(opener->opened, QList<QUrl>{package.url()});
    EXPECT_FALSE(QFileInfo::exists(localFolder));

    // The reopened library rebuilds its database under a new client id; the
    // old client's file stays in the package for every device to read.
    Result<std::shared_ptr<RecordingManager>> reopened =
        MxSyncManager::create<RecordingManager>(library, false, kTestIntervals);
    ASSERT_TRUE(reopened.ok()) << reopened.error().message.toStdString();
    manager = reopened.value();
    // The manager was created here without open(), so the flag is reset by hand to let TearDown()
    // close it like any other.
    closed = false;
    EXPECT_TRUE(manager->freshBuild());
    // A new id means that this client starts its own transactions from the beginning and reads the
    // old client's file, whose presence is checked below, like that of another device.
    EXPECT_NE(manager->config().localClientId, oldClient);
    const Result<QStringList> oldFile = syncTransactionPath(*package.storage, oldClient, 0);
    ASSERT_TRUE(oldFile.ok());
    EXPECT_TRUE(package.folder.exists(oldFile.value().join(u'/')));
}

TEST_F(SyncTriggers, ForcedOpeningKeepsLocalDataItCannotSafelyRemove)
{
    const QString localFolder = localFolderUrl(manager->config().workspaceId, package.url()).value().toLocalFile();
    RecordingOpener opener;
    test::LogRecorder log;

    // This opening still holds the local folder: its database stays.
    openKelvaraLibrary(package.url(), true, &opener);
    EXPECT_EQ(log.count(MxLogLevel_error, QStringLiteral("Error removing database: ")), 1);
    EXPECT_TRUE(QFileInfo::exists(localFolder));

    // A folder without "info.json": nothing is removed.
    QTemporaryDir elsewhere;
    const QUrl notALibrary = QUrl::fromLocalFile(elsewhere.path());
    // The local folder is found through the workspace id in the info file. With no such file there
    // is nothing to look up, so the error is logged and the URL is still passed on.
    openKelvaraLibrary(notALibrary, true, &opener);
    EXPECT_EQ(log.count(MxLogLevel_error, QStringLiteral("Could not read info file from ") + notALibrary.toString()), 1);

    // Without the application nothing opens.
    openKelvaraLibrary(package.url(), false, nullptr);
    EXPECT_EQ(log.count(MxLogLevel_warning, QStringLiteral("No app delegate found!")), 1);
    // Both forced openings reached the opener in spite of their errors, and the call without an
    // opener added nothing.
    EXPECT_EQ(opener.opened, (QList<QUrl>{package.url(), notALibrary}));
}

} // namespace
} // namespace kelvara
