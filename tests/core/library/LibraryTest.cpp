/*
 * Checks the library's core life cycle: its states and their announcements, its numbering and log
 * lines, its deletion, and the services it hands to other code. A state set on any thread is
 * stored at once but announced through the main thread's event queue, so the tests set states
 * first, then process events, then compare what was heard. Several tests drop the last reference
 * on purpose and watch what ends with the library. The last test opens a real package and goes
 * through storage, asset store and integrity check in turn.
 */
#include "core/library/Library.h"

#include "core/foundation/logging/MxLogHub.h"
#include "core/foundation/logging/MxLogger.h"
#include "core/foundation/threading/NotificationCenter.h"
#include "core/foundation/threading/Notifications.h"
#include "core/foundation/types/Identifiers.h"
#include "core/library/LibraryStateObservation.h"
#include "core/storage/AssetLoading.h"
#include "core/sync/LibraryIntegrityCheck.h"
#include "LibraryTestSupport.h"
#include "support/LogRecorder.h"
#include "support/Printers.h"
#include "support/Waiting.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <thread>
#include <utility>
#include <vector>

namespace kelvara {

// GoogleTest finds this by argument-dependent lookup, so it has to sit in the namespace of
// LibraryState and not in the anonymous one below. Failed comparisons then show state names
// instead of raw values.
inline void PrintTo(LibraryState state, std::ostream *out) { *out << libraryStateText(state).toStdString(); }

namespace {

using Announcement = std::pair<LibraryState, LibraryState>; // new, old

// The state announcements of one library, as its observers hear them.
struct AnnouncementLog
{
    // Listens in two ways, through the observation and through the Qt signal, so that a test can
    // demand the same sequence from both. The signal's lambda has no context object: it runs on
    // the emitting thread and stays connected as long as the library lives, so queued
    // announcements must be processed before the log goes.
    explicit AnnouncementLog(const std::shared_ptr<Library> &library)
        : observation(library, [this](LibraryState state, LibraryState oldState) {
              heard.push_back({state, oldState});
              // Once false it stays false, so a single call on a wrong thread is still visible at
              // the end.
              onMainThread = onMainThread && QThread::currentThread() == qApp->thread();
          })
    {
        QObject::connect(library.get(), &Library::libraryStateDidChange,
                         [this](LibraryState state, LibraryState oldState) { signalled.push_back({state, oldState}); });
    }

    std::vector<Announcement> heard;
    std::vector<Announcement> signalled;
    bool onMainThread = true;
    // Declared last, so the vectors and the flag its callback writes to exist before it starts and
    // are still there when it is destroyed.
    LibraryStateObservation observation;
};

// Four calls to the setter must give four announcements, the repeated ready included. Nobody may
// hear one before the setter has returned to the event loop, though libraryState() already answers
// with the newest value.
TEST(Library, StateChangesAreAnnouncedLaterInOrderEvenWhenUnchanged)
{
    const std::shared_ptr<Library> library = Library::create();
    AnnouncementLog log(library);
    test::LogRecorder lines;

    library->setLibraryState(LibraryState::ready);
    library->setLibraryState(LibraryState::ready);
    library->setLibraryState(LibraryState::closing);
    library->setLibraryState(LibraryState::closed);
    EXPECT_TRUE(log.heard.empty()) << "announced inside the setter";
    EXPECT_EQ(library->libraryState(), LibraryState::closed);

    test::processPostedEvents();
    // The library is closed by the time these are delivered, so each pair must have been taken
    // when its state was set. Reading the state at delivery would give closed four times.
    const std::vector<Announcement> expected{{LibraryState::ready, LibraryState::initializing},
                                             {LibraryState::ready, LibraryState::ready},
                                             {LibraryState::closing, LibraryState::ready},
                                             {LibraryState::closed, LibraryState::closing}};
    EXPECT_EQ(log.heard, expected);
    EXPECT_EQ(log.signalled, expected);
    EXPECT_EQ(lines.countExactly(MxLogLevel_info, QStringLiteral("#lib state: ready \u2192 ready")), 1);
    EXPECT_EQ(lines.countExactly(MxLogLevel_info, QStringLiteral("#lib state: closing \u2192 closed")), 1);
}

// The worker gets the test's only strong reference and gives it up after three changes. The
// announcements still waiting have to keep the library alive until the main thread has delivered
// them, and it must go after that.
TEST(Library, StateChangesFromOtherThreadsArriveOnTheMainThreadAndKeepTheLibraryAlive)
{
    std::shared_ptr<Library> library = Library::create();
    AnnouncementLog log(library);
    bool destroyed = false;
    QObject::connect(library.get(), &QObject::destroyed, [&destroyed] { destroyed = true; });

    // std::exchange leaves the test's own pointer null, so the worker's copy is the last one. The
    // lambda is mutable because reset() changes the captured pointer.
    std::thread worker([shared = std::exchange(library, nullptr)]() mutable {
        shared->setLibraryState(LibraryState::ready);
        shared->setLibraryState(LibraryState::closing);
        shared->setLibraryState(LibraryState::closed);
        shared.reset(); // the last reference the test handed over
    });
    worker.join();
    // No events have been processed since the worker started, so the three announcements are still
    // queued here.
    EXPECT_FALSE(destroyed) << "the queued announcements hold the library";

    // Waiting for the destruction also shows that the observation in the log does not own the
    // library; otherwise this would run into the time limit.
    ASSERT_TRUE(test::processEventsUntil([&] { return destroyed; }));
    const std::vector<Announcement> expected{{LibraryState::ready, LibraryState::initializing},
                                             {LibraryState::closing, LibraryState::ready},
                                             {LibraryState::closed, LibraryState::closing}};
    EXPECT_EQ(log.heard, expected);
    EXPECT_EQ(log.signalled, expected);
    EXPECT_TRUE(log.onMainThread);
}

TEST(Library, IsClosingOnlyWhileClosingOrClosed)
{
    const std::shared_ptr<Library> library = Library::create();
    const struct {
        LibraryState state;
        bool closing;
        bool ready;
    } rows[] = {
        {LibraryState::initializing, false, false},
        {LibraryState::ready, false, true},
        {LibraryState::closing, true, false},
        {LibraryState::closed, true, false},
    };
    // One library goes through the rows, so their order matters: it follows the allowed path from
    // initializing to closed. Sorted otherwise, a row would step back and stop a debug build.
    for (const auto &row : rows) {
        SCOPED_TRACE(libraryStateText(row.state).toStdString());
        library->setLibraryState(row.state);
        EXPECT_EQ(library->isClosing(), row.closing);
        EXPECT_EQ(library->isReady(), row.ready);
    }
    // A raw value outside the known states gives nullopt instead of an invalid enum value; 4 and
    // -1 lie just beyond the two ends.
    EXPECT_EQ(libraryStateFromRaw(3), LibraryState::closed);
    EXPECT_EQ(libraryStateFromRaw(4), std::nullopt);
    EXPECT_EQ(libraryStateFromRaw(-1), std::nullopt);
}

// Asks the rule itself, without a library. A state may be repeated, initializing may go to ready
// or straight to closing, and closed is reached from closing alone, so that a close cannot be
// skipped. Nothing leads out of closed again.
TEST(Library, StateGoesOnlyForward)
{
    using S = LibraryState;
    const struct {
        const char *name;
        S from, to;
        bool allowed;
    } rows[] = {
        {"loaded", S::initializing, S::ready, true},
        {"load failed", S::initializing, S::closing, true},
        {"closed by the user", S::ready, S::closing, true},
        {"close ended", S::closing, S::closed, true},
        {"announced again", S::ready, S::ready, true},
        {"closed again", S::closed, S::closed, true},
        {"skips the close", S::initializing, S::closed, false},
        {"skips the close when ready", S::ready, S::closed, false},
        {"reopened", S::closed, S::initializing, false},
        {"ready while closing", S::closing, S::ready, false},
        {"ready after the close", S::closed, S::ready, false},
        {"loads again", S::ready, S::initializing, false},
        {"closing again after the close", S::closed, S::closing, false},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(isLibraryStateChangeAllowed(row.from, row.to), row.allowed);
    }
}

TEST(LibraryDeathTest, AStepBackStopsADebugBuildWithTheTwoStates)
{
#ifdef QT_NO_DEBUG
    GTEST_SKIP() << "the transitions are checked in debug builds only";
#else
    // The threadsafe style starts the test program anew for the child instead of going on from a
    // fork, which matters when other threads may already be running. The statement runs in that
    // child, so the library that dies there leaves this process untouched.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            const std::shared_ptr<Library> library = Library::create();
            library->setLibraryState(LibraryState::closing);
            library->setLibraryState(LibraryState::ready);
        },
        "no way back: closing .* ready");
#endif
}

TEST(Library, InstancesAreNumberedAndNamedInTheirLogLines)
{
    test::LogRecorder log;
    qint64 first = 0;
    {
        // Lives in its own block, so that its last reference goes at the closing brace and the
        // deinit lines are in the log before they are checked.
        const std::shared_ptr<Library> library = Library::create();
        first = library->libInstanceCount();
        EXPECT_EQ(library->uid().size(), 6);
        for (const QChar c : library->uid())
            EXPECT_TRUE(QByteArray(kIdAlphabet).contains(char(c.unicode()))) << int(c.unicode());
        // The label is the number, a dot and the uid: instance 7 with the uid "abcdef" would be
        // "7.abcdef".
        EXPECT_EQ(library->logLabel(), QString::number(first) + u'.' + library->uid());
        EXPECT_TRUE(log.contains(QStringLiteral("#lib init ") + library->logLabel()));
        // Left set on purpose: a reopen URL nobody has taken by the time the library goes must be
        // reported as a warning.
        static_cast<SyncLibraryDocument &>(*library).setReopenLibraryAt(
            QUrl::fromLocalFile(QStringLiteral("/tmp/Again.kelvara-space")));
    }
    // The uid is gone with the library, so the search text stops after the dot. The dot also ends
    // the number, which keeps instance 1 from matching instance 12.
    EXPECT_EQ(log.count(MxLogLevel_info, QStringLiteral("#lib #open #deinit ") + QString::number(first) + u'.'), 1);
    EXPECT_TRUE(log.warnings().contains(
        QStringLiteral("#open pending reopen URL still set at deinit: file:///tmp/Again.kelvara-space")));

    const std::shared_ptr<Library> next = Library::create();
    // A released number is not given out again. This holds as long as no other library is made in
    // between.
    EXPECT_EQ(next->libInstanceCount(), first + 1);
}

// Two things can make the server, the start notification and a question for its port. Whichever
// comes first makes it, and the other then finds it there; stopping lets it go, so the next
// question makes a new one.
TEST(Library, WebServerIsMadeOnceOnDemand)
{
    test::WebServerLog servers;
    LibraryServices services;
    services.makeWebServer = [&servers](Library &) { return std::make_unique<test::FakeWebServer>(servers); };
    test::LibraryWithModules made = test::createLibraryWithModules(services);
    LibraryModuleRegistry &modules = *made.modules;

    NotificationCenter::defaultCenter().post(QString(mx_startWebServer));
    EXPECT_EQ(servers.made, 1);
    EXPECT_EQ(modules.webServerPort(), 4711);
    EXPECT_EQ(modules.webServerPort(), 4711);
    NotificationCenter::defaultCenter().post(QString(mx_startWebServer));
    EXPECT_EQ(servers.made, 1);

    modules.stopWebServer();
    EXPECT_EQ(servers.stopped, 1);
    EXPECT_EQ(modules.webServer(), nullptr);

    // A server that never started is released without a stop.
    servers.port = 0;
    // Asking for the port makes the second server, whose fake answers 0, meaning it does not
    // serve. That is why made rises to 2 below while stopped stays at 1.
    EXPECT_EQ(modules.webServerPort(), 0);
    modules.stopWebServer();
    EXPECT_EQ(servers.made, 2);
    EXPECT_EQ(servers.stopped, 1);

    made.library.reset();
    // With the library released, the notification must find no listener left, so the count stays
    // at 2.
    NotificationCenter::defaultCenter().post(QString(mx_startWebServer));
    EXPECT_EQ(servers.made, 2);
}

TEST(Library, ActivityLogHearsTheHubWhileTheLibraryLives)
{
    struct Collector : MxLogHandler
    {
        void log(VarIvoLevel, const char *, const char *, qint64, const std::optional<QString> &, const QString &message,
                 const QVariant &) override
        {
            // Guards the list for the case that a message is logged on one thread while heard()
            // reads on another.
            std::lock_guard locker(lock);
            messages.append(message);
        }
        void flush() override {}
        bool heard(const QString &message)
        {
            std::lock_guard locker(lock);
            return messages.contains(message);
        }
        std::mutex lock;
        QStringList messages;
    };
    const auto collector = std::make_shared<Collector>();
    LibraryServices services;
    services.makeUserLogHandler = [collector](Library &) { return collector; };
    std::shared_ptr<Library> library = Library::create(services);
    kelvara::log.userNote(QStringLiteral("while open"));
    // The test keeps its own reference to the collector, so the handler is still alive after this.
    // A message missing from it therefore means it was taken off the hub, not that it was
    // destroyed.
    library.reset();
    kelvara::log.userNote(QStringLiteral("after release"));
    EXPECT_TRUE(collector->heard(QStringLiteral("while open")));
    EXPECT_FALSE(collector->heard(QStringLiteral("after release")));
}

TEST(Library, LastReferenceDroppedOnAnotherThreadDeletesOnTheMainThread)
{
    const Qt::HANDLE mainThread = QThread::currentThreadId();
    std::shared_ptr<Library> library = Library::create();
    Qt::HANDLE deletedOn = nullptr;
    QObject::connect(library.get(), &QObject::destroyed, [&deletedOn] { deletedOn = QThread::currentThreadId(); });
    // The thread is joined before any event is processed, so the reference is gone while the main
    // thread stands still. The deletion then has to come through the event loop, which the wait
    // below runs.
    std::thread([shared = std::exchange(library, nullptr)]() mutable { shared.reset(); }).join();
    ASSERT_TRUE(test::processEventsUntil([&] { return deletedOn != nullptr; }));
    EXPECT_EQ(deletedOn, mainThread);
}

// The interfaces the storage, the asset code and the integrity check reach
// the library through, on a real package.
TEST(Library, ServesTheStorageTheAssetStoreAndTheIntegrityCheck)
{
    LibraryServices services;
    services.makeImportModule = [](Library &) { return std::make_unique<test::RecordingImportModule>(); };
    test::OpenedLibrary opened(services);
    Library &library = *opened.library;
    ASSERT_TRUE(library.moc());
    ASSERT_TRUE(library.core());

    // The coordinating storage writes through the library's package and presenter.
    ASSERT_TRUE(library.storage()->writeRaw({QStringLiteral("probe.txt")}, "probe", false).ok());
    EXPECT_EQ(opened.package.folder.contents(QStringLiteral("probe.txt")), QByteArray("probe"));

    // The asset store takes its index from the library's sync manager and
    // keeps the bytes in the library's cache.
    ASSERT_EQ(currentAssetLibrary().get(), &library);
    const Result<QString> asset =
        library.assetStore().mxAssetStoreInLibrary("scan bytes", QStringLiteral("scan.pdf"), std::nullopt, std::nullopt);
    ASSERT_TRUE(asset.ok()) << asset.error().message.toStdString();
    EXPECT_EQ(library.assetStore().assetCache().data(asset.value()), QByteArray("scan bytes"));
    EXPECT_EQ(library.assetStore().assetCache().countLimit(), 100);
    // 209715200 is 200 × 1024 × 1024.
    EXPECT_EQ(library.assetStore().assetCache().totalCostLimit(), 209715200);

    // The integrity check runs on the import module's queue.
    opened.modules->makeImportModule();
    // The queue belongs to the import module, so the module has to be made before the check is
    // started.
    ASSERT_NE(library.importQueue(), nullptr);
    bool checked = false;
    verifyLibraryIntegrity(opened.library, [&checked] { checked = true; });
    ASSERT_TRUE(test::processEventsUntil([&] { return checked; }));
    LibraryVerificationHost &host = library;
    // The flag is shared with the check's own queue and is read under its lock. By the time the
    // completion has been called, it must be cleared, or a later check would find one still
    // running.
    std::lock_guard locker(host.verificationState().verificationLock);
    EXPECT_FALSE(host.verificationState().verificationInProgress);
}

} // namespace
} // namespace kelvara
