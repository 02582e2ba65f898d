/*
 * Holds importer operations at gates so that progress, stopping and release can be checked at
 * known points of a run. Operations reach the queue directly or through addImportURLs; a test then
 * opens a gate and pumps the event loop, or polls a condition, until the expected state shows.
 * Progress is reported through the event loop, so an empty queue alone does not mean that the last
 * report has arrived. The gates and flags are shared between the test's thread and the operations,
 * hence the shared pointers and atomics.
 */
#include "ImporterFixture.h"

#include "core/model/Context.h"
#include "core/model/MVUndoManager.h"
#include "support/LogRecorder.h"

#include <QThread>

#include <atomic>
#include <thread>

namespace kelvara::test {
namespace {

using MVImportTest = ImporterFixture;

// The name decides whether the work counts as progress: import.url and import.data do, maintenance
// does not. The captured pointer keeps the gate alive for as long as the operation can still wait
// at it.
std::shared_ptr<MxAsyncOperation> gatedOperation(const QString &name, const std::shared_ptr<Gate> &gate)
{
    return std::make_shared<BlockOperation>([gate] { gate->pass(); }, name);
}

TEST_F(MVImportTest, ProgressCountsImportsUntilTheQueueRunsDryAndMakesOneUndoStep)
{
    LogRecorder logs;
    std::vector<std::pair<int, int>> seen;
    QObject::connect(module.get(), &MVImport::progressChanged,
                     [&seen](int max, int value) { seen.emplace_back(max, value); });
    std::vector<std::shared_ptr<Gate>> gates{std::make_shared<Gate>(), std::make_shared<Gate>(),
                                             std::make_shared<Gate>()};
    for (const auto &each : gates)
        module->importQueue().addOperation(gatedOperation(QStringLiteral("import.url"), each));
    ASSERT_TRUE(processEventsUntil([&] { return !seen.empty(); }));
    EXPECT_EQ(seen.back(), std::make_pair(3, 0));
    MVUndoManager *undo = opened.library->moc()->undoManager();
    ASSERT_NE(undo, nullptr);
    EXPECT_TRUE(undo->isLongGroupActive());

    // Gates open in the order their operations were added, so a queue running one at a time gets
    // through as well. The reports are (3, 1), (3, 2) and then (0, 0): the last operation resets
    // both numbers instead of showing (3, 3).
    for (int done = 1; done <= 3; ++done) {
        gates[done - 1]->open();
        const std::pair<int, int> expected = done < 3 ? std::make_pair(3, done) : std::make_pair(0, 0);
        SCOPED_TRACE(done);
        ASSERT_TRUE(processEventsUntil([&] { return seen.back() == expected; }));
    }
    EXPECT_FALSE(undo->isLongGroupActive());
    EXPECT_TRUE(logs.contains(QStringLiteral("Progress: Finished progress")));
}

TEST_F(MVImportTest, ProgressKeepsItsMaximumWhileMoreArriveAndIgnoresOtherWork)
{
    auto other = std::make_shared<Gate>();
    auto first = std::make_shared<Gate>();
    auto rest = std::make_shared<Gate>();
    // The closed gate keeps this operation in the queue while the maximum is read, so a zero
    // cannot come from it having ended already.
    module->importQueue().addOperation(gatedOperation(QStringLiteral("maintenance"), other));
    processPostedEvents();
    EXPECT_EQ(module->progressMax(), 0) << "work that is no import is not counted";
    other->open();
    ASSERT_TRUE(waitForEmptyQueue());

    // Two operations wait at `rest` and the third at `first`, so opening `rest` ends exactly two
    // and leaves one outstanding.
    for (int i = 0; i < 3; ++i)
        module->importQueue().addOperation(gatedOperation(QStringLiteral("import.data"), i < 2 ? rest : first));
    ASSERT_TRUE(processEventsUntil([&] { return module->progressMax() == 3; }));
    rest->open();
    ASSERT_TRUE(processEventsUntil([&] { return module->progressValue() == 2; }));
    EXPECT_EQ(module->progressMax(), 3);

    // One operation is still outstanding and two more arrive, which makes three. The maximum stays
    // at 3 and the value falls back from 2 to 3 - 3 = 0.
    for (int i = 0; i < 2; ++i)
        module->importQueue().addOperation(gatedOperation(QStringLiteral("import.url"), first));
    ASSERT_TRUE(processEventsUntil([&] { return module->progressValue() == 0; }));
    EXPECT_EQ(module->progressMax(), 3);
    first->open();
    ASSERT_TRUE(waitForEmptyQueue());
    ASSERT_TRUE(processEventsUntil([&] { return module->progressMax() == 0; }));
}

TEST_F(MVImportTest, StopAllCallsItsBlockOnABackgroundThreadAfterTheRunningOperationEnds)
{
    auto running = std::make_shared<Gate>();
    std::atomic<bool> started{false};
    module->importQueue().addOperation(std::make_shared<BlockOperation>(
        [running, &started] {
            started = true;
            running->pass();
        },
        QStringLiteral("import.url")));
    auto queued = std::make_shared<std::atomic<bool>>(false);
    module->importQueue().addOperation(
        std::make_shared<BlockOperation>([queued] { *queued = true; }, QStringLiteral("import.url")));
    // The first operation has to be running before stopAll; one that was merely queued would not
    // hold the block back.
    ASSERT_TRUE(waitUntil([&] { return started.load(); }));

    std::atomic<bool> called{false};
    std::atomic<QThread *> calledOn{nullptr};
    module->stopAll([&] {
        // Stored before `called`, so a thread that sees `called` set also reads the right thread
        // here.
        calledOn = QThread::currentThread();
        called = true;
    });
    processPostedEvents();
    EXPECT_FALSE(called.load()) << "the running operation has not ended";
    running->open();
    ASSERT_TRUE(waitUntil([&] { return called.load(); }));
    EXPECT_NE(calledOn.load(), QThread::currentThread());
    EXPECT_FALSE(queued->load()) << "a queued operation never runs after stopAll";
}

TEST_F(MVImportTest, AStoppedRunEndsWithoutReportAndWithoutSave)
{
    gate = std::make_shared<Gate>();
    const DropFolder folder;
    const QUrl a = folder.put(QStringLiteral("a-fail.pdf"), QByteArray("%PDF-1.4"));
    const QUrl b = folder.put(QStringLiteral("b.pdf"), QByteArray("%PDF-1.4"));
    module->addImportURLs({a, b}, nullptr);
    // The first may have started and waits at the gate; none has finished.
    ASSERT_EQ(queuedNames(), (QStringList{QStringLiteral("import.url"), QStringLiteral("import.url"), QStringLiteral("import.completion")}));
    module->stopAll();
    gate->open();
    ASSERT_TRUE(waitForEmptyQueue());
    // An alert posted during the run would only show up once the events are processed.
    processPostedEvents();
    EXPECT_TRUE(alerts.empty());
    for (const auto &operation : operations)
        EXPECT_FALSE(operation->ran.load());
}

TEST_F(MVImportTest, FourSideBySideKeepTheCountsWhole)
{
    module->importQueue().setMaxConcurrentOperationCount(4);
    const DropFolder folder;
    QList<QUrl> files;
    for (int i = 0; i < 40; ++i)
        files.append(folder.put(QStringLiteral("scan %1.pdf").arg(i), QByteArray("%PDF-1.4")));
    auto session = std::make_shared<MVImportSession>();
    module->addImportURLs(files, session);
    ASSERT_TRUE(waitForEmptyQueue());
    // The reset of the progress and the end of the undo group follow the empty queue, so both are
    // awaited before the counts are read.
    ASSERT_TRUE(processEventsUntil([&] { return module->progressMax() == 0 && !opened.library->moc()->undoManager()->isLongGroupActive(); }));
    EXPECT_EQ(session->importCount.load(), 40);
    EXPECT_EQ(module->progressValue(), 0);
}

TEST_F(MVImportTest, AReleasedModuleReportsNothingMore)
{
    gate = std::make_shared<Gate>();
    const DropFolder folder;
    module->addImportURLs({folder.put(QStringLiteral("x-fail.pdf"), QByteArray("%PDF"))}, nullptr);
    // The running operation may pass its gate before or during the release.
    std::thread opener([gate = gate] { gate->open(); });
    module.reset();
    // Joined before the checks, because destroying a thread that is still joinable ends the
    // program.
    opener.join();
    processPostedEvents();
    EXPECT_TRUE(alerts.empty());
}

} // namespace
} // namespace kelvara::test
