#include "core/foundation/environment/UserDefaults.h"
#include "core/foundation/logging/VarIvo.h"
#include "share/MxLog.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <chrono>

#include <fcntl.h>
#include <unistd.h>

namespace kelvara {
namespace {

using namespace std::chrono;

// 2026-12-15T00:45:06.789Z
const system_clock::time_point kMoment = system_clock::time_point(milliseconds(1797295506789LL));

MxLog::Setup setupIn(const QString &folder)
{
    MxLog::Setup setup;
    setup.bundleInfo = MxLog::shareBundleInfo();
    setup.processName = QStringLiteral("kelvara-share");
    setup.homePath = QStringLiteral("/home/alice");
    setup.clock = [] { return kMoment; };
    setup.logFolder = folder;
    return setup;
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

TEST(MxLog, FileLinesCarryThePrefixTheUtcSecondsAndTheContext)
{
    const struct
    {
        VarIvoLevel level;
        const char *line;
    } cases[] = {
        {1, "E|***  2026-12-15T00:45:06Z [share] m\n"},  {3, "W|**   2026-12-15T00:45:06Z [share] m\n"},
        {7, "U|**   2026-12-15T00:45:06Z [share] m\n"},  {15, "U|*    2026-12-15T00:45:06Z [share] m\n"},
        {31, "I|*    2026-12-15T00:45:06Z [share] m\n"}, {63, "T|     2026-12-15T00:45:06Z [share] m\n"},
        {127, "D|     2026-12-15T00:45:06Z [share] m\n"}, {2, "?|     2026-12-15T00:45:06Z [share] m\n"},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.level);
        EXPECT_EQ(MxLog::fileLine(row.level, kMoment, QStringLiteral("[share]"), QStringLiteral("m"), {}),
                  QByteArray(row.line));
    }
}

TEST(MxLog, ContextIsTheGivenOneElseTheSourceFoldersElseAStar)
{
    EXPECT_EQ(MxLog::contextText(QStringLiteral("ctx"), "/src/share/MxLog.cpp"), QStringLiteral("[ctx]"));
    EXPECT_EQ(MxLog::contextText(std::nullopt, "/src/share/MxLog.cpp"), QStringLiteral("[share]"));
    EXPECT_EQ(MxLog::contextText(std::nullopt, "share/x.cpp"), QStringLiteral("[*]"));
    EXPECT_EQ(MxLog::contextText(std::nullopt, "/x.cpp"), QStringLiteral("[*]"));
    EXPECT_EQ(MxLog::contextText(std::nullopt, nullptr), QStringLiteral("[*]"));
}

TEST(MxLog, RedactsAddressesTokensSecretsAndTheUsersNameInOrder)
{
#define JWT "eyJhbGciOiJIUzI1.eyJzdWIiOiIxMjM0.SflKxwRJSMeKKF2QT4"
    const struct
    {
        const char *home;
        const char *message;
        const char *redacted;
    } cases[] = {
        {"/home/alice", "mail from bob.smith+x@example.co.uk today", "mail from <email> today"},
        {"/home/alice", "jwt " JWT " end", "jwt <token> end"},
        // Nine characters in a run: no web token.
        {"/home/alice", "eyJ123456789.abcdefghij.abcdefghij", "eyJ123456789.abcdefghij.abcdefghij"},
        {"/home/alice", "Password: hunter2 next", "Password=<redacted> next"},
        {"/home/alice", "token=abc123", "token=<redacted>"},
        {"/home/alice", "API_KEY 'xyz'", "API_KEY=<redacted>"},
        // The address goes first, then the keyword takes "<email>" as its value.
        {"/home/alice", "secret: carol@example.org", "secret=<redacted>"},
        {"/home/alice", "Bearer " JWT, "Bearer=<redacted>"},
        {"/home/alice", "/home/alice/Documents/a.pdf", "/home/<user>/Documents/a.pdf"},
        {"/home/alice", "/Users/alice/a.pdf and /home/alicia/b.pdf", "/Users/<user>/a.pdf and /home/alicia/b.pdf"},
        {"/srv/people/alice", "/srv/people/alice/a.pdf /home/alice/b", "/srv/people/<user>/a.pdf /home/<user>/b"},
        {"/", "/home/alice/a.pdf", "/home/alice/a.pdf"},
    };
#undef JWT
    for (const auto &row : cases) {
        SCOPED_TRACE(row.message);
        EXPECT_EQ(MxLog::redact(QString::fromUtf8(row.message), QString::fromUtf8(row.home)),
                  QString::fromUtf8(row.redacted));
    }
}

TEST(MxLog, TheFileGetsRedactedLinesAndTheConsoleTheMessageAsItWas)
{
    QTemporaryDir folder;
    QTemporaryDir consoleFolder;
    QFile console(consoleFolder.filePath(QStringLiteral("console")));
    ASSERT_TRUE(console.open(QIODevice::ReadWrite));
    MxLog::Setup setup = setupIn(folder.path());
    setup.screenFd = console.handle();
    MxLog log(setup);
    log.log(MxLogLevel_info, "/src/share/x.cpp", "f", 7, std::nullopt, QStringLiteral("to a@b.de"), {});
    EXPECT_EQ(readAll(log.currentLogFilePath()), QByteArray("I|*    2026-12-15T00:45:06Z [share] to <email>\n"));
    EXPECT_TRUE(readAll(console.fileName()).isEmpty()) << "no console copy outside debug mode";

    log.setDebug(true);
    log.log(MxLogLevel_warning, "/src/share/x.cpp", "f", 7, std::nullopt, QStringLiteral("to a@b.de"), {});
    const QByteArray copy = readAll(console.fileName());
    EXPECT_TRUE(copy.contains("W|**   ")) << copy.constData();
    EXPECT_TRUE(copy.contains(" [share] <x.cpp:7> to a@b.de\n       ")) << "a warning's call stack follows, indented"
                                                                        << copy.constData();

    // A text from outside never starts a line of its own.
    log.setDebug(false);
    log.log(MxLogLevel_info, "/src/share/x.cpp", "f", 8, std::nullopt, QStringLiteral("a.pdf\nE|*** forged"), {});
    EXPECT_TRUE(readAll(log.currentLogFilePath()).endsWith(" [share] a.pdf\\nE|*** forged\n"));
    EXPECT_EQ(readAll(log.currentLogFilePath()).count('\n'), 3);
}

TEST(MxLog, WritesUpToItsLevelVerboseAndDebugWriteEverything)
{
    const struct
    {
        bool verbose;
        bool debug;
        bool debugLineWritten;
    } cases[] = {{false, false, false}, {true, false, true}, {false, true, true}};
    for (const auto &row : cases) {
        SCOPED_TRACE(::testing::Message() << row.verbose << row.debug);
        QTemporaryDir folder;
        MxLog::Setup setup = setupIn(folder.path());
        setup.verbose = row.verbose;
        setup.debug = row.debug;
        setup.screenFd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        {
            MxLog log(setup);
            log.log(MxLogLevel_debug, "a/b/c.cpp", "f", 1, std::nullopt, QStringLiteral("detail"), {});
            log.log(MxLogLevel_info, "a/b/c.cpp", "f", 1, std::nullopt, QStringLiteral("info"), {});
            const QByteArray text = readAll(log.currentLogFilePath());
            EXPECT_EQ(text.contains("detail"), row.debugLineWritten);
            EXPECT_TRUE(text.contains("info"));
        }
        ::close(setup.screenFd);
    }
}

TEST(MxLog, EachRunStartsAnEmptyFileAndKeepsThePreviousRunsAsPrev)
{
    QTemporaryDir folder;
    const QString current = folder.filePath(QStringLiteral("de_morvane_Kelvara_share.log"));
    const QString previous = folder.filePath(QStringLiteral("de_morvane_Kelvara_share-prev.log"));
    for (const char *run : {"first", "second", "third"}) {
        MxLog log(setupIn(folder.path()));
        EXPECT_EQ(log.currentLogFilePath(), current);
        EXPECT_EQ(readAll(current), QByteArray()) << run;
        log.log(MxLogLevel_error, "a/b/c.cpp", "f", 1, std::nullopt, QString::fromLatin1(run), {});
    }
    EXPECT_TRUE(readAll(previous).endsWith(" [b] second\n")) << readAll(previous).constData();
    EXPECT_TRUE(readAll(current).endsWith(" [b] third\n"));
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files).size(), 2);
}

TEST(MxLog, ASharedProgramWritesIntoTheFolderTheProgramReads)
{
    const struct
    {
        QVariantMap info;
        bool extension;
    } cases[] = {
        {MxLog::shareBundleInfo(), true},
        {{{QStringLiteral("CFBundlePackageType"), QStringLiteral("XPC!")}}, true},
        {{{QStringLiteral("CFBundleIdentifier"), QStringLiteral("de.morvane.Kelvara.ShareExtension")}}, true},
        {{{QStringLiteral("CFBundleIdentifier"), QStringLiteral("de.morvane.Kelvara")}}, false},
        {{{QStringLiteral("CFBundleIdentifier"), QStringLiteral("extension.x")}}, false},
        {{}, false},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.info.value(QStringLiteral("CFBundleIdentifier")).toString().toStdString());
        EXPECT_EQ(MxLog::isAppExtension(row.info), row.extension);
    }
    EXPECT_EQ(MxLog::firstWord(QStringLiteral("kelvara-share")), QStringLiteral("kelvara"));
    EXPECT_EQ(MxLog::firstWord(QStringLiteral("Kelvara Share")), QStringLiteral("Kelvara"));
    EXPECT_EQ(MxLog::logFileStem({}), QStringLiteral("app"));

    const std::optional<QString> folder = MxLog::logFolderFor(MxLog::shareBundleInfo(), QStringLiteral("kelvara-share"));
    ASSERT_TRUE(folder);
    EXPECT_EQ(*folder, UserDefaults::groupContainerPath() + QStringLiteral("/kelvara/Logs"));
    MxLog::Setup setup = setupIn(*folder);
    MxLog log(setup);
    log.log(MxLogLevel_info, "a/b/c.cpp", "f", 1, std::nullopt, QStringLiteral("hello"), {});
    EXPECT_EQ(VarIvo::extensionLogFilesIn(*folder), QStringList{log.currentLogFilePath()});
    EXPECT_TRUE(VarIvo::readExtensionLogsIn(*folder).contains(QStringLiteral("hello")));
}

} // namespace
} // namespace kelvara
