/*
 * Takes a VavManager through configuration and checks what comes out of it: report files in an
 * outbox, alerts, stored defaults and system log lines. ManagerFixture replaces the surroundings
 * through VavManager::Setup, with defaults in a temporary folder, a manual clock, background tasks
 * run on the spot and a presenter that records alerts. Whatever is to influence the start, such as
 * a crash marker or a default, has to be in place before configured() is called. Alerts are read
 * through alertsShown(), which lets posted events run first.
 */
#include "core/support/VavManager.h"

#include "core/foundation/environment/UserDefaults.h"
#include "core/foundation/logging/VarIvo.h"

#include "CrashReportTesting.h"
#include "support/LogRecorder.h"
#include "support/ManualClock.h"
#include "support/Waiting.h"

#include <QJsonArray>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace kelvara {
namespace {

using test::outboxReports;

// Shows no window: notes each alert and answers with a chosen button.
class RecordingPresenter : public ProblemAlertPresenter
{
public:
    struct Alert
    {
        QString title, text;
        QStringList buttons;
    };
    // Answers inside the call, after the alert has been noted. The answer is an index into
    // buttons; the default of -1 points at none of them, and a test sets 0 to press the first.
    void showProblemAlert(const QString &title, const QString &text, const QStringList &buttons,
                          std::function<void(int)> answered) override
    {
        alerts.append({title, text, buttons});
        answered(answer);
    }
    QList<Alert> alerts;
    int answer = -1;
};

struct ManagerFixture
{
    // The path of the defaults lies in the temporary folder, so folder has to stay declared before
    // defaults.
    ManagerFixture() : defaults(folder.root.filePath(QStringLiteral("defaults.conf")))
    {
        // A second later at every reading: the outbox lists reports in the order made.
        clock.setStepPerReading(1000);
    }

    // The callbacks keep a pointer to the fixture, so it must outlive the manager and stay where
    // it is. The tests see to that by declaring the fixture first.
    std::unique_ptr<VavManager> makeManager()
    {
        VavManager::Setup setup;
        setup.defaults = &defaults;
        setup.clientOptions = folder.options();
        setup.clientOptions.now = clock.dateTime();
        // Holds one handler: when a second manager registers its own, that one takes the place of
        // the first.
        setup.addLogHandler = [this](std::shared_ptr<VarIvoHandler> handler) { logHandler = std::move(handler); };
        setup.background = [](std::function<void()> task) { task(); };
        setup.systemLog = [this](const QString &line) { systemLog.append(line); };
        setup.applicationReportsExceptions = [] { return true; };
        auto manager = std::make_unique<VavManager>(setup);
        manager->setProblemAlertPresenter(presenter);
        return manager;
    }
    std::unique_ptr<VavManager> configured()
    {
        auto manager = makeManager();
        manager->configure(QStringLiteral("https://key@reports.example/2"),
                           QStringLiteral("https://reports.example/organizations/o/issues/?project=2"), {});
        return manager;
    }
    // Delivers posted events before looking, so an alert still queued by the last capture is
    // counted too.
    QList<RecordingPresenter::Alert> alertsShown()
    {
        test::processPostedEvents();
        return presenter->alerts;
    }

    test::ReportsFolder folder;
    test::ManualClock clock{QDateTime(QDate(2025, 6, 1), QTime(8, 0), Qt::UTC)};
    UserDefaults defaults;
    std::shared_ptr<RecordingPresenter> presenter = std::make_shared<RecordingPresenter>();
    std::shared_ptr<VarIvoHandler> logHandler;
    QStringList systemLog;
};

CrashReportEvent problem(const QString &message)
{
    CrashReportEvent event;
    event.message = message;
    return event;
}

TEST(VavManager, SwitchedOffByTheUserDefaultNothingStarts)
{
    ManagerFixture f;
    f.defaults.setValue(QStringLiteral("AppCrashReporterDisabled"), true);
    // The marker of a crash is there as well, to show that the default wins: the crash is neither
    // noticed nor offered.
    f.folder.writeMarker(test::kSegvMarker);
    auto manager = f.configured();

    EXPECT_EQ(f.systemLog, QStringList{QStringLiteral(
                               "Crash reporting is disabled by the user default AppCrashReporterDisabled")});
    EXPECT_FALSE(manager->client().isRunning());
    EXPECT_FALSE(manager->didCrashLastTime());
    EXPECT_EQ(f.logHandler, nullptr);
    manager->captureSignal(QStringLiteral("web2pdf-fallback"), QStringLiteral("message"));
    EXPECT_TRUE(outboxReports(f.folder.outbox()).isEmpty());
    EXPECT_TRUE(f.alertsShown().isEmpty());
    EXPECT_FALSE(f.defaults.contains(QStringLiteral("AppFirstLaunch")));
}

TEST(VavManager, SetUpKeepsTheInstallationsIdsAndListensToTheLog)
{
    ManagerFixture f;
    auto manager = f.configured();
    const QString id = manager->userID();
    // 26 characters from the digits and the capitals without I, L, O and U.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9A-HJKMNP-TV-Z]{26}$")).match(id).hasMatch()) << id.toStdString();
    EXPECT_EQ(f.defaults.value(QStringLiteral("AppUserID")).toString(), id);
    const QString firstLaunch = f.defaults.value(QStringLiteral("AppFirstLaunch")).toString();
    EXPECT_TRUE(QRegularExpression(QStringLiteral(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$)")).match(firstLaunch).hasMatch());
    EXPECT_EQ(manager->releaseID(), QStringLiteral("de.morvane.kelvara@0.1.0+0"));
    EXPECT_TRUE(f.systemLog.contains(
        QStringLiteral("Kelvara app started: releaseName=de.morvane.kelvara@0.1.0+0 userID=%1").arg(id)));
    ASSERT_NE(f.logHandler, nullptr);
    EXPECT_TRUE(manager->client().isRunning());
    EXPECT_FALSE(manager->didCrashLastTime());

    // A later start keeps both.
    auto later = f.configured();
    EXPECT_EQ(later->userID(), id);
    EXPECT_EQ(f.defaults.value(QStringLiteral("AppFirstLaunch")).toString(), firstLaunch);

    // Error lines of the log become reports.
    f.logHandler->logLevel(MxLogLevel_error, "File.cpp", "f", 3, std::nullopt, QStringLiteral("disk full"));
    // A logged error goes the whole way, to a report and an alert. A signal passed to
    // captureSignal() stops at the report.
    ASSERT_EQ(outboxReports(f.folder.outbox()).size(), 1);
    EXPECT_EQ(f.alertsShown().size(), 1);
}

TEST(VavManager, EachProblemIsOfferedAndKeptOncePerRun)
{
    ManagerFixture f;
    auto manager = f.configured();
    CrashReportClient &client = manager->client();
    EXPECT_TRUE(client.captureEvent(problem(QStringLiteral("The disk is full"))));
    // A repeat is refused with an empty result, so four captures leave two reports and two alerts.
    // Events without a message count as the same problem, and their alert falls back to a general
    // text.
    EXPECT_FALSE(client.captureEvent(problem(QStringLiteral("The disk is full"))));
    EXPECT_TRUE(client.captureEvent(CrashReportEvent{}));
    EXPECT_FALSE(client.captureEvent(CrashReportEvent{}));

    EXPECT_EQ(outboxReports(f.folder.outbox()).size(), 2);
    const QList<RecordingPresenter::Alert> alerts = f.alertsShown();
    ASSERT_EQ(alerts.size(), 2);
    EXPECT_EQ(alerts.at(0).title, QStringLiteral("Kelvara ran into a problem"));
    EXPECT_TRUE(alerts.at(0).text.endsWith(QStringLiteral("\n\nThe disk is full")));
    EXPECT_TRUE(alerts.at(1).text.endsWith(QStringLiteral("\n\nAn error occurred")));
    // No support form: no comment button.
    EXPECT_EQ(alerts.at(0).buttons, (QStringList{QStringLiteral("OK"), QStringLiteral("Cancel")}));
}

TEST(VavManager, ProblemSignalsAreSentOncePerSignalAndMessageWithoutAnAlert)
{
    ManagerFixture f;
    auto manager = f.configured();
    const QString signal = QStringLiteral("web2pdf-fallback");
    manager->captureSignal(signal, QStringLiteral("Web2PDF fallback: load failed, legacy ok"),
                           {{QStringLiteral("web2pdf.legacy"), QStringLiteral("ok")}});
    // Dropped although its tags differ from the first call: signal and message alone decide what
    // is a repeat. The next call has another message and is kept, which makes two reports out of
    // three calls.
    manager->captureSignal(signal, QStringLiteral("Web2PDF fallback: load failed, legacy ok"));
    manager->captureSignal(signal, QStringLiteral("Web2PDF fallback: timed out, legacy failed"));

    const QList<QJsonObject> reports = outboxReports(f.folder.outbox());
    ASSERT_EQ(reports.size(), 2);
    const QJsonObject &first = reports.first();
    EXPECT_EQ(first.value(QStringLiteral("level")).toString(), QStringLiteral("warning"));
    // The manager adds the signal to the caller's tags. The fingerprint below names the signal but
    // not the message, so both reports of this test share it.
    EXPECT_EQ(first.value(QStringLiteral("tags")).toObject(),
              (QJsonObject{{QStringLiteral("signal"), signal}, {QStringLiteral("web2pdf.legacy"), QStringLiteral("ok")}}));
    EXPECT_EQ(first.value(QStringLiteral("fingerprint")).toArray(), (QJsonArray{QStringLiteral("signal"), signal}));
    EXPECT_TRUE(f.alertsShown().isEmpty());
}

TEST(VavManager, ACrashOfThePreviousRunIsOfferedWithItsOwnText)
{
    ManagerFixture f;
    f.folder.writeMarker(test::kSegvMarker);
    // Has to exist before configured(), because the line it counts is logged while the manager is
    // being set up.
    test::LogRecorder recorder;
    auto manager = f.configured();
    EXPECT_TRUE(manager->didCrashLastTime());
    EXPECT_EQ(recorder.countExactly(MxLogLevel_info, QStringLiteral("Did crash last time")), 1);
    const QList<RecordingPresenter::Alert> alerts = f.alertsShown();
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_TRUE(alerts.first().text.endsWith(QStringLiteral("\n\nKelvara crashed in the previous run")));
    EXPECT_EQ(outboxReports(f.folder.outbox()).size(), 1);
}

TEST(VavManager, TheCommentButtonOpensTheSupportFormAndLongMessagesAreCut)
{
    ManagerFixture f;
    auto manager = f.configured();
    int afterCrash = 0, plain = 0;
    // Setting the actions adds the comment button in front, so index 0 now means the comment and
    // no longer OK.
    manager->setSupportFormActions([&afterCrash] { ++afterCrash; }, [&plain] { ++plain; });
    f.presenter->answer = 0;
    const QString longMessage = QString(300, u'x');
    manager->client().captureEvent(problem(longMessage));

    const QList<RecordingPresenter::Alert> alerts = f.alertsShown();
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_EQ(alerts.first().buttons, (QStringList{QStringLiteral("Report with Comment…"), QStringLiteral("OK"),
                                                   QStringLiteral("Cancel")}));
    // The blank line in front pins the length: 254 or 256 characters would fail here just as the
    // full 300 would.
    EXPECT_TRUE(alerts.first().text.endsWith(u"\n\n" + QString(255, u'x')));
    // The action may run later than the answer, so events are processed until it has. A captured
    // problem leads to the first of the two actions, not the plain one.
    ASSERT_TRUE(test::processEventsUntil([&] { return afterCrash == 1; }));
    EXPECT_EQ(plain, 0);
    // The report keeps the whole message.
    EXPECT_EQ(outboxReports(f.folder.outbox()).first().value(QStringLiteral("message")).toString(), longMessage);
}

TEST(VavManager, ASupportRequestLearnsTheInstallationsDiagnostics)
{
    ManagerFixture f;
    auto manager = f.configured();
    const QString id = manager->userID();
    const QVariantMap info = manager->enrichRepliesInfo({{QStringLiteral("Library"), QStringLiteral("kept")}});
    EXPECT_EQ(info.value(QStringLiteral("Library")).toString(), QStringLiteral("kept"));
    EXPECT_EQ(info.value(QStringLiteral("App User UID")).toString(), id);
    // The id is appended with + because arg() would take the %3 of an encoded colon for a place
    // marker. Decoded, the added query reads user:id: followed by the id.
    EXPECT_EQ(info.value(QStringLiteral("Crash Reports Link")).toString(),
              QStringLiteral("https://reports.example/organizations/o/issues/?project=2&query=user%3Aid%3A") + id);
    // Decoded, props is a small JSON object with the id under "aid".
    EXPECT_EQ(info.value(QStringLiteral("Update Statistics Link")).toString(),
              QStringLiteral("https://stats.morvane.de/kelvara?props=%7B%22aid%22%3A%22") + id + QStringLiteral("%22%7D"));
    // Memory and running applications depend on the machine, so one is compared with the manager's
    // own reading and the other merely has to be present.
    EXPECT_EQ(info.value(QStringLiteral("Hardware Memory")).toString(),
              QStringLiteral("%1 GB").arg(VavManager::systemPhysicalMemoryInGB()));
    EXPECT_TRUE(info.contains(QStringLiteral("XX Running Apps")));
}

} // namespace
} // namespace kelvara
