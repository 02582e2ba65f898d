/*
 * Drives a loading status with a hand-moved clock and checks which progress notifications come out
 * of it. ProgressLog collects the value and max of each notification on main delivery, so a test
 * first applies transactions, then runs the posted events, then compares what was heard. The first
 * test covers a known total and the half-second limit, the second a missing total and a total that
 * turns out too small.
 */
#include "core/library/MxLoadingStatus.h"

#include "core/foundation/threading/NotificationCenter.h"
#include "core/foundation/threading/Notifications.h"
#include "support/ManualClock.h"
#include "support/Printers.h"
#include "support/Waiting.h"

#include <gtest/gtest.h>

#include <thread>

namespace kelvara {
namespace {

// The progress notifications, as the overlay hears them.
struct ProgressLog
{
    ProgressLog()
        : token(NotificationCenter::defaultCenter().addObserver(
              QString(mx_shouldUpdateProgressUI), nullptr, NotificationCenter::Delivery::Main,
              [this](const Notification &n) {
                  heard.append({n.userInfo.value(QStringLiteral("value")).toDouble(),
                                n.userInfo.value(QStringLiteral("max")).toDouble()});
                  EXPECT_EQ(n.userInfo.value(QStringLiteral("cancellable")), QVariant(false));
              }))
    {
    }
    // The observer's lambda holds this object's address, so it has to be removed before the log
    // goes away.
    ~ProgressLog() { NotificationCenter::defaultCenter().removeObserver(token); }
    NotificationToken token;
    QList<std::pair<double, double>> heard; // value, max
};

TEST(MxLoadingStatus, ProgressIsPublishedAtMostEveryHalfSecondWithTheCountOfThatMoment)
{
    test::ManualClock clock(1000);
    MxLoadingStatus status;
    // Set before the reset, so that the half second is measured from 1000 ms on the manual clock.
    status.setClock([&clock] { return double(clock.nowMs()) / 1000.0; });
    status.reset(QStringLiteral("loading"));
    ProgressLog progress;

    // From a sync thread: the total counted, then 10 transactions in 0.2 s.
    std::thread([&] {
        status.setTransactionTotal(40);
        for (int i = 0; i < 10; ++i) {
            clock.advance(20);
            status.transactionApplied();
        }
    }).join();
    test::processPostedEvents();
    EXPECT_TRUE(progress.heard.isEmpty()) << "less than 0.5 s since the reset";

    // The clock moves from 1200 to 1600 ms, 0.6 s after the reset, so the eleventh transaction is
    // published. The twelfth finds no time passed since then: it is counted but not told, and
    // progress() stays at 11/40 as well.
    clock.advance(400);
    status.transactionApplied();
    status.transactionApplied(); // within the same half second
    test::processPostedEvents();
    EXPECT_EQ(progress.heard, (QList<std::pair<double, double>>{{11, 40}}));
    EXPECT_EQ(status.progress(), 11.0 / 40.0);

    // Twelve of 40 were applied, yet the end reports the total for both numbers.
    status.finishTransactions();
    test::processPostedEvents();
    EXPECT_EQ(progress.heard.last(), (std::pair<double, double>{40, 40}));
    EXPECT_EQ(status.progress(), std::nullopt);
}

TEST(MxLoadingStatus, WithoutATotalProgressStaysIndeterminateAndTheEndNamesTheLargerCount)
{
    test::ManualClock clock;
    MxLoadingStatus status;
    status.setClock([&clock] { return double(clock.nowMs()) / 1000.0; });
    ProgressLog progress;

    for (int i = 0; i < 5; ++i) {
        // Each step of 600 ms exceeds the half second, so all five transactions are published.
        clock.advance(600);
        status.transactionApplied();
    }
    test::processPostedEvents();
    ASSERT_EQ(progress.heard.size(), 5);
    EXPECT_EQ(progress.heard.last(), (std::pair<double, double>{5, 5}));
    EXPECT_EQ(status.progress(), std::nullopt);

    status.reset(QStringLiteral("again"));
    status.setTransactionTotal(7);
    // Nine applied against a total of seven: the end reports the larger number, 9, as value and
    // max.
    for (int i = 0; i < 9; ++i)
        status.transactionApplied();
    status.finishTransactions();
    test::processPostedEvents();
    EXPECT_EQ(progress.heard.last(), (std::pair<double, double>{9, 9}));
    EXPECT_EQ(status.message(), QStringLiteral("again"));
}

} // namespace
} // namespace kelvara
