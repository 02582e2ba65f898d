/*
 * Checks how posted notifications reach their observers: the match by name and sender, the thread
 * a delivery runs on, and what removal does. The NotificationCenter tests each build a center of
 * their own, while the MxNotificationObserver tests that post go through the shared
 * defaultCenter(), where a registration left behind would outlive the locals its closure refers
 * to. A Main delivery posted from another thread waits in Qt's event queue until
 * processPostedEvents() runs it, so a test decides when it arrives. The tests count on running on
 * the main thread.
 */
#include "core/foundation/threading/NotificationCenter.h"

#include "core/foundation/threading/MainThread.h"
#include "core/foundation/logging/MxLogger.h"
#include "core/foundation/threading/MxNotificationObserver.h"
#include "support/LogRecorder.h"
#include "support/Printers.h"

#include <QCoreApplication>
#include <QStringList>

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <thread>

namespace kelvara {
namespace {

using Delivery = NotificationCenter::Delivery;

// Two distinct names, so that a test can show that a post under one does not reach observers of
// the other.
const QString kName = QStringLiteral("kelvaraTestNotification");
const QString kOtherName = QStringLiteral("kelvaraOtherTestNotification");

// The observers' debug lines ("#obs ...") among the recorded messages.
QStringList observerLines(const test::LogRecorder &log)
{
    QStringList lines;
    for (const test::LogEntry &entry : log.entries()) {
        // Both conditions are needed: the tests compare the whole list, so one unrelated debug
        // line, or an observer line of another level, would make them fail.
        if (entry.level == MxLogLevel_debug && entry.message.startsWith(QLatin1String("#obs ")))
            lines.append(entry.message);
    }
    return lines;
}

// Both calls serve the event queue of the calling thread, so deliveries queued for the main thread
// run only if this is called there.
void processPostedEvents()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

TEST(NotificationCenter, PostingDeliversInOrderToMatchingNameAndSender)
{
    NotificationCenter center;
    // Only the addresses of these two serve as senders; their values are never read.
    int sender = 0;
    int otherSender = 0;
    QStringList calls;
    // A null sender registers for posts from anyone, including posts that name no sender.
    center.addObserver(kName, nullptr, Delivery::Posting, [&](const Notification &n) {
        // Without a "k" in userInfo, value() gives an invalid QVariant whose text is empty, so the
        // entry is then just "any:".
        calls << u"any:" % n.userInfo.value(QStringLiteral("k")).toString();
    });
    center.addObserver(kName, &sender, Delivery::Posting, [&](const Notification &n) {
        EXPECT_EQ(n.sender, &sender);
        calls << QStringLiteral("sender");
    });
    center.addObserver(kOtherName, nullptr, Delivery::Posting, [&](const Notification &) { calls << QStringLiteral("other"); });

    // Both kName observers match and are called in the order they were added, giving "any:v" and
    // then "sender"; the kOtherName observer stays silent.
    center.post(kName, &sender, {{QStringLiteral("k"), QStringLiteral("v")}});
    EXPECT_EQ(calls, (QStringList{QStringLiteral("any:v"), QStringLiteral("sender")}));

    calls.clear();
    // Neither another sender nor a missing one satisfies the observer bound to &sender, so these
    // two posts add one "any:" each.
    center.post(kName, &otherSender);
    center.post(kName);
    EXPECT_EQ(calls, (QStringList{QStringLiteral("any:"), QStringLiteral("any:")}));
}

TEST(NotificationCenter, MainDeliveryHopsToTheMainThreadOnlyWhenPostedElsewhere)
{
    NotificationCenter center;
    std::vector<bool> deliveredOnMain; // touched on the main thread only
    center.addObserver(kName, nullptr, Delivery::Main, [&](const Notification &) {
        deliveredOnMain.push_back(isMainThread());
    });

    center.post(kName);
    EXPECT_EQ(deliveredOnMain, std::vector<bool>{true}); // posted on the main thread: at once

    std::thread([&] { center.post(kName); }).join(); // returns without waiting for the main thread
    EXPECT_EQ(deliveredOnMain.size(), 1u);
    // The queued delivery runs here, on the main thread, which is why the second entry is true as
    // well.
    processPostedEvents();
    EXPECT_EQ(deliveredOnMain, (std::vector<bool>{true, true}));
}

TEST(NotificationCenter, RemovedObserverIsNotCalledEvenWithADeliveryUnderway)
{
    NotificationCenter center;
    int posting = 0;
    int main = 0;
    int selfRemoving = 0;
    const NotificationToken postingToken =
        center.addObserver(kName, nullptr, Delivery::Posting, [&](const Notification &) { ++posting; });
    const NotificationToken mainToken =
        center.addObserver(kName, nullptr, Delivery::Main, [&](const Notification &) { ++main; });
    // Declared before the registration because the closure captures it by reference and reads it
    // during a delivery, by which time the assignment below has been made.
    NotificationToken selfToken;
    selfToken = center.addObserver(kName, nullptr, Delivery::Posting, [&](const Notification &) {
        ++selfRemoving;
        center.removeObserver(selfToken); // from inside a delivery: no deadlock
    });

    // The Posting observers run on the worker thread and change plain ints; join() makes reading
    // them here well defined.
    std::thread([&] { center.post(kName); }).join(); // the main delivery is now queued
    EXPECT_EQ(posting, 1);
    center.removeObserver(postingToken);
    // The delivery to this observer is already in the event queue, so removal has to stop it at
    // the time it would run, not just keep later posts away.
    center.removeObserver(mainToken);
    center.removeObserver(NotificationToken()); // harmless
    processPostedEvents();
    // By now all three observers are removed, so this post must leave the counts as they are.
    center.post(kName);

    EXPECT_EQ(posting, 1);
    EXPECT_EQ(main, 0);
    EXPECT_EQ(selfRemoving, 1);
}

// The serial number after the dot of an observer set's name.
int serialNumber(const MxNotificationObserver &observer)
{
    // Section -1 is the text after the last dot, so "library.12" gives 12 even if the set's own
    // name contains dots.
    return observer.name().section(u'.', -1).toInt();
}

TEST(MxNotificationObserver, SetsWithTheSameNameGetRisingSerialNumbers)
{
    MxNotificationObserver first(QStringLiteral("library"));
    MxNotificationObserver second(QStringLiteral("library"));
    EXPECT_TRUE(first.name().startsWith(QLatin1String("library.")));
    EXPECT_TRUE(second.name().startsWith(QLatin1String("library.")));
    // Only the order is checked, not the numbers themselves, so sets created earlier in the same
    // program do no harm.
    EXPECT_GT(serialNumber(second), serialNumber(first));
}

TEST(MxNotificationObserver, DestructionRemovesEveryRegistrationAndLogsTheCount)
{
    // Has to exist before the observer set, whose "init" line is the first one expected.
    test::LogRecorder captured;
    int calls = 0;
    QString name;
    {
        MxNotificationObserver observer(QStringLiteral("window"));
        // Kept outside the block because the expected lines need the name after the set is gone.
        name = observer.name();
        observer.addObserver(kName, Delivery::Posting, [&](const Notification &) { ++calls; });
        observer.addObserver(kName, Delivery::Main, [&](const Notification &) { ++calls; });
        observer.addObserver(kOtherName, Delivery::Posting, [&](const Notification &) { ++calls; });
        EXPECT_EQ(observer.observerCount(), 3);

        // This post reaches two observers and the next one reaches one, 2 + 1 = 3. The Main
        // observer is called at once, since the post comes from the main thread.
        NotificationCenter::defaultCenter().post(kName);
        NotificationCenter::defaultCenter().post(kOtherName);
        EXPECT_EQ(calls, 3);
    }
    NotificationCenter::defaultCenter().post(kName);
    NotificationCenter::defaultCenter().post(kOtherName);
    processPostedEvents();
    EXPECT_EQ(calls, 3);

    const QString prefix = u"#obs " % name % u" - ";
    // The whole list is compared, so order counts too: observers are removed last first, under the
    // numbers they were given when added.
    EXPECT_EQ(observerLines(captured), (QStringList{
                                        prefix % u"init",
                                        prefix % u"adding observer 1 to " % kName,
                                        prefix % u"adding observer 2 to " % kName,
                                        prefix % u"adding observer 3 to " % kOtherName,
                                        prefix % u"deinit, removing 3 observers",
                                        prefix % u"removing observer 3",
                                        prefix % u"removing observer 2",
                                        prefix % u"removing observer 1",
                                    }));
}

TEST(MxNotificationObserver, CanRegisterAgainAfterRemovingItsObservers)
{
    MxNotificationObserver observer(QStringLiteral("viewer"));
    int calls = 0;
    observer.addObserver(kName, Delivery::Posting, [&](const Notification &) { ++calls; });
    observer.removeObservers();
    EXPECT_EQ(observer.observerCount(), 0);
    NotificationCenter::defaultCenter().post(kName);
    EXPECT_EQ(calls, 0);

    // A count of 1 afterwards shows both that the set can be used again and that the removed
    // registration has not come back, which would give 2.
    observer.addObserver(kName, Delivery::Posting, [&](const Notification &) { ++calls; });
    NotificationCenter::defaultCenter().post(kName);
    EXPECT_EQ(calls, 1);
}

} // namespace
} // namespace kelvara
