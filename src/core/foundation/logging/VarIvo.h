#pragma once

#include "core/foundation/types/Result.h"
#include "core/foundation/logging/LogFileSyncer.h"
#include "core/foundation/logging/VarIvoLevel.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <mutex>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <atomic>
#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

#include <unistd.h>

namespace kelvara {

class UserDefaults;

// Receives every message the log core accepts (after its level and filter),
// on the logging thread; must accept concurrent calls from any thread.
// `file` and `function` are NUL-terminated UTF-8 texts or nullptr; an absent
// context stays absent.
class VarIvoHandler
{
public:
    virtual ~VarIvoHandler() = default;

    virtual void logLevel(VarIvoLevel level, const char *file, const char *function, qint64 line,
                          const std::optional<QString> &context, const QString &message) = 0;
    virtual void flush() = 0;
};

// The log core: writes the run's log file and hands each accepted message to
// its handlers.
//
// One instance per process, sharedObject(), made and started on first use.
// Start-up keeps exactly one earlier run: "<id>.log" becomes "<id>-prev.log"
// and this run writes a fresh "<id>.log" (id = the bundle identifier with
// "." as "_") in the log folder, "$XDG_STATE_HOME/Logs/<process name up to
// its first blank>" unless setLogFolderPath() chose another before start.
//
// Invariants of the log file:
//  1. Each accepted message is one line "<prefix> <UTC time> [<ctx>] <msg>\n",
//     written with one write() on an O_APPEND descriptor, so lines of
//     concurrent threads and processes never interleave.
//  2. After every message whose level shares a bit with 3 (all named levels
//     but off) the file is fsync'ed and the handlers are flushed. The fsync
//     runs on a thread of the core's own (LogFileSyncer), so logging threads
//     (the GUI thread among them) never wait for the disk; flush() itself
//     syncs before it returns.
//  3. Logging never throws to its caller: a failing handler, formatting or
//     flush is reported on the system log (stderr) as "Exception: <what>".
//
// In debug mode (user default "Debug") every accepted line is also written,
// decorated, to the console (stderr), errors and warnings carry the call
// stack, and "LogFilterExcludeStrings" drops messages entirely.
//
// Thread-safe: any thread may log; the message is written on the calling
// thread. Level, debug mode, start and the handler list may change at any
// time and take effect with the next message.
//
// Tests construct their own instance with a Setup (folder, clock, defaults,
// console); production code uses sharedObject() only.
class VarIvo
{
public:
    using Clock = std::function<std::chrono::system_clock::time_point()>;
    using HandlerList = QList<std::shared_ptr<VarIvoHandler>>;

    struct Setup
    {
        std::optional<QString> logFolder; // absent: the class-wide log folder
        Clock clock;                      // empty: the system clock
        UserDefaults *defaults = nullptr; // nullptr: UserDefaults::standard()
        int consoleFd = STDERR_FILENO;    // the console copies of debug mode
        int systemLogFd = STDERR_FILENO;  // the system log
        bool observeTermination = false;  // flush when the application quits
    };

    // Makes a log core and starts it: rotates the files and opens this
    // run's log file.
    explicit VarIvo(Setup setup);
    ~VarIvo();
    Q_DISABLE_COPY_MOVE(VarIvo)

    // The process's log core, made and started on first use, exactly once
    // even under concurrent first calls. Never destroyed.
    static VarIvo &sharedObject();

    // Sets the class-wide log folder (made when missing). It changes the file
    // that is written only when set before the shared core starts; later it
    // changes only what the path operations report.
    static void setLogFolderPath(const QString &folder);

    // The 6-character file prefix ("E|*** ") and the console prefix, a symbol,
    // a blank and the file prefix, of a level.
    static QString prefixForLevel(VarIvoLevel level);
    static QString prefixColoredForLevel(VarIvoLevel level);

    // The UTC time as "yyyy-MM-dd'T'HH:mm:ss.SSS'Z'" (milliseconds cut).
    static QByteArray timestampText(std::chrono::system_clock::time_point time);

    // The process name up to its first blank.
    static QString processName();

    // The calling thread's call stack as glibc prints it, one line per frame,
    // beginning `skip` frames above the caller of this function (0: the
    // caller itself); with `programOnly` the frames of the C and C++
    // runtimes, the loader, Qt and GLib are left out. For the share
    // program's logger, which writes the same console lines.
    static QStringList callStack(int skip, bool programOnly);
    // "@<module> " for the module of a call-stack line when it is neither
    // empty nor the executable itself; else empty.
    static QString moduleTag(const QString &stackLine);

    // The share program's logs, in the application group's container:
    // "<container>/<process name>/Logs"; empty without a container.
    static QString getSharedLogFolder();
    static void configureForExtension();
    // The ".log" files of the shared folder (empty without one), and their
    // texts joined as "\n=== <name> ===\n<text>\n" for support requests.
    static QStringList getExtensionLogFiles();
    static QString readExtensionLogs();
    // The same for a given folder.
    static QStringList extensionLogFilesIn(const QString &folder);
    static QString readExtensionLogsIn(const QString &folder);

    QString getLogFolder() const;
    QString pathOfCurrentLogFile() const;
    QString pathOfPreviousLogFile() const;
    // The bytes of the two files; nullopt when a file cannot be read. The
    // current file is forced to disk first.
    std::optional<QByteArray> dataOfCurrentLogFile() const;
    std::optional<QByteArray> dataOfPreviousLogFile() const;

    // Writes one message: file line, console copy in debug mode, handlers,
    // flush. `line` < 0 means "no line, show the function".
    void logLevel(VarIvoLevel level, const char *file, const char *function, qint64 line,
                  const std::optional<QString> &context, const QString &message);

    // Writes a thing that ended an operation: its description at info level,
    // then at error level "<type>: <what>" for an exception, the message for
    // an Error, the description for anything else. An invalid QVariant or a
    // null exception pointer is ignored.
    void logFatal(const std::exception_ptr &exception, const char *file, const char *function, qint64 line,
                  const std::optional<QString> &context = {});
    void logFatal(const Error &error, const char *file, const char *function, qint64 line,
                  const std::optional<QString> &context = {});
    void logFatal(const QVariant &object, const char *file, const char *function, qint64 line,
                  const std::optional<QString> &context = {});

    // Named stop watches; an empty name means "timer". logTimer writes
    // "<ms>ms <- <name>" at timer level.
    void startTimer(const QString &name = {});
    void logTimer(const QString &name, const char *file, const char *function, qint64 line,
                  const std::optional<QString> &context = {});

    // fsync the log file, then flush every handler in order.
    void flush();
    void resetStartTime();

    bool debug() const { return m_debug.load(std::memory_order_relaxed); }
    void setDebug(bool on) { m_debug.store(on, std::memory_order_relaxed); }
    VarIvoLevel level() const { return m_level.load(std::memory_order_relaxed); }
    void setLevel(VarIvoLevel level) { m_level.store(level, std::memory_order_relaxed); }
    // Seconds since 1970 at start; 0 leaves the seconds out of console lines.
    double start() const { return m_start.load(std::memory_order_relaxed); }
    void setStart(double seconds) { m_start.store(seconds, std::memory_order_relaxed); }

    HandlerList logHandler() const;
    void setLogHandler(HandlerList handlers);
    void addLogHandler(std::shared_ptr<VarIvoHandler> handler); // appends

private:
    struct FolderState;
    static FolderState &classWideFolder();

    void configure();
    void observeTermination();
    // The flush after a message: the file's sync is asked for, the
    // handlers are flushed.
    void flushAfterMessage();
    double now() const;
    bool isExcluded(const QString &message) const;
    void writeToSystemLog(const QString &text) const;
    QString extendedWithCallStack(const QString &message) const;
    QByteArray consoleLine(VarIvoLevel level, const char *file, const char *function, qint64 line,
                           const QString &bracketedContext, const QString &message) const;

    Setup m_setup;
    FolderState *m_folder;                       // the class-wide state or m_ownFolder
    std::unique_ptr<FolderState> m_ownFolder;    // for a core with its own folder
    int m_fd = -1;                               // this run's log file; -1 when none
    std::unique_ptr<LogFileSyncer> m_syncer;     // of m_fd, while it is open
    QString m_openedPath;                        // fixed at start
    std::atomic<bool> m_debug{false};
    std::atomic<VarIvoLevel> m_level{MxLogLevel_info};
    std::atomic<double> m_start{0};
    std::atomic<bool> m_terminationObserved{false};

    mutable std::mutex m_handlerLock;
    HandlerList m_handlers; // guarded by m_handlerLock; called outside it

    std::mutex m_timerLock;
    QHash<QString, double> m_timers; // guarded by m_timerLock
};

} // namespace kelvara
