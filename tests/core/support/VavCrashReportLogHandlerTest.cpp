/*
 * Feeds log lines to a log handler and reads back, as JSON from a temporary outbox, what the crash
 * report client made of them. An error line becomes an event unless another went out within the
 * last five seconds, while breadcrumbs depend on the level alone. Handler and client share one
 * manual clock, so a test moves the time itself between two lines.
 */
#include "core/support/VavCrashReportLogHandler.h"

#include "core/support/CrashReportClient.h"

#include "CrashReportTesting.h"
#include "support/ManualClock.h"

#include <QJsonArray>

#include <gtest/gtest.h>

namespace kelvara {
namespace {

using test::outboxReports;

// A client writing into a temporary outbox, and a handler that sends its
// events at once on the logging thread.
struct HandlerFixture
{
    HandlerFixture()
    {
        CrashReportClient::Options options = folder.options();
        options.now = clock.dateTime();
        client->start(options);
    }
    void logLine(VarIvoLevel level, const QString &message, qint64 line = 7)
    {
        handler.logLevel(level, "/src/app/Thing.cpp", "function", line, std::nullopt, message);
    }
    // The messages of the breadcrumbs an event sent now would carry.
    QStringList breadcrumbMessages()
    {
        // Breadcrumbs become visible inside a report, so an empty event is captured and its report
        // picked out by id from those of the logged errors. The call leaves one more report in the
        // outbox.
        const QString id = client->captureEvent(CrashReportEvent{}).value_or(QString());
        QStringList messages;
        for (const QJsonObject &report : outboxReports(folder.outbox())) {
            if (report.value(QStringLiteral("event_id")).toString() != id)
                continue;
            for (const QJsonValue &crumb : report.value(QStringLiteral("breadcrumbs")).toArray())
                messages.append(crumb.toObject().value(QStringLiteral("data")).toObject().value(QStringLiteral("message")).toString());
        }
        return messages;
    }
    QList<QJsonObject> errorEvents() const
    {
        QList<QJsonObject> events;
        for (const QJsonObject &report : outboxReports(folder.outbox())) {
            // Events made from log lines carry a message and the empty ones of
            // breadcrumbMessages() do not, so the two helpers can be used in either order.
            if (report.contains(QStringLiteral("message")))
                events.append(report);
        }
        return events;
    }

    test::ReportsFolder folder;
    test::ManualClock clock{QDateTime(QDate(2025, 5, 1), QTime(9, 0), Qt::UTC)};
    std::shared_ptr<CrashReportClient> client = std::make_shared<CrashReportClient>();
    // Has to stay declared after client and clock, which its initialiser uses. The last argument
    // runs a task inside the call, so a report is in the outbox by the time logLine() returns.
    VavCrashReportLogHandler handler{client, clock.dateTime(), [](std::function<void()> task) { task(); }};
};

TEST(VavCrashReportLogHandler, ErrorsBecomeEventsAtMostOncePerFiveSeconds)
{
    HandlerFixture f;
    f.logLine(MxLogLevel_error, QStringLiteral("first error"));
    f.clock.advance(4999);
    f.logLine(MxLogLevel_error, QStringLiteral("second error"));
    f.clock.advance(1); // 5 s after the first event: still within
    f.logLine(MxLogLevel_error, QStringLiteral("third error"));
    // Now 5001 ms after the first event, so the fourth line passes. The suppressed lines did not
    // restart the wait: counted from the third one, a single millisecond has gone by.
    f.clock.advance(1);
    f.logLine(MxLogLevel_error, QStringLiteral("fourth error"), 42);

    const QList<QJsonObject> events = f.errorEvents();
    ASSERT_EQ(events.size(), 2);
    EXPECT_EQ(events.at(0).value(QStringLiteral("message")).toString(), QStringLiteral("first error"));
    EXPECT_EQ(events.at(1).value(QStringLiteral("message")).toString(), QStringLiteral("fourth error"));
    EXPECT_EQ(events.at(1).value(QStringLiteral("level")).toString(), QStringLiteral("error"));
    EXPECT_EQ(events.at(1).value(QStringLiteral("extra")).toObject().value(QStringLiteral("file")).toString(),
              QStringLiteral("/src/app/Thing.cpp:42"));
    // Every error line is a breadcrumb all the same.
    EXPECT_EQ(f.breadcrumbMessages(), (QStringList{QStringLiteral("first error"), QStringLiteral("second error"),
                                                   QStringLiteral("third error"), QStringLiteral("fourth error")}));
}

TEST(VavCrashReportLogHandler, OnlyErrorWarningAndInfoLinesLeaveBreadcrumbs)
{
    HandlerFixture f;
    const struct {
        VarIvoLevel level;
        const char *message;
    } lines[] = {
        {MxLogLevel_warning, "warning"}, {MxLogLevel_info, "info"},       {MxLogLevel_debug, "debug"},
        {MxLogLevel_timer, "timer"},     {MxLogLevel_userWarn, "user warning"}, {MxLogLevel_user, "user note"},
    };
    for (const auto &line : lines)
        f.logLine(line.level, QString::fromUtf8(line.message));
    EXPECT_EQ(f.breadcrumbMessages(), (QStringList{QStringLiteral("warning"), QStringLiteral("info")}));
    EXPECT_TRUE(f.errorEvents().isEmpty());

    // The one report here is the empty event sent by breadcrumbMessages() above, as none of the
    // six lines was an error. Without that call the outbox would be empty and first() would have
    // nothing to return.
    const QJsonObject report = outboxReports(f.folder.outbox()).first();
    const QJsonObject first = report.value(QStringLiteral("breadcrumbs")).toArray().first().toObject();
    EXPECT_EQ(first.value(QStringLiteral("level")).toString(), QStringLiteral("warning"));
    EXPECT_EQ(first.value(QStringLiteral("category")).toString(), QStringLiteral("log"));
    EXPECT_EQ(first.value(QStringLiteral("data")).toObject().value(QStringLiteral("file")).toString(),
              QStringLiteral("<Thing.cpp:7>"));
}

} // namespace
} // namespace kelvara
