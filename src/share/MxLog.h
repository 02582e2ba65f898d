#pragma once

#include "core/foundation/logging/MxLogHub.h"
#include "core/foundation/logging/MxLogger.h"

#include <QByteArray>
#include <QString>
#include <QVariantMap>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace kelvara {

// The share program's own file logger. Every message it is handed becomes
// one line in "<bundle id with . as _>.log" (the previous run's file is kept
// as "...-prev.log"):
//   "<6-character prefix> <UTC yyyy-MM-ddTHH:mm:ssZ> [<context>] <redacted message>"
// and, in debug mode, a decorated, unredacted copy on standard error.
//
// The folder is shared with the program, which collects every ".log" file
// of it for support requests: as a share program (bundle information with
// "NSExtension", package type "XPC!", or an id of three or more parts whose
// last contains "extension") "<group container>/<first word>/Logs", else
// "$XDG_STATE_HOME/Logs/<first word>". The first word of the process name
// ends at a blank or a "-", so "kelvara-share" writes where "kelvara" reads.
//
// Redaction, in this order: e-mail addresses -> "<email>"; JSON web tokens
// -> "<token>"; the value after bearer, token, api key, password, secret
// or credential -> "<keyword>=<redacted>"; the user's name in
// "/Users/<name>/", "/home/<name>/" and "<parent of $HOME>/<name>/" ->
// "<user>".
//
// Thread-safe: log() may run on any thread; level and debug are atomics, a
// line is one write() to a descriptor opened for appending.
class MxLog : public MxLogHandler
{
public:
    static constexpr const char *kAppGroupIdentifier = "P7UZ6EAF8D.zljknhs";

    struct Setup
    {
        QVariantMap bundleInfo;  // "CFBundleIdentifier", "NSExtension", "CFBundlePackageType"
        QString processName;     // the executable's name
        QString homePath;        // for the redaction of the user's name
        bool verbose = false;    // the defaults' "LogVerbose"
        bool debug = false;      // the defaults' "Debug"
        bool fileLogging = true; // false: no file is opened
        int screenFd = 2;
        std::function<std::chrono::system_clock::time_point()> clock;
        // Given: the log folder; absent: the process-wide folder (getLogFolder()).
        std::optional<QString> logFolder;
    };

    // Configures itself: level 31 (255 verbose; debug: 255 and console
    // copies), rotates the files and opens a fresh, empty current file.
    explicit MxLog(Setup setup);
    ~MxLog() override;
    Q_DISABLE_COPY_MOVE(MxLog)

    // The share program's bundle information ("de.morvane.Kelvara.share",
    // marked as a share program).
    static QVariantMap shareBundleInfo();
    // The running share program: its bundle information and name, $HOME, the
    // keys of its own defaults file.
    static Setup standardSetup();
    // The process's logger, made once with standardSetup() and registered
    // with the shared log hub.
    static std::shared_ptr<MxLog> sharedObject();
    // The share program's global logger: no context, the shared hub as its
    // handler; its first use makes sharedObject().
    static const MxLogger &logger();

    quint8 level() const { return m_level.load(); }
    void setLevel(quint8 level) { m_level.store(level); }
    bool debug() const { return m_debug.load(); }
    void setDebug(bool debug) { m_debug.store(debug); }
    // The open file's path; empty when no file is open.
    QString currentLogFilePath() const;

    QString pathOfCurrentLogFile() const;
    QString pathOfPreviousLogFile() const;
    std::optional<QByteArray> dataOfCurrentLogFile();
    std::optional<QByteArray> dataOfPreviousLogFile() const;
    void flush() override;
    // Ends file output for good.
    void shutdown();
    void resetStartTime();

    void log(VarIvoLevel level, const char *file, const char *function, qint64 line,
             const std::optional<QString> &context, const QString &message, const QVariant &userInfo) override;

    // ---- the rules, for the tests ----
    static bool isAppExtension(const QVariantMap &bundleInfo);
    // The process name up to its first blank or "-".
    static QString firstWord(const QString &processName);
    // The folder the rules give (see above); none without a container.
    static std::optional<QString> logFolderFor(const QVariantMap &bundleInfo, const QString &processName);
    // The process-wide folder: logFolderFor() of standardSetup(), fixed by the first call.
    static std::optional<QString> getLogFolder();
    static void setLogFolderPath(const QString &folder);
    // "de_morvane_Kelvara_share" ("app" without an id).
    static QString logFileStem(const QVariantMap &bundleInfo);
    static QString redact(const QString &message, const QString &homePath);
    // The bracketed context: the given one, else the folder of the source
    // file (with three or more "/"-separated parts), else "*".
    static QString contextText(const std::optional<QString> &context, const char *file);
    static QByteArray fileLine(VarIvoLevel level, std::chrono::system_clock::time_point time,
                               const QString &context, const QString &message, const QString &homePath);

private:
    void openLogFile();
    std::optional<QString> folder() const;
    std::chrono::system_clock::time_point now() const;

    Setup m_setup;
    std::atomic<quint8> m_level{31};
    std::atomic<bool> m_debug{false};
    std::atomic<double> m_startTime{0};
    mutable std::mutex m_fileLock; // the descriptor and its path, not the writes
    int m_fd = -1;
    QString m_currentPath;
};

} // namespace kelvara
