/*
 * Tests the log core from start to end: level prefixes, the line format, context, filters,
 * rotation at each start, handlers, timers and the assertion macros. Most tests use a fixture that
 * gives each one its own folder, defaults, manual clock and two files in place of the console and
 * the system log. A core is made from these, messages go in through logLevel, and the results are
 * read back from the files or from a recording handler. Defaults are written before the core is
 * made. The last two tests use the process-wide shared object instead and therefore put its folder
 * or its handlers back.
 */
#include "core/foundation/logging/VarIvo.h"

#include "core/foundation/logging/LogAssert.h"
#include "core/foundation/environment/UserDefaults.h"
#include "core/foundation/logging/VarIvoContextHandler.h"
#include "support/ManualClock.h"
#include "support/Printers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>

#include <atomic>
#include <thread>
#include <vector>

namespace kelvara {
namespace {

// 2024-03-05T06:07:08.009Z
constexpr qint64 kStartMs = 1709618828009;

// One call of a handler as it arrived, without the function name.
struct LogDelivery
{
    VarIvoLevel level;
    // A copy of the path, so a record does not depend on how long the caller's pointer stays
    // valid.
    QByteArray file;
    qint64 line;
    // Kept optional, so that a message logged without a context can be told from one with an empty
    // context.
    std::optional<QString> context;
    QString message;
};

// Keeps what the log core hands it; may be told to throw.
class RecordingHandler : public VarIvoHandler
{
public:
    void logLevel(VarIvoLevel level, const char *file, const char *, qint64 line,
                  const std::optional<QString> &context, const QString &message) override
    {
        // Comes before the recording, so a call that throws leaves no delivery behind.
        if (throwOnLog)
            throw std::runtime_error("boom in log");
        std::unique_lock locker(lock);
        // A null file name is stored as an empty one, because std::string-like construction from
        // null is not relied on here.
        received.append({level, QByteArray(file ? file : ""), line, context, message});
    }
    void flush() override
    {
        // Counts before it may throw, so a failed flush is included in the number.
        ++flushes;
        if (throwOnFlush)
            throw std::runtime_error("boom in flush");
    }
    // Returns a copy made under the lock, which the caller can walk through while other threads go
    // on logging.
    QList<LogDelivery> deliveries()
    {
        std::unique_lock locker(lock);
        return received;
    }

    bool throwOnLog = false;
    bool throwOnFlush = false;
    // Atomic, because it is changed and read without the lock.
    std::atomic<int> flushes{0};

private:
    // Guards the list of deliveries, but not the two switches above, which a test sets between its
    // log calls.
    std::mutex lock;
    QList<LogDelivery> received;
};

// A folder of its own for each test: the log folder, a defaults file, and
// files standing in for the console and the system log.
class VarIvoTest : public ::testing::Test
{
protected:
    VarIvoTest()
        : defaults(dir.filePath(QStringLiteral("defaults.conf"))),
          logFolder(dir.filePath(QStringLiteral("Logs/kelvara")))
    {
        // The two files lie in the temporary folder, which already exists by the time the
        // constructor body runs.
        consoleFd = openSink(QStringLiteral("console.txt"));
        systemLogFd = openSink(QStringLiteral("system.txt"));
    }
    ~VarIvoTest() override
    {
        ::close(consoleFd);
        ::close(systemLogFd);
    }

    int openSink(const QString &name)
    {
        // O_APPEND puts each write at the current end of the file. This matters after a test has
        // cut the file to length 0: a plain descriptor would go on at its old offset and leave a
        // gap of zero bytes in front.
        return ::open(QFile::encodeName(dir.filePath(name)).constData(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    }

    // Each call stands for one program start on the same folder, defaults and sinks. The core gets
    // a plain pointer to the defaults and borrowed descriptors, so it has to be gone before the
    // fixture is; the tests hold it in a local variable for that.
    std::unique_ptr<VarIvo> makeCore()
    {
        VarIvo::Setup setup;
        setup.logFolder = logFolder;
        setup.clock = clock.systemTime();
        setup.defaults = &defaults;
        setup.consoleFd = consoleFd;
        setup.systemLogFd = systemLogFd;
        return std::make_unique<VarIvo>(std::move(setup));
    }

    QByteArray read(const QString &path) const
    {
        QFile file(path);
        // The marker keeps a file that cannot be opened apart from one that is empty, which
        // several tests expect.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }
    QByteArray logFile() const { return read(logFolder + QLatin1String("/de_morvane_kelvara.log")); }
    QByteArray previousLogFile() const { return read(logFolder + QLatin1String("/de_morvane_kelvara-prev.log")); }
    QByteArray console() const { return read(dir.filePath(QStringLiteral("console.txt"))); }
    QByteArray systemLog() const { return read(dir.filePath(QStringLiteral("system.txt"))); }

    // Must stay the first member: members are initialised in the order of declaration, and the
    // defaults and the log folder are built from its path. It is also destroyed last.
    QTemporaryDir dir;
    UserDefaults defaults;
    QString logFolder;
    test::ManualClock clock{kStartMs};
    int consoleFd = -1;
    int systemLogFd = -1;
};

// The folder "Sync" supplies the bracketed context of a log line, and "Engine.cpp" the name shown
// on the console.
const char kSyncFile[] = "/work/src/core/Sync/Engine.cpp";

TEST(VarIvoPrefixes, FileAndConsolePrefixOfEveryLevel)
{
    // The named levels are bit masks, each containing the ones before it, such as 1, 3 and 7. The
    // prefix is looked up by the exact value, so 2 and 128 get the question mark although they
    // share bits with named levels. Each file prefix is six characters wide, which keeps the
    // columns aligned.
    const struct {
        VarIvoLevel level;
        const char *file;
        QString console;
    } cases[] = {
        {0, "?|    ", QStringLiteral(u"\u25FD\uFE0F ?|    ")},
        {1, "E|*** ", QStringLiteral(u"\U0001F6D1 E|*** ")},
        {3, "W|**  ", QStringLiteral(u"\U0001F536 W|**  ")},
        {7, "U|**  ", QStringLiteral(u"\U0001F536 U|**  ")},
        {15, "U|*   ", QStringLiteral(u"\U0001F575\U0001F3FB\u200D\u2640\uFE0F U|*   ")},
        {31, "I|*   ", QStringLiteral(u"\U0001F537 I|*   ")},
        {63, "T|    ", QStringLiteral(u"\u23F1 T|    ")},
        {127, "D|    ", QStringLiteral(u"\u25FE\uFE0F D|    ")},
        {255, "?|    ", QStringLiteral(u"\u25FD\uFE0F ?|    ")},
        {2, "?|    ", QStringLiteral(u"\u25FD\uFE0F ?|    ")},   // not a named level
        {128, "?|    ", QStringLiteral(u"\u25FD\uFE0F ?|    ")}, // not a named level
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(int(c.level));
        EXPECT_EQ(VarIvo::prefixForLevel(c.level), QLatin1String(c.file));
        EXPECT_EQ(VarIvo::prefixColoredForLevel(c.level), c.console);
    }
}

TEST(VarIvoPrefixes, TimestampIsUtcWithMillisecondsCut)
{
    using std::chrono::microseconds;
    using TimePoint = std::chrono::system_clock::time_point;
    EXPECT_EQ(VarIvo::timestampText(TimePoint()), QByteArray("1970-01-01T00:00:00.000Z"));
    // The 999 extra microseconds must be cut and not rounded, so .009999 seconds show as .009.
    EXPECT_EQ(VarIvo::timestampText(TimePoint(microseconds(kStartMs * 1000 + 999))),
              QByteArray("2024-03-05T06:07:08.009Z"));
    // One microsecond before the epoch has to be rounded down. Cutting towards zero would give the
    // first millisecond of 1970 instead of the last one of 1969.
    EXPECT_EQ(VarIvo::timestampText(TimePoint(microseconds(-1))), QByteArray("1969-12-31T23:59:59.999Z"));
}

TEST_F(VarIvoTest, WritesTheExactFileLine)
{
    auto core = makeCore();
    core->logLevel(MxLogLevel_warning, kSyncFile, "f", 12, std::nullopt, QStringLiteral(u"#sync r\u00FCck done"));
    core->logLevel(MxLogLevel_user, kSyncFile, "f", 13, QStringLiteral("Net"), QStringLiteral("two\nlines"));
    // The literal is split after the second byte of the umlaut because the "c" that follows is a
    // hex digit and would be read as part of the escape. Without a context, the folder of the
    // source file fills the brackets.
    EXPECT_EQ(logFile(), QByteArray("W|**   2024-03-05T06:07:08.009Z [Sync] #sync r\xC3\xBC"
                                    "ck done\n"
                                    // a line break of the text is escaped: every line is one entry
                                    "U|*    2024-03-05T06:07:08.009Z [Net] two\\nlines\n"));
    EXPECT_EQ(console(), QByteArray()); // no console copy outside debug mode
}

TEST_F(VarIvoTest, AnUnpairedSurrogateIsWrittenAsTheReplacementCharacter)
{
    auto core = makeCore();
    // Half of a surrogate pair has no UTF-8 form. One stands in the context and one in the
    // message, and each becomes U+FFFD, written as the bytes EF BF BD.
    core->logLevel(MxLogLevel_warning, kSyncFile, "f", 12, QStringLiteral("N") + QChar(0xD83D),
                   QStringLiteral("a") + QChar(0xDC00) + QStringLiteral("b"));
    EXPECT_EQ(logFile(), QByteArray("W|**   2024-03-05T06:07:08.009Z [N\xEF\xBF\xBD] a\xEF\xBF\xBD" "b\n"));
}

TEST_F(VarIvoTest, BracketedContextComesFromTheContextOrTheSourceFolder)
{
    // The folder is used only if the path splits into at least three parts: "/a/x" gives an empty
    // part, "a" and "x", while "Sync/x" gives two and falls back to the star. A context that is
    // present but empty also gives the star and does not fall back to the folder.
    const struct {
        const char *name;
        std::optional<QString> context;
        const char *file;
        const char *expected;
    } cases[] = {
        {"folder of the source file", std::nullopt, "/a/b/Sync/x", "[Sync]"},
        {"three components", std::nullopt, "/a/x", "[a]"},
        {"two components", std::nullopt, "Sync/x", "[*]"},
        {"one component", std::nullopt, "x.cpp", "[*]"},
        {"no file", std::nullopt, nullptr, "[*]"},
        {"empty context", QString(QLatin1String("")), "/a/b/Sync/x", "[*]"},
        {"context wins", QStringLiteral("Net"), "/a/b/Sync/x", "[Net]"},
    };
    auto core = makeCore();
    for (const auto &c : cases)
        core->logLevel(MxLogLevel_info, c.file, "f", 1, c.context, QString::fromUtf8(c.name));
    const QList<QByteArray> lines = logFile().split('\n');
    // The last line ends with a line break, so the split yields one empty piece more than there
    // are messages. The loop below indexes into this list, hence the ASSERT.
    ASSERT_EQ(lines.size(), qsizetype(std::size(cases)) + 1);
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        // The context starts at offset 32: six characters of prefix, a blank, 24 of timestamp and
        // another blank.
        EXPECT_EQ(lines.at(i).mid(32), QByteArray(QByteArray(cases[i].expected) + ' ' + cases[i].name));
    }
}

TEST_F(VarIvoTest, LevelComesFromTheDefaults)
{
    // Without settings the level is 31, which lets information through and drops debug lines.
    // Either setting raises it to 255, but only "Debug" switches debug mode on as well. Texts such
    // as "NO" count as off.
    const struct {
        const char *name;
        const char *verbose;
        const char *debug;
        VarIvoLevel expectedLevel;
        bool expectedDebugMode;
    } cases[] = {
        {"no defaults", nullptr, nullptr, 31, false},
        {"LogVerbose", "true", nullptr, 255, false},
        {"Debug", nullptr, "1", 255, true},
        {"both off", "false", "NO", 31, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The defaults live as long as the fixture, so values of the row before must be removed
        // first.
        defaults.remove(QStringLiteral("LogVerbose"));
        defaults.remove(QStringLiteral("Debug"));
        if (c.verbose)
            defaults.setValue(QStringLiteral("LogVerbose"), QString::fromUtf8(c.verbose));
        if (c.debug)
            defaults.setValue(QStringLiteral("Debug"), QString::fromUtf8(c.debug));
        auto core = makeCore();
        EXPECT_EQ(core->level(), c.expectedLevel);
        EXPECT_EQ(core->debug(), c.expectedDebugMode);

        core->logLevel(MxLogLevel_debug, kSyncFile, "f", 1, std::nullopt, QStringLiteral("a debug line"));
        core->logLevel(MxLogLevel_info, kSyncFile, "f", 1, std::nullopt, QStringLiteral("an info line"));
        // A new core starts with an empty file, so a debug line of an earlier row cannot make this
        // check pass.
        EXPECT_EQ(logFile().contains("a debug line"), c.expectedLevel >= MxLogLevel_debug);
        EXPECT_TRUE(logFile().contains("an info line"));
    }
}

TEST_F(VarIvoTest, LevelZeroIsWrittenWithoutFlushEveryNamedLevelFlushes)
{
    auto core = makeCore();
    auto handler = std::make_shared<RecordingHandler>();
    core->addLogHandler(handler);

    // Level zero still reaches the file and the handlers; it only skips the flush.
    core->logLevel(MxLogLevel_off, kSyncFile, "f", 1, std::nullopt, QStringLiteral("level zero"));
    EXPECT_EQ(logFile(), QByteArray("?|     2024-03-05T06:07:08.009Z [Sync] level zero\n"));
    EXPECT_EQ(handler->deliveries().size(), 1);
    EXPECT_EQ(handler->flushes, 0);

    core->logLevel(MxLogLevel_info, kSyncFile, "f", 1, std::nullopt, QStringLiteral("info"));
    EXPECT_EQ(handler->flushes, 1);
    // A level without a name of its own flushes as well, so the count goes from 1 to 2.
    core->logLevel(2, kSyncFile, "f", 1, std::nullopt, QStringLiteral("unnamed level sharing a bit with 3"));
    EXPECT_EQ(handler->flushes, 2);
}

TEST_F(VarIvoTest, EachStartKeepsExactlyTheRunBefore)
{
    const char *const runs[] = {"first run", "second run", "third run"};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(runs[i]);
        // Lives for one pass. Its destruction ends the run, and the next pass makes the following
        // start.
        auto core = makeCore();
        EXPECT_EQ(logFile(), QByteArray()); // each run starts with an empty file
        core->logLevel(MxLogLevel_info, kSyncFile, "f", 1, std::nullopt, QString::fromUtf8(runs[i]));

        const QByteArray current = logFile();
        const QByteArray previous = previousLogFile();
        EXPECT_TRUE(current.endsWith(QByteArray(runs[i]).append('\n')));
        EXPECT_EQ(core->dataOfCurrentLogFile(), current);
        if (i == 0) {
            // On the first start there is no earlier file, which is reported as absent and not as
            // empty data.
            EXPECT_EQ(core->dataOfPreviousLogFile(), std::nullopt);
        } else {
            EXPECT_TRUE(previous.endsWith(QByteArray(runs[i - 1]).append('\n')));
            EXPECT_EQ(core->dataOfPreviousLogFile(), previous);
        }
        // By the third run the first one must be gone from both files. The other passes search for
        // a text that is not logged, so there the check holds by itself.
        EXPECT_FALSE(QByteArray(current + previous).contains(i == 2 ? runs[0] : "no such run"));
        // Counts hidden files too, so a leftover of the rotation would be noticed.
        EXPECT_EQ(QDir(logFolder).entryList(QDir::Files | QDir::Hidden).size(), i == 0 ? 1 : 2);
    }
}

TEST_F(VarIvoTest, ExcludeFilterDropsAMessageEverywhereInDebugModeOnly)
{
    // The words are matched as parts of the message: "beta" is the second word in the list and
    // hits "betamax". In the row of blanks and commas the empty pieces must be dropped, since an
    // empty text is contained in each message and would filter out everything.
    const struct {
        const char *name;
        const char *debug;
        const char *list;
        bool rawIni; // written into the file by hand: an unquoted list
        bool excluded;
    } cases[] = {
        {"second word, debug mode", "1", "alpha, beta", false, true},
        {"as a hand-written INI list", "1", "alpha, beta", true, true},
        {"only blanks and commas", "1", " , ,  ", false, false},
        {"outside debug mode", nullptr, "alpha, beta", false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Starts each row without any settings from the one before.
        QFile::remove(defaults.filePath());
        if (c.rawIni) {
            // This branch writes Debug=1 itself. The debug column of such a row is then read only
            // by the console check below, so the two have to agree.
            QFile file(defaults.filePath());
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(QByteArray("[General]\nDebug=1\nLogFilterExcludeStrings=") + c.list + '\n');
        } else {
            if (c.debug)
                defaults.setValue(QStringLiteral("Debug"), QString::fromUtf8(c.debug));
            defaults.setValue(QStringLiteral("LogFilterExcludeStrings"), QString::fromUtf8(c.list));
        }
        // The console file is shared by all rows and only appended to, so an old "betamax" would
        // otherwise still be found.
        ASSERT_EQ(::ftruncate(consoleFd, 0), 0);
        auto core = makeCore();
        auto handler = std::make_shared<RecordingHandler>();
        core->addLogHandler(handler);

        core->logLevel(MxLogLevel_info, kSyncFile, "f", 1, std::nullopt, QStringLiteral("the betamax tape"));
        EXPECT_EQ(logFile().contains("betamax"), !c.excluded);
        EXPECT_EQ(console().contains("betamax"), !c.excluded && c.debug);
        EXPECT_EQ(handler->deliveries().size(), c.excluded ? 0 : 1);
        // A dropped message must not cause a flush either.
        EXPECT_EQ(handler->flushes, c.excluded ? 0 : 1);

        // A message without a listed word passes in each row, so the filter does not silence the
        // log as a whole.
        core->logLevel(MxLogLevel_info, kSyncFile, "f", 1, std::nullopt, QStringLiteral("gamma"));
        EXPECT_TRUE(logFile().contains("gamma"));
    }
}

// The call chains below put frames of this program, not of the test
// framework, at the place the console's module tag is read from.
[[gnu::noinline]] void logFrom(VarIvo &core, VarIvoLevel level, const char *file, qint64 line, const QString &message)
{
    // The function text is passed because the console shows it in place of the file name and line
    // when the line is -1.
    core.logLevel(level, file, "void worker()", line, std::nullopt, message);
    asm volatile(""); // keeps the call from becoming a tail call
}
[[gnu::noinline]] void logViaTwoFrames(VarIvo &core, VarIvoLevel level, const char *file, qint64 line,
                                       const QString &message)
{
    logFrom(core, level, file, line, message);
    asm volatile("");
}

TEST_F(VarIvoTest, DebugModeWritesTheConsoleLine)
{
    defaults.setValue(QStringLiteral("Debug"), true);
    auto core = makeCore();
    // The console prints the time since the core was made, in seconds: 1500 ms appear as 1.500.
    clock.advance(1500);
    logViaTwoFrames(*core, MxLogLevel_info, kSyncFile, 12, QStringLiteral("main thread"));
    logViaTwoFrames(*core, MxLogLevel_debug, kSyncFile, -1, QStringLiteral("no line"));
    // Without a file there is neither a folder for the context nor a name for the angle brackets,
    // so the star and an extra blank remain.
    logViaTwoFrames(*core, MxLogLevel_debug, nullptr, 5, QStringLiteral("no file"));
    // The line after this is logged with the start at 0 and from another thread. It is expected
    // without elapsed seconds and with a different leading sign.
    core->setStart(0);
    // Joined at once, so the worker's line is complete and last before the console is read.
    std::thread([&] { logViaTwoFrames(*core, MxLogLevel_user, kSyncFile, 7, QStringLiteral("worker")); }).join();

    EXPECT_EQ(QString::fromUtf8(console()),
              QStringLiteral(u"\u25FD\uFE0F \U0001F537 I|*    1.500 [Sync] <Engine.cpp:12> main thread\n"
                             u"\U0001F30D \u25FE\uFE0F D|     1.500 [Sync] <void worker()> no line\n"
                             u"\u25FD\uFE0F \u25FE\uFE0F D|     1.500 [*]  no file\n"
                             u"\U0001F680 \U0001F575\U0001F3FB\u200D\u2640\uFE0F U|*     [Sync] <Engine.cpp:7> worker\n"));
    // The file keeps its plain line in debug mode too.
    EXPECT_TRUE(logFile().endsWith("U|*    2024-03-05T06:07:09.509Z [Sync] worker\n"));
}

TEST_F(VarIvoTest, DebugModeExtendsErrorsAndWarningsWithTheCallStack)
{
    defaults.setValue(QStringLiteral("Debug"), true);
    auto core = makeCore();
    auto handler = std::make_shared<RecordingHandler>();
    core->addLogHandler(handler);

    // The three calls differ in level and text only: the first two must get a stack appended, the
    // information line must not.
    logViaTwoFrames(*core, MxLogLevel_warning, kSyncFile, 1, QStringLiteral("careful"));
    logViaTwoFrames(*core, MxLogLevel_error, kSyncFile, 1, QStringLiteral("broken"));
    logViaTwoFrames(*core, MxLogLevel_info, kSyncFile, 1, QStringLiteral("plain"));

    const QList<LogDelivery> got = handler->deliveries();
    ASSERT_EQ(got.size(), 3);
    const char *const names[] = {"careful", "broken"};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(names[i]);
        const QString &text = got.at(i).message;
        // An extended message is the original text, a line break and then one line per frame, each
        // ended by a line break.
        ASSERT_TRUE(text.startsWith(QLatin1String(names[i]) + u'\n'));
        ASSERT_TRUE(text.endsWith(u'\n'));
        // Takes off the text with its line break, and the final line break. If that last one
        // stayed, the split would add an empty piece, which the check of the indentation would
        // reject.
        const QStringList stack = text.mid(qsizetype(strlen(names[i])) + 1).chopped(1).split(u'\n');
        ASSERT_FALSE(stack.isEmpty());
        for (const QString &frame : stack) {
            // Exactly seven blanks come before a frame; the character after them must be something
            // else.
            EXPECT_TRUE(frame.startsWith(QLatin1String("       ")) && frame.at(7) != u' ') << frame.toStdString();
            EXPECT_FALSE(frame.contains(QLatin1String("libc.so")));
        }
        // The file and the console carry the same extended text.
        EXPECT_TRUE(logFile().contains(text.toUtf8()));
        // The search text contains real line breaks, so the stack is written over several lines,
        // unlike a line break within a plain message, which is escaped in the file.
        EXPECT_TRUE(console().contains(text.toUtf8()));
    }
    EXPECT_EQ(got.at(2).message, QStringLiteral("plain"));
}

TEST_F(VarIvoTest, AThrowingHandlerStopsNeitherTheOthersNorTheFile)
{
    auto core = makeCore();
    auto thrower = std::make_shared<RecordingHandler>();
    auto second = std::make_shared<RecordingHandler>();
    thrower->throwOnLog = true;
    // The throwing handler comes first on purpose: the second one gets the message only if the
    // exception is caught for each handler and not around the whole round.
    core->setLogHandler({thrower, second});

    core->logLevel(MxLogLevel_info, kSyncFile, "f", 3, std::nullopt, QStringLiteral("still here"));
    EXPECT_TRUE(logFile().endsWith("[Sync] still here\n"));
    ASSERT_EQ(second->deliveries().size(), 1);
    EXPECT_EQ(second->deliveries().at(0).message, QStringLiteral("still here"));
    // Handlers receive the context as it was passed. The folder name "Sync" is filled in for the
    // file line alone.
    EXPECT_EQ(second->deliveries().at(0).context, std::nullopt);
    // The exception text goes to the system log, not into the log file.
    EXPECT_TRUE(systemLog().contains("Exception: boom in log\n"));

    // A throwing flush ends that flush, and is reported the same way.
    thrower->throwOnLog = false;
    thrower->throwOnFlush = true;
    // The information line above has already flushed the second handler once, so the count is
    // compared with a stored value and not with zero.
    const int before = second->flushes;
    core->flush();
    // The second handler stands behind the throwing one and is not reached, while for messages the
    // round went on.
    EXPECT_EQ(second->flushes, before);
    EXPECT_TRUE(systemLog().contains("Exception: boom in flush\n"));
}

TEST_F(VarIvoTest, ConcurrentLinesNeverInterleave)
{
    auto core = makeCore();
    constexpr int threads = 8, perThread = 100;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        // The index is copied, since the loop variable changes while the threads run. The core is
        // shared by reference and stays alive until all of them are joined.
        workers.emplace_back([&core, t] {
            for (int i = 0; i < perThread; ++i)
                core->logLevel(MxLogLevel_off, kSyncFile, "f", i, std::nullopt,
                               QStringLiteral("thread %1 line %2 ").arg(t).arg(i) + QString(200, u'x'));
        });
    }
    // The file may be read only after all threads have finished; otherwise lines could still be on
    // their way.
    for (auto &w : workers)
        w.join();
    const QList<QByteArray> lines = logFile().split('\n');
    // 8 threads with 100 lines each give 800 lines, and the final line break adds one empty piece.
    ASSERT_EQ(lines.size(), threads * perThread + 1);
    // Anchored at both ends with all 200 filler characters, so a line torn apart or mixed with
    // another one does not match. The order of the lines is left open.
    static const QRegularExpression shape(QStringLiteral("^\\?\\|     \\S+ \\[Sync\\] thread \\d line \\d+ x{200}$"));
    for (qsizetype i = 0; i + 1 < lines.size(); ++i)
        ASSERT_TRUE(shape.match(QString::fromUtf8(lines.at(i))).hasMatch()) << lines.at(i).toStdString();
}

TEST_F(VarIvoTest, TimersAndFatalReports)
{
    // Timer lines have level 63, above the default of 31, so without this setting they would not
    // be written.
    defaults.setValue(QStringLiteral("LogVerbose"), true);
    auto core = makeCore();
    core->startTimer(QStringLiteral("sync"));
    // A timer without a name is logged as "timer".
    core->startTimer();
    clock.advance(1500);
    core->logTimer(QStringLiteral("sync"), kSyncFile, "f", 1);
    // Logging one timer does not restart the other: the unnamed one has run 1500 + 250 = 1750 ms
    // by then.
    clock.advance(250);
    core->logTimer({}, kSyncFile, "f", 1);
    core->logFatal(std::make_exception_ptr(std::runtime_error("disk full")), kSyncFile, "f", 2);
    // A null exception and an invalid value are ignored. That is why the log has six lines: two
    // from the timers and two for each of the other two reports.
    core->logFatal(std::exception_ptr(), kSyncFile, "f", 2);
    core->logFatal(QVariant(), kSyncFile, "f", 2);
    core->logFatal(QVariant(QStringLiteral("an object")), kSyncFile, "f", 2);

    // A fatal report makes two entries, first the plain text as information and then an error. For
    // an exception the error line also names its type.
    EXPECT_EQ(logFile(), QByteArray("T|     2024-03-05T06:07:09.509Z [Sync] 1500ms <- sync\n"
                                    "T|     2024-03-05T06:07:09.759Z [Sync] 1750ms <- timer\n"
                                    "I|*    2024-03-05T06:07:09.759Z [Sync] disk full\n"
                                    "E|***  2024-03-05T06:07:09.759Z [Sync] std::runtime_error: disk full\n"
                                    "I|*    2024-03-05T06:07:09.759Z [Sync] an object\n"
                                    "E|***  2024-03-05T06:07:09.759Z [Sync] an object\n"));
}

TEST_F(VarIvoTest, ContextHandlerCopiesItsContextOnly)
{
    // Neither of the parent folders exists yet, so the handler has to create them.
    const QString path = dir.filePath(QStringLiteral("deep/folder/net.log"));
    {
        auto netLog = std::make_shared<VarIvoContextHandler>(QUrl::fromLocalFile(path), QStringLiteral("Net"));
        EXPECT_EQ(netLog->path(), path);
        // Ends with the block, as does the test's hold on the handler, so both are gone before the
        // file is opened again below.
        auto core = makeCore();
        core->addLogHandler(netLog);
        core->logLevel(MxLogLevel_warning, kSyncFile, "f", 1, QStringLiteral("Net"), QStringLiteral("kept"));
        // A message without a context is not copied, and neither is one with a different context.
        core->logLevel(MxLogLevel_warning, kSyncFile, "f", 1, std::nullopt, QStringLiteral("no context"));
        core->logLevel(MxLogLevel_warning, kSyncFile, "f", 1, QStringLiteral("Sync"), QStringLiteral("other"));
    }
    {
        VarIvoContextHandler again(path, QStringLiteral("Net")); // appends to the existing file
        // Called directly, without a core. The null file and function are accepted here, and only
        // the context decides.
        again.logLevel(MxLogLevel_error, nullptr, nullptr, 0, QStringLiteral("Net"), QStringLiteral("appended"));
    }
    // The handler is not given the manual clock, so the times are matched by their shape. The
    // lines carry no bracketed context, and the anchors rule out further lines.
    static const QRegularExpression expected(QStringLiteral(
        "^W\\|\\*\\*   \\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}Z kept\n"
        "E\\|\\*\\*\\*  \\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}Z appended\n$"));
    EXPECT_TRUE(expected.match(QString::fromUtf8(read(path))).hasMatch()) << read(path).toStdString();
}

TEST_F(VarIvoTest, ExtensionLogsAreTheLogFilesOfTheSharedFolder)
{
    // An empty folder path gives empty results and no error.
    EXPECT_EQ(VarIvo::extensionLogFilesIn(QString()), QStringList());
    EXPECT_EQ(VarIvo::readExtensionLogsIn(QString()), QString());

    const QString folder = dir.filePath(QStringLiteral("shared"));
    // A folder whose name ends in ".log", to show that only files are listed.
    QDir().mkpath(folder + QLatin1String("/folder.log"));
    const auto write = [&](const char *name, const QByteArray &bytes) {
        QFile file(folder + u'/' + QLatin1String(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    };
    write("share.log", "I|*    line\n");
    write(".hidden.log", "hidden");
    write("notes.txt", "not a log");
    write("broken.log", "\xFF\xFE not UTF-8");

    QStringList files = VarIvo::extensionLogFilesIn(folder);
    // Sorted here, so the test does not depend on the order in which the files are listed.
    files.sort();
    EXPECT_EQ(files, QStringList({folder + QLatin1String("/broken.log"), folder + QLatin1String("/share.log")}));
    // "broken.log" is listed but left out of the joined text, as its bytes are not valid UTF-8.
    // Each remaining file gets a heading with its name and is followed by a blank line.
    EXPECT_EQ(VarIvo::readExtensionLogsIn(folder), QStringLiteral("\n=== share.log ===\nI|*    line\n\n"));
}

TEST(VarIvoShared, AFolderSetAfterStartChangesThePathsNotTheFile)
{
    VarIvo &core = VarIvo::sharedObject();
    // The shared object outlives this test, so its folder is remembered and set again further
    // down.
    const QString original = core.getLogFolder();
    core.logLevel(MxLogLevel_info, kSyncFile, "f", 1, std::nullopt, QStringLiteral("#test before the move"));
    const std::optional<QByteArray> written = core.dataOfCurrentLogFile();
    ASSERT_TRUE(written);

    QTemporaryDir dir;
    const QString moved = dir.filePath(QStringLiteral("elsewhere/Logs"));
    // Creates the folder, with its missing parents, and changes the reported path at once. The
    // open file stays where it is.
    VarIvo::setLogFolderPath(moved);
    EXPECT_TRUE(QFileInfo(moved).isDir());
    EXPECT_EQ(core.getLogFolder(), moved);
    EXPECT_EQ(core.pathOfCurrentLogFile(), moved + QLatin1String("/de_morvane_kelvara.log"));
    core.logLevel(MxLogLevel_info, kSyncFile, "f", 1, std::nullopt, QStringLiteral("#test after the move"));
    EXPECT_EQ(core.dataOfCurrentLogFile(), std::nullopt); // this run still writes the file it opened

    // Points the path at the open file again, so the line logged in between can be read.
    VarIvo::setLogFolderPath(original);
    const std::optional<QByteArray> after = core.dataOfCurrentLogFile();
    ASSERT_TRUE(after);
    // The old content is still at the front, so moving the path neither emptied nor rotated the
    // file.
    EXPECT_TRUE(after->startsWith(*written));
    EXPECT_TRUE(after->endsWith(" [Sync] #test after the move\n"));
}

TEST(LogAssert, AFailedCheckLogsAWarningAndExecutionContinues)
{
    VarIvo &core = VarIvo::sharedObject();
    // The list is kept so that the recording handler can be taken off the shared object again.
    const VarIvo::HandlerList before = core.logHandler();
    auto handler = std::make_shared<RecordingHandler>();
    core.addLogHandler(handler);

    // Counts how often the conditions run. Three checks must give exactly 3, so the macros
    // evaluate their argument once each, whether it holds or not.
    int evaluations = 0;
    const auto value = [&] { ++evaluations; return 1; };
    // The line after each of the first two checks computes that check's line as __LINE__ - 1.
    // Nothing may be inserted between the two, not even a comment, or the expected numbers would
    // be wrong.
    KELVARA_ASSERT(value() > 1);
    const int firstLine = __LINE__ - 1;
    KELVARA_ASSERT_MSG(value() > 1, QStringLiteral("Value too small"));
    const int secondLine = __LINE__ - 1;
    KELVARA_ASSERT(value() == 1); // holds: logs nothing
    // Done before the checks below, because a failing ASSERT returns early and would leave the
    // handler attached for later tests.
    core.setLogHandler(before);

    EXPECT_EQ(evaluations, 3);
    const QList<LogDelivery> got = handler->deliveries();
    ASSERT_EQ(got.size(), 2);
    // Taken in the same function as the macro calls, so it gives the text they should report in
    // whatever form the compiler writes it.
    const QString function = QString::fromUtf8(std::source_location::current().function_name());
    // The two macros quote the condition differently: the plain one wraps it as "!!(value() > 1)",
    // the one with a message repeats it as written.
    const struct {
        QString head;
        int line;
    } expected[] = {
        {QStringLiteral("An important assertion did fail. Please send this error.\n\n\tExpr:  !!(value() > 1)"),
         firstLine},
        {QStringLiteral("Value too small\n\n\tExpr:  value() > 1"), secondLine},
    };
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(got.at(i).level, MxLogLevel_warning);
        EXPECT_EQ(got.at(i).line, expected[i].line);
        const QString head = expected[i].head + QStringLiteral("\n\tFile:  <VarIvoTest.cpp:%1>\n\tFunc:  ").arg(expected[i].line)
            + function + QLatin1String("\n\tStack: ");
        // Only the beginning is compared, since the stack after it depends on the build.
        EXPECT_EQ(got.at(i).message.left(head.size()), head);
        EXPECT_GT(got.at(i).message.size(), head.size()); // the stack follows
    }
}

} // namespace
} // namespace kelvara
