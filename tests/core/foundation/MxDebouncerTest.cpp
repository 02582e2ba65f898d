/*
 * Exercises two debouncers that replace a waiting action with the newest one: MxDebouncer, whose
 * actions run on the main thread, and MxDebouncerAsync, whose actions run elsewhere. Actions write
 * an id to a RunLog; a test waits for the expected run, keeps events going for longer than the
 * interval so that a surplus run would show, and then compares the ids. Because MxDebouncer needs
 * the main thread's event loop, the tests process events instead of just sleeping. Tests with a
 * given scheduler use ManualTimers, where time moves only by advance(), so they can check the
 * exact millisecond.
 */
#include "core/foundation/threading/MxDebouncer.h"
#include "core/foundation/threading/MxDebouncerAsync.h"

#include "core/foundation/threading/MainThread.h"
#include "support/ManualTimers.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace kelvara {
namespace {

// Runs the main thread's events until `done` holds or a generous deadline
// passes; returns whether `done` holds.
template<typename Predicate>
bool waitUntil(Predicate done, int timeoutMs = 10000)
{
    const QDeadlineTimer deadline(timeoutMs);
    // The predicate is tested before the deadline, so a condition that already holds succeeds even
    // with a timeout of 0.
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        QThread::msleep(1);
    }
    return true;
}

// Keeps the main thread's events running for a while, to see that nothing
// more happens.
void spinFor(int ms)
{
    // The predicate never holds, so the loop lasts until its deadline; the false result is
    // expected and ignored.
    waitUntil([] { return false; }, ms);
}

// The runs of a debouncer's actions, safe to record from any thread.
class RunLog
{
public:
    void record(int id)
    {
        // Both vectors grow under one lock, so entry n of one belongs to entry n of the other. The
        // thread is noted here because isMainThread() answers for the caller, which is the thread
        // running the action.
        std::lock_guard locker(m_mutex);
        m_ids.push_back(id);
        m_onMainThread.push_back(isMainThread());
    }
    std::vector<int> ids() const
    {
        std::lock_guard locker(m_mutex);
        return m_ids;
    }
    std::vector<bool> onMainThread() const
    {
        std::lock_guard locker(m_mutex);
        return m_onMainThread;
    }
    // Takes no lock of its own: ids() locks, and std::mutex must not be locked twice by one
    // thread.
    std::size_t size() const { return ids().size(); }

private:
    mutable std::mutex m_mutex;
    std::vector<int> m_ids;
    std::vector<bool> m_onMainThread;
};

// Intervals are in seconds, so this is 50 ms; the 150 ms of spinFor used with it cover three
// intervals.
constexpr double kShort = 0.05;

TEST(MxDebouncer, BurstRunsTheLastActionOnceAndNeverAtTheRequest)
{
    for (const double interval : {0.0, kShort}) {
        SCOPED_TRACE(interval);
        MxDebouncer debouncer(interval);
        RunLog runs;
        for (int i = 0; i < 10; ++i)
            debouncer.debounce([&runs, i] { runs.record(i); });
        EXPECT_EQ(runs.size(), 0u); // trailing edge; even an interval of 0 waits for the event loop

        ASSERT_TRUE(waitUntil([&] { return runs.size() > 0; }));
        // The first run has happened by now; a second one from the same burst would have to show
        // up in this time.
        spinFor(150);
        EXPECT_EQ(runs.ids(), std::vector<int>{9});
        EXPECT_EQ(runs.onMainThread(), std::vector<bool>{true});
    }
}

// A request made while the action runs is carried out once, after the run,
// with the newest action; the lock is free during the run, so neither the
// action itself nor another thread blocks.
TEST(MxDebouncer, RequestsDuringARunGiveExactlyOneFollowUp)
{
    const struct {
        const char *name;
        bool fromOtherThread;
    } cases[] = {
        {"requests from the action itself", false},
        {"requests from another thread", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        MxDebouncer debouncer(kShort);
        RunLog runs;
        std::atomic<bool> firstRunEnded = false;
        std::atomic<bool> followUpAfterFirstRun = false;
        // Makes two requests in a row, so id 1 must be replaced by id 2 and never appear in the
        // log.
        const auto request = [&] {
            debouncer.debounce([&] { runs.record(1); });
            debouncer.debounce([&] {
                // Stays false if the follow-up were nested inside the first run, since
                // firstRunEnded is set as the last step of that run.
                followUpAfterFirstRun = firstRunEnded.load();
                runs.record(2);
            });
        };
        debouncer.debounce([&] {
            runs.record(0);
            // The join happens inside the action: if the debouncer held its lock during a run, the
            // other thread could not make its request and this would hang.
            if (c.fromOtherThread)
                std::thread(request).join();
            else
                request();
            firstRunEnded = true;
        });

        ASSERT_TRUE(waitUntil([&] { return runs.size() >= 2; }));
        spinFor(150);
        EXPECT_EQ(runs.ids(), (std::vector<int>{0, 2}));
        EXPECT_TRUE(followUpAfterFirstRun);
    }
}

TEST(MxDebouncer, ATaskThatRequestsItselfAgainKeepsRunning)
{
    MxDebouncer debouncer(0.01);
    int runs = 0;
    // Captures itself by reference so that it can request itself again; runs 1 to 4 make a new
    // request and the fifth does not, which ends the chain.
    std::function<void()> tick = [&] {
        if (++runs < 5)
            debouncer.debounce(tick);
    };
    debouncer.debounce(tick);
    ASSERT_TRUE(waitUntil([&] { return runs == 5; }));
}

TEST(MxDebouncer, CancelForgetsTheWaitingActionOnly)
{
    MxDebouncer debouncer(kShort);
    RunLog runs;
    debouncer.debounce([&] { runs.record(1); });
    debouncer.cancel();
    spinFor(150);
    EXPECT_EQ(runs.size(), 0u);

    // Unlike dispose(), cancel() leaves the debouncer usable, so a new request must run as usual.
    debouncer.debounce([&] { runs.record(2); });
    ASSERT_TRUE(waitUntil([&] { return runs.size() > 0; }));
    EXPECT_EQ(runs.ids(), std::vector<int>{2});
}

TEST(MxDebouncer, NothingRunsAfterDisposeOrDestruction)
{
    // A scenario receives the owning pointer by reference so that it can destroy the debouncer
    // itself, even from within an action. `expected` holds the ids logged once the waits are over.
    const struct {
        const char *name;
        std::function<void(std::unique_ptr<MxDebouncer> &, RunLog &)> scenario;
        std::vector<int> expected;
    } cases[] = {
        {"disposed while waiting, then asked again",
         [](auto &debouncer, RunLog &runs) {
             debouncer->debounce([&runs] { runs.record(1); });
             debouncer->dispose();
             debouncer->debounce([&runs] { runs.record(2); });
         },
         {}},
        {"request stored during the last run, then disposed",
         [](auto &debouncer, RunLog &runs) {
             MxDebouncer *d = debouncer.get();
             d->debounce([d, &runs] {
                 runs.record(1);
                 // This request is stored until the current run ends; dispose() on the next line
                 // must drop it, so that 2 is not logged.
                 d->debounce([&runs] { runs.record(2); });
                 d->dispose();
             });
         },
         {1}},
        {"disposed during the last run, then asked again",
         [](auto &debouncer, RunLog &runs) {
             MxDebouncer *d = debouncer.get();
             d->debounce([d, &runs] {
                 runs.record(1);
                 d->dispose();
                 d->debounce([&runs] { runs.record(2); });
             });
         },
         {1}},
        {"destroyed while waiting",
         [](auto &debouncer, RunLog &runs) {
             debouncer->debounce([&runs] { runs.record(1); });
             debouncer.reset();
         },
         {}},
        {"destroyed by its own action",
         [](auto &debouncer, RunLog &runs) {
             // The action destroys the debouncer that is running it. Afterwards the debouncer must
             // not touch its own members, and the stored request for id 2 must vanish with it. The
             // captured unique_ptr lives in the loop below, so the reference stays valid.
             debouncer->debounce([&debouncer, &runs] {
                 runs.record(1);
                 debouncer->debounce([&runs] { runs.record(2); });
                 debouncer.reset();
             });
         },
         {1}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto debouncer = std::make_unique<MxDebouncer>(kShort);
        RunLog runs;
        c.scenario(debouncer, runs);
        // Four intervals: enough for a first run after 50 ms and a wrong follow-up 50 ms later.
        spinFor(200);
        EXPECT_EQ(runs.ids(), c.expected);
    }
}

TEST(MxDebouncer, RequestsFromSeveralThreadsGiveOneRunOnTheMainThread)
{
    MxDebouncer debouncer(kShort);
    RunLog runs;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 25; ++i)
                debouncer.debounce([&runs, t] { runs.record(t); });
        });
    }
    // The main thread processes no events while it joins, so no action can run between the
    // requests, however slowly the threads make them.
    for (auto &thread : threads)
        thread.join();

    ASSERT_TRUE(waitUntil([&] { return runs.size() > 0; }));
    spinFor(150);
    // 100 requests give one run. Which thread came last is left to chance, so the count is checked
    // and not the id.
    EXPECT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs.onMainThread(), std::vector<bool>{true});
}

// With a scheduler of its owner, the waits follow that scheduler's clock.
TEST(MxDebouncer, AGivenSchedulerMeasuresEveryWait)
{
    const struct {
        const char *name;
        // Runs on a debouncer of 100 ms whose waits go to `timers`.
        std::function<void(std::unique_ptr<MxDebouncer> &, test::ManualTimers &, RunLog &)> scenario;
        std::vector<int> expected;
    } cases[] = {
        {"a burst runs its newest action one interval after the last request",
         [](auto &debouncer, test::ManualTimers &timers, RunLog &runs) {
             debouncer->debounce([&runs] { runs.record(1); });
             timers.advance(60);
             debouncer->debounce([&runs] { runs.record(2); });
             // The second request came at 60 ms and is due at 160 ms; this stops at 159 ms, well
             // past the 100 ms at which the first would have been due.
             timers.advance(99);
             EXPECT_EQ(runs.size(), 0u) << "the wait starts again with each request";
             timers.advance(1);
         },
         {2}},
        {"a request during a run follows one full interval after it",
         [](auto &debouncer, test::ManualTimers &timers, RunLog &runs) {
             MxDebouncer *d = debouncer.get();
             d->debounce([d, &runs] {
                 runs.record(1);
                 d->debounce([&runs] { runs.record(2); });
             });
             timers.advance(100);
             // The run at 100 ms made the new request, which is therefore due at 200 ms; this step
             // ends at 199 ms.
             timers.advance(99);
             EXPECT_EQ(runs.ids(), std::vector<int>{1});
             timers.advance(1);
         },
         {1, 2}},
        {"cancelled while waiting",
         [](auto &debouncer, test::ManualTimers &, RunLog &runs) {
             debouncer->debounce([&runs] { runs.record(1); });
             debouncer->cancel();
         },
         {}},
        {"destroyed while waiting",
         [](auto &debouncer, test::ManualTimers &, RunLog &runs) {
             debouncer->debounce([&runs] { runs.record(1); });
             debouncer.reset();
         },
         {}},
        {"another scheduler given while waiting",
         [](auto &debouncer, test::ManualTimers &timers, RunLog &runs) {
             debouncer->debounce([&runs] { runs.record(1); });
             // The new scheduler doubles the delay, so 100 ms become 200 ms and the test can tell
             // which of the two is used. The wait begun with the old scheduler passes at 100 ms
             // and must not run the newer action early.
             debouncer->setScheduler([&timers](std::chrono::milliseconds delay, MxDebouncer::Action action) {
                 timers.runAfter(2 * delay.count(), std::move(action));
             });
             debouncer->debounce([&runs] { runs.record(2); });
             timers.advance(199);
             EXPECT_EQ(runs.size(), 0u) << "the waits go to the new scheduler";
             timers.advance(1);
         },
         {2}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Declared before the debouncer and therefore destroyed after it, as the debouncer's
        // scheduler refers to it.
        test::ManualTimers timers;
        auto debouncer = std::make_unique<MxDebouncer>(
            0.1, [&timers](std::chrono::milliseconds delay, MxDebouncer::Action action) {
                timers.runAfter(delay.count(), std::move(action));
            });
        RunLog runs;
        c.scenario(debouncer, timers, runs);
        // Goes far past the remaining waits, so that a cancelled or replaced action that was still
        // alive would be logged.
        timers.advance(1000);
        QCoreApplication::processEvents();
        EXPECT_EQ(runs.ids(), c.expected);
    }
}

// The async variant: the same rules, with the actions on pool threads.

TEST(MxDebouncerAsync, BurstFromSeveralThreadsGivesOneRunOffTheMainThread)
{
    // Here the runs do not depend on the main thread, so joining does not hold them back; the
    // longer interval of 200 ms gives the threads time to finish the burst.
    MxDebouncerAsync debouncer(0.2);
    RunLog runs;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 25; ++i)
                debouncer.debounce([&runs, t] { runs.record(t); });
        });
    }
    for (auto &thread : threads)
        thread.join();

    ASSERT_TRUE(waitUntil([&] { return runs.size() > 0; }));
    spinFor(500);
    EXPECT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs.onMainThread(), std::vector<bool>{false});
}

TEST(MxDebouncerAsync, ZeroIntervalStillHandsTheActionToAnotherThread)
{
    MxDebouncerAsync debouncer(0);
    RunLog runs;
    debouncer.debounce([&] { runs.record(1); });
    ASSERT_TRUE(waitUntil([&] { return runs.size() > 0; }));
    EXPECT_EQ(runs.onMainThread(), std::vector<bool>{false});
}

TEST(MxDebouncerAsync, RequestsDuringARunGiveExactlyOneFollowUpOfTheNewest)
{
    MxDebouncerAsync debouncer(kShort);
    RunLog runs;
    std::promise<void> started;
    std::promise<void> release;
    // A shared_future can be copied into the closure, which a plain future cannot.
    std::shared_future<void> released = release.get_future().share();
    debouncer.debounce([&, released] {
        runs.record(0);
        started.set_value();
        released.wait();
    });
    // Blocks without processing events, so the first run has to start without help from the main
    // thread's event loop.
    started.get_future().wait();
    debouncer.debounce([&] { runs.record(1); });
    debouncer.debounce([&] { runs.record(2); });
    spinFor(150); // longer than the interval: nothing may start while the first run lasts
    EXPECT_EQ(runs.ids(), std::vector<int>{0});
    release.set_value();

    ASSERT_TRUE(waitUntil([&] { return runs.size() >= 2; }));
    spinFor(150);
    EXPECT_EQ(runs.ids(), (std::vector<int>{0, 2}));
}

TEST(MxDebouncerAsync, ATaskThatRequestsItselfAgainKeepsRunning)
{
    MxDebouncerAsync debouncer(0.01);
    // Atomic, unlike the counter of the MxDebouncer test, because the actions count off the main
    // thread while the test reads.
    std::atomic<int> runs = 0;
    std::function<void()> tick = [&] {
        if (++runs < 5)
            debouncer.debounce(tick);
    };
    debouncer.debounce(tick);
    ASSERT_TRUE(waitUntil([&] { return runs == 5; }));
    spinFor(50);
    EXPECT_EQ(runs, 5);
}

TEST(MxDebouncerAsync, RunNowRunsAtOnceInsteadOfTheWaitingAction)
{
    MxDebouncerAsync debouncer(0.2);
    RunLog runs;
    debouncer.debounce([&] { runs.record(1); });
    debouncer.runNow([&] { runs.record(2); });
    ASSERT_TRUE(waitUntil([&] { return runs.size() > 0; }));
    // Longer than the 200 ms interval, so the replaced action 1 would show if it were still
    // waiting.
    spinFor(500);
    EXPECT_EQ(runs.ids(), std::vector<int>{2});
}

// The shared clock sleeps until the earliest deadline; a debouncer destroyed
// meanwhile takes that deadline away, and the next request wakes the clock.
TEST(MxDebouncerAsync, DestroyingTheDebouncerWhoseDeadlineTheClockAwaitsIsSafe)
{
    MxDebouncerAsync wake(0);
    const auto passThroughTheClock = [&wake] {
        // Shared with the action, so that the promise still exists if the wait below gives up
        // before the action runs.
        auto ran = std::make_shared<std::promise<void>>();
        wake.debounce([ran] { ran->set_value(); });
        return ran->get_future().wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    };
    // The outcome depends on how the threads interleave, so the sequence is repeated.
    for (int round = 0; round < 50; ++round) {
        // 3600 seconds: this deadline cannot arrive during the test, so the clock can move on only
        // by being woken.
        auto awaited = std::make_unique<MxDebouncerAsync>(3600);
        awaited->debounce([] {});
        ASSERT_TRUE(passThroughTheClock()) << "round " << round; // the clock now awaits the hour
        awaited.reset();
        ASSERT_TRUE(passThroughTheClock()) << "round " << round;
    }
}

TEST(MxDebouncerAsync, NothingRunsAfterDisposeOrDestruction)
{
    // Declared outside the block, so it outlives both debouncers and can be read after they are
    // gone.
    RunLog runs;
    {
        MxDebouncerAsync disposed(kShort);
        disposed.debounce([&] { runs.record(1); });
        disposed.dispose();
        disposed.debounce([&] { runs.record(2); });
        // Disposal must refuse the immediate form too, not just delayed requests.
        disposed.runNow([&] { runs.record(3); });

        // Still waiting when the block ends, so its destructor has to drop action 4.
        MxDebouncerAsync destroyed(kShort);
        destroyed.debounce([&] { runs.record(4); });
    }
    spinFor(200);
    EXPECT_EQ(runs.size(), 0u);
}

} // namespace
} // namespace kelvara
