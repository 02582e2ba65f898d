#pragma once

#include "core/support/CrashReportEvent.h"
#include "core/support/CrashReportOutbox.h"
#include "core/support/FatalSignalHandler.h"

#include <QDateTime>
#include <QMap>
#include <QString>

#include <atomic>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace kelvara {

// The crash-reporting client: collects breadcrumbs, turns crashes,
// exceptions and messages into events and puts them into the outbox. It
// sends nothing anywhere: the outbox stays on this computer until the user
// sends a support request.
//
// A crash is noticed on the next start: the fatal-signal handler (installed
// by start()) leaves a marker; start() finds the marker of the previous run,
// answers crashedLastRun() from it, and reports it as a fatal event without
// a message, carrying the marker's text. The handler marks a run as under
// way from its start until endRun(), so a run that ended where no handler
// could run (a thread out of stack, a kill) is reported too.
//
// Every event passes the before-send hook, which may change it or drop it.
//
// Thread-safe: events and breadcrumbs may come from any thread; the scope
// (user, tags, breadcrumbs) is guarded by m_mutex; the hook and the outbox
// run outside the lock, on the capturing thread.
class CrashReportClient
{
public:
    using BeforeSend = std::function<std::optional<CrashReportEvent>(CrashReportEvent event)>;

    struct Options
    {
        QString dsn;
        QString release;
        QString environment;
        QString outboxFolder;        // empty: CrashReportOutbox::defaultFolder()
        QString crashMarkerPath;     // empty: "crash.marker" beside the outbox folder
        bool installSignalHandler = true;
        int maxBreadcrumbs = 100;
        BeforeSend beforeSend;
        std::function<QDateTime()> now; // empty: the system clock
    };

    CrashReportClient() = default;
    Q_DISABLE_COPY_MOVE(CrashReportClient)

    // Starts the client once; later calls change nothing.
    void start(Options options);
    bool isRunning() const { return m_running.load(); }
    // The program ends as it should: the next start finds no crash of this
    // run. Main thread.
    void endRun();
    // Whether the previous run ended in a crash (its marker was found).
    bool crashedLastRun() const { return m_crashedLastRun.load(); }

    void setUser(const QString &userId);
    // Tags that every later event carries (an event's own tags win).
    void setTags(const QMap<QString, QString> &tags);
    // Keeps the breadcrumb in a ring of the newest maxBreadcrumbs.
    void addBreadcrumb(CrashBreadcrumb crumb);

    // Completes the event (id, time, release, environment, user, scope tags,
    // breadcrumbs), passes it through the hook and writes it into the outbox.
    // The event's id, or nothing when the client is not running, the hook
    // dropped it, or it could not be written (logged).
    std::optional<QString> captureEvent(CrashReportEvent event);
    // An uncaught exception, as an error event whose message is
    // "<type>: <what>" (so that each different exception is a problem of its own).
    std::optional<QString> captureException(const QString &type, const QString &value);
    std::optional<QString> captureException(const std::exception_ptr &exception);

    // The outbox of this client (valid once started).
    const CrashReportOutbox &outbox() const { return *m_outbox; }
    QString crashMarkerPath() const { return m_options.crashMarkerPath; }

    // Ends the process as a crash (tests of the crash road).
    [[noreturn]] void crash();

private:
    QDateTime now() const;
    void reportPreviousCrash(const CrashMarker &marker);

    Options m_options;                           // fixed by start()
    std::unique_ptr<CrashReportOutbox> m_outbox; // fixed by start()
    std::atomic<bool> m_running{false};
    std::atomic<bool> m_crashedLastRun{false};

    mutable std::mutex m_mutex;
    QString m_userId;                     // guarded by m_mutex
    QMap<QString, QString> m_tags;        // guarded by m_mutex
    std::deque<CrashBreadcrumb> m_crumbs; // guarded by m_mutex
};

} // namespace kelvara
