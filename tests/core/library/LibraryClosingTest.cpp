#include "core/foundation/logging/MxLogger.h"
#include "core/foundation/text/Localization.h"
#include "core/foundation/threading/OperationQueue.h"
#include "core/library/CurrentLibrarySlot.h"
#include "core/library/LibraryCommands.h"
#include "core/model/Context.h"
#include "core/model/ContextHelpers.h"
#include "core/model/DocumentCreation.h"
#include "core/model/DocumentSchema.h"
#include "core/model/MxSafeArrayController.h"
#include "core/sync/MxSyncManager.h"
#include "core/sync/SyncTriggers.h"
#include "core/sync/SyncWriteLoop.h"
#include "LibraryOpeningSupport.h"
#include "support/LogRecorder.h"
#include "support/Printers.h"

#include <QPointer>

#include <gtest/gtest.h>

#include <atomic>

namespace kelvara {
namespace {

// A library window that notes what the library asks of it.
class FakeWindow : public LibraryWindowController
{
public:
    explicit FakeWindow(QStringList &steps) : m_steps(steps) {}

    void endEditing() override
    {
        m_steps.append(QStringLiteral("endEditing"));
        if (onEndEditing)
            onEndEditing();
    }
    void showWindow() override { m_steps.append(QStringLiteral("showWindow")); }
    void prepareClose() override { m_steps.append(QStringLiteral("prepareClose")); }
    void closeWindow() override { m_steps.append(QStringLiteral("closeWindow")); }
    QList<MxSafeArrayController *> arrayControllers() const override { return controllers; }

    std::function<void()> onEndEditing;
    QList<MxSafeArrayController *> controllers;
    // The window's commands, when the test gives it some; they go with it.
    std::unique_ptr<LibraryCommands> commands;

private:
    QStringList &m_steps;
};

TEST(LibraryClosing, ClosesInOrderLeavesAStuckImportAndSavesTheEditInProgress)
{
    test::Package package;
    QStringList windowSteps; // outlives the harness, whose end closes the window
    test::OpeningHarness harness;
    FakeWindow *window = nullptr;
    harness.services.makeWindowController = [&](Library &, LibraryWindowKind) {
        auto made = std::make_unique<FakeWindow>(windowSteps);
        window = made.get();
        return made;
    };
    const std::shared_ptr<Library> library = harness.openReady(package.url());
    ASSERT_TRUE(library && window);
    const std::shared_ptr<Context> moc = library->moc();
    DocumentSchema *document = moc->performAndWait([&] { return mxCreateDocument(moc.get()); });
    ASSERT_TRUE(mxSaveAndHandleError(*moc));
    const QString uid = *document->uid();
    // The window's field holds an edit that has not reached the record yet.
    window->onEndEditing = [document] { document->setTitle(QStringLiteral("edited in the field")); };
    window->commands = std::make_unique<LibraryCommands>(*library, window);
    const QPointer<MxSafeArrayController> tags = window->commands->tagsArrayController();
    ASSERT_TRUE(tags);
    window->controllers = {tags.data()};

    // An import that does not stop when cancelled.
    std::atomic<bool> release = false, started = false;
    auto stuck = makeWriteQueueOperation([&] {
        started = true;
        while (!release)
            QThread::msleep(1);
    });
    harness.importModule->queue.addOperation(stuck);
    ASSERT_TRUE(test::waitUntil([&] { return started.load(); }));
    EXPECT_FALSE(window->commands->windowShouldClose());
    test::processPostedEvents();
    EXPECT_EQ(harness.dialogs->alerts, QStringList{lc(QStringLiteral("l.closeButImport"))});

    test::LogRecorder log;
    harness.closeAll();
    EXPECT_EQ(library->libraryState(), LibraryState::closed);
    EXPECT_EQ(windowSteps, (QStringList{QStringLiteral("showWindow"), QStringLiteral("endEditing"),
                                        QStringLiteral("endEditing"), QStringLiteral("prepareClose"),
                                        QStringLiteral("closeWindow")}))
        << "the save before the close, then the close itself end the editing";
    EXPECT_TRUE(harness.importModule->detached);
    EXPECT_TRUE(tags.isNull());
    EXPECT_FALSE(library->moc());
    EXPECT_FALSE(library->sync());
    EXPECT_FALSE(CurrentLibrarySlot::current());
    const QString prefix = QStringLiteral("#lib ") + library->logLabel();
    const QStringList lines = log.messages();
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
        if (i > 0) {
            EXPECT_LT(order.at(i - 1), order.at(i));
        }
    }

    release = true;
    ASSERT_TRUE(test::processEventsUntil([&] { return stuck->isFinished(); }));

    const std::shared_ptr<Library> reopened = harness.openReady(package.url());
    ASSERT_TRUE(reopened);
    EXPECT_NE(reopened, library);
    DocumentSchema *saved = DocumentSchema::mxGetRecord(reopened->moc().get(), uid);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->title(), QStringLiteral("edited in the field"));
}

TEST(LibraryClosing, CloseOfALibraryThatNeverLoadedStillEndsClosed)
{
    const std::shared_ptr<Library> library = Library::create();
    test::LogRecorder log;
    library->close();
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
    const QString client = library->sync()->config().localClientId;
    test::LogRecorder log;

    doSyncFull(*library);
    EXPECT_EQ(library->libraryState(), LibraryState::closed);
    EXPECT_TRUE(library->reopenLibraryAt().isEmpty());
    ASSERT_TRUE(test::processEventsUntil([&] {
        const std::shared_ptr<Library> open = harness.controller().currentDocument();
        return open && open != library && open->isReady();
    }));
    const std::shared_ptr<Library> reopened = harness.controller().currentDocument();
    EXPECT_EQ(reopened->libInstanceCount(), library->libInstanceCount() + 1);
    EXPECT_NE(reopened->sync()->config().localClientId, client) << "a rebuild makes a new client";
    EXPECT_TRUE(log.contains(QStringLiteral("#open forced reopen after close at ") + package.url().toString()));
}

} // namespace
} // namespace kelvara
