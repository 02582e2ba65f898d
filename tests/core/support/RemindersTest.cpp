/*
 * Tests reminders from the calendar rule to the notification on screen. Reminders works out the
 * dates and installs them as requests in a NotificationSchedule, which keeps them in a JSON file
 * and hands due ones to the notification client. The first tests need no bus: they check reading
 * the file and computing dates. The fixture tests share one file, one manual clock and one fake
 * server, so a second schedule object stands for a later run of the program. There, time moves
 * only when a test advances the clock, and deliverDue() has to be called after that.
 */
#include "core/support/Reminders.h"

#include "core/foundation/environment/UserDefaults.h"
#include "core/foundation/text/Localization.h"
#include "core/support/DesktopNotifications.h"
#include "support/LogRecorder.h"
#include "support/ManualClock.h"
#include "support/Waiting.h"
#include "support/dbus/FakeNotificationServer.h"

#include <QDBusConnection>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace kelvara {
namespace {

using test::FakeNotificationServer;
using test::ManualClock;

// A local clock time, by Qt's reading of the zone, so that the
// expectations do not come from the calendar code under test.
QDateTime local(int year, int month, int day, int hour = 10)
{
    // Built from local clock time and then turned into UTC, so the expected dates hold in whatever
    // zone the tests run. The default of 10 o'clock is the hour the reminders are expected at.
    return QDateTime(QDate(year, month, day), QTime(hour, 0), Qt::LocalTime).toUTC();
}

// Local text with the weekday makes a failed comparison readable and shows at once whether a date
// fell on a weekend.
QStringList texts(const QList<QDateTime> &dates)
{
    QStringList list;
    for (const QDateTime &date : dates)
        list.append(date.toLocalTime().toString(QStringLiteral("yyyy-MM-dd ddd HH:mm")));
    return list;
}

// The file of scheduled requests comes from disk: a date beyond the range
// of dates is a malformed request (never converted), and of requests
// sharing an identifier the last one is kept.
TEST(ScheduleFile, DatesOutOfRangeAreRefusedAndTheLastDuplicateWins)
{
    const QDateTime now = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
    // The limit is 8.64e15 milliseconds, 100 million days from the epoch, and is itself still kept
    // in both notations, while 8.6400000001e15 is refused. Values such as 9.3e18 no longer fit a
    // signed 64-bit integer, whose maximum is about 9.22e18, so the range has to be checked while
    // the number is still a double.
    const struct {
        const char *date;
        bool kept;
    } cases[] = {
        {"8.64e15", true},       {"8640000000000000", true}, {"8.6400000001e15", false},
        {"1e300", false},        {"-1e300", false},          {"9.3e18", false},
        {"-9.3e18", false},      {"1.8e19", false},          {"1800000000000", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.date);
        const QByteArray json = QByteArray(R"({"requests":[{"identifier":"a","date":)") + c.date + "}]}";
        const QList<ScheduledNotification> requests = NotificationSchedule::readRequests(json, now);
        // Asserted, not just expected, because first() below needs an element.
        ASSERT_EQ(requests.size(), c.kept ? 1 : 0);
        if (c.kept) {
            // The detour through double loses nothing: the kept values are whole numbers below
            // 2^53, about 9.007e15.
            EXPECT_EQ(requests.first().date.toMSecsSinceEpoch(), qint64(QByteArray(c.date).toDouble()));
        }
    }

    // 30,000 requests under three identifiers: one of each survives, the
    // last in the file, soonest first.
    QByteArray json = R"({"requests":[)";
    // Identifiers repeat every three entries and each date is a millisecond earlier than the one
    // before. The last three, 29997, 29998 and 29999, therefore belong to id0, id1 and id2, and
    // soonest first turns them round to id2, id1, id0.
    for (int i = 0; i < 30000; ++i) {
        if (i > 0)
            json += ',';
        json += QStringLiteral(R"({"identifier":"id%1","title":"t%2","date":%3})")
                    .arg(i % 3)
                    .arg(i)
                    .arg(1800000000000LL - i)
                    .toUtf8();
    }
    json += "]}";
    const QList<ScheduledNotification> requests = NotificationSchedule::readRequests(json, now);
    QStringList titles;
    for (const ScheduledNotification &request : requests)
        titles.append(request.identifier + u'=' + request.title);
    EXPECT_EQ(titles, (QStringList{QStringLiteral("id2=t29999"), QStringLiteral("id1=t29998"), QStringLiteral("id0=t29997")}));
}

TEST(Reminders, SixDatesForEachRhythm)
{
    // Dates that fall on a weekend move to a working day within the period: forward at the start,
    // so Sunday 1 September 2024 becomes Monday the 2nd, and back at the end, so Sunday 30 June
    // becomes Friday the 28th. The launch day itself is never among the expected dates.
    const struct {
        const char *name;
        QDateTime now;
        bool endOf;
        // Not simply a number of months: 0 and -3 give the weekly cases, and 2 gives steps of
        // three months.
        int period;
        QList<QDateTime> expected;
    } cases[] = {
        {"weekly at the start, launched on a Monday: the count starts tomorrow", local(2024, 4, 8, 15), false, 0,
         {local(2024, 4, 15), local(2024, 4, 22), local(2024, 4, 29), local(2024, 5, 6), local(2024, 5, 13),
          local(2024, 5, 20)}},
        {"weekly at the end: Fridays, not the launch day", local(2024, 4, 12, 9), true, -3,
         {local(2024, 4, 19), local(2024, 4, 26), local(2024, 5, 3), local(2024, 5, 10), local(2024, 5, 17),
          local(2024, 5, 24)}},
        {"quarterly at the start, launched on 10 February", local(2024, 2, 10, 12), false, 2,
         {local(2024, 4, 1), local(2024, 7, 1), local(2024, 10, 1), local(2025, 1, 1), local(2025, 4, 1),
          local(2025, 7, 1)}},
        {"monthly at the start: a first day on a Sunday moves to Monday", local(2024, 6, 15, 12), false, 1,
         {local(2024, 7, 1), local(2024, 8, 1), local(2024, 9, 2), local(2024, 10, 1), local(2024, 11, 1),
          local(2024, 12, 2)}},
        {"monthly at the end, launched on a Saturday before a month's last Sunday", local(2024, 3, 30, 12), true, 1,
         {local(2024, 4, 30), local(2024, 4, 30), local(2024, 5, 31), local(2024, 6, 28), local(2024, 7, 31),
          local(2024, 8, 30)}},
        {"half-yearly at the end: the current period first", local(2024, 5, 20, 12), true, 6,
         {local(2024, 6, 28), local(2024, 12, 31), local(2025, 6, 30), local(2025, 12, 31), local(2026, 6, 30),
          local(2026, 12, 31)}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // For the monthly end launched on 30 March, 30 April is expected twice; the list is not
        // freed of duplicates here, and installing relies on identifiers for that.
        EXPECT_EQ(texts(Reminders::reminderDates(c.now, c.endOf, c.period)), texts(c.expected));
    }
}

// Gives each test its own folder, settings, clock and server. Skipping in SetUp keeps the test
// body from running without a bus.
class ReminderSchedule : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!FakeNotificationServer::sessionBusAvailable())
            GTEST_SKIP() << "no session bus (run under dbus-run-session)";
        ASSERT_TRUE(server.registered);
    }

    // Each call builds a schedule from the same file, as a restart would. The schedule gets a
    // function that returns the time rather than a fixed time, so advancing the clock also reaches
    // schedules that exist already.
    std::unique_ptr<NotificationSchedule> makeSchedule()
    {
        return std::make_unique<NotificationSchedule>(filePath, client, clock.dateTime());
    }

    // Declared first because the file path and the settings below are initialised from it, and
    // members are initialised in the order of declaration.
    QTemporaryDir folder;
    QString filePath = folder.filePath(QStringLiteral("reminders.json"));
    UserDefaults defaults{folder.filePath(QStringLiteral("kelvara.conf"))};
    // The same launch time as the monthly case at the end of the period above, the one that yields
    // 30 April twice.
    ManualClock clock{local(2024, 3, 30, 12)};
    FakeNotificationServer server;
    DesktopNotificationClient client{QDBusConnection::sessionBus(), QStringLiteral("Kelvara"),
                                     QStringLiteral("de.morvane.Kelvara")};
};

TEST_F(ReminderSchedule, InstallingReplacesTheScheduleAndOneDateKeepsOneRequest)
{
    auto schedule = makeSchedule();
    // A leftover request: it would be the first and sixth pending one if installing merely added
    // to the schedule.
    schedule->add({QStringLiteral("old"), local(2024, 4, 2), {}, {}, {}, {}});
    defaults.setValue(QStringLiteral("ReminderActive"), true);
    defaults.setValue(QStringLiteral("ReminderEndOf"), 1);
    defaults.setValue(QStringLiteral("ReminderPeriod"), 1);

    Reminders::install(*schedule, defaults, clock.dateTime()());

    const QList<ScheduledNotification> pending = schedule->pending();
    ASSERT_EQ(pending.size(), 5); // the two requests for 30 April share one identifier
    // The identifier is made from the date's seconds, so equal dates get equal identifiers and the
    // later request replaces the earlier.
    EXPECT_EQ(pending.first().identifier,
              QStringLiteral("kelvara-reminder-%1").arg(local(2024, 4, 30).toSecsSinceEpoch()));
    EXPECT_EQ(pending.first().title, QStringLiteral("Kelvara"));
    EXPECT_EQ(pending.first().subtitle, QStringLiteral("Are there receipts to be filed?"));
    EXPECT_EQ(pending.first().userInfo, (QVariantMap{{QStringLiteral("reminder"), true}}));
    EXPECT_EQ(pending.first().categoryIdentifier, QStringLiteral("KELVARA_REMINDER"));
    // The first reminder is a month away, so the wait is cut to the longest one allowed.
    EXPECT_EQ(schedule->nextCheckInMs(), NotificationSchedule::kLongestWaitMs);

    // The schedule outlives the run.
    auto reloaded = makeSchedule();
    EXPECT_EQ(reloaded->pending(), pending);

    defaults.setValue(QStringLiteral("ReminderActive"), false);
    Reminders::install(*schedule, defaults, clock.dateTime()());
    // Switching reminders off must clear the file as well as the memory, or the next run would
    // bring them back; hence the second check on a fresh schedule.
    EXPECT_TRUE(schedule->pending().isEmpty());
    EXPECT_TRUE(makeSchedule()->pending().isEmpty());
}

TEST_F(ReminderSchedule, ADueReminderIsShownWithItsActionAndAMissedOneIsNot)
{
    auto schedule = makeSchedule();
    Reminders::install(*schedule, defaults, clock.dateTime()()); // registers the category; inactive
    const QDateTime first = local(2024, 4, 1), second = local(2024, 4, 8);
    schedule->add(Reminders::notification(first));
    schedule->add(Reminders::notification(second));

    // Moves the clock to the exact due moment, which already counts as due.
    clock.advance(first.toMSecsSinceEpoch() - clock.nowMs());
    schedule->deliverDue();
    // A request counts as delivered only after the server's reply has come through the event loop.
    ASSERT_TRUE(test::processEventsUntil([&] { return schedule->delivered().size() == 1; }));
    ASSERT_EQ(server.calls.size(), 1);
    const FakeNotificationServer::Call &call = server.calls.first();
    EXPECT_EQ(call.summary, QStringLiteral("Kelvara"));
    EXPECT_EQ(call.body, QStringLiteral("Are there receipts to be filed?"));
    // The labels are translated, the keys are not, since the keys are what comes back with a
    // click.
    EXPECT_EQ(call.actions, (QStringList{QStringLiteral("default"), lc(QStringLiteral("Open")),
                                         QStringLiteral("BEGIN_ACTION"), lc(QStringLiteral("Do Begin"))}));
    EXPECT_EQ(call.hints.value(QStringLiteral("category")).toString(), QStringLiteral("KELVARA_REMINDER"));
    // delivered() holds the server's ids, which is what the client looks user info up by.
    EXPECT_EQ(client.userInfo(schedule->delivered().first()), (QVariantMap{{QStringLiteral("reminder"), true}}));

    // The computer slept through the second one.
    test::LogRecorder recorder;
    // One millisecond past the grace period after the second date, the smallest delay that makes
    // it missed.
    clock.advance(second.toMSecsSinceEpoch() - clock.nowMs() + NotificationSchedule::kMissedAfterMs + 1);
    schedule->deliverDue();
    EXPECT_TRUE(schedule->pending().isEmpty());
    // -1 says that nothing is pending and no further check is needed.
    EXPECT_EQ(schedule->nextCheckInMs(), -1);
    EXPECT_EQ(recorder.count(MxLogLevel_info, QStringLiteral("#notify Missed notification")), 1);

    // Installing again withdraws what is still on screen.
    Reminders::install(*schedule, defaults, clock.dateTime()());
    ASSERT_TRUE(test::processEventsUntil([&] { return !server.closed.isEmpty(); }));
    EXPECT_EQ(server.closed, QList<uint>{1});
    // Still one call: the missed reminder was dropped without reaching the server.
    EXPECT_EQ(server.calls.size(), 1);
}

TEST_F(ReminderSchedule, AnUnreadableFileHoldsNoRequests)
{
    // The first content is no JSON at all; the second is valid JSON whose entries have the wrong
    // types, a number as identifier and a bare string.
    for (const QByteArray &content : {QByteArray("{not json"), QByteArray(R"({"requests":[{"identifier":3},"x"]})")}) {
        QFile file(filePath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
        // Closing writes the buffered bytes out, so it must come before the schedule reads the
        // file.
        file.close();
        EXPECT_TRUE(makeSchedule()->pending().isEmpty());
    }
}

} // namespace
} // namespace kelvara
