/*
 * Tests how a library closes: the order of the steps, the limits on waiting, the input that comes
 * meanwhile, and the reopening after a full sync. close() only starts the work and returns; the
 * steps run on through the event loop until the state is closed, so the tests keep processing
 * events. CloseHolds blocks the three waits, for imports, sync and database, and either lets go in
 * time or makes the close run into its deadlines. The order is read from the log, and what was
 * saved is checked by opening the package again.
 */
#include "core/foundation/logging/MxLogger.h"
#include "core/foundation/text/Localization.h"
#include "core/foundation/threading/OperationQueue.h"
#include "core/library/CurrentLibrarySlot.h"
#include "core/library/LibraryCommands.h"
#include "core/model/Context.h"
#include "core/model/ContextHelpers.h"
#include "core/model/DocumentCreation.h"
#include "core/model/DocumentSchema.h"
#include "core/model/MxCoreDataManager.h"
#include "core/model/StandardPredicates.h"
#include "core/model/MxSafeArrayController.h"
#include "core/sync/MxSyncManager.h"
#include "core/sync/SyncTriggers.h"
#include "core/sync/SyncWriteLoop.h"
#include "LibraryOpeningSupport.h"
#include "support/library/LibraryWithModules.h"
#include "support/LogRecorder.h"
#include "support/library/RecordingWindowController.h"
#include "support/Printers.h"

#include <QPointer>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace kelvara {
namespace {

TEST(LibraryClosing, ClosesInOrderLeavesAStuckImportAndSavesTheEditInProgress)
{
    test::Package package;
    std::shared_ptr<QStringList> windowSteps; // outlives the window, which the close lets go of
    test::OpeningHarness harness;
    test::RecordingWindowController *window = nullptr;
    harness.services.makeWindowController = [&](Library &, LibraryWindowKind) {
        auto made = std::make_unique<test::RecordingWindowController>();
        window = made.get();
        // The steps are shared with the window, so they can still be read after the close, when
        // the plain pointer to the window is no longer good.
        windowSteps = made->steps;
        return made;
    };
    const std::shared_ptr<Library> library = harness.openReady(package.url());
    ASSERT_TRUE(library && window);
    const std::shared_ptr<Context> moc = library->moc();
    DocumentSchema *document = moc->performAndWait([&] { return createDocument(moc.get()); });
    ASSERT_TRUE(mxSaveAndHandleError(*moc));
    // Kept as a copy, because the record goes with its context and has to be found again in the
    // reopened library.
    const QString uid = *document->uid();
    // The window's field holds an edit that has not reached the record yet.
    window->onEndEditing = [document] { document->setTitle(QStringLiteral("edited in the field")); };
    window->commands = std::make_unique<LibraryCommands>(*library, window);
    // The QPointer becomes null when the controller is destroyed, which is how the test sees below
    // that the close got rid of it.
    const QPointer<MxSafeArrayController> tags = window->commands->tagsArrayController();
    ASSERT_TRUE(tags);
    window->controllers = {tags.data()};

    // An import that does not stop when cancelled.
    std::atomic<bool> release = false, started = false;
    // The loop looks at nothing but its own flag, so cancelling has no effect on it.
    auto stuck = makeWriteQueueOperation([&] {
        started = true;
        while (!release)
            QThread::msleep(1);
    });
    harness.importModule->queue.addOperation(stuck);
    // The operation must be running before the close begins, as a stuck import is what the close
    // has to cope with.
    ASSERT_TRUE(test::waitUntil([&] { return started.load(); }));
    // A window asked by the user refuses to close during an import and explains why. closeAll()
    // below goes ahead all the same and leaves the import behind.
    EXPECT_FALSE(window->commands->windowShouldClose());
    test::processPostedEvents();
    EXPECT_EQ(harness.dialogs->alerts, QStringList{lc(QStringLiteral("l.closeButImport"))});

    // Recording starts after the refused attempt, so the lines below come from the real close.
    test::LogRecorder log;
    harness.closeAll();
    EXPECT_EQ(library->libraryState(), LibraryState::closed);
    EXPECT_EQ(*windowSteps, (QStringList{QStringLiteral("showWindow"), QStringLiteral("endEditing"),
                                         QStringLiteral("endEditing"), QStringLiteral("prepareClose"),
                                         QStringLiteral("closeWindow")}))
        << "the save before the close, then the close itself end the editing";
    EXPECT_TRUE(harness.importModule->detached);
    EXPECT_TRUE(tags.isNull());
    // A closed library has let go of its context and its sync manager, and it is no longer the
    // current one, although this test still holds the object.
    EXPECT_FALSE(library->moc());
    EXPECT_FALSE(library->sync());
    EXPECT_FALSE(CurrentLibrarySlot::current());
    const QString prefix = QStringLiteral("#lib ") + library->logLabel();
    const QStringList lines = log.messages();
    // Each entry is the position of a line in the log, negative if it is missing. The sync status
    // must be written after the wait for the import and before the state becomes closed.
    const QList<qsizetype> order{
        test::lineStartingWith(lines, prefix + QStringLiteral(" canClose() called")),
        test::lineStartingWith(lines, prefix + QStringLiteral(" close()")),
        test::lineStartingWith(lines, QStringLiteral("#lib state: ready \u2192 closing")),
        test::lineStartingWith(lines, prefix + QStringLiteral(" 1 import operation(s) still running after 100 ms, left to finish")),
        test::lineStartingWith(lines, QStringLiteral("#sync Status saved to disk")),
        test::lineStartingWith(lines, QStringLiteral("#lib state: closing \u2192 closed")),
        test::lineStartingWith(lines, prefix + QStringLiteral(" did close")),
    };
    for (qsizetype i = 0; i < order.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_GE(order.at(i), 0);
        // The first entry has none before it to compare with.
        if (i > 0) {
            EXPECT_LT(order.at(i - 1), order.at(i));
        }
    }

    // The operation uses flags on this test's stack, so it has to finish before the test returns.
    release = true;
    ASSERT_TRUE(test::processEventsUntil([&] { return stuck->isFinished(); }));

    // Reading the title from a new instance shows that the edit reached the disk, not just the old
    // context.
    const std::shared_ptr<Library> reopened = harness.openReady(package.url());
    ASSERT_TRUE(reopened);
    EXPECT_NE(reopened, library);
    DocumentSchema *saved = DocumentSchema::mxGetRecord(reopened->moc().get(), uid);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->title(), QStringLiteral("edited in the field"));
}

// A second close() during the close and a third after it must change nothing, so "did close" is
// logged once for three calls.
TEST(LibraryClosing, CloseOfALibraryThatNeverLoadedStillEndsClosed)
{
    const std::shared_ptr<Library> library = Library::create();
    test::LogRecorder log;
    library->close();
    library->close();
    ASSERT_TRUE(test::processEventsUntil([&] { return library->libraryState() == LibraryState::closed; }));
    library->close();
    EXPECT_EQ(library->libraryState(), LibraryState::closed);
    EXPECT_EQ(log.count(MxLogLevel_info, QStringLiteral("#lib ") + library->logLabel() + QStringLiteral(" did close")), 1);
}

// The full sync of the sync engine: close, then the same package opens again
// as a new library whose database is rebuilt from the log.
TEST(LibraryClosing, FullSyncReopensTheLibraryAsANewInstanceOnARebuiltDatabase)
{
    test::Package package;
    test::OpeningHarness harness;
    const std::shared_ptr<Library> library = harness.openReady(package.url());
    ASSERT_TRUE(library);
    // Noted beforehand, as the sync manager is gone once the library has closed.
    const QString client = library->sync()->config().localClientId;
    test::LogRecorder log;

    doSyncFull(*library);
    ASSERT_TRUE(test::processEventsUntil([&] { return library->libraryState() == LibraryState::closed; }));
    EXPECT_EQ(library->libraryState(), LibraryState::closed);
    // The wish to reopen is used up by the close and does not stay on the old instance.
    EXPECT_TRUE(library->reopenLibraryAt().isEmpty());
    // The reopening comes after the old library is closed, so this waits for a library that is
    // both another one and ready.
    ASSERT_TRUE(test::processEventsUntil([&] {
        const std::shared_ptr<Library> open = harness.controller().currentDocument();
        return open && open != library && open->isReady();
    }));
    const std::shared_ptr<Library> reopened = harness.controller().currentDocument();
    // A difference of exactly one means that no other library was created in between.
    EXPECT_EQ(reopened->libInstanceCount(), library->libInstanceCount() + 1);
    EXPECT_NE(reopened->sync()->config().localClientId, client) << "a rebuild makes a new client";
    EXPECT_TRUE(log.contains(QStringLiteral("#open forced reopen after close at ") + package.url().toString()));
}

// What holds each wait of the close: an import that does not stop when
// cancelled, a reference to the sync manager (as a running round has), and
// a database operation on another thread.
class CloseHolds
{
public:
    // Needs a ready library, because the import module, the sync manager and the database are
    // taken from it here. When the constructor returns, all three holds are in force.
    CloseHolds(test::OpeningHarness &harness, Library &library)
        : m_library(library), m_module(*harness.importModule), m_manager(library.sync()), m_database(library.core())
    {
        m_import = makeWriteQueueOperation([this] {
            m_importStarted = true;
            test::waitUntil([this] { return m_releaseImport.load(); });
        });
        m_module.queue.addOperation(m_import);
        EXPECT_TRUE(test::waitUntil([this] { return m_importStarted.load(); }));
        m_worker = std::thread([this] {
            // An exception that leaves a thread's function ends the whole program, so it has to
            // stop here.
            try {
                m_database->perform([this](Context &) {
                    m_databaseStarted = true;
                    test::waitUntil([this] { return m_releaseDatabase.load(); });
                });
            } catch (...) {
                // The store may have closed under the operation: that is the deadline's outcome.
            }
        });
        EXPECT_TRUE(test::processEventsUntil([this] { return m_databaseStarted.load(); }));
    }
    // Destroying a thread that can still be joined ends the program, so the worker is joined here
    // even when a test stops early.
    ~CloseHolds() { releaseAll(); }

    // Lets each hold go once the close has come to its wait.
    void releaseWhenWaitedFor()
    {
        // Called again and again while the close runs. Each hold waits for its own sign that the
        // close has got that far: the module is detached, the library has given up its sync
        // manager, the database is closed. Letting go earlier would mean that the close never had
        // to wait.
        if (!m_releaseImport && m_module.detached)
            m_releaseImport = true; // the module goes once its queue is empty
        if (!m_library.sync())
            m_manager.reset(); // on the main thread, as the manager's rule wants
        if (m_database->isClosed())
            m_releaseDatabase = true;
    }
    void releaseAll()
    {
        // All three are let go before any waiting, so that none of them can hold up another.
        m_releaseImport = true;
        m_manager.reset();
        m_releaseDatabase = true;
        // The worker has been joined already, so a test may call this itself and the destructor
        // may call it again.
        if (!m_worker.joinable())
            return;
        // The operation's save may need the main thread.
        EXPECT_TRUE(test::processEventsUntil([this] { return m_import->isFinished() && m_database->atomicCounter() == 0; }));
        // Joining blocks the main thread, so it comes last, when the operation no longer needs it.
        m_worker.join();
    }

private:
    // These two are only referred to, so the holds must be declared after the harness and the
    // library and go before them.
    Library &m_library;
    test::RecordingImportModule &m_module;
    // This extra reference keeps the manager alive after the library has dropped its own.
    std::shared_ptr<MxSyncManager> m_manager;
    std::shared_ptr<MxCoreDataManager> m_database;
    std::shared_ptr<MxAsyncOperation> m_import;
    std::thread m_worker;
    // Atomic, because the main thread sets or reads them while the import and the worker run on
    // other threads.
    std::atomic<bool> m_importStarted = false, m_releaseImport = false;
    std::atomic<bool> m_databaseStarted = false, m_releaseDatabase = false;
};

TEST(LibraryClosing, EachWaitEndsAtItsSignLongBeforeItsDeadline)
{
    test::Package package;
    test::OpeningHarness harness;
    // With an hour for each deadline, the close can finish during the test only by noticing that
    // each hold has gone.
    harness.services.closeTimings.importStop = std::chrono::hours(1);
    harness.services.closeTimings.syncStop = std::chrono::hours(1);
    harness.services.closeTimings.databaseWait = std::chrono::hours(1);
    const std::shared_ptr<Library> library = harness.openReady(package.url());
    ASSERT_TRUE(library);
    CloseHolds holds(harness, *library);
    test::LogRecorder log;

    library->close();
    EXPECT_EQ(library->libraryState(), LibraryState::closing) << "close() returns while its steps run";
    ASSERT_TRUE(test::processEventsUntil([&] {
        // Checked on each turn of the wait, since the signs appear one after another as the close
        // moves on.
        holds.releaseWhenWaitedFor();
        return library->libraryState() == LibraryState::closed;
    }));
    // A deadline that passes is logged as a warning, so no warning means that none was reached.
    EXPECT_EQ(log.count(MxLogLevel_warning, QStringLiteral("#lib ")), 0) << log.warnings().join(u'\n').toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("#lib ") + library->logLabel() + QStringLiteral(" did close")));
}

TEST(LibraryClosing, EachDeadlineEndsItsWaitAndIsLogged)
{
    test::Package package;
    test::OpeningHarness harness;
    // Three different times, so that each warning shows which deadline it belongs to.
    harness.services.closeTimings.importStop = std::chrono::milliseconds(20);
    harness.services.closeTimings.syncStop = std::chrono::milliseconds(30);
    harness.services.closeTimings.databaseWait = std::chrono::milliseconds(40);
    const std::shared_ptr<Library> library = harness.openReady(package.url());
    ASSERT_TRUE(library);
    const QString prefix = QStringLiteral("#lib ") + library->logLabel();
    CloseHolds holds(harness, *library);
    test::LogRecorder log;

    // Nothing is released here, so the close has to give up on each hold in turn and still reach
    // its end.
    ASSERT_TRUE(test::closeAndWait(*library));
    const QStringList warnings = log.warnings();
    const QStringList expected{
        prefix + QStringLiteral(" 1 import operation(s) still running after 20 ms, left to finish"),
        prefix + QStringLiteral(" sync round still running after 30 ms, left to finish"),
        prefix + QStringLiteral(" 1 database operation(s) still running after 40 ms; the store closes under them"),
    };
    qsizetype at = 0;
    for (const QString &line : expected) {
        SCOPED_TRACE(line.toStdString());
        // The search starts at the last line found, so the warnings must come in this order, while
        // others may stand between them. If one is missing, the start stays where it was: found is
        // -1, and the larger value is kept.
        const qsizetype found = warnings.indexOf(line, at);
        EXPECT_GE(found, 0) << warnings.join(u'\n').toStdString();
        at = std::max<qsizetype>(found, at);
    }
    holds.releaseAll();
}

// Input that arrives while the close runs (a window's command, a drop, an
// import request) never reaches the half-closed library.
TEST(LibraryClosing, InputDuringTheCloseReachesNothing)
{
    test::Package package;
    test::OpeningHarness harness;
    harness.services.makeWindowController = [](Library &, LibraryWindowKind) {
        struct Window : LibraryWindowController
        {
            void endEditing() override {}
        };
        return std::make_unique<Window>();
    };
    const std::shared_ptr<Library> library = harness.openReady(package.url());
    ASSERT_TRUE(library);
    const std::shared_ptr<Context> moc = library->moc();
    // One document, and it lies in the trash, so at the end a total of one shows that none was
    // added and a trash of one that none was deleted.
    moc->performAndWait([&] { createDocument(moc.get())->setMxIsArchived(true); });
    ASSERT_TRUE(mxSaveAndHandleError(*moc));
    // The dialogs would agree to everything, so a command that is not stopped would really empty
    // the trash or import the file.
    harness.dialogs->confirm = true;
    harness.dialogs->filesToImport = {QUrl::fromLocalFile(QStringLiteral("/tmp/receipt.pdf"))};
    test::RecordingImportModule &module = *harness.importModule;
    // Holds the module so that the plain reference above can still be read after the library has
    // let it go.
    const std::shared_ptr<LibraryImportModule> keptToLook = test::modulesOf(*library)->importModule();
    LibraryCommands commands(*library);
    test::LogRecorder log;

    library->close();
    // No events are processed between close() and the inputs, so they arrive while the library is
    // still closing.
    ASSERT_EQ(library->libraryState(), LibraryState::closing);
    const struct {
        const char *name;
        std::function<void()> input;
    } inputs[] = {
        {"doImport", [&] { commands.doImport(); }},
        {"doImportMenu", [&] { commands.doImportMenu(); }},
        {"doTrashDeletePermanentlyAll", [&] { commands.doTrashDeletePermanentlyAll(); }},
        {"doImportFromGrandTotal", [&] { commands.doImportFromGrandTotal(); }},
        {"doAddSearchTerm", [&] { commands.doAddSearchTerm(QStringLiteral("rent")); }},
        {"printDocument", [&] { commands.printDocument(); }},
    };
    for (const auto &row : inputs) {
        SCOPED_TRACE(row.name);
        row.input();
        EXPECT_TRUE(log.contains(QStringLiteral("#lib ") + library->logLabel() + u' ' + QLatin1String(row.name)
                                 + QStringLiteral(" while closing or closed, ignored")));
    }
    // These two are judged by their effects further down: no data in the module and no new
    // document.
    commands.doNewEntry();
    test::modulesOf(*library)->handleData("image");
    EXPECT_FALSE(test::modulesOf(*library)->importModule()) << "imports wait for the next library";
    // A window must not refuse to go when its library is already closing.
    EXPECT_TRUE(commands.windowShouldClose());
    ASSERT_TRUE(test::processEventsUntil([&] { return library->libraryState() == LibraryState::closed; }));

    EXPECT_EQ(harness.dialogs->asked, QStringList()) << "no question asked";
    EXPECT_EQ(harness.dialogs->alerts, QStringList());
    EXPECT_TRUE(module.importedUrls.isEmpty());
    EXPECT_TRUE(module.importedData.isEmpty());
    // The term from the table above was dropped, so the search text is still empty.
    EXPECT_EQ(commands.searchString(), QString());
    const std::shared_ptr<Library> reopened = harness.openReady(package.url());
    ASSERT_TRUE(reopened);
    const std::shared_ptr<Context> again = reopened->moc();
    // Without a predicate all documents are counted, in the trash or not.
    EXPECT_EQ(mxCount(*again, QStringLiteral("DocumentSchema"), std::nullopt), 1) << "no new entry";
    EXPECT_EQ(mxCount(*again, QStringLiteral("DocumentSchema"), mxPredicateArchived()), 1) << "the trash kept";
}

} // namespace
} // namespace kelvara
