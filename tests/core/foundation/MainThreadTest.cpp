/*
 * Checks the hops to the main thread from both sides: on the main thread a closure runs in place,
 * while from a worker it waits for the main thread's event loop. A test that blocks a worker on
 * the main thread must therefore process events there until the worker is done. MxThreadSafe is
 * tested here as well, with eight threads changing one counter.
 */
#include "core/foundation/threading/MainThread.h"

#include "core/foundation/threading/MxThreadSafe.h"
#include "support/Printers.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>
#include <vector>

namespace kelvara {
namespace {

// Keeps the main thread's events running until `result` is ready.
template<typename T>
bool waitWithEvents(const std::future<T> &result, int timeoutMs = 10000)
{
    const QDeadlineTimer deadline(timeoutMs);
    // The worker may itself be blocked until the main thread runs its closure, so a plain wait
    // here would deadlock. Waiting 1 ms at a time leaves room to process events between the
    // checks.
    while (result.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
    return true;
}

TEST(MainThread, OnTheMainThreadTheClosuresRunInPlace)
{
    ASSERT_TRUE(isMainThread());
    EXPECT_EQ(mxMainActor([] { return 7; }), 7);
    EXPECT_EQ(mxOnMain([] { return QStringLiteral("x"); }), QStringLiteral("x"));
    EXPECT_EQ(mxMainActorAssumeIsolated([] { return 8; }), 8);

    bool ran = false;
    mxOnMainAsync([&] { ran = true; });
    EXPECT_TRUE(ran); // before returning, without a turn of the event loop

    EXPECT_THROW(mxMainActor([]() -> int { throw std::runtime_error("in place"); }), std::runtime_error);
}

TEST(MainThread, BlockingHopFromAWorkerReturnsTheValueAndRethrows)
{
    auto worker = std::async(std::launch::async, [] {
        EXPECT_FALSE(isMainThread());
        // The closure reports its own thread: -1 would arrive if it had run on the worker.
        const int value = mxMainActor([] { return isMainThread() ? 42 : -1; });

        bool ranOnMain = false;
        mxOnMain([&] { ranOnMain = isMainThread(); }); // void result

        QString message;
        try {
            mxMainActor([]() -> int { throw std::runtime_error("from main"); });
        } catch (const std::runtime_error &error) {
            message = QString::fromUtf8(error.what());
        }
        return std::tuple(value, ranOnMain, message);
    });
    ASSERT_TRUE(waitWithEvents(worker));
    const auto [value, ranOnMain, message] = worker.get();
    EXPECT_EQ(value, 42);
    EXPECT_TRUE(ranOnMain);
    EXPECT_EQ(message, QStringLiteral("from main"));
}

TEST(MainThread, AsyncHopFromAWorkerRunsLaterOnTheMainThread)
{
    std::vector<bool> runsOnMain; // touched on the main thread only
    // Joining before events are processed shows that mxOnMainAsync does not wait: the main thread
    // is blocked in join(), so a blocking hop would never end.
    std::thread([&] {
        mxOnMainAsync([&] { runsOnMain.push_back(isMainThread()); });
    }).join();
    EXPECT_TRUE(runsOnMain.empty()); // the main thread has not turned its event loop yet

    const QDeadlineTimer deadline(10000);
    while (runsOnMain.empty() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    EXPECT_EQ(runsOnMain, std::vector<bool>{true});
}

TEST(MainThread, MessageErrorCarriesTheAlertDomainAndCode)
{
    EXPECT_EQ(messageError(QStringLiteral("Could not save.")),
              (Error{QStringLiteral("com.tessory.error"), 1, QStringLiteral("Could not save.")}));
}

TEST(MxThreadSafe, ConcurrentChangesAreNotLost)
{
    MxThreadSafe<int> counter(0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 1000; ++i)
                counter.mutate([](int &value) { ++value; });
        });
    }
    for (auto &thread : threads)
        thread.join();
    // 8 threads times 1000 increments; a change lost between read and write would leave less than
    // 8000.
    EXPECT_EQ(counter.value(), 8000);

    // mutate hands back what the closure returns, here the doubled 8000.
    EXPECT_EQ(counter.mutate([](int &value) { return value *= 2; }), 16000);
    counter.setValue(3);
    EXPECT_EQ(counter.value(), 3);
}

} // namespace
} // namespace kelvara
