#include "core/foundation/threading/OperationQueue.h"

#include "core/foundation/threading/MxAsyncOperation.h"
#include "core/foundation/threading/ProcessEnd.h"
#include "support/Printers.h"
#include "support/Waiting.h"

#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace kelvara {
namespace {

// An operation whose body is a closure; it notes whether the body ran.
class BodyOperation : public MxAsyncOperation
{
public:
    explicit BodyOperation(std::function<void(BodyOperation &)> body = {}) : m_body(std::move(body)) {}
    bool bodyRan() const { return m_bodyRan.load(); }

protected:
    void mainAsync() override
    {
        m_bodyRan = true;
        if (m_body)
            m_body(*this);
    }

private:
    std::function<void(BodyOperation &)> m_body;
    std::atomic<bool> m_bodyRan = false;
};

// The order in which bodies ran, from any thread.
class Order
{
public:
    void append(int id)
    {
        std::lock_guard locker(m_mutex);
        m_ids.push_back(id);
    }
    std::vector<int> ids() const
    {
        std::lock_guard locker(m_mutex);
        return m_ids;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<int> m_ids;
};

using test::waitUntil;

using State = MxAsyncOperation::State;

TEST(MxAsyncOperation, StatesHaveTheirRawValuesAndObservedKeys)
{
    const struct {
        State state;
        const char *raw;
        const char *key;
    } cases[] = {
        {State::ready, "ready", "isReady"},
        {State::executing, "executing", "isExecuting"},
        {State::finished, "finished", "isFinished"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.raw);
        EXPECT_EQ(MxAsyncOperation::rawValue(c.state), QLatin1String(c.raw));
        EXPECT_EQ(MxAsyncOperation::observedKey(c.state), QLatin1String(c.key));
        EXPECT_EQ(MxAsyncOperation::stateFromRawValue(QLatin1String(c.raw)), c.state);
    }
    for (const char *other : {"", "Ready", "isReady", "cancelled"}) {
        SCOPED_TRACE(other);
        EXPECT_EQ(MxAsyncOperation::stateFromRawValue(QLatin1String(other)), std::nullopt);
    }
}

// a <- b <- c, added in reverse order, a in a queue of its own: the bodies
// still run a, b, c, and each one only once its dependency has finished.
TEST(OperationQueue, DependenciesDecideTheOrderAcrossQueues)
{
    Order order;
    auto a = std::make_shared<BodyOperation>([&](auto &) { order.append(1); });
    auto b = std::make_shared<BodyOperation>([&](auto &) { order.append(2); });
    auto c = std::make_shared<BodyOperation>([&](auto &) { order.append(3); });
    b->addDependency(a);
    c->addDependency(b);
    EXPECT_TRUE(a->isReady());
    EXPECT_FALSE(b->isReady());
    EXPECT_FALSE(c->isReady());

    OperationQueue queue(3);
    OperationQueue otherQueue;
    queue.addOperation(c);
    queue.addOperation(b);
    // Once an operation added after them, ready at once, has run, a wrongly
    // ready b or c would have been started.
    auto sentinel = std::make_shared<BodyOperation>();
    queue.addOperation(sentinel);
    ASSERT_TRUE(waitUntil([&] { return sentinel->isFinished(); }));
    EXPECT_EQ(order.ids(), std::vector<int>{});
    otherQueue.addOperation(a);

    queue.waitUntilAllOperationsAreFinished();
    EXPECT_EQ(order.ids(), (std::vector<int>{1, 2, 3}));
    for (const auto &operation : {a, b, c})
        EXPECT_TRUE(operation->isFinished());
    EXPECT_EQ(queue.operationCount(), 0);
}

TEST(OperationQueue, OperationCancelledBeforeItStartsFinishesWithoutItsBody)
{
    auto cancelled = std::make_shared<BodyOperation>();
    std::atomic<int> completions = 0;
    cancelled->setCompletionBlock([&] { ++completions; });
    cancelled->cancel();
    EXPECT_EQ(cancelled->state(), State::ready); // cancelling starts nothing

    // Its dependent is not held up by it.
    auto dependent = std::make_shared<BodyOperation>();
    dependent->addDependency(cancelled);

    OperationQueue queue(1);
    queue.addOperation(dependent);
    queue.addOperation(cancelled);
    queue.waitUntilAllOperationsAreFinished();

    EXPECT_TRUE(cancelled->isFinished());
    EXPECT_FALSE(cancelled->bodyRan());
    EXPECT_EQ(completions, 1);
    EXPECT_TRUE(dependent->isFinished());
    EXPECT_TRUE(dependent->bodyRan());
}

TEST(OperationQueue, OperationCancelledWhileRunningFinishesWhenItsBodyReturns)
{
    std::promise<void> started;
    std::promise<void> release;
    std::atomic<bool> bodySawCancel = false;
    auto operation = std::make_shared<BodyOperation>([&](BodyOperation &self) {
        started.set_value();
        release.get_future().wait();
        bodySawCancel = self.isCancelled();
    });
    OperationQueue queue;
    queue.addOperation(operation);
    started.get_future().wait();
    EXPECT_TRUE(operation->isExecuting());
    EXPECT_FALSE(operation->isReady());

    operation->cancel();
    QThread::msleep(20); // room for a wrong finish
    EXPECT_TRUE(operation->isExecuting());
    EXPECT_FALSE(operation->isFinished());
    EXPECT_EQ(queue.operationCount(), 1);

    release.set_value();
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_TRUE(operation->isFinished());
    EXPECT_TRUE(bodySawCancel);
}

// A cancelled operation needs no slot: behind a running body that holds the
// only one, it finishes at once, whether it was cancelled before it was added
// or while it waited (the queue does not look at its whole backlog on every
// add, so cancelling must bring it forward).
TEST(OperationQueue, CancelledOperationBehindAFullQueueFinishesAtOnce)
{
    for (const bool cancelBeforeAdding : {true, false}) {
        SCOPED_TRACE(cancelBeforeAdding);
        std::promise<void> started;
        std::promise<void> release;
        auto running = std::make_shared<BodyOperation>([&](BodyOperation &) {
            started.set_value();
            release.get_future().wait();
        });
        OperationQueue queue(1);
        queue.addOperation(running);
        started.get_future().wait();
        std::vector<std::shared_ptr<BodyOperation>> waiting;
        for (int i = 0; i < 3; ++i) {
            waiting.push_back(std::make_shared<BodyOperation>());
            queue.addOperation(waiting.back());
        }
        auto cancelled = std::make_shared<BodyOperation>();
        if (cancelBeforeAdding)
            cancelled->cancel();
        queue.addOperation(cancelled);
        if (!cancelBeforeAdding)
            cancelled->cancel();

        EXPECT_TRUE(waitUntil([&] { return cancelled->isFinished(); }));
        EXPECT_FALSE(cancelled->bodyRan());
        EXPECT_FALSE(waiting.front()->isExecuting() || waiting.front()->isFinished());
        release.set_value();
        queue.waitUntilAllOperationsAreFinished();
        for (const auto &operation : waiting)
            EXPECT_TRUE(operation->bodyRan());
    }
}

TEST(OperationQueue, NeverRunsMoreBodiesAtOnceThanItsLimit)
{
    for (const int limit : {1, 3}) {
        SCOPED_TRACE(limit);
        std::atomic<int> current = 0;
        std::atomic<int> most = 0;
        Order order;
        std::vector<std::shared_ptr<BodyOperation>> operations;
        OperationQueue queue(limit);
        for (int i = 0; i < 12; ++i) {
            operations.push_back(std::make_shared<BodyOperation>([&, i](auto &) {
                const int now = ++current;
                int seen = most.load();
                while (now > seen && !most.compare_exchange_weak(seen, now)) {
                }
                order.append(i);
                QThread::msleep(3);
                --current;
            }));
            queue.addOperation(operations.back());
        }
        queue.waitUntilAllOperationsAreFinished();
        EXPECT_LE(most.load(), limit);
        EXPECT_EQ(order.ids().size(), 12u);
        if (limit == 1) {
            EXPECT_EQ(order.ids(), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
        }
    }
}

// Operations added from several threads while earlier ones finish on the
// workers: each leaves the queue, however fast its body returns (one started
// and finished by another thread's pump before addOperation() had returned
// stayed in the queue for ever). A stress test: it finds that fault only now
// and then, and ends the test program rather than hang.
TEST(OperationQueue, OperationsAddedFromManyThreadsAllLeaveTheQueue)
{
    constexpr int kThreads = 8;
    constexpr int kEach = 1500;
    std::atomic<int> ran = 0;
    OperationQueue queue(2);
    std::vector<std::thread> adders;
    for (int t = 0; t < kThreads; ++t) {
        adders.emplace_back([&] {
            for (int i = 0; i < kEach; ++i)
                queue.addOperation(std::make_shared<BodyOperation>([&](auto &) { ++ran; }));
        });
    }
    for (std::thread &adder : adders)
        adder.join();
    auto drained = std::async(std::launch::async, [&] { queue.waitUntilAllOperationsAreFinished(); });
    if (drained.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
        ADD_FAILURE() << queue.operationCount() << " operations never left the queue";
        std::abort(); // the queue's destructor would wait for them too
    }
    EXPECT_EQ(ran.load(), kThreads * kEach);
}

// A suspended queue starts nothing until it is resumed, then in order; a
// cancelled operation still finishes meanwhile (its body never runs).
TEST(OperationQueue, SuspendedQueueStartsNothingButLetsCancelledOperationsFinish)
{
    OperationQueue queue(1);
    queue.setSuspended(true);
    Order order;
    std::vector<std::shared_ptr<BodyOperation>> operations;
    for (int i = 0; i < 3; ++i) {
        operations.push_back(std::make_shared<BodyOperation>([&order, i](auto &) { order.append(i); }));
        queue.addOperation(operations.back());
    }
    operations.at(1)->cancel();
    EXPECT_TRUE(waitUntil([&] { return operations.at(1)->isFinished(); }));
    EXPECT_EQ(queue.operationCount(), 2);
    EXPECT_FALSE(operations.at(0)->isExecuting() || operations.at(0)->isFinished());

    queue.setMaxConcurrentOperationCount(4);
    queue.setSuspended(false);
    EXPECT_FALSE(queue.isSuspended());
    queue.waitUntilAllOperationsAreFinished();
    const std::vector<int> ran = order.ids();
    EXPECT_EQ(ran.size(), 2u);
    EXPECT_FALSE(operations.at(1)->bodyRan());
}

// Destroying the queue cancels what it holds and returns only after the
// running body has returned; what had not started never runs.
TEST(OperationQueue, DestructionCancelsAndWaitsForTheRunningBody)
{
    std::promise<void> started;
    std::atomic<bool> bodyReturned = false;
    auto running = std::make_shared<BodyOperation>([&](BodyOperation &self) {
        started.set_value();
        waitUntil([&] { return self.isCancelled(); });
        bodyReturned = true;
    });
    auto waiting = std::make_shared<BodyOperation>();
    {
        OperationQueue queue(1);
        queue.addOperation(running);
        queue.addOperation(waiting);
        started.get_future().wait();
    }
    EXPECT_TRUE(bodyReturned);
    EXPECT_TRUE(running->isFinished());
    EXPECT_TRUE(waiting->isFinished());
    EXPECT_FALSE(waiting->bodyRan());
}

// The close of a library waits for its import queue to run dry without
// polling it: the queue says so, once, on the thread of its last operation.
TEST(OperationQueue, WhenEmptyIsCalledOnceTheLastOperationFinishes)
{
    OperationQueue queue(2);
    int atOnce = 0;
    queue.whenEmpty([&atOnce] { ++atOnce; });
    EXPECT_EQ(atOnce, 1) << "an empty queue answers at once";

    std::atomic<bool> release = false;
    const auto blocked = [&release](BodyOperation &) { waitUntil([&release] { return release.load(); }); };
    auto first = std::make_shared<BodyOperation>(blocked);
    auto second = std::make_shared<BodyOperation>(blocked);
    queue.addOperation(first);
    queue.addOperation(second);
    std::atomic<int> calls = 0;
    std::atomic<bool> bothFinished = false;
    std::thread::id calledOn;
    queue.whenEmpty([&] {
        bothFinished = first->isFinished() && second->isFinished();
        calledOn = std::this_thread::get_id();
        ++calls;
    });
    EXPECT_EQ(calls, 0);
    release = true;
    ASSERT_TRUE(waitUntil([&] { return calls.load() == 1; }));
    EXPECT_TRUE(bothFinished);
    EXPECT_NE(calledOn, std::this_thread::get_id());

    // Called once: a later operation that comes and goes calls nothing.
    auto later = std::make_shared<BodyOperation>();
    queue.addOperation(later);
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_EQ(calls, 1);
}

// The program's end: a body still running would use static objects while the
// exit destroys them, so it ends the process at once with the program's exit
// code; with none running the code is handed back for a normal exit.
TEST(MxAsyncOperation, ABodyStillRunningEndsTheProcessAtOnce)
{
    ASSERT_TRUE(waitUntil([] { return MxAsyncOperation::bodiesUnderway() == 0; }));
    EXPECT_EQ(endProcess(3), 3);

    std::promise<void> started;
    std::atomic<bool> release = false;
    auto operation = std::make_shared<BodyOperation>([&](BodyOperation &) {
        started.set_value();
        waitUntil([&release] { return release.load(); });
    });
    OperationQueue queue;
    queue.addOperation(operation);
    started.get_future().wait();
    EXPECT_EQ(MxAsyncOperation::bodiesUnderway(), 1);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child runs the test again up to here, its body blocked the same way.
    EXPECT_EXIT(std::_Exit(endProcess(3) + 1), testing::ExitedWithCode(3), "");

    release = true;
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_TRUE(waitUntil([] { return MxAsyncOperation::bodiesUnderway() == 0; }))
        << "a body counts until its task has ended";
}

} // namespace
} // namespace kelvara
