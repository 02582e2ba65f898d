/*
 * Drives StepChain through the event loop and checks when each step runs. A step returns no wait,
 * and the chain moves on, or a Wait with a deadline, a function that receives the Arrived
 * callback, and a warning text. Calling Arrived, on any thread, ends that wait on a later turn of
 * the loop. The tests keep these callbacks in local variables so that they can give signs on time,
 * twice, too late, or after the chain is destroyed.
 */
#include "core/foundation/threading/StepChain.h"

#include "support/LogRecorder.h"
#include "support/Waiting.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

namespace kelvara {
namespace {

using std::chrono::milliseconds;

// Long enough that a wait it ended would fail the test's own wait first.
constexpr milliseconds kNever = std::chrono::hours(1);

// A wait for a sign that the test gives by calling `arrived`.
StepChain::Wait waitForSign(milliseconds deadline, StepChain::Arrived &arrived, const QString &warning)
{
    // The middle function returns false to say that the sign is still to come; true would end the
    // wait at once. It stores the callback by reference, so the variable passed in must live as
    // long as the chain may start this wait.
    return StepChain::Wait{deadline,
                           [&arrived](StepChain::Arrived given) {
                               arrived = std::move(given);
                               return false;
                           },
                           [warning] { return warning; }};
}

TEST(StepChain, EachWaitEndsAtItsSignOrItsDeadlineAndOnlyADeadlineForASignIsLogged)
{
    test::LogRecorder log;
    StepChain chain;
    QStringList steps;
    StepChain::Arrived fromThisThread, fromAnotherThread, neverGiven;
    // With no sign to wait for, this is a mere pause: its deadline is the normal end and must not
    // be logged.
    chain.addStep([&]() -> std::optional<StepChain::Wait> {
        steps.append(QStringLiteral("pause"));
        return StepChain::Wait{milliseconds(1), {}, {}};
    });
    chain.addStep([&]() -> std::optional<StepChain::Wait> {
        steps.append(QStringLiteral("sign"));
        return waitForSign(kNever, fromThisThread, QStringLiteral("sign missed"));
    });
    chain.addStep([&]() -> std::optional<StepChain::Wait> {
        steps.append(QStringLiteral("sign from a thread"));
        return waitForSign(kNever, fromAnotherThread, QStringLiteral("thread missed"));
    });
    chain.addStep([&]() -> std::optional<StepChain::Wait> {
        steps.append(QStringLiteral("already there"));
        return StepChain::Wait{kNever, [](const StepChain::Arrived &) { return true; }, {}};
    });
    chain.addStep([&]() -> std::optional<StepChain::Wait> {
        steps.append(QStringLiteral("no wait"));
        return std::nullopt;
    });
    // The only wait here that misses a sign, and so the source of the single warning expected
    // below.
    chain.addStep([&]() -> std::optional<StepChain::Wait> {
        steps.append(QStringLiteral("deadline"));
        return waitForSign(milliseconds(1), neverGiven, QStringLiteral("deadline ended the wait"));
    });
    chain.addStep([&]() -> std::optional<StepChain::Wait> {
        steps.append(QStringLiteral("last"));
        return std::nullopt;
    });
    int finished = 0;
    QObject::connect(&chain, &StepChain::finished, [&finished] { ++finished; });

    chain.start();
    EXPECT_EQ(steps, QStringList{QStringLiteral("pause")}) << "the first step's wait holds the chain";
    EXPECT_TRUE(chain.isWaiting());
    // The callback gets its value only when the second step starts its wait, so this also waits
    // for the pause to end.
    ASSERT_TRUE(test::processEventsUntil([&] { return bool(fromThisThread); }));

    fromThisThread();
    EXPECT_EQ(steps.size(), 2) << "a sign is handed over on a later turn";
    // The repeated sign belongs to a wait already answered and must not end the next one.
    fromThisThread(); // twice: changes nothing
    ASSERT_TRUE(test::processEventsUntil([&] { return bool(fromAnotherThread); }));

    // The thread gets its own copy of the callback, and join() ensures that the sign was given
    // before the loop runs again.
    std::thread([given = fromAnotherThread] { given(); }).join();
    ASSERT_TRUE(test::processEventsUntil([&] { return chain.isFinished(); }));
    EXPECT_EQ(steps, (QStringList{QStringLiteral("pause"), QStringLiteral("sign"), QStringLiteral("sign from a thread"),
                                  QStringLiteral("already there"), QStringLiteral("no wait"), QStringLiteral("deadline"),
                                  QStringLiteral("last")}));
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(log.warnings(), QStringList{QStringLiteral("deadline ended the wait")});

    // A late sign, after its deadline, changes nothing.
    neverGiven();
    // This sign was used long ago; after the end it must neither run a step nor emit finished
    // again.
    fromThisThread();
    test::processPostedEvents();
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(steps.size(), 7);
}

TEST(StepChain, ASignAfterTheChainIsGoneGoesNowhere)
{
    StepChain::Arrived arrived;
    bool ranOn = false;
    {
        // The inner scope destroys the chain while its first step still waits, whereas the
        // callback and the flag outlive it.
        StepChain chain;
        chain.addStep([&]() -> std::optional<StepChain::Wait> { return waitForSign(kNever, arrived, {}); });
        chain.addStep([&]() -> std::optional<StepChain::Wait> {
            ranOn = true;
            return std::nullopt;
        });
        chain.start();
        ASSERT_TRUE(arrived);
    }
    // Tried from another thread and then from this one, before posted events get their chance to
    // run the second step.
    std::thread([arrived] { arrived(); }).join();
    arrived();
    test::processPostedEvents();
    EXPECT_FALSE(ranOn);
}

} // namespace
} // namespace kelvara
