/*
 * Runs crash report clients against a temporary reports folder and reads back the JSON reports
 * they leave in its outbox. A captured event picks up the client's user, tags and breadcrumbs, may
 * be changed or dropped by a hook, and is then stored under the id returned to the caller. A
 * marker file carries a crash from one run to the next: the following start turns it into a fatal
 * report and removes it. Order matters throughout, since a client keeps nothing before start, and
 * a run with the signal handler installed counts as clean once endRun has been called. The last
 * test covers reading damaged markers.
 */
#include "core/support/CrashReportClient.h"
#include "core/support/FatalSignalHandler.h"

#include "CrashReportTesting.h"
#include "support/ManualClock.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>
#include <stdexcept>
#include <thread>

#include <signal.h>

namespace kelvara {
namespace {

using test::outboxReports;
using test::ReportsFolder;

// The text goes into the data map under "message", which is where the test below looks for it in
// the finished report.
CrashBreadcrumb crumb(const QString &message)
{
    return {QDateTime(), CrashReportLevel::info, QStringLiteral("log"), {{QStringLiteral("message"), message}}};
}

TEST(CrashReportClient, EventsCarryReleaseUserScopeTagsAndBreadcrumbs)
{
    ReportsFolder folder;
    // A hand-driven clock makes the timestamp predictable, so it can be compared as text down to
    // the milliseconds and the UTC suffix.
    test::ManualClock clock(QDateTime(QDate(2025, 3, 4), QTime(10, 0), Qt::UTC));
    CrashReportClient::Options options = folder.options();
    options.maxBreadcrumbs = 2;
    options.now = clock.dateTime();
    CrashReportClient client;
    client.start(options);
    client.setUser(QStringLiteral("USERID"));
    // "both" is set here and on the event, "scope" here alone. The report must merge the two sets,
    // with the event's value winning for "both".
    client.setTags({{QStringLiteral("scope"), QStringLiteral("s")}, {QStringLiteral("both"), QStringLiteral("scope")}});
    for (const char *message : {"first", "second", "third"})
        client.addBreadcrumb(crumb(QString::fromUtf8(message)));

    CrashReportEvent event;
    event.message = QStringLiteral("Something failed");
    event.tags = {{QStringLiteral("both"), QStringLiteral("event")}};
    const std::optional<QString> id = client.captureEvent(event);
    ASSERT_TRUE(id);

    const QList<QJsonObject> reports = outboxReports(folder.outbox());
    ASSERT_EQ(reports.size(), 1);
    const QJsonObject &report = reports.first();
    EXPECT_EQ(report.value(QStringLiteral("event_id")).toString(), *id);
    // The returned id is the one stored in the report, 32 characters long and so without the
    // dashes of a usual UUID text.
    EXPECT_EQ(id->size(), 32);
    EXPECT_EQ(report.value(QStringLiteral("timestamp")).toString(), QStringLiteral("2025-03-04T10:00:00.000Z"));
    // The event never sets a level, so this is the default for captured events.
    EXPECT_EQ(report.value(QStringLiteral("level")).toString(), QStringLiteral("error"));
    EXPECT_EQ(report.value(QStringLiteral("message")).toString(), QStringLiteral("Something failed"));
    EXPECT_EQ(report.value(QStringLiteral("release")).toString(), QStringLiteral("de.morvane.kelvara@1.0+7"));
    EXPECT_EQ(report.value(QStringLiteral("user")).toObject().value(QStringLiteral("id")).toString(),
              QStringLiteral("USERID"));
    EXPECT_EQ(report.value(QStringLiteral("tags")).toObject(),
              (QJsonObject{{QStringLiteral("scope"), QStringLiteral("s")}, {QStringLiteral("both"), QStringLiteral("event")}}));
    // The ring keeps the newest two.
    const QJsonArray crumbs = report.value(QStringLiteral("breadcrumbs")).toArray();
    ASSERT_EQ(crumbs.size(), 2);
    EXPECT_EQ(crumbs.at(0).toObject().value(QStringLiteral("data")).toObject().value(QStringLiteral("message")).toString(),
              QStringLiteral("second"));
    EXPECT_EQ(crumbs.at(1).toObject().value(QStringLiteral("data")).toObject().value(QStringLiteral("message")).toString(),
              QStringLiteral("third"));
}

// A report is laid out for the people who read it; a value plain JSON
// cannot hold does not cost the report.
TEST(CrashReportEvent, IsLaidOutForPeopleAndKeptWholeWithAValueJsonCannotHold)
{
    CrashReportEvent event;
    event.eventId = QStringLiteral("e1");
    event.message = QStringLiteral("Something failed");
    event.extra.insert(QStringLiteral("seen"), true);
    // Pins the layout: two spaces of indent, a space on both sides of the colon and one entry per
    // line. The comma shows that further keys follow the message.
    EXPECT_TRUE(event.toJson().contains("\n  \"message\" : \"Something failed\",\n")) << event.toJson().constData();

    // JSON has no notation for NaN. The value has to become null while its neighbours stay as they
    // are.
    event.extra.insert(QStringLiteral("ratio"), std::numeric_limits<double>::quiet_NaN());
    const QJsonObject report = QJsonDocument::fromJson(event.toJson()).object();
    EXPECT_EQ(report.value(QStringLiteral("message")).toString(), QStringLiteral("Something failed"));
    // isNull is false for an absent key, which reads as undefined, so this also proves that
    // "ratio" was kept.
    EXPECT_TRUE(report.value(QStringLiteral("extra")).toObject().value(QStringLiteral("ratio")).isNull());
    EXPECT_TRUE(report.value(QStringLiteral("extra")).toObject().value(QStringLiteral("seen")).toBool());
}

TEST(CrashReportClient, TheHookDropsOrChangesEventsAndAStoppedClientKeepsNothing)
{
    ReportsFolder folder;
    CrashReportClient stopped;
    // This client was never started, so the capture yields no id and the caller has nothing to
    // refer to.
    EXPECT_FALSE(stopped.captureEvent(CrashReportEvent{}));

    CrashReportClient::Options options = folder.options();
    // The hook gets its own copy of the event. Returning nullopt discards the event; anything else
    // it returns is what gets stored.
    options.beforeSend = [](CrashReportEvent event) -> std::optional<CrashReportEvent> {
        if (event.message == QLatin1String("drop"))
            return std::nullopt;
        event.extra.insert(QStringLiteral("seen"), true);
        return event;
    };
    CrashReportClient client;
    client.start(options);
    CrashReportEvent dropped;
    dropped.message = QStringLiteral("drop");
    EXPECT_FALSE(client.captureEvent(dropped));
    // Wraps the exception without throwing it. The report must give the readable type name and the
    // what() text, and the "seen" entry checked below shows that exceptions pass through the hook
    // as well.
    EXPECT_TRUE(client.captureException(std::make_exception_ptr(std::runtime_error("boom"))));

    const QList<QJsonObject> reports = outboxReports(folder.outbox());
    ASSERT_EQ(reports.size(), 1);
    EXPECT_EQ(reports.first().value(QStringLiteral("exception")).toObject(),
              (QJsonObject{{QStringLiteral("type"), QStringLiteral("std::runtime_error")},
                           {QStringLiteral("value"), QStringLiteral("boom")}}));
    EXPECT_EQ(reports.first().value(QStringLiteral("extra")).toObject(),
              (QJsonObject{{QStringLiteral("seen"), true}}));
}

TEST(CrashReportClient, APreviousCrashIsReportedOnceAsAFatalEventWithItsMarker)
{
    ReportsFolder folder;
    // Written before any client exists, as a run that crashed would have left it.
    folder.writeMarker(test::kSegvMarker);
    {
        CrashReportClient client;
        client.start(folder.options());
        EXPECT_TRUE(client.crashedLastRun());
    }
    EXPECT_FALSE(QFile::exists(folder.marker()));
    const QList<QJsonObject> reports = outboxReports(folder.outbox());
    ASSERT_EQ(reports.size(), 1);
    const QJsonObject &report = reports.first();
    EXPECT_EQ(report.value(QStringLiteral("level")).toString(), QStringLiteral("fatal"));
    EXPECT_FALSE(report.contains(QStringLiteral("message")));
    // Time and release describe the run that crashed and come from the marker, not from the start
    // that reports it: the marker says 0.9+3, while these options stand for 1.0+7.
    EXPECT_EQ(report.value(QStringLiteral("timestamp")).toString(), QStringLiteral("2025-01-01T00:00:00.000Z"));
    EXPECT_EQ(report.value(QStringLiteral("release")).toString(), QStringLiteral("de.morvane.kelvara@0.9+3"));
    EXPECT_EQ(report.value(QStringLiteral("extra")).toObject().value(QStringLiteral("signal")).toString(),
              QStringLiteral("SIGSEGV"));
    EXPECT_EQ(report.value(QStringLiteral("crash")).toObject().value(QStringLiteral("report")).toString(),
              QString::fromUtf8(test::kSegvMarker));

    // The marker was removed at the first start, so a second start sees no crash and the outbox
    // still holds the one report.
    CrashReportClient next;
    next.start(folder.options());
    EXPECT_FALSE(next.crashedLastRun());
    EXPECT_EQ(outboxReports(folder.outbox()).size(), 1);
}

TEST(CrashReportClient, TheOutboxKeepsTheNewestReports)
{
    ReportsFolder folder;
    test::ManualClock clock(QDateTime(QDate(2025, 1, 1), QTime(0, 0), Qt::UTC));
    CrashReportClient::Options options = folder.options();
    options.now = clock.dateTime();
    CrashReportClient client;
    client.start(options);
    QStringList ids;
    for (int i = 0; i < CrashReportOutbox::kMaxReports + 2; ++i) {
        // Moves time on for each report so that they have a clear order from oldest to newest.
        clock.advanceSeconds(1);
        ids.append(client.captureEvent(CrashReportEvent{}).value_or(QString()));
    }
    const QList<QJsonObject> reports = outboxReports(folder.outbox());
    ASSERT_EQ(reports.size(), CrashReportOutbox::kMaxReports);
    // Two more than the limit were captured, so ids 0 and 1 are gone and index 2 is the oldest one
    // left.
    EXPECT_EQ(reports.first().value(QStringLiteral("event_id")).toString(), ids.at(2));
    EXPECT_EQ(reports.last().value(QStringLiteral("event_id")).toString(), ids.last());
}

// Runs out of stack on a thread without an alternate signal stack, as a
// pool thread of a build without a sanitizer has none.
std::size_t deeper(std::size_t depth)
{
    // Each call needs its own 512 bytes, and volatile keeps the compiler from dropping the array,
    // so the stack fills up quickly.
    volatile char frame[512];
    frame[depth % sizeof frame] = char(depth);
    if (depth == std::numeric_limits<std::size_t>::max())
        return 0;
    // Reading the frame after the inner call returns keeps this from being a tail call, which
    // could be turned into a loop that never uses up the stack.
    return deeper(depth + 1) + std::size_t(frame[0]);
}

void overflowAThreadWithoutAlternateStack()
{
    std::thread worker([] {
        // Alternate signal stacks are set per thread, so this affects the worker alone. With its
        // normal stack used up and no other to run on, a handler cannot start, and the system ends
        // the process with SIGSEGV.
        stack_t none{};
        none.ss_flags = SS_DISABLE;
        ::sigaltstack(&none, nullptr);
        std::printf("%zu\n", deeper(0));
    });
    worker.join();
}

// When no handler can run, the crash has to be recognised from what the run left on disk. Each
// case therefore ends a child process in its own way and then starts a client here as the next
// run.
TEST(CrashReportClientDeathTest, ARunThatEndsWhereNoHandlerRunsIsReportedAtTheNextStartAndACleanEndIsNot)
{
    const struct {
        const char *name;
        std::function<void(CrashReportClient &)> end;
        std::function<bool(int)> ended;
        bool reported;
    } cases[] = {
        {"a thread out of stack", [](CrashReportClient &) { overflowAThreadWithoutAlternateStack(); },
         testing::KilledBySignal(SIGSEGV), true},
        {"a clean end",
         [](CrashReportClient &client) {
             // _Exit skips destructors and exit handlers, so endRun alone has to mark the run as
             // finished.
             client.endRun();
             std::_Exit(0);
         },
         testing::ExitedWithCode(0), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ReportsFolder folder;
        CrashReportClient::Options options = folder.options();
        options.installSignalHandler = true;
        // The statement runs in a separate process, so the files in the reports folder are all
        // that reaches the client started below. The empty pattern accepts any error output.
        EXPECT_EXIT(
            {
                CrashReportClient client;
                client.start(options);
                c.end(client);
            },
            c.ended, "");

        CrashReportClient next;
        next.start(folder.options());
        EXPECT_EQ(next.crashedLastRun(), c.reported);
        const QList<QJsonObject> reports = outboxReports(folder.outbox());
        ASSERT_EQ(reports.size(), c.reported ? 1 : 0);
        if (!c.reported)
            continue;
        EXPECT_EQ(reports.first().value(QStringLiteral("level")).toString(), QStringLiteral("fatal"));
        // No handler was there to record a signal, so the report text carries this line in its
        // place.
        EXPECT_TRUE(reports.first()
                        .value(QStringLiteral("crash"))
                        .toObject()
                        .value(QStringLiteral("report"))
                        .toString()
                        .contains(QStringLiteral("\nended: without a clean exit\n")));
        EXPECT_EQ(reports.first().value(QStringLiteral("release")).toString(), options.release);
    }
}

TEST(CrashMarker, ReadsWhatItCanAndKeepsTheWholeText)
{
    ReportsFolder folder;
    // Each field falls back on its own terms. A text cut off in the middle of "time" keeps signal
    // 6 and gets time 0; 99999999999 does not fit an int, so number and name are both dropped; a
    // negative time becomes 0.
    const struct {
        const char *name;
        QByteArray text;
        int signal;
        const char *signalName;
        qint64 time;
    } cases[] = {
        {"as the handler writes it", test::kSegvMarker, 11, "SIGSEGV", 1735689600},
        {"cut off after the signal", "kelvara crash marker\nsignal: 6 SIGABRT\nti", 6, "SIGABRT", 0},
        {"nonsense numbers", "signal: 99999999999 X\ntime: -5\n", 0, "", 0},
        {"not a marker at all", QByteArray("\x00\xff\xfe garbage", 12), 0, "", 0},
        {"empty", "", 0, "", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        folder.writeMarker(c.text);
        const std::optional<CrashMarker> marker = readCrashMarker(folder.marker());
        // Even an empty or unreadable file gives a marker, because its presence already says
        // something about the last run. Just a file that does not exist gives nullopt, as the
        // check after the loop shows.
        ASSERT_TRUE(marker);
        EXPECT_EQ(marker->signal, c.signal);
        EXPECT_EQ(marker->signalName, QString::fromUtf8(c.signalName));
        EXPECT_EQ(marker->time, c.time);
        EXPECT_EQ(marker->text, QString::fromUtf8(c.text));
    }
    EXPECT_FALSE(readCrashMarker(folder.root.filePath(QStringLiteral("none"))));
}

} // namespace
} // namespace kelvara
