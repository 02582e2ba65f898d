// The sidebar's refresh: the debounce of rebuilds and recounts on a manual
// scheduler, a tree swapped only when it differs, the badge texts and the
// launcher badge, nothing applied after a stop; and the progress display.
#include "core/foundation/threading/NotificationCenter.h"
#include "core/foundation/threading/Notifications.h"
#include "core/navigation/ApplicationBadge.h"
#include "core/navigation/ImportProgress.h"
#include "core/navigation/MVTreeFactory.h"
#include "core/navigation/RefreshScheduler.h"
#include "core/navigation/SidebarRefresh.h"
#include "support/navigation/ManualScheduler.h"
#include "support/Waiting.h"

#include "support/navigation/NavigationLibrary.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace kelvara {
namespace {

using namespace Qt::StringLiterals;
using test::ManualScheduler;
using test::NavigationLibrary;

// Each test starts from a library with one unconfirmed document, d1, so the inbox badge is 1 until
// the test changes something. Time moves only through the scheduler's advance(), and a run that
// has started stays queued there until finishBackground(), unless setRunsInline(true) lets it end
// at once.
class SidebarRefreshTest : public ::testing::Test
{
protected:
    SidebarRefreshTest()
    {
        lib.contact(u"c1"_s, u"Ama"_s);
        lib.document(u"d1"_s, [](DocumentSchema &d) { d.setConfirmed(false); });
        lib.document(u"d2"_s, [](DocumentSchema &d) { d.setContact(u"c1"_s); });
        lib.save();
        // The manual scheduler goes in before start(), so no wait of these tests depends on a real
        // timer. start() itself begins no rebuild, which lets the tests count from their own first
        // call.
        refresh.setScheduler(scheduler);
        refresh.factory().setLibrary(lib.library);
        refresh.start();
    }
    // The launcher badge is shared by the whole process; left set, it would leak into the next
    // test.
    ~SidebarRefreshTest() override { ApplicationBadge::shared().clear(); }

    // Tells three cases apart: the badge text, nullopt for a node that shows no badge, and
    // "missing" when no node has the uid. A misspelt uid therefore can't pass for an empty badge.
    std::optional<QString> badgeOf(const QString &uid) const
    {
        for (const auto &node : refresh.treeContent()) {
            if (node->uid() == uid)
                return node->badge();
            if (auto found = node->childNodeByUID(uid))
                return found->badge();
        }
        return u"missing"_s;
    }

    // Declared before the refresh and so destroyed after it: the library outlives the object that
    // reads it.
    NavigationLibrary lib;
    std::shared_ptr<ManualScheduler> scheduler = std::make_shared<ManualScheduler>();
    SidebarRefresh refresh;
};

TEST_F(SidebarRefreshTest, BurstsOfRequestsGiveOneRunAfterTheLastOne)
{
    scheduler->setRunsInline(true);
    // Member pointers let one loop check both debounces. The intervals are the refresh's defaults,
    // since this fixture sets none.
    const struct {
        const char *name;
        void (SidebarRefresh::*request)();
        int (SidebarRefresh::*started)() const;
        qint64 interval;
    } cases[] = {
        {"rebuilds", &SidebarRefresh::requestRebuild, &SidebarRefresh::rebuildsStarted, 300},
        {"recounts", &SidebarRefresh::requestRecount, &SidebarRefresh::recountsStarted, 500},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Compared as a difference, because the first tree built by the rebuild case has already
        // started a recount when the second case begins.
        const int before = (refresh.*c.started)();
        for (int i = 0; i < 5; ++i) {
            (refresh.*c.request)();
            // Stopping 1 ms short shows that each request restarts the wait: for rebuilds 5 x 299
            // = 1495 ms pass without a run, far more than one interval.
            scheduler->advance(c.interval - 1);
        }
        EXPECT_EQ((refresh.*c.started)(), before);
        scheduler->advance(1);
        EXPECT_EQ((refresh.*c.started)(), before + 1);
        // Ten further intervals would bring out a second run left over from the burst.
        scheduler->advance(10 * c.interval);
        EXPECT_EQ((refresh.*c.started)(), before + 1);
    }
}

TEST_F(SidebarRefreshTest, TheFirstTreeIsCountedAtOnceLaterOnesAfterTheInterval)
{
    scheduler->setRunsInline(true);
    QSignalSpy applied(&refresh, &SidebarRefresh::badgesApplied);
    refresh.rebuildNow();
    EXPECT_EQ(refresh.recountsStarted(), 1);
    EXPECT_EQ(applied.count(), 1);
    EXPECT_EQ(badgeOf(u"filter/inbox"_s), u"1"_s);
    // Ten recount intervals pass, so a delayed recount queued beside the immediate one would show
    // here.
    scheduler->advance(5000);
    EXPECT_EQ(refresh.recountsStarted(), 1);

    // A new start (another library) counts its first tree at once again.
    refresh.stop();
    refresh.start();
    refresh.rebuildNow();
    EXPECT_EQ(refresh.recountsStarted(), 2);
}

TEST_F(SidebarRefreshTest, AnImmediateRebuildReplacesAWaitingOneAndIsFollowedByOneRecount)
{
    scheduler->setRunsInline(true);
    refresh.rebuildNow(); // the first tree, counted at once
    const int rebuilds = refresh.rebuildsStarted();
    const int recounts = refresh.recountsStarted();
    refresh.requestRebuild();
    // 100 of the 300 ms are over, so the lazy rebuild is still waiting when the immediate one
    // comes.
    scheduler->advance(100);
    refresh.rebuildNow();
    EXPECT_EQ(refresh.rebuildsStarted(), rebuilds + 1);
    EXPECT_FALSE(refresh.treeContent().isEmpty());
    // 100 + 499 = 599 ms after the lazy request, well past its 300 ms, yet still 1 ms short of the
    // recount due 500 ms after the rebuild.
    scheduler->advance(499);
    EXPECT_EQ(refresh.rebuildsStarted(), rebuilds + 1); // the waiting lazy rebuild does not run separately
    EXPECT_EQ(refresh.recountsStarted(), recounts);
    // The recount comes although the library has not changed since the first tree: it follows the
    // rebuild, not a difference in the nodes.
    scheduler->advance(1);
    EXPECT_EQ(refresh.recountsStarted(), recounts + 1);
}

TEST_F(SidebarRefreshTest, ARequestDuringARunGivesOneRunAFullIntervalAfterItsEnd)
{
    refresh.requestRebuild();
    // The interval ends and the run starts, but with inline runs off it stays unfinished in the
    // scheduler's queue.
    scheduler->advance(300);
    ASSERT_EQ(refresh.rebuildsStarted(), 1);
    ASSERT_EQ(scheduler->queuedRuns(), 1u);
    for (int i = 0; i < 3; ++i)
        refresh.requestRebuild();
    scheduler->advance(5000);
    EXPECT_EQ(refresh.rebuildsStarted(), 1); // debounced rebuilds never overlap

    // The wait for the three collected requests begins here, at the end of the run, and not when
    // they were made. Hence nothing at 299 ms and one run at 300.
    scheduler->finishBackground();
    scheduler->advance(299);
    EXPECT_EQ(refresh.rebuildsStarted(), 1);
    scheduler->advance(1);
    EXPECT_EQ(refresh.rebuildsStarted(), 2);
    // No request came during the second run, so its end must not start a third.
    scheduler->finishBackground();
    scheduler->advance(5000);
    EXPECT_EQ(refresh.rebuildsStarted(), 2);
}

// An import saves one document at a time, each asking for a rebuild at
// once: however many come while a rebuild runs, one more follows it, so a
// large tree is never built many times side by side.
TEST_F(SidebarRefreshTest, ImmediateRebuildsDuringARunGiveOneMoreRightAfterIt)
{
    refresh.rebuildNow();
    ASSERT_EQ(refresh.rebuildsStarted(), 1);
    // Mixes both kinds, 100 requests in all, to show that the lazy ones are absorbed by the same
    // follow-up run.
    for (int i = 0; i < 50; ++i) {
        refresh.rebuildNow();
        refresh.requestRebuild();
    }
    scheduler->advance(5000);
    EXPECT_EQ(refresh.rebuildsStarted(), 1);
    EXPECT_EQ(scheduler->queuedRuns(), 1u);

    scheduler->finishBackground();
    EXPECT_EQ(refresh.rebuildsStarted(), 2); // at once, without the interval
    scheduler->finishBackground();
    // Gives a lazy rebuild that had survived beside the follow-up run the time to start; the count
    // below must stay at 2.
    scheduler->advance(5000);
    scheduler->finishBackground();
    EXPECT_EQ(refresh.rebuildsStarted(), 2);
    // A lower bound is enough: this test fixes the number of rebuilds, not how many recounts they
    // lead to.
    EXPECT_GE(refresh.recountsStarted(), 1);
}

TEST_F(SidebarRefreshTest, TheTreeIsSwappedOnlyWhenItDiffers)
{
    scheduler->setRunsInline(true);
    QSignalSpy swaps(&refresh, &SidebarRefresh::treeContentChanged);
    QSignalSpy finished(&refresh, &SidebarRefresh::rebuildFinished);
    refresh.rebuildNow();
    ASSERT_EQ(swaps.count(), 1);
    // Holding the pointer keeps the old node alive, so its address can't be reused and the
    // comparisons below really tell old nodes from new ones.
    const std::shared_ptr<MVTreeObject> shownAll = refresh.treeContent().first();

    // A new unconfirmed document changes counts, not the tree.
    lib.document(u"d3"_s, [](DocumentSchema &d) { d.setConfirmed(false); });
    lib.save();
    refresh.rebuildNow();
    EXPECT_EQ(swaps.count(), 1);
    // rebuildFinished comes for both runs, while treeContentChanged came for the first alone; the
    // signal's first argument says whether the tree was swapped.
    EXPECT_EQ(finished.count(), 2);
    EXPECT_EQ(finished.last().first().toBool(), false);
    EXPECT_EQ(refresh.treeContent().first(), shownAll); // the very nodes shown stay

    // A contact has a node of its own, so this time the new tree differs.
    lib.contact(u"c2"_s, u"Bea"_s);
    lib.save();
    refresh.requestRebuild();
    scheduler->advance(300);
    EXPECT_EQ(swaps.count(), 2);
    EXPECT_EQ(finished.last().first().toBool(), true);
    // Even the first node is a new object, though just the contacts group changed: a swap replaces
    // the whole tree, so pointers to old nodes don't stay current.
    EXPECT_NE(refresh.treeContent().first(), shownAll);
}

TEST_F(SidebarRefreshTest, ARecountWritesTheBadgesAndTheLauncherBadge)
{
    scheduler->setRunsInline(true);
    qint64 problems = 0;
    // The callback captures by reference, so assigning to problems changes what the next recount
    // sees.
    refresh.setProblemCount([&] { return std::optional<qint64>(problems); });
    int cellPosts = 0;
    NotificationCenter &center = NotificationCenter::defaultCenter();
    // cellPosts is read right after advance(), without a turn of the event loop, so the observer
    // has to run during the post itself.
    const NotificationToken token = center.addObserver(QString(mx_shouldUpdateTreeCell), nullptr,
                                                       NotificationCenter::Delivery::Posting,
                                                       [&](const Notification &n) {
                                                           EXPECT_TRUE(n.userInfo.isEmpty());
                                                           ++cellPosts;
                                                       });
    QSignalSpy applied(&refresh, &SidebarRefresh::badgesApplied);

    refresh.rebuildNow();
    scheduler->advance(500);
    // Still 1 after 500 ms: the first tree was counted at once and no delayed count followed.
    ASSERT_EQ(applied.count(), 1);
    EXPECT_EQ(applied.last().first().toLongLong(), 1);
    EXPECT_EQ(badgeOf(u"filter/inbox"_s), u"1"_s);
    // A problem count of 0 gives no badge at all, not the text "0".
    EXPECT_EQ(badgeOf(u"settings"_s), std::nullopt);
    EXPECT_EQ(ApplicationBadge::shared().label(), u"1"_s);
    EXPECT_EQ(cellPosts, 1);

    problems = 2;
    lib.document(u"d3"_s, [](DocumentSchema &d) { d.setConfirmed(false); });
    lib.save();
    refresh.requestRecount();
    scheduler->advance(500);
    EXPECT_EQ(badgeOf(u"filter/inbox"_s), u"2"_s);
    // Two problems show as a warning sign, not as their number.
    EXPECT_EQ(badgeOf(u"settings"_s), u"\u26A0\uFE0F"_s);
    // d1 and d3 make 2. The two problems are not added to the launcher badge, or it would read 4.
    EXPECT_EQ(ApplicationBadge::shared().label(), u"2"_s);

    for (const char *uid : {"d1", "d3"})
        DocumentSchema::mxGetRecord(lib.moc.get(), QString::fromLatin1(uid))->setConfirmed(true);
    lib.save();
    refresh.requestRecount();
    scheduler->advance(500);
    EXPECT_EQ(badgeOf(u"filter/inbox"_s), std::nullopt);
    EXPECT_EQ(ApplicationBadge::shared().label(), std::nullopt); // removed at 0
    // One post for each of the three recounts, however many badges changed.
    EXPECT_EQ(cellPosts, 3);
    // The observer refers to locals of this test and the center outlives them, so it must be
    // removed before they go.
    center.removeObserver(token);
}

TEST_F(SidebarRefreshTest, NothingIsCountedWithoutAnOpenLibrary)
{
    scheduler->setRunsInline(true);
    refresh.rebuildNow();
    scheduler->advance(500);
    const int counted = refresh.recountsStarted();
    // Set by hand, so the library is still there but no longer counts as open.
    lib.library->setLibraryState(LibraryState::closing);
    refresh.requestRecount();
    scheduler->advance(500);
    EXPECT_EQ(refresh.recountsStarted(), counted);
    refresh.rebuildNow(); // rebuilds go on: the factory builds an empty tree
    EXPECT_TRUE(refresh.treeContent().isEmpty());
}

TEST_F(SidebarRefreshTest, RunsThatEndAfterAStopChangeNothing)
{
    scheduler->setRunsInline(true);
    refresh.rebuildNow();
    scheduler->advance(500);
    ASSERT_EQ(ApplicationBadge::shared().count(), 1);
    // From here on runs stay queued, so that stop() can come between their start and their end.
    scheduler->setRunsInline(false);
    QSignalSpy swaps(&refresh, &SidebarRefresh::treeContentChanged);
    refresh.requestRecount();
    // The new contact makes the pending tree differ from the one shown; if it were applied after
    // the stop, the swap would be seen.
    lib.contact(u"c2"_s, u"Bea"_s);
    lib.save();
    refresh.rebuildNow();
    // Brings the requested recount to its due time before the stop.
    scheduler->advance(500);
    refresh.stop();
    // The tree and the launcher badge go at the stop itself, before the queued runs have ended.
    EXPECT_TRUE(refresh.treeContent().isEmpty());
    EXPECT_EQ(ApplicationBadge::shared().count(), std::nullopt);
    scheduler->finishBackground();
    scheduler->advance(5000);
    // Zero also shows that stop() empties the tree without emitting treeContentChanged.
    EXPECT_EQ(swaps.count(), 0);
    EXPECT_TRUE(refresh.treeContent().isEmpty());
    // A request made after the stop is dropped: even 5000 ms later no run is queued.
    refresh.requestRebuild();
    scheduler->advance(5000);
    EXPECT_EQ(scheduler->queuedRuns(), 0u);
}

TEST_F(SidebarRefreshTest, TheStandardSchedulerBuildsOffTheMainThread)
{
    refresh.setScheduler(RefreshScheduler::standard());
    // Real time passes in this test, so the intervals are cut to 1 ms.
    refresh.setIntervals({std::chrono::milliseconds(1), std::chrono::milliseconds(1)});
    QSignalSpy applied(&refresh, &SidebarRefresh::badgesApplied);
    refresh.rebuildNow();
    // The outcome reaches the main thread through its event loop, which the test has to keep
    // turning until the signal arrives.
    EXPECT_TRUE(test::processEventsUntil([&] { return applied.count() == 1; }));
    EXPECT_EQ(badgeOf(u"filter/inbox"_s), u"1"_s);
}

TEST(ImportProgress, TheDisplayFollowsTheProgressRecord)
{
    using Display = ImportProgressDisplay;
    // The rows fix these rules: a value that reaches the maximum hides the bar and the stop button
    // and shows the archive button; a value of 0, a maximum of 1 or a pending stop makes the bar
    // indeterminate. Texts count as 0, so "10" and "3" give 0 of 0, which is both done and
    // indeterminate. A cancellable of integer 0 is not taken as false, so the stop button stays.
    const struct {
        const char *name;
        QVariantMap info;
        bool cancelled;
        std::optional<Display> expected; // maximum, value, bar hidden, indeterminate, stop hidden, archive hidden
    } cases[] = {
        {"import running", {{u"max"_s, 10}, {u"value"_s, 3}}, false, Display{10, 3, false, false, false, true}},
        {"import done", {{u"max"_s, 10}, {u"value"_s, 10}}, false, Display{10, 10, true, false, true, false}},
        {"a single operation", {{u"max"_s, 1}, {u"value"_s, 0.5}}, false, Display{1, 0.5, false, true, false, true}},
        {"nothing done yet", {{u"max"_s, 4}, {u"value"_s, 0}}, false, Display{4, 0, false, true, false, true}},
        {"library loading",
         {{u"max"_s, 5.0}, {u"value"_s, 2.0}, {u"cancellable"_s, false}},
         false,
         Display{5, 2, false, false, true, true}},
        {"a stop pending", {{u"max"_s, 10}, {u"value"_s, 3}}, true, Display{10, 3, false, true, true, true}},
        {"texts are no numbers", {{u"max"_s, u"10"_s}, {u"value"_s, u"3"_s}}, false, Display{0, 0, true, true, true, false}},
        {"a cancellable flag that is no Boolean",
         {{u"max"_s, 10}, {u"value"_s, 3}, {u"cancellable"_s, 0}},
         false,
         Display{10, 3, false, false, false, true}},
        {"no progress record", {}, false, std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<Display> display = importProgressDisplay(c.info, c.cancelled);
        // A mismatch ends the test here, so past the next check both optionals hold a value and
        // may be dereferenced.
        ASSERT_EQ(display.has_value(), c.expected.has_value());
        if (!display)
            continue;
        EXPECT_EQ(display->maximum, c.expected->maximum);
        EXPECT_EQ(display->value, c.expected->value);
        EXPECT_EQ(display->indicatorHidden, c.expected->indicatorHidden);
        EXPECT_EQ(display->indeterminate, c.expected->indeterminate);
        EXPECT_EQ(display->stopButtonHidden, c.expected->stopButtonHidden);
        EXPECT_EQ(display->archiveButtonHidden, c.expected->archiveButtonHidden);
    }
}

} // namespace
} // namespace kelvara
