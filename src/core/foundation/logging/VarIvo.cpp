#include "core/foundation/logging/VarIvo.h"

#include "core/foundation/environment/ApplicationFolders.h"
#include "core/foundation/environment/DefaultsKeys.h"
#include "core/foundation/environment/UserDefaults.h"
#include "core/foundation/environment/Version.h"
#include "core/foundation/files/FileDescriptor.h"
#include "core/foundation/files/PrivateFiles.h"
#include "core/foundation/logging/LogTextEscaping.h"
#include "core/foundation/text/StringHelpers.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <mutex>
#include <QStringDecoder>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <string_view>
#include <typeinfo>

namespace kelvara {

namespace {

// The application groups whose container may hold the share program's logs.
const char *const kApplicationGroups[] = {"P7UZ6EAF8D.zljknhs"};

struct Prefixes
{
    const char *file;
    const char *console;
};

// The file and console prefixes of a level; every unnamed value gets "?".
Prefixes prefixesOf(VarIvoLevel level)
{
    switch (level) {
    case MxLogLevel_error:
        return {"E|*** ", "\U0001F6D1 E|*** "};
    case MxLogLevel_warning:
        return {"W|**  ", "\U0001F536 W|**  "};
    case MxLogLevel_userWarn:
        return {"U|**  ", "\U0001F536 U|**  "};
    case MxLogLevel_user:
        return {"U|*   ", "\U0001F575\U0001F3FB\u200D\u2640\uFE0F U|*   "};
    case MxLogLevel_info:
        return {"I|*   ", "\U0001F537 I|*   "};
    case MxLogLevel_timer:
        return {"T|    ", "\u23F1 T|    "};
    case MxLogLevel_debug:
        return {"D|    ", "\u25FE\uFE0F D|    "};
    default:
        return {"?|    ", "\u25FD\uFE0F ?|    "};
    }
}

const char kMainThreadMarker[] = "\u25FD\uFE0F";
const char kOtherThreadMarker[] = "\U0001F680";
const char kNoLineMarker[] = "\U0001F30D";

bool isProcessMainThread()
{
    return ::gettid() == ::getpid();
}

// The last component of a path as NSString's lastPathComponent gives it.
QString lastPathComponent(QString path)
{
    while (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    const qsizetype slash = path.lastIndexOf(u'/');
    return slash < 0 || path.size() == 1 ? path : path.mid(slash + 1);
}

QString describe(const std::exception &e)
{
    return QString::fromUtf8(e.what());
}

QString typeName(const std::type_info &type)
{
    int status = 0;
    char *name = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    QString text = QString::fromUtf8(status == 0 && name ? name : type.name());
    std::free(name);
    return text;
}

// The call stack of the calling thread as glibc prints it, one line per
// frame; line 0 is the caller of this function.
[[gnu::noinline]] QStringList callStackLines()
{
    void *frames[128];
    const int count = ::backtrace(frames, 128);
    char **symbols = ::backtrace_symbols(frames, count);
    QStringList lines;
    if (!symbols)
        return lines;
    for (int i = 1; i < count; ++i) // frame 0 is this function
        lines.append(QString::fromLocal8Bit(symbols[i]));
    std::free(symbols);
    return lines;
}

// The module a call-stack line belongs to.
//
// glibc prints a frame as "<path of the module>(<symbol>+<offset>) [<address>]",
// the symbol part possibly empty: "/usr/lib/x86_64-linux-gnu/libQt6Core.so.6(+0x1f2e3) [0x7f...]".
// The module name is the last path component of what stands before "(" (or
// before " [" when there are no parentheses), cut at its first ".", so that
// "libQt6Core.so.6" gives "libQt6Core" and "kelvara" gives "kelvara". An empty
// name means the line names no module.
QString moduleOfStackLine(const QString &line)
{
    qsizetype end = line.indexOf(u'(');
    if (end < 0)
        end = line.indexOf(QLatin1String(" ["));
    if (end < 0)
        end = line.size();
    QString module = lastPathComponent(line.left(end).trimmed());
    const qsizetype dot = module.indexOf(u'.');
    if (dot >= 0)
        module.truncate(dot);
    return module;
}

// Frames of these modules say nothing about where a message came from: the C
// and C++ runtimes, the dynamic loader, and Qt's and GLib's event loops.
// The module of a frame: moduleOfStackLine() of the line glibc writes for it
// (backtrace_symbols() names a frame "<file>(...) [<address>]" when dladdr()
// finds its file, else "[<address>]"), without writing the line.
QString moduleOfFrame(void *frame)
{
    Dl_info info{};
    if (::dladdr(frame, &info) != 0 && info.dli_fname && info.dli_fname[0] != '\0')
        return moduleOfStackLine(QString::fromLocal8Bit(info.dli_fname) + u'(');
    return moduleOfStackLine(QString::asprintf("[%p]", frame));
}

// The module of the frame `skip` levels above the caller of this function
// (0: the caller itself), the other frames left unnamed: nothing when the
// stack is not that deep.
[[gnu::noinline]] std::optional<QString> callerModule(int skip)
{
    constexpr int kMostFrames = 16;
    void *frames[kMostFrames];
    const int wanted = skip + 2; // frame 0 is this function
    if (skip < 0 || wanted > kMostFrames || ::backtrace(frames, wanted) < wanted)
        return std::nullopt;
    return moduleOfFrame(frames[wanted - 1]);
}

bool isSystemModule(const QString &module)
{
    static const QStringList names = {
        QStringLiteral("libc"),       QStringLiteral("libstdc++"),  QStringLiteral("libgcc_s"),
        QStringLiteral("libQt6Core"), QStringLiteral("libQt6Gui"), QStringLiteral("libQt6Widgets"),
        QStringLiteral("libglib-2"),
    };
    return names.contains(module) || module.startsWith(QLatin1String("ld-linux"));
}

QString executableName()
{
    return QString::fromLocal8Bit(program_invocation_short_name);
}

// The executable's name cut as moduleOfStackLine() cuts module names.
QString executableModuleName()
{
    QString name = executableName();
    const qsizetype dot = name.indexOf(u'.');
    if (dot >= 0)
        name.truncate(dot);
    return name;
}

QString xdgStateHome()
{
    return mvLibraryFolder().toLocalFile();
}

QString logFileBaseName()
{
    return QStringLiteral(KELVARA_BUNDLE_IDENTIFIER).replace(u'.', u'_');
}

QString currentLogFileIn(const QString &folder)
{
    return folder + u'/' + logFileBaseName() + QLatin1String(".log");
}

QString previousLogFileIn(const QString &folder)
{
    return folder + u'/' + logFileBaseName() + QLatin1String("-prev.log");
}

std::optional<QByteArray> readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

void systemLog(const QString &text)
{
    writeWhole(STDERR_FILENO, utf8Bytes(text) + '\n');
}

} // namespace

// The log folder: the class-wide one, or a core's own.
struct VarIvo::FolderState
{
    std::mutex lock;
    std::optional<QString> folder; // guarded by lock
};

VarIvo::FolderState &VarIvo::classWideFolder()
{
    static auto *state = new VarIvo::FolderState;
    return *state;
}

VarIvo::VarIvo(Setup setup) : m_setup(std::move(setup))
{
    if (m_setup.logFolder) {
        m_ownFolder = std::make_unique<FolderState>();
        m_ownFolder->folder = m_setup.logFolder;
        m_folder = m_ownFolder.get();
    } else {
        m_folder = &classWideFolder();
    }
    if (!m_setup.defaults)
        m_setup.defaults = &UserDefaults::standard();
    configure();
}

VarIvo::~VarIvo()
{
    m_syncer.reset();
    if (m_fd >= 0) {
        ::fsync(m_fd);
        ::close(m_fd);
    }
}

VarIvo &VarIvo::sharedObject()
{
    static VarIvo *shared = [] {
        Setup setup;
        setup.observeTermination = true;
        return new VarIvo(std::move(setup));
    }();
    shared->observeTermination();
    return *shared;
}

void VarIvo::configure()
{
    resetStartTime();

    m_level = MxLogLevel_info;
    if (m_setup.defaults->boolValue(defaultsKey::logVerbose))
        m_level = MxLogLevel_all;
    if (m_setup.defaults->boolValue(QStringLiteral("Debug"))) {
        m_debug = true;
        m_level = MxLogLevel_all;
    }

    const QString folder = getLogFolder();
    if (!folder.isEmpty()) {
        makePrivateFolder(folder);
        m_openedPath = currentLogFileIn(folder);
        const QString previous = previousLogFileIn(folder);
        QFile::remove(previous);
        QFile::rename(m_openedPath, previous);
        const QByteArray path = QFile::encodeName(m_openedPath);
        m_fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (m_fd >= 0)
            m_syncer = std::make_unique<LogFileSyncer>(m_fd);
    }

    observeTermination();
}

// Flushes when the application is about to quit. The core may start before
// the QCoreApplication exists (a log call during static initialisation), so
// every log call looks again until it could connect.
void VarIvo::observeTermination()
{
    if (!m_setup.observeTermination || m_terminationObserved.load(std::memory_order_acquire))
        return;
    QCoreApplication *app = QCoreApplication::instance();
    if (!app || m_terminationObserved.exchange(true))
        return;
    QObject::connect(app, &QCoreApplication::aboutToQuit, app, [this] { flush(); }, Qt::DirectConnection);
}

double VarIvo::now() const
{
    const auto time = m_setup.clock ? m_setup.clock() : std::chrono::system_clock::now();
    return std::chrono::duration<double>(time.time_since_epoch()).count();
}

void VarIvo::resetStartTime()
{
    setStart(now());
}

void VarIvo::writeToSystemLog(const QString &text) const
{
    writeWhole(m_setup.systemLogFd, utf8Bytes(text) + '\n');
}

// ---- folder and files ------------------------------------------------------

void VarIvo::setLogFolderPath(const QString &folder)
{
    FolderState &state = classWideFolder();
    std::unique_lock locker(state.lock);
    if (state.folder)
        systemLog(QStringLiteral("!!! Log folder path already set to %1 !!!").arg(*state.folder));
    makePrivateFolder(folder);
    state.folder = folder;
}

QString VarIvo::getLogFolder() const
{
    QString folder;
    {
        std::unique_lock locker(m_folder->lock);
        if (!m_folder->folder)
            m_folder->folder = xdgStateHome() + QLatin1String("/Logs/") + processName();
        folder = *m_folder->folder;
    }
    writeToSystemLog(QStringLiteral("Using log folder path %1").arg(folder));
    return folder;
}

QString VarIvo::pathOfCurrentLogFile() const
{
    return currentLogFileIn(getLogFolder());
}

QString VarIvo::pathOfPreviousLogFile() const
{
    return previousLogFileIn(getLogFolder());
}

std::optional<QByteArray> VarIvo::dataOfCurrentLogFile() const
{
    if (m_fd >= 0)
        ::fsync(m_fd);
    return readFile(pathOfCurrentLogFile());
}

std::optional<QByteArray> VarIvo::dataOfPreviousLogFile() const
{
    return readFile(pathOfPreviousLogFile());
}

QString VarIvo::processName()
{
    const QString name = executableName();
    const qsizetype blank = name.indexOf(u' ');
    return blank < 0 ? name : name.left(blank);
}

// ---- prefixes and texts ----------------------------------------------------

[[gnu::noinline]] QStringList VarIvo::callStack(int skip, bool programOnly)
{
    // Line 0 is this function.
    const QStringList stack = callStackLines();
    QStringList kept;
    for (qsizetype i = 1 + qMax(skip, 0); i < stack.size(); ++i) {
        const QString module = moduleOfStackLine(stack.at(i));
        if (!programOnly || (!module.isEmpty() && !isSystemModule(module)))
            kept.append(stack.at(i));
    }
    return kept;
}

QString VarIvo::moduleTag(const QString &stackLine)
{
    const QString module = moduleOfStackLine(stackLine);
    if (module.isEmpty() || module == executableModuleName())
        return {};
    return u'@' + module + u' ';
}

QString VarIvo::prefixForLevel(VarIvoLevel level)
{
    return QString::fromUtf8(prefixesOf(level).file);
}

QString VarIvo::prefixColoredForLevel(VarIvoLevel level)
{
    return QString::fromUtf8(prefixesOf(level).console);
}

QByteArray VarIvo::timestampText(std::chrono::system_clock::time_point time)
{
    using namespace std::chrono;
    const auto ms = floor<milliseconds>(time).time_since_epoch().count();
    const std::time_t seconds = std::time_t(ms >= 0 ? ms / 1000 : (ms - 999) / 1000);
    const int millis = int(ms - qint64(seconds) * 1000);
    // The text of the second, kept for this thread's next lines: the lines
    // of one second differ in their milliseconds only.
    struct Second
    {
        std::optional<std::time_t> seconds;
        char text[40];
        int length = 0;
    };
    thread_local Second kept;
    if (kept.seconds != seconds) {
        std::tm utc{};
        ::gmtime_r(&seconds, &utc);
        kept.length = std::snprintf(kept.text, sizeof kept.text, "%04d-%02d-%02dT%02d:%02d:%02d", utc.tm_year + 1900,
                                    utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
        kept.seconds = seconds;
    }
    const char fraction[] = {'.', char('0' + millis / 100), char('0' + millis / 10 % 10), char('0' + millis % 10), 'Z'};
    return QByteArray(kept.text, kept.length) + QByteArrayView(fraction, sizeof fraction);
}

// ---- writing -----------------------------------------------------------------

namespace {

// "[<context>]" from a non-empty context; for an absent one the folder that
// holds the source file ("/a/b/Sync/x.cpp" gives "Sync") when the path has at
// least three components split at "/"; else "*".
QString bracketedContext(const std::optional<QString> &context, const char *file)
{
    if (context && !context->isEmpty())
        return u'[' + *context + u']';
    if (!context && file) {
        // The part between the last two "/", found without splitting the
        // path: every line names its file.
        const std::string_view path(file);
        const std::size_t last = path.rfind('/');
        const std::size_t before = last == std::string_view::npos || last == 0 ? std::string_view::npos
                                                                                 : path.rfind('/', last - 1);
        if (before != std::string_view::npos)
            return u'[' + QString::fromUtf8(path.data() + before + 1, qsizetype(last - before - 1)) + u']';
    }
    return QStringLiteral("[*]");
}

} // namespace

bool VarIvo::isExcluded(const QString &message) const
{
    const QVariant value = m_setup.defaults->value(defaultsKey::logFilterExcludeStrings);
    // An INI file reads an unquoted text with commas as a list; it is the
    // same comma-separated text.
    const QString text = value.typeId() == QMetaType::QStringList ? value.toStringList().join(u',') : value.toString();
    if (text.isEmpty())
        return false;
    const QStringList parts = text.split(u',');
    for (const QString &part : parts) {
        const QString word = part.trimmed();
        if (!word.isEmpty() && message.contains(word))
            return true;
    }
    return false;
}

// The message followed by the call-stack lines that belong to this program
// or its libraries, each indented by seven blanks, and a final line feed.
[[gnu::noinline]] QString VarIvo::extendedWithCallStack(const QString &message) const
{
    // Line 0 is this function and line 1 logLevel(), the writing operation;
    // the stack is taken from two levels above it, as for the module tag.
    const QStringList stack = callStackLines();
    QStringList kept;
    for (qsizetype i = 3; i < stack.size(); ++i) {
        const QString module = moduleOfStackLine(stack.at(i));
        if (!module.isEmpty() && !isSystemModule(module))
            kept.append(QLatin1String("       ") + stack.at(i));
    }
    return message + u'\n' + kept.join(u'\n') + u'\n';
}

[[gnu::noinline]] QByteArray VarIvo::consoleLine(VarIvoLevel level, const char *file, const char *function, qint64 line,
                               const QString &bracketedContext, const QString &message) const
{
    const char *marker = isProcessMainThread() ? kMainThreadMarker : kOtherThreadMarker;

    QByteArray sourceMark;
    if (file && line < 0) {
        sourceMark = QByteArray("<") + (function ? function : "") + '>';
        marker = kNoLineMarker;
    } else if (file) {
        // The module of the caller two levels above logLevel(): 0 is this
        // function, 1 logLevel(), 2 and 3 its callers. Only that frame is
        // named: naming the whole stack for every console line cost more
        // than the rest of the line.
        QString moduleTag;
        if (const std::optional<QString> module = callerModule(3);
            module && !module->isEmpty() && *module != executableModuleName())
            moduleTag = u'@' + *module + u' ';
        sourceMark = '<' + moduleTag.toUtf8() + lastPathComponent(QString::fromUtf8(file)).toUtf8() + ':'
            + QByteArray::number(line) + '>';
    }

    const double startSeconds = start();
    const QByteArray seconds = startSeconds == 0 ? QByteArray() : QByteArray::number(now() - startSeconds, 'f', 3);

    return QByteArray(marker) + ' ' + prefixesOf(level).console + ' ' + seconds + ' ' + utf8Bytes(bracketedContext)
        + ' ' + sourceMark + ' ' + utf8Bytes(message) + '\n';
}

void VarIvo::logLevel(VarIvoLevel level, const char *file, const char *function, qint64 line,
                      const std::optional<QString> &context, const QString &message)
{
    if (level > this->level())
        return;
    observeTermination();

    // The handlers get the text as logged; the lines written get it with
    // its control characters escaped, so that no logged text (a file name, a
    // script's value) starts a line of its own.
    QString text = message;
    QString lineText = escapeLogText(message);
    try {
        const bool debugMode = debug();
        if (debugMode && isExcluded(message))
            return;

        const QString bracket = escapeLogText(bracketedContext(context, file));
        if (debugMode) {
            if ((level & ~VarIvoLevel(2)) == 1) {
                text = extendedWithCallStack(message);
                lineText += QStringView(text).mid(message.size());
            }
            writeWhole(m_setup.consoleFd, consoleLine(level, file, function, line, bracket, lineText));
        }
        if (m_fd >= 0) {
            const auto time = m_setup.clock ? m_setup.clock() : std::chrono::system_clock::now();
            writeWhole(m_fd, QByteArray(prefixesOf(level).file) + ' ' + timestampText(time) + ' ' + utf8Bytes(bracket)
                         + ' ' + utf8Bytes(lineText) + '\n');
        }
    } catch (const std::exception &e) {
        writeToSystemLog(QStringLiteral("Exception: %1").arg(describe(e)));
    } catch (...) {
        writeToSystemLog(QStringLiteral("Exception: unknown exception"));
    }

    const HandlerList handlers = logHandler();
    for (const auto &handler : handlers) {
        try {
            handler->logLevel(level, file, function, line, context, text);
        } catch (const std::exception &e) {
            writeToSystemLog(QStringLiteral("Exception: %1").arg(describe(e)));
        } catch (...) {
            writeToSystemLog(QStringLiteral("Exception: unknown exception"));
        }
    }

    if (level & 3)
        flushAfterMessage();
}

void VarIvo::flushAfterMessage()
{
    try {
        if (m_syncer)
            m_syncer->request();
        const HandlerList handlers = logHandler();
        for (const auto &handler : handlers)
            handler->flush();
    } catch (const std::exception &e) {
        writeToSystemLog(QStringLiteral("Exception: %1").arg(describe(e)));
    } catch (...) {
        writeToSystemLog(QStringLiteral("Exception: unknown exception"));
    }
}

void VarIvo::flush()
{
    // The sync the syncer is then asked for finds nothing left to write.
    if (m_fd >= 0)
        ::fsync(m_fd);
    flushAfterMessage();
}

// ---- handlers ----------------------------------------------------------------

VarIvo::HandlerList VarIvo::logHandler() const
{
    std::unique_lock locker(m_handlerLock);
    return m_handlers;
}

void VarIvo::setLogHandler(HandlerList handlers)
{
    std::unique_lock locker(m_handlerLock);
    m_handlers.swap(handlers);
    locker.unlock(); // the old handlers are released outside the lock
}

void VarIvo::addLogHandler(std::shared_ptr<VarIvoHandler> handler)
{
    if (!handler)
        return;
    std::unique_lock locker(m_handlerLock);
    // A new list, never the one a snapshot may still be read from (see
    // MxLogHub::addHandler).
    HandlerList grown = m_handlers;
    grown.detach();
    grown.append(std::move(handler));
    m_handlers.swap(grown);
}

// ---- timers and fatal reports ---------------------------------------------------

void VarIvo::startTimer(const QString &name)
{
    const double time = now();
    std::unique_lock locker(m_timerLock);
    m_timers.insert(name.isEmpty() ? QStringLiteral("timer") : name, time);
}

void VarIvo::logTimer(const QString &name, const char *file, const char *function, qint64 line,
                      const std::optional<QString> &context)
{
    if (MxLogLevel_timer > level())
        return;
    const QString key = name.isEmpty() ? QStringLiteral("timer") : name;
    double started = 0;
    {
        std::unique_lock locker(m_timerLock);
        started = m_timers.value(key, 0);
    }
    const QString message = QString::asprintf("%.0fms <- ", (now() - started) * 1000) + key;
    logLevel(MxLogLevel_timer, file, function, line, context, message);
}

void VarIvo::logFatal(const std::exception_ptr &exception, const char *file, const char *function, qint64 line,
                      const std::optional<QString> &context)
{
    if (!exception)
        return;
    try {
        std::rethrow_exception(exception);
    } catch (const std::exception &e) {
        logLevel(MxLogLevel_info, file, function, line, context, describe(e));
        logLevel(MxLogLevel_error, file, function, line, context,
                 QStringLiteral("%1: %2").arg(typeName(typeid(e)), describe(e)));
    } catch (...) {
        const QString text = QStringLiteral("unknown exception");
        logLevel(MxLogLevel_info, file, function, line, context, text);
        logLevel(MxLogLevel_error, file, function, line, context, text);
    }
}

void VarIvo::logFatal(const Error &error, const char *file, const char *function, qint64 line,
                      const std::optional<QString> &context)
{
    QString description;
    QDebug(&description).nospace().noquote() << error;
    logLevel(MxLogLevel_info, file, function, line, context, description);
    logLevel(MxLogLevel_error, file, function, line, context, error.message);
}

void VarIvo::logFatal(const QVariant &object, const char *file, const char *function, qint64 line,
                      const std::optional<QString> &context)
{
    if (!object.isValid())
        return;
    QString description;
    if (object.canConvert<QString>())
        description = object.toString();
    else
        QDebug(&description).nospace().noquote() << object;
    logLevel(MxLogLevel_info, file, function, line, context, description);
    logLevel(MxLogLevel_error, file, function, line, context, description);
}

// ---- share-program logs ---------------------------------------------------------

QString VarIvo::getSharedLogFolder()
{
    try {
        for (const char *group : kApplicationGroups) {
            Q_UNUSED(group); // every group of ours lives in the one group container
            const QString container = UserDefaults::groupContainerPath();
            if (!container.isEmpty())
                return container + u'/' + processName() + QLatin1String("/Logs");
        }
    } catch (const std::exception &e) {
        systemLog(QStringLiteral("Exception getting shared log folder: %1").arg(describe(e)));
    }
    return {};
}

void VarIvo::configureForExtension()
{
    const QString folder = getSharedLogFolder();
    if (!folder.isEmpty())
        setLogFolderPath(folder);
}

QStringList VarIvo::getExtensionLogFiles()
{
    return extensionLogFilesIn(getSharedLogFolder());
}

QString VarIvo::readExtensionLogs()
{
    return readExtensionLogsIn(getSharedLogFolder());
}

QStringList VarIvo::extensionLogFilesIn(const QString &folder)
{
    QStringList files;
    if (folder.isEmpty())
        return files;
    try {
        QDirIterator entries(folder, QDir::Files | QDir::NoDotAndDotDot);
        while (entries.hasNext()) {
            const QFileInfo info(entries.next());
            if (info.isFile() && !info.isSymLink() && info.suffix() == QLatin1String("log"))
                files.append(info.filePath());
        }
    } catch (const std::exception &e) {
        systemLog(QStringLiteral("Exception getting extension log files: %1").arg(describe(e)));
    }
    return files;
}

QString VarIvo::readExtensionLogsIn(const QString &folder)
{
    QString text;
    const QStringList files = extensionLogFilesIn(folder);
    for (const QString &path : files) {
        try {
            const std::optional<QByteArray> bytes = readFile(path);
            if (!bytes)
                continue;
            QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
            const QString content = decoder.decode(*bytes);
            if (decoder.hasError())
                continue;
            text += QLatin1String("\n=== ") + QFileInfo(path).fileName() + QLatin1String(" ===\n") + content + u'\n';
        } catch (const std::exception &e) {
            systemLog(QStringLiteral("Exception reading log file %1: %2").arg(path, describe(e)));
        }
    }
    return text;
}

} // namespace kelvara
