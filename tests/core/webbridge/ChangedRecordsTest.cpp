/*
 * Checks how a change set collects record uids from save notifications and announces them once the
 * saves have stopped for 100 ms. Time moves only when a test advances its manual timers, so a save
 * can be put exactly on either side of that limit. Notifications or direct inserts fill the set,
 * the callback only counts announcements, and the uids are fetched separately by take() or peek().
 */
#include "core/webbridge/ChangedRecords.h"

#include "core/foundation/threading/Notifications.h"
#include "core/foundation/threading/MxDebouncer.h"
#include "support/ManualTimers.h"

#include <gtest/gtest.h>

namespace kelvara {
namespace {

using namespace Qt::StringLiterals;

MxDebouncer::Scheduler manualScheduler(test::ManualTimers &timers)
{
    return [&timers](std::chrono::milliseconds delay, MxDebouncer::Action action) {
        timers.runAfter(delay.count(), std::move(action));
    };
}

Notification changed(const QVariant &object)
{
    return Notification{QString(mx_didUpdateRecords), nullptr, QVariantMap{{u"object"_s, object}}};
}

TEST(ChangedRecords, ABurstOfSavesGivesOneAnnouncementAndEachUidOnce)
{
    test::ManualTimers timers;
    ChangedRecords changes(manualScheduler(timers));
    int announced = 0;
    changes.setUpdatesAvailable([&] { ++announced; });

    // The saves fall at 0, 20 and 40 ms. The last one restarts the wait, so at 139 ms nothing has
    // run and at 140 ms the announcement does.
    changes.noteChanged(changed(QStringList{u"a"_s}));
    timers.advance(20);
    changes.noteChanged(changed(QStringList{u"b"_s}));
    timers.advance(20);
    changes.noteChanged(changed(QVariantList{u"a"_s}));
    timers.advance(99);
    EXPECT_EQ(announced, 0) << "the wait starts again with each save";
    timers.advance(1);
    EXPECT_EQ(announced, 1);
    timers.advance(1000);
    EXPECT_EQ(announced, 1);

    EXPECT_EQ(changes.take(), (QStringList{u"a"_s, u"b"_s}));
    EXPECT_TRUE(changes.take().isEmpty()) << "taking empties the set";
}

TEST(ChangedRecords, OnlyAListOfTextsCounts)
{
    struct Case
    {
        const char *what;
        QVariant object;
    };
    // One number rejects the whole list: the valid text beside it is not taken either.
    const Case cases[] = {
        {"a single text", QVariant(u"a"_s)},
        {"a list holding a number", QVariant(QVariantList{u"a"_s, 4})},
        {"no object", QVariant()},
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.what);
        test::ManualTimers timers;
        ChangedRecords changes(manualScheduler(timers));
        int announced = 0;
        changes.setUpdatesAvailable([&] { ++announced; });
        changes.noteChanged(changed(row.object));
        timers.advance(1000);
        EXPECT_EQ(announced, 0);
        EXPECT_TRUE(changes.peek().isEmpty());
    }
}

TEST(ChangedRecords, ACancelledOrOutlivedAnnouncementNeverRuns)
{
    test::ManualTimers timers;
    int announced = 0;
    {
        ChangedRecords changes(manualScheduler(timers));
        changes.setUpdatesAvailable([&] { ++announced; });
        changes.insert({u"a"_s});
        changes.cancelAnnouncement();
        timers.advance(200);
        EXPECT_EQ(announced, 0);
        // This wait is still pending when the scope ends. The timers and the counter live outside
        // the scope, so a late call would be seen.
        changes.insert({u"b"_s});
    }
    timers.advance(200);
    EXPECT_EQ(announced, 0) << "the wait of a destroyed set does nothing";
}

} // namespace
} // namespace kelvara
