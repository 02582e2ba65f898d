#pragma once

#include "core/support/CrashReportClient.h"

#include <QMap>
#include <QSet>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <mutex>

namespace kelvara {

class UserDefaults;
class VarIvoHandler;

// The user interface's side of the problem alert. Main thread only.
class ProblemAlertPresenter
{
public:
    virtual ~ProblemAlertPresenter() = default;
    // Shows a critical alert with the buttons in order and returns at once:
    // the alert blocks neither the other windows nor quitting. `answered`
    // gets the index of the button chosen later, or -1 when the alert ended
    // otherwise; at most once (never when the program ends first).
    virtual void showProblemAlert(const QString &title, const QString &informativeText, const QStringList &buttons,
                                  std::function<void(int chosen)> answered) = 0;
};

// The application's layer around the crash-reporting client: sets it up
// once at start, decides which events are kept and which problems the user
// is told about, sends named problem signals once per run, and supplies
// the diagnostic entries of a support request.
//
// Set-up (configure()) does nothing when the user default
// "AppCrashReporterDisabled" is true: then no event is ever kept, no alert
// shown, and didCrashLastTime() is false.
//
// The before-send hook passes problem signals unchanged; every other event
// is a problem whose message (the event's, or "<name> crashed in the
// previous run" / "An error occured" for a crash or an event without one)
// is offered to the user once per run in the problem alert; a problem seen
// before in this run is dropped. Events are kept in the outbox whatever the
// user answers; nothing leaves the computer from here.
//
// One instance per process, sharedManager(); tests make their own with a
// Setup. Threads: configure() and the alert on the main thread; the hook,
// captureSignal() and userID() on any thread (m_mutex guards the seen
// problems and signals and the user id).
class VavManager
{
public:
    struct Setup
    {
        UserDefaults *defaults = nullptr;                  // nullptr: UserDefaults::standard()
        std::shared_ptr<CrashReportClient> client;         // null: a new client
        CrashReportClient::Options clientOptions;          // folders, signal handler, clock
        // Registers the log handler with the log core; empty: the shared VarIvo.
        std::function<void(std::shared_ptr<VarIvoHandler>)> addLogHandler;
        // Runs the error events of the log handler; empty: the global thread pool.
        std::function<void(std::function<void()>)> background;
        // The system log (the process's standard error when empty).
        std::function<void(const QString &)> systemLog;
        // Whether the application object reports exceptions (empty: it is a
        // VavApplication).
        std::function<bool()> applicationReportsExceptions;
    };

    VavManager();
    explicit VavManager(Setup setup);
    Q_DISABLE_COPY_MOVE(VavManager)

    static VavManager &sharedManager();

    // `configureWithCrashReporterDSN:projectURLString:tags:`.
    void configure(const QString &dsn, const QString &projectURLString, const QMap<QString, QString> &tags);

    // A named problem, sent once per run for each signal and message, as a
    // warning event with the tag "signal" and the fingerprint ["signal",
    // signal]. Nothing when the client is not running. Any thread.
    void captureSignal(const QString &signal, const QString &message, const QMap<QString, QString> &tags = {});

    // Queues the problem alert to the main thread (see ProblemAlertPresenter).
    void askUserConsentWithMessage(const QString &message);

    // The installation's reporting id (user default "AppUserID", made once).
    QString userID();
    // "<bundle identifier>@<short version>+<build>".
    QString releaseID() const;
    static QString environmentID(); // "linux"
    bool didCrashLastTime() const;
    const QString &projectURLString() const { return m_projectURL; }
    CrashReportClient &client() { return *m_client; }

    // Ends the process as a crash (tests of the crash road).
    [[noreturn]] void crash();

    // The processor architecture ("x86_64") and the physical memory in
    // whole GiB (rounded down).
    static QString systemMachine();
    static qint64 systemPhysicalMemoryInGB();

    // Adds the diagnostic entries of a support request to `info`: the link
    // to this installation's reports (with a project URL), "App User UID",
    // the link of the update statistics, "Hardware Memory" ("<n> GB") and
    // "XX Running Apps".
    QVariantMap enrichRepliesInfo(QVariantMap info);

    // Main thread: how the alert is shown, and the support form it offers
    // (empty functions: no support form; the alert then has no comment
    // button).
    void setProblemAlertPresenter(std::shared_ptr<ProblemAlertPresenter> presenter);
    void setSupportFormActions(std::function<void()> afterCrash, std::function<void()> plain);

private:
    std::optional<CrashReportEvent> beforeSend(CrashReportEvent event);
    void runProblemAlert(const QString &message);
    void systemLog(const QString &text) const;
    QString memoryText() const;

    Setup m_setup;
    UserDefaults &m_defaults;
    std::shared_ptr<CrashReportClient> m_client;
    QString m_projectURL; // set by configure()

    mutable std::mutex m_mutex;
    QString m_userId;            // guarded by m_mutex
    QSet<QString> m_seenProblems; // guarded by m_mutex
    QSet<QString> m_seenSignals;  // guarded by m_mutex

    // Main thread. Queued alerts, and answers that come late, of a manager
    // that is gone are dropped.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    std::shared_ptr<ProblemAlertPresenter> m_presenter;
    std::function<void()> m_supportFormAfterCrash;
    std::function<void()> m_supportForm;
};

} // namespace kelvara
