/*
 * Checks how the manager runs blocks against a library's contexts, how failures surface, and what
 * closing does to work in progress. Blocks performed on the main thread get the library context
 * and reach the disk, while blocks from other threads get a child whose save stops at the library
 * context, so a later save there or the close has to carry the data on. The tests compare records
 * in memory with rows read back from the library file. The two concurrency tests close the stack
 * and join their workers before they read those rows.
 */
#include "core/model/MxCoreDataManager.h"

#include "core/model/ContextHelpers.h"
#include "ModelTestSupport.h"
#include "core/model/StandardPredicates.h"

#include <QSet>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace kelvara {
namespace {

using namespace Qt::StringLiterals;

using test::LogRecorder;
using test::TemporaryLibrary;

TEST(MxCoreDataManager, PerformRunsOnTheLibraryContextOrAChildOfIt)
{
    TemporaryLibrary library;
    std::shared_ptr<Context> moc = library.open();
    MxCoreDataManager manager(moc);

    // On the main thread: the library context itself, saved to disk.
    const QString uid = manager.perform([](Context &context) {
        return DocumentSchema::mxCreateRecord(&context, QStringLiteral("main"))->uid().value();
    });
    EXPECT_EQ(uid, QStringLiteral("main"));
    EXPECT_TRUE(test::rowsOnDisk(library.path()).contains(QStringLiteral("main")));

    // Elsewhere: a private child, whose save only reaches the library context.
    Context *used = nullptr;
    // Joining right after the start lets the main thread read the pointer without a lock. It is
    // compared as an address and not dereferenced, since the test does not own the child.
    std::thread([&] {
        manager.perform([&](Context &context) {
            used = &context;
            DocumentSchema::mxCreateRecord(&context, QStringLiteral("background"));
        });
    }).join();
    EXPECT_NE(used, moc.get());
    EXPECT_FALSE(test::rowsOnDisk(library.path()).contains(QStringLiteral("background")));
    // The record is already visible in the library context although the file lacks it; the
    // explicit save that follows writes it out.
    EXPECT_NE(DocumentSchema::mxGetRecord(moc.get(), QStringLiteral("background")), nullptr);
    EXPECT_TRUE(mxSaveAndHandleError(*moc));
    EXPECT_TRUE(test::rowsOnDisk(library.path()).contains(QStringLiteral("background")));
    EXPECT_EQ(manager.atomicCounter(), 0);

    // A failing block: logged, thrown on, counter back to 0.
    LogRecorder capture;
    // The explicit int makes this a block with a result; a body that only throws would deduce
    // void.
    EXPECT_THROW(manager.perform([](Context &) -> int { throw MxThrowException::error(QStringLiteral("boom")); }),
                 MxThrowException);
    EXPECT_EQ(capture.warnings(), QStringList{u"CoreData operation failed: boom"_s});
    EXPECT_EQ(manager.atomicCounter(), 0);
    closeCoreDataStack(moc, &manager);
}

TEST(MxCoreDataManager, RefusesWorkAfterClose)
{
    TemporaryLibrary library;
    std::shared_ptr<Context> moc = library.open();
    MxCoreDataManager manager(moc);
    closeCoreDataStack(moc, &manager);
    EXPECT_TRUE(manager.isClosed());

    LogRecorder capture;
    bool ran = false;
    const auto block = [&ran](Context &) { ran = true; };
    EXPECT_THROW(manager.perform(block), MxCoreDataError);
    EXPECT_EQ(capture.warnings(), QStringList{}); // refused before anything ran
    // The exception has to travel out through the surrounding performAndWait. Unlike the refused
    // perform above, this path logs before it throws, and the recorder covers both calls, so
    // exactly one warning may be present.
    EXPECT_THROW(moc->performAndWait([&] { manager.performDirectAndWait(*moc, block); }), MxCoreDataError);
    EXPECT_EQ(capture.warnings(), QStringList{u"CoreData operation failed: managerClosed"_s});
    EXPECT_FALSE(ran);
    EXPECT_EQ(manager.atomicCounter(), 0);
}

// Several threads import into private contexts while the main thread edits
// the library context; every save reaches the disk and the close is clean.
TEST(ContextConcurrency, PrivateContextsSaveWhileTheMainContextEdits)
{
    TemporaryLibrary library;
    std::shared_ptr<Context> moc = library.open();
    MxCoreDataManager manager(moc);
    auto *edited = DocumentSchema::mxCreateRecord(moc.get(), QStringLiteral("edited"));
    // Saved before the threads start, because they dereference their lookup of this record without
    // a null check.
    ASSERT_TRUE(mxSaveAndHandleError(*moc));

    constexpr int kThreads = 4;
    constexpr int kRounds = 25;
    std::atomic<bool> failed{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // The thread index is captured by value, as the loop variable changes while earlier
        // threads are still running.
        threads.emplace_back([&, t] {
            for (int round = 0; round < kRounds; ++round) {
                std::shared_ptr<MVPrivateManagedObjectContext> child = moc->mxCreatePrivateManagedObjectContext();
                child->performAndWait([&] {
                    auto *document = DocumentSchema::mxCreateRecord(child.get(), QStringLiteral("t%1-%2").arg(t).arg(round),
                                                                    QStringLiteral("import"));
                    // The round doubles as the gross, so the final check can derive the amount
                    // from the uid: t2-7 must hold 7.
                    document->setGross(Decimal(round));
                    // Read what the others saved so far, and change a shared record.
                    if (mxFetchRecords<DocumentSchema>(*child, mxPredicateNotDeleted()).isEmpty())
                        failed = true;
                    // Workers change the notes and the star of the shared record while the main
                    // thread changes its title. The title check at the end fails if merging a
                    // worker's save puts an older title back.
                    DocumentSchema::mxGetRecord(child.get(), QStringLiteral("edited"))->setNotes(QStringLiteral("t%1").arg(t));
                });
                child->mxSaveToParent();
                // Rounds 0, 5, 10, 15 and 20 also go through the manager, which mixes its own
                // child contexts with the ones made by hand.
                if (round % 5 == 0) {
                    manager.perform([&](Context &context) {
                        DocumentSchema::mxGetRecord(&context, QStringLiteral("edited"))->setStar(round % 2 == 0);
                    });
                }
            }
        });
    }
    for (int i = 0; i < 200; ++i) {
        edited->setTitle(QStringLiteral("main %1").arg(i));
        // Saves happen at 0, 20 and so on up to 180. The titles set from 181 to 199 are left for
        // the close to write, which is why the disk must show "main 199" afterwards.
        if (i % 20 == 0) {
            EXPECT_TRUE(mxSaveAndHandleError(*moc));
        }
        mxCount(*moc, QStringLiteral("DocumentSchema"), std::nullopt);
    }
    for (std::thread &thread : threads)
        thread.join();
    EXPECT_FALSE(failed);
    closeCoreDataStack(moc, &manager);

    const QMap<QString, QVariantMap> onDisk = test::rowsOnDisk(library.path());
    // One shared record plus 4 threads times 25 rounds gives 101 rows; a lost import would lower
    // the count.
    EXPECT_EQ(onDisk.size(), 1 + kThreads * kRounds);
    EXPECT_EQ(onDisk.value(u"edited"_s).value(u"title"_s), QStringLiteral("main 199"));
    for (int t = 0; t < kThreads; ++t) {
        for (int round = 0; round < kRounds; ++round)
            EXPECT_EQ(onDisk.value(QStringLiteral("t%1-%2").arg(t).arg(round)).value(u"gross"_s), QVariant::fromValue(Decimal(round)));
    }
}

// Closing while background saves run neither deadlocks nor loses a save
// that was accepted: every push the library context took before the close
// is on disk afterwards; later saves fail with warnings.
TEST(ContextConcurrency, CloseWhileBackgroundSavesRun)
{
    TemporaryLibrary library;
    std::shared_ptr<Context> moc = library.open();
    MxCoreDataManager manager(moc);

    constexpr int kThreads = 3;
    std::atomic<int> started{0};
    // Sized up front so that the vector never reallocates. Each thread appends to its own element,
    // and the main thread reads them after the joins, so no lock is needed.
    std::vector<QStringList> accepted(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0;; ++round) {
                std::shared_ptr<MVPrivateManagedObjectContext> child = moc->mxCreatePrivateManagedObjectContext();
                const QString uid = QStringLiteral("t%1-%2").arg(t).arg(round);
                // The block's result is handed out through performAndWait. A false value is the
                // loop's regular way out, as the loop itself has no end condition.
                const bool inserted = child->performAndWait(
                    [&] { return DocumentSchema::mxCreateRecord(child.get(), uid) != nullptr; });
                if (!inserted)
                    return; // the library is tearing down
                if (child->save().ok())
                    accepted[t].append(uid);
                // Counts the round whether or not its save was accepted, and after the save has
                // returned.
                ++started;
                // Once the manager is closed, perform throws. An exception leaving a thread
                // function would terminate the process, so it is swallowed here.
                try {
                    manager.perform([&](Context &context) { DocumentSchema::mxCreateRecord(&context); });
                } catch (const std::exception &) {
                }
            }
        });
    }
    // Waits for 9 rounds in total, not 3 from each thread, so that the close really meets running
    // work.
    while (started.load() < 3 * kThreads)
        std::this_thread::yield();
    closeCoreDataStack(moc, &manager);
    for (std::thread &thread : threads)
        thread.join();
    EXPECT_EQ(manager.atomicCounter(), 0);

    const QMap<QString, QVariantMap> onDisk = test::rowsOnDisk(library.path());
    int acceptedCount = 0;
    for (const QStringList &uids : accepted) {
        for (const QString &uid : uids) {
            EXPECT_TRUE(onDisk.contains(uid)) << uid.toStdString();
            ++acceptedCount;
        }
    }
    // The 9 rounds counted before the close had finished their saves by then, so at least that
    // many uids must have been accepted.
    EXPECT_GE(acceptedCount, 3 * kThreads);
}

} // namespace
} // namespace kelvara
