/*
 * Exercises the logging chain from a logger through a hub of handlers down to a log file, and
 * checks what arrives at each end. A message goes from MxLogger to MxLogHub, which hands it to its
 * handlers in the order they were added; Recorder notes it in a journal, while VarIvogerHandler
 * passes it to a VarIvo core that writes a file. The hub tests build a hub of their own, but the
 * test of the global logger uses the process-wide one and has to take its recorder out again. The
 * last two tests check a cached debug setting and the text of an exception.
 */
#include "core/foundation/logging/MxLogHub.h"

#include "core/foundation/logging/LogTextEscaping.h"
#include "core/foundation/logging/MxLogger.h"
#include "core/foundation/logging/QtMessageRouting.h"
#include "core/foundation/environment/UserDefaults.h"
#include "core/foundation/logging/VarIvo.h"
#include "core/foundation/logging/VarIvogerHandler.h"
#include "support/Printers.h"

#include <QFile>
#include <QLoggingCategory>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

namespace kelvara {
namespace {

// One received message with its arguments, held in owned strings so that a test can compare them
// after the log call has returned. A missing context stays nullopt, which differs from an empty
// one.
struct Entry
{
    QString handler;
    VarIvoLevel level;
    QString file;
    QString function;
    qint64 line;
    std::optional<QString> context;
    QString message;
    QVariant userInfo;
};

// Appends what it receives, named, to a log shared by the handlers of a test.
class Recorder : public MxLogHandler
{
public:
    // The journal is held by reference, so it must live as long as messages can still reach this
    // recorder.
    Recorder(QString name, QList<Entry> &journal) : m_name(std::move(name)), m_journal(journal) {}

    // Appends under the lock, but runs onLog after the inner scope has released it. The callback
    // may send another message through the hub, which re-enters this method on the same thread;
    // with the non-recursive mutex still held, that call could not proceed.
    void log(VarIvoLevel level, const char *file, const char *function, qint64 line,
             const std::optional<QString> &context, const QString &message, const QVariant &userInfo) override
    {
        {
            std::unique_lock locker(m_lock);
            // A null file or function is stored as an empty string.
            m_journal.append({m_name, level, QString::fromUtf8(file ? file : ""),
                              QString::fromUtf8(function ? function : ""), line, context, message, userInfo});
        }
        // A copy: the callback may replace itself.
        if (const std::function<void()> callback = onLog)
            callback();
    }
    void flush() override { ++flushes; }

    // Runs after each recorded message, on the thread that logged it. It is not guarded by m_lock,
    // so set it before another thread can log.
    std::function<void()> onLog;
    int flushes = 0;

private:
    QString m_name;
    QList<Entry> &m_journal;
    // Shared by all recorders, because several of them append to one journal. A mutex per recorder
    // would let two of them change the same list at once.
    static inline std::mutex m_lock;
};

// A log core writing into a folder of its own, with defaults of its own.
struct LogCore
{
    // The member order matters: defaults takes its path from dir, and core takes paths and a
    // pointer from both. Destruction runs the other way, so the core is gone before its defaults
    // and the folder are.
    QTemporaryDir dir;
    UserDefaults defaults{dir.filePath(QStringLiteral("defaults.conf"))};
    VarIvo core{[this] {
        VarIvo::Setup setup;
        setup.logFolder = dir.filePath(QStringLiteral("Logs"));
        setup.defaults = &defaults;
        setup.systemLogFd = -1;
        return setup;
    }()};
};

// Reduces each entry to "handler:message", such as "a:1", so that one list comparison checks who
// received what and in which order.
QStringList namesOf(const QList<Entry> &journal)
{
    QStringList names;
    for (const Entry &e : journal)
        names.append(e.handler + u':' + e.message);
    return names;
}

// Sends at a fixed level and call site, without context or user info, for tests that care about
// delivery alone.
void send(MxLogHub &hub, const QString &message)
{
    hub.log(MxLogLevel_info, "/x/y/z.cpp", "f", 1, std::nullopt, message, QVariant());
}

TEST(MxLogHub, AddsOnceRemovesByIdentityAndKeepsOrder)
{
    QList<Entry> journal;
    MxLogHub hub;
    auto a = std::make_shared<Recorder>(QStringLiteral("a"), journal);
    auto b = std::make_shared<Recorder>(QStringLiteral("b"), journal);
    auto c = std::make_shared<Recorder>(QStringLiteral("c"), journal);
    // Writes to the same journal, so an "x:" entry would show up if removing it had somehow put it
    // on the list.
    auto stranger = std::make_shared<Recorder>(QStringLiteral("x"), journal);

    // The second adding of a must neither double it nor move it: message 1 gives a, b, c. Once b
    // is out, message 2 gives a, c.
    hub.addHandler(a);
    hub.addHandler(b);
    hub.addHandler(a); // again: still once
    hub.addHandler(c);
    send(hub, QStringLiteral("1"));
    hub.removeHandler(b);
    hub.removeHandler(stranger); // unknown: harmless
    send(hub, QStringLiteral("2"));
    hub.flush();

    EXPECT_EQ(namesOf(journal), QStringList({QStringLiteral("a:1"), QStringLiteral("b:1"), QStringLiteral("c:1"),
                                             QStringLiteral("a:2"), QStringLiteral("c:2")}));
    EXPECT_EQ(a->flushes, 1);
    // b left before the flush, so it must not be counted.
    EXPECT_EQ(b->flushes, 0);
    EXPECT_EQ(c->flushes, 1);
}

TEST(MxLogHub, AHandlerMayChangeTheListFromInsideLog)
{
    QList<Entry> journal;
    auto hub = std::make_shared<MxLogHub>();
    auto first = std::make_shared<Recorder>(QStringLiteral("first"), journal);
    auto late = std::make_shared<Recorder>(QStringLiteral("late"), journal);
    auto nested = std::make_shared<Recorder>(QStringLiteral("nested"), journal);
    hub->addHandler(first);
    hub->addHandler(nested);
    // Clearing onLog from within itself ends the recursion: the message sent on the next line
    // reaches first again and would otherwise start the callback once more. The closure stays
    // valid meanwhile because log() runs a copy of it.
    first->onLog = [&] {
        hub->addHandler(late);      // takes the lock: must not deadlock
        hub->removeHandler(nested); // the running call still reaches it
        first->onLog = nullptr;
        send(*hub, QStringLiteral("from inside"));
    };

    // The outer call walks the list as it was when it began, first and nested, so nested still
    // gets "1" and late does not. The inner message sees the new list, first and late, and is
    // recorded before nested gets its turn. Message "2" then goes to first and late.
    send(*hub, QStringLiteral("1"));
    send(*hub, QStringLiteral("2"));

    EXPECT_EQ(namesOf(journal),
              QStringList({QStringLiteral("first:1"), QStringLiteral("first:from inside"),
                           QStringLiteral("late:from inside"), QStringLiteral("nested:1"), QStringLiteral("first:2"),
                           QStringLiteral("late:2")}));
}

// Handlers come and go on one thread while another logs: the list a
// logging thread reads is never changed under it (ThreadSanitizer watches).
TEST(MxLogHub, HandlersComeAndGoWhileAnotherThreadLogs)
{
    QList<Entry> journal;
    auto hub = std::make_shared<MxLogHub>();
    auto steady = std::make_shared<Recorder>(QStringLiteral("steady"), journal);
    hub->addHandler(steady);
    std::atomic<bool> done{false};
    // The cap bounds the journal's size if the other loop is slow; normally the done flag ends the
    // loop.
    std::thread logging([&] {
        for (int n = 0; !done && n < 200000; ++n)
            send(*hub, QStringLiteral("m"));
    });
    // How many messages each passing handler gets depends on timing, so its entries are not
    // checked.
    for (int i = 0; i < 2000; ++i) {
        auto passing = std::make_shared<Recorder>(QStringLiteral("passing"), journal);
        hub->addHandler(passing);
        hub->removeHandler(passing);
    }
    done = true;
    // The thread uses done, hub and the journal by reference or through the recorders, so it must
    // end before they go out of scope.
    logging.join();
    EXPECT_EQ(hub->handlers().size(), 1);
}

TEST(MxLogHub, DebugMessagesPassTheHubTheCoreFiltersByItsLevel)
{
    LogCore logCore;
    VarIvo &core = logCore.core;

    QList<Entry> journal;
    MxLogHub hub;
    hub.addHandler(std::make_shared<VarIvogerHandler>(core));
    hub.addHandler(std::make_shared<Recorder>(QStringLiteral("activity"), journal));
    // The hub lives on the stack, while the logger wants a shared_ptr. The deleter that does
    // nothing keeps the pointer from destroying the hub a second time; the logger is declared
    // later and so goes first.
    const MxLogger logger(QStringLiteral("Net"), std::shared_ptr<MxLogHandler>(&hub, [](MxLogHandler *) {}));

    // Debug is level 127 and the core starts at 31, so its handler drops this one while the
    // recorder next to it keeps it.
    logger.debug(QStringLiteral("hidden at level 31"));
    core.setLevel(MxLogLevel_debug);
    logger.debug(QStringLiteral("shown at level 127"));

    EXPECT_EQ(namesOf(journal), QStringList({QStringLiteral("activity:hidden at level 31"),
                                             QStringLiteral("activity:shown at level 127")}));
    const std::optional<QByteArray> file = core.dataOfCurrentLogFile();
    ASSERT_TRUE(file);
    EXPECT_FALSE(file->contains("hidden"));
    // Compares the end of the line, which leaves out the parts in front of the context.
    EXPECT_TRUE(file->endsWith(" [Net] shown at level 127\n"));
}

// A caller asks before it builds a costly message: a level is accepted
// where one handler would keep it, the core's at its level of the moment.
TEST(MxLogHub, ALevelIsAcceptedWhereAHandlerWouldKeepIt)
{
    LogCore logCore;
    VarIvo &core = logCore.core;

    MxLogHub hub;
    const MxLogger logger(std::nullopt, std::shared_ptr<MxLogHandler>(&hub, [](MxLogHandler *) {}));
    EXPECT_FALSE(logger.accepts(MxLogLevel_user)); // no handler
    hub.addHandler(std::make_shared<VarIvogerHandler>(core));
    EXPECT_TRUE(logger.accepts(MxLogLevel_user));
    EXPECT_TRUE(logger.accepts(MxLogLevel_info));
    EXPECT_FALSE(logger.accepts(MxLogLevel_debug));
    core.setLevel(MxLogLevel_debug);
    EXPECT_TRUE(logger.accepts(MxLogLevel_debug));
    core.setLevel(MxLogLevel_info);
    // The core is back at info and would refuse debug, but Recorder sets no limit of its own, and
    // one willing handler is enough for the hub.
    QList<Entry> journal;
    hub.addHandler(std::make_shared<Recorder>(QStringLiteral("activity"), journal));
    EXPECT_TRUE(logger.accepts(MxLogLevel_debug));
}

TEST(MxLogHub, ControlCharactersAreEscapedSoNoTextForgesALine)
{
    // Line breaks, the tab, C0 and C1 controls, DEL and the Unicode line and paragraph separators
    // are escaped, while printable non-ASCII text stays. A backslash is not doubled, so a typed
    // "\n" and a real line break look alike afterwards: the escaping cannot be reversed.
    const struct {
        QString text;
        QString escaped;
    } cases[] = {
        {QStringLiteral("plain text \u00e4\u20ac"), QStringLiteral("plain text \u00e4\u20ac")},
        {QStringLiteral("a\nb\rc\td"), QStringLiteral("a\\nb\\rc\\td")},
        {QString(QChar(0)) + QStringLiteral("\x1b[31m\x7f"), QStringLiteral("\\u0000\\u001b[31m\\u007f")},
        {QStringLiteral("next\u0085line\u2028sep\u2029"), QStringLiteral("next\\u0085line\\u2028sep\\u2029")},
        {QStringLiteral("back\\slash"), QStringLiteral("back\\slash")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(escapeLogText(c.text), c.escaped);
    }

    LogCore logCore;
    VarIvo &core = logCore.core;
    MxLogHub hub;
    hub.addHandler(std::make_shared<VarIvogerHandler>(core));
    const MxLogger logger(QStringLiteral("Script\n"), std::shared_ptr<MxLogHandler>(&hub, [](MxLogHandler *) {}));
    // Counted beforehand because the file may already hold lines; a missing file counts as zero.
    const qsizetype before = core.dataOfCurrentLogFile().value_or(QByteArray()).count('\n');
    logger.info(QStringLiteral("action\n2024-01-01 00:00:00.000 [Admin] forged"));
    const QByteArray file = core.dataOfCurrentLogFile().value_or(QByteArray());
    // Context and message each carry a line break, yet the file may grow by a single line.
    EXPECT_EQ(file.count('\n'), before + 1);
    EXPECT_TRUE(file.endsWith(" [Script\\n] action\\n2024-01-01 00:00:00.000 [Admin] forged\n")) << file.toStdString();
}

TEST(MxLogger, PassesLevelCallSiteContextAndUserInfo)
{
    QList<Entry> journal;
    auto recorder = std::make_shared<Recorder>(QStringLiteral("r"), journal);
    const MxLogger withContext(QStringLiteral("Sync"), recorder);
    const MxLogger plain(std::nullopt, recorder);

    // The number is the level each method must pass on. Each one contains the bits of those before
    // it, for example 7 = 3 + 4 and 15 = 7 + 8.
    const struct {
        void (MxLogger::*operation)(const QString &, const QVariant &, std::source_location) const;
        VarIvoLevel level;
    } levels[] = {
        {&MxLogger::error, 1},  {&MxLogger::warning, 3}, {&MxLogger::userWarning, 7},
        {&MxLogger::userNote, 15}, {&MxLogger::info, 31}, {&MxLogger::debug, 127},
    };
    // Default arguments are not available through a member pointer, so user info and location are
    // passed explicitly. The line number taken after the loop is counted back to the call, so the
    // two statements must stay on adjacent lines.
    for (const auto &l : levels)
        (withContext.*l.operation)(QStringLiteral("#tag text"), QVariant(42), std::source_location::current());
    const int line = __LINE__ - 1;
    plain.info(QStringLiteral("no context"));

    ASSERT_EQ(journal.size(), 7);
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(int(levels[i].level));
        const Entry &e = journal.at(i);
        EXPECT_EQ(e.level, levels[i].level);
        EXPECT_EQ(e.message, QStringLiteral("#tag text")); // nothing added
        EXPECT_EQ(e.context, QStringLiteral("Sync"));
        EXPECT_EQ(e.userInfo, QVariant(42));
        // The folder depends on where the sources lie, so the check covers the file name alone.
        EXPECT_TRUE(e.file.endsWith(QLatin1String("/MxLogHubTest.cpp"))) << e.file.toStdString();
        EXPECT_EQ(e.line, line);
        // GoogleTest puts the code of a test into a method named TestBody.
        EXPECT_TRUE(e.function.contains(QLatin1String("TestBody"))) << e.function.toStdString();
    }
    EXPECT_EQ(journal.at(6).context, std::nullopt);
    EXPECT_FALSE(journal.at(6).userInfo.isValid());
}

// The global logger, the shared hub and the shared log core together, and
// Qt's messages routed into them.
TEST(MxLogger, GlobalLogAndQtMessagesReachTheSharedHubAndTheLogFile)
{
    QList<Entry> journal;
    auto recorder = std::make_shared<Recorder>(QStringLiteral("r"), journal);
    log.info(QStringLiteral("#test before the recorder")); // makes the logger (and its VarIvogerHandler)
    MxLogHub::shared()->addHandler(recorder);

    log.userWarning(QStringLiteral("#test through the global logger"), QVariant(QStringLiteral("info")));
    installQtMessageRouting();
    qWarning("a Qt warning");
    qCritical("a Qt critical message");
    qInfo("a Qt info message");
    // The category's name arrives as the context; plain qWarning and its siblings use Qt's
    // category "default".
    static const QLoggingCategory category("kelvara.test.routing");
    qCDebug(category, "a categorised debug message");
    {
        // Holds back warnings until the end of this scope, but lets critical messages through, so
        // one of the next two messages is expected in the journal.
        const QtWarningsQuieted quiet;
        qWarning("a Qt warning while quieted");
        qCritical("a Qt critical message while quieted");
    }
    qWarning("a Qt warning after the quiet");
    // The shared hub outlives this test, and the recorder refers to the local journal, so it must
    // be removed before the journal goes.
    MxLogHub::shared()->removeHandler(recorder);
    log.info(QStringLiteral("#test after the recorder"));

    const struct {
        VarIvoLevel level;
        std::optional<QString> context;
        const char *message;
    } expected[] = {
        {MxLogLevel_userWarn, std::nullopt, "#test through the global logger"},
        {MxLogLevel_warning, QStringLiteral("default"), "a Qt warning"},
        {MxLogLevel_error, QStringLiteral("default"), "a Qt critical message"},
        {MxLogLevel_info, QStringLiteral("default"), "a Qt info message"},
        {MxLogLevel_debug, QStringLiteral("kelvara.test.routing"), "a categorised debug message"},
        {MxLogLevel_error, QStringLiteral("default"), "a Qt critical message while quieted"},
        {MxLogLevel_warning, QStringLiteral("default"), "a Qt warning after the quiet"},
    };
    // Stops here on a different count, since the loop below indexes both lists.
    ASSERT_EQ(journal.size(), qsizetype(std::size(expected)));
    for (size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(expected[i].message);
        EXPECT_EQ(journal.at(i).level, expected[i].level);
        EXPECT_EQ(journal.at(i).context, expected[i].context);
        EXPECT_EQ(journal.at(i).message, QString::fromUtf8(expected[i].message));
    }
    EXPECT_EQ(journal.at(0).userInfo, QVariant(QStringLiteral("info")));

    // The recorder saw no context for the global logger's message, while the file shows
    // "foundation" in that place.
    const std::optional<QByteArray> file = VarIvo::sharedObject().dataOfCurrentLogFile();
    ASSERT_TRUE(file);
    EXPECT_TRUE(file->contains("U|**   "));
    EXPECT_TRUE(file->contains(" [foundation] #test through the global logger\n"));
    EXPECT_TRUE(file->contains(" [default] a Qt critical message\n"));
    EXPECT_TRUE(file->contains(" [foundation] #test after the recorder\n"));
}

TEST(MxIsDebug, IsReadOnceAndKeepsItsFirstValue)
{
    UserDefaults &defaults = UserDefaults::standard();
    // An invalid value means the key was not set; in that case it is removed again at the end
    // instead of being written.
    const QVariant saved = defaults.value(QStringLiteral("Debug"));
    const bool first = mxIsDebug();
    // Writing the opposite value is what shows the caching: a fresh read would now return !first.
    defaults.setValue(QStringLiteral("Debug"), !first);
    EXPECT_EQ(mxIsDebug(), first);
    if (saved.isValid())
        defaults.setValue(QStringLiteral("Debug"), saved);
    else
        defaults.remove(QStringLiteral("Debug"));
}

TEST(MxThrowException, CarriesItsMessage)
{
    try {
        throw MxThrowException::error(QStringLiteral(u"Datei fehlt: \u00E4.pdf"));
    } catch (const MxThrowException &e) {
        EXPECT_EQ(e.kind(), MxThrowException::Case::error);
        EXPECT_EQ(e.message(), QStringLiteral(u"Datei fehlt: \u00E4.pdf"));
        // what() gives UTF-8, in which U+00E4 is the two bytes C3 A4.
        EXPECT_STREQ(e.what(), "Datei fehlt: \xC3\xA4.pdf");
    }
}

} // namespace
} // namespace kelvara
