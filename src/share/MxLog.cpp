/*
 * Writes the share program's log: one line per message to a file, and in debug mode a richer line
 * to the screen. logger() creates the shared object and registers it with the log hub, which calls
 * log() for each message. The folder is worked out once per process and kept in FolderState,
 * unless a Setup names its own. Opening the file moves the last run's log aside. m_fileLock guards
 * the descriptor and the opened path, since messages may come from several threads.
 */
#include "share/MxLog.h"

#include "core/foundation/environment/ApplicationFolders.h"
#include "core/foundation/environment/UserDefaults.h"
#include "core/foundation/files/FileDescriptor.h"
#include "core/foundation/logging/LogTextEscaping.h"
#include "core/foundation/logging/VarIvo.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>

#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kelvara {
namespace {

const QString kBundleIdentifierKey = QStringLiteral("CFBundleIdentifier");

QString xdgStateHome()
{
    return mvLibraryFolder().toLocalFile();
}

std::optional<QByteArray> readWholeFile(const QString &path)
{
    QFile file(path);
    // Symbolic links are refused, as openLogFile() refuses them when writing. No value means that
    // the file could not be opened; an empty file gives an empty array.
    if (QFileInfo(path).isSymLink() || !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

struct FolderState
{
    std::mutex lock;
    // Separate from `folder`, because "no folder" is also a result worth keeping and must not be
    // worked out again at each call.
    bool determined = false;
    std::optional<QString> folder;
};

FolderState &processFolder()
{
    static FolderState state;
    return state;
}

} // namespace

MxLog::MxLog(Setup setup) : m_setup(std::move(setup))
{
    // m_setup must be complete here: the start time uses its clock, and openLogFile() its folder
    // and bundle info.
    resetStartTime();
    m_level = (m_setup.verbose || m_setup.debug) ? MxLogLevel_all : MxLogLevel_info;
    m_debug = m_setup.debug;
    openLogFile();
}

MxLog::~MxLog()
{
    shutdown();
}

QVariantMap MxLog::shareBundleInfo()
{
    return {
        {kBundleIdentifierKey, QStringLiteral("de.morvane.Kelvara.share")},
        {QStringLiteral("CFBundleName"), QStringLiteral("Kelvara Share")},
        {QStringLiteral("NSExtension"), QVariantMap{{QStringLiteral("NSExtensionPointIdentifier"),
                                                     QStringLiteral("com.apple.share-services")}}},
    };
}

MxLog::Setup MxLog::standardSetup()
{
    // The share program's own defaults, beside the program's.
    const UserDefaults defaults(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
                                + QLatin1String("/kelvara/share.conf"));
    Setup setup;
    setup.bundleInfo = shareBundleInfo();
    setup.processName = QString::fromLocal8Bit(program_invocation_short_name);
    setup.homePath = QDir::homePath();
    setup.verbose = defaults.boolValue(QStringLiteral("LogVerbose"));
    setup.debug = defaults.boolValue(QStringLiteral("Debug"));
    return setup;
}

std::shared_ptr<MxLog> MxLog::sharedObject()
{
    static std::once_flag once;
    static std::shared_ptr<MxLog> shared;
    // Created and registered exactly once, even if several threads ask at the same time; a second
    // registration would write each message twice.
    std::call_once(once, [] {
        shared = std::make_shared<MxLog>(standardSetup());
        MxLogHub::shared()->addHandler(shared);
    });
    return shared;
}

const MxLogger &MxLog::logger()
{
    static const MxLogger logger = [] {
        // The handler has to be in the hub before the logger is handed out, or the first message
        // would miss the file.
        sharedObject();
        return MxLogger(std::nullopt, MxLogHub::shared());
    }();
    return logger;
}

// ---- rules -----------------------------------------------------------------

bool MxLog::isAppExtension(const QVariantMap &bundleInfo)
{
    if (bundleInfo.contains(QStringLiteral("NSExtension")))
        return true;
    if (bundleInfo.value(QStringLiteral("CFBundlePackageType")).toString() == QLatin1String("XPC!"))
        return true;
    const QString identifier = bundleInfo.value(kBundleIdentifierKey).toString();
    const QStringList parts = identifier.split(u'.');
    // "org.example.ShareExtension" has three parts and ends in the word, so it counts;
    // "example.extension" has only two and does not.
    return identifier.contains(u'.') && parts.size() >= 3 && parts.last().toLower().contains(QLatin1String("extension"));
}

QString MxLog::firstWord(const QString &processName)
{
    // The program is "kelvara", this one "kelvara-share": executables on
    // Linux join words with "-" where a bundle's name has a blank.
    qsizetype end = processName.size();
    // Takes the earlier of the two separators: "kelvara share-x" has a blank at 7 and a "-" at 13
    // and gives "kelvara". A name without either is returned whole.
    for (const QChar separator : {u' ', u'-'}) {
        const qsizetype at = processName.indexOf(separator);
        if (at >= 0)
            end = std::min(end, at);
    }
    return processName.left(end);
}

std::optional<QString> MxLog::logFolderFor(const QVariantMap &bundleInfo, const QString &processName)
{
    // For "kelvara-share" an extension gets <container>/kelvara/Logs, any other program <state
    // folder>/Logs/kelvara. An extension without a container has no folder, and openLogFile() then
    // opens nothing.
    if (isAppExtension(bundleInfo)) {
        const QString container = UserDefaults::groupContainerPath();
        if (container.isEmpty())
            return std::nullopt;
        return container + u'/' + firstWord(processName) + QLatin1String("/Logs");
    }
    return xdgStateHome() + QLatin1String("/Logs/") + firstWord(processName);
}

std::optional<QString> MxLog::getLogFolder()
{
    FolderState &state = processFolder();
    // Held while the folder is worked out, so that threads arriving together get the same answer.
    std::lock_guard locker(state.lock);
    if (!state.determined) {
        const Setup setup = standardSetup();
        state.folder = logFolderFor(setup.bundleInfo, setup.processName);
        state.determined = true;
    }
    return state.folder;
}

void MxLog::setLogFolderPath(const QString &folder)
{
    FolderState &state = processFolder();
    std::lock_guard locker(state.lock);
    // Printed, not logged: the first use of logger() can open the log file, which asks
    // getLogFolder() for the lock held here. The new folder replaces the old one in either case,
    // but a file that is already open stays where it is.
    if (state.determined && state.folder)
        std::fprintf(stdout, "!!! Log folder path already set to %s !!!\n", qPrintable(*state.folder));
    QDir().mkpath(folder);
    state.folder = folder;
    state.determined = true;
}

QString MxLog::logFileStem(const QVariantMap &bundleInfo)
{
    const QString identifier = bundleInfo.value(kBundleIdentifierKey).toString();
    if (identifier.isEmpty())
        return QStringLiteral("app");
    return QString(identifier).replace(u'.', u'_');
}

QString MxLog::redact(const QString &message, const QString &homePath)
{
    static const QRegularExpression email(QStringLiteral(R"([A-Za-z0-9._%+-]+@[A-Za-z0-9.-]+\.[A-Za-z]{2,})"));
    static const QRegularExpression webToken(
        QStringLiteral(R"(eyJ[A-Za-z0-9_-]{10,}\.[A-Za-z0-9_-]{10,}\.[A-Za-z0-9_-]{10,})"));
    static const QRegularExpression secret(
        QStringLiteral(R"((?i)(bearer|token|api[_-]?key|password|secret|credential)[\s:="']+\S+)"),
        QRegularExpression::UseUnicodePropertiesOption);
    // The order matters for overlapping matches: "token eyJ..." first becomes "token <token>" and
    // then "token=<redacted>". The key word itself is kept, so "password: abc" reads
    // "password=<redacted>".
    QString text = message;
    text.replace(email, QStringLiteral("<email>"));
    text.replace(webToken, QStringLiteral("<token>"));
    text.replace(secret, QStringLiteral("\\1=<redacted>"));

    const QString home = QDir::cleanPath(homePath);
    // "/srv/people/u1" splits into parent "/srv/people" and user "u1"; "/root" gives an empty
    // parent and "root". For "/" or an empty path no user remains, and replacing is skipped.
    const qsizetype slash = home.lastIndexOf(u'/');
    const QString user = slash < 0 ? home : home.mid(slash + 1);
    if (user.isEmpty())
        return text;
    const QString parent = slash < 0 ? QString() : home.left(slash);
    QStringList parents{QStringLiteral("/Users"), QStringLiteral("/home")};
    if (!parents.contains(parent))
        parents.append(parent);
    // The slash after the name is part of the match: with user "u1", "/home/u1/a" becomes
    // "/home/<user>/a", while "/home/u10/a" stays.
    for (const QString &folder : parents)
        text.replace(folder + u'/' + user + u'/', folder + QLatin1String("/<user>/"));
    return text;
}

QString MxLog::contextText(const std::optional<QString> &context, const char *file)
{
    if (context)
        return u'[' + *context + u']';
    // Takes the folder that holds the source file: "core/library/Library.cpp" gives "[library]".
    // With fewer than three parts, or no file at all, the result is "[*]".
    const QStringList parts = QString::fromUtf8(file ? file : "").split(u'/');
    if (parts.size() >= 3)
        return u'[' + parts.at(parts.size() - 2) + u']';
    return QStringLiteral("[*]");
}

QByteArray MxLog::fileLine(VarIvoLevel level, std::chrono::system_clock::time_point time, const QString &context,
                           const QString &message, const QString &homePath)
{
    // Whole seconds: "yyyy-MM-ddTHH:mm:ss" of the log core's stamp, then "Z".
    const QByteArray stamp = VarIvo::timestampText(time).left(19) + 'Z';
    // Redacted before escaping, so that the patterns meet the message as it was written.
    return VarIvo::prefixForLevel(level).toUtf8() + ' ' + stamp + ' ' + escapeLogText(context).toUtf8() + ' '
           + escapeLogText(redact(message, homePath)).toUtf8() + '\n';
}

// ---- files -----------------------------------------------------------------

std::optional<QString> MxLog::folder() const
{
    if (m_setup.logFolder)
        return m_setup.logFolder;
    return getLogFolder();
}

QString MxLog::pathOfCurrentLogFile() const
{
    const QString name = logFileStem(m_setup.bundleInfo) + QLatin1String(".log");
    const std::optional<QString> where = folder();
    return where ? *where + u'/' + name : name;
}

QString MxLog::pathOfPreviousLogFile() const
{
    const QString name = logFileStem(m_setup.bundleInfo) + QLatin1String("-prev.log");
    const std::optional<QString> where = folder();
    return where ? *where + u'/' + name : name;
}

QString MxLog::currentLogFilePath() const
{
    // The path the file was opened under; pathOfCurrentLogFile() works it out anew and may differ
    // after setLogFolderPath().
    std::lock_guard locker(m_fileLock);
    return m_currentPath;
}

void MxLog::openLogFile()
{
    if (!m_setup.fileLogging)
        return;
    const std::optional<QString> where = folder();
    if (!where)
        return;
    QDir().mkpath(*where);
    // Keeps one earlier log: the old "-prev" file is removed, the current one takes its name, and
    // a new one is started. Failures of the first two steps are ignored, as on a first run neither
    // file exists.
    const QString current = pathOfCurrentLogFile();
    const QString previous = pathOfPreviousLogFile();
    const QByteArray currentName = QFile::encodeName(current);
    const QByteArray previousName = QFile::encodeName(previous);
    ::unlink(previousName.constData());
    ::rename(currentName.constData(), previousName.constData());
    // Readable and writable by the owner alone, not inherited by started programs, and refused if
    // the name is a symbolic link. On failure the descriptor is -1, and log() leaves out the file.
    const int fd = ::open(currentName.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC | O_NOFOLLOW,
                          S_IRUSR | S_IWUSR);
    std::lock_guard locker(m_fileLock);
    m_currentPath = current;
    m_fd = fd;
}

std::optional<QByteArray> MxLog::dataOfCurrentLogFile()
{
    // Takes m_fileLock itself, so this must not be called with the lock held.
    flush();
    return readWholeFile(pathOfCurrentLogFile());
}

std::optional<QByteArray> MxLog::dataOfPreviousLogFile() const
{
    return readWholeFile(pathOfPreviousLogFile());
}

void MxLog::flush()
{
    std::lock_guard locker(m_fileLock);
    if (m_fd >= 0)
        ::fsync(m_fd);
}

void MxLog::shutdown()
{
    std::lock_guard locker(m_fileLock);
    if (m_fd < 0)
        return;
    ::fsync(m_fd);
    ::close(m_fd);
    // Marks the file as closed: a second shutdown(), such as the destructor's after an explicit
    // one, returns early, and later messages skip the file.
    m_fd = -1;
}

std::chrono::system_clock::time_point MxLog::now() const
{
    return m_setup.clock ? m_setup.clock() : std::chrono::system_clock::now();
}

void MxLog::resetStartTime()
{
    m_startTime = std::chrono::duration<double>(now().time_since_epoch()).count();
}

// Must not be inlined: the stack positions used below count this function as a frame of its own.
[[gnu::noinline]] void MxLog::log(VarIvoLevel level, const char *file, const char *function, qint64 line,
                const std::optional<QString> &context, const QString &message, const QVariant &userInfo)
{
    Q_UNUSED(function);
    Q_UNUSED(userInfo);
    // Higher levels are more detailed, so a message above the set level is dropped before any text
    // is built.
    if (level > m_level.load())
        return;
    const auto time = now();
    const QString bracket = contextText(context, file);
    if (m_debug.load()) {
        const double start = m_startTime.load();
        const double seconds = std::chrono::duration<double>(time.time_since_epoch()).count() - start;
        // Seconds since resetStartTime(): a start of 100.0 and a time of 101.25 give "1.250".
        // Without a positive start the field stays empty.
        const QString elapsed = start > 0 ? QString::asprintf("%.3f", seconds) : QString();
        const QString fileName = QFileInfo(QString::fromUtf8(file ? file : "")).fileName();
        // On Linux the main thread's id equals the process id, which tells the two marks apart.
        const QString mark = ::gettid() == ::getpid() ? QStringLiteral("\u25FD\uFE0F") : QStringLiteral("\U0001F680");
        // From here: the caller (the log hub) first, then its caller.
        const QStringList stack = VarIvo::callStack(0, false);
        const QString moduleTag = stack.size() > 1 ? VarIvo::moduleTag(stack.at(1)) : QString();
        QString consoleLine = mark + u' ' + VarIvo::prefixColoredForLevel(level) + u' ' + elapsed + u' '
                              + escapeLogText(bracket) + u' ' + moduleTag + u'<' + fileName + u':'
                              + QString::number(line) + QLatin1String("> ") + escapeLogText(message) + u'\n';
        if (level == MxLogLevel_error || level == MxLogLevel_warning) {
            // Without this function and the hub; the program's own frames only.
            const QStringList frames = VarIvo::callStack(1, true);
            if (!frames.isEmpty())
                consoleLine += QLatin1String("       ") + frames.join(QLatin1String("\n       ")) + u'\n';
        }
        writeWhole(m_setup.screenFd, consoleLine.toUtf8());
    }
    std::lock_guard locker(m_fileLock);
    if (m_fd < 0)
        return;
    writeWhole(m_fd, fileLine(level, time, bracket, message, m_setup.homePath));
    // Errors and warnings are forced to disk at once, so that they survive a sudden stop of the
    // machine; other lines wait for flush() or shutdown().
    if (level == MxLogLevel_error || level == MxLogLevel_warning)
        ::fsync(m_fd);
}

} // namespace kelvara
