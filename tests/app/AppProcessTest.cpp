// The built program, started as a process: offscreen, with HOME, the XDG
// folders and the temporary folder in a folder of the test's own.
#include "ProgramHome.h"
#include "AppTesting.h"
#include "core/foundation/environment/Version.h"
#include "core/foundation/text/Localization.h"
#include "support/storage/Package.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <utility>
#include <vector>

namespace kelvara {
namespace {

using test::ProgramHome;

// The support folder is filled before the start and looked at again after the quit, so one run
// covers both ends: tmp has to be gone, while data/hash has to keep its file.
TEST(Program, AFirstStartShowsTheFirstLaunchWindowInstallsTheHelpersAndQuittingTidiesUp)
{
    ProgramHome home;
    test::makeFolderWithFile(home.supportFolder() + QStringLiteral("/tmp/library"));
    test::makeFolderWithFile(home.supportFolder() + QStringLiteral("/data/hash"));
    // Another local user's link at the shared temporary folder's name.
    const QString victim = home.path(QStringLiteral("victim"));
    test::makeFolderWithFile(victim);
    // The link is in place before the start, so the program finds the name already taken and
    // leading to a folder that isn't its own. A clean-up that followed the link would delete
    // victim/file, which is looked for after the quit.
    ASSERT_TRUE(QFile::link(victim, home.path(QStringLiteral("tmp/de.morvane.kelvara"))));
    home.start();
    // The next check reads the log at once, without a wait of its own, so it relies on the
    // window's line being written no later than this one.
    ASSERT_TRUE(home.waitForLogLine(QStringLiteral("applicationDidFinishLaunching"))) << home.logText().toStdString();
    EXPECT_TRUE(home.logText().contains(QStringLiteral("#open No library to open: the first-launch window")));
    // The desktop's hooks name this very program; six reminders wait.
    QFile sendTo(home.path(QStringLiteral("home/.local/share/applications/de.morvane.Kelvara.SendTo.desktop")));
    ASSERT_TRUE(sendTo.open(QIODevice::ReadOnly));
    // The adjoining literals join into one text around the path in KELVARA_PROGRAM. The newlines
    // at both ends pin the whole line, so another path or a further argument after %F doesn't
    // match.
    EXPECT_TRUE(sendTo.readAll().contains(QByteArray("\nExec=" KELVARA_PROGRAM " %F\n")));
    EXPECT_TRUE(QFileInfo(home.path(QStringLiteral("home/.local/bin/kelvara-mail-import"))).isExecutable());
    QFile reminders(home.supportFolder() + QStringLiteral("/reminders.json"));
    ASSERT_TRUE(reminders.open(QIODevice::ReadOnly));
    // Malformed JSON fails here without a crash: fromJson() then gives a null document, and
    // object, value and array after it come out empty, so the size is 0 instead of 6.
    EXPECT_EQ(QJsonDocument::fromJson(reminders.readAll()).object().value(QStringLiteral("requests")).toArray().size(), 6);

    ASSERT_TRUE(home.quit()) << home.logText().toStdString();
    // Read afresh after the quit, because the closing lines are written on the way out.
    const QString log = home.logText();
    EXPECT_TRUE(log.contains(QStringLiteral("closeAllDocumentsSynchronously: Closing 0 document(s)")));
    EXPECT_TRUE(log.contains(QStringLiteral("handleApplicationShouldTerminate: Termination process completed")));
    EXPECT_FALSE(QFile::exists(home.supportFolder() + QStringLiteral("/tmp")));
    EXPECT_TRUE(QFile::exists(home.supportFolder() + QStringLiteral("/data/hash/file")));
    EXPECT_TRUE(QFile::exists(victim + QStringLiteral("/file")));
    // isSymLink() looks at the entry itself and not at its target. Together with the check before
    // it, this shows that the link was not swapped for a folder and its target was not emptied.
    EXPECT_TRUE(QFileInfo(home.path(QStringLiteral("tmp/de.morvane.kelvara"))).isSymLink());
    EXPECT_EQ(QDir(home.path(QStringLiteral("runtime"))).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList());
}

TEST(Program, TheLastLibraryOpensIsSavedWhenTheProgramLosesTheFocusAndClosesAtQuit)
{
    test::Package package;
    ProgramHome home;
    // Both settings go in before start(), since the program is a process of its own and has to
    // find them when it comes up.
    home.setDefault(QStringLiteral("MVPrefLastOpenDocumentURL"), package.url().toString());
    home.setDefault(QStringLiteral("Debug"), true); // the deactivation is a debug line
    home.start({QStringLiteral("--test-resign-active")});
    ASSERT_TRUE(home.waitForLogLine(QStringLiteral("applicationWillResignActive"))) << home.logText().toStdString();
    const QString log = home.logText();
    EXPECT_TRUE(log.contains(QStringLiteral("#open Open document ") + package.url().toString()));
    EXPECT_LT(log.indexOf(QStringLiteral("\u2192 ready")), log.indexOf(QStringLiteral("applicationWillResignActive")));

    ASSERT_TRUE(home.quit()) << home.logText().toStdString();
    // One document here, against 0 in the first-launch test: the library opened at the start still
    // counts as open when the quit begins.
    EXPECT_TRUE(home.logText().contains(QStringLiteral("closeAllDocumentsSynchronously: Closing 1 document(s)")));
    EXPECT_TRUE(home.logText().contains(QStringLiteral("\u2192 closed")));
}

// Two runs share one home. The first crashes and leaves the marker; the second turns it into a
// report in the outbox and puts a marker of its own at the same path.
TEST(Program, ACrashLeavesItsMarkerAndTheNextStartKeepsItsReport)
{
    ProgramHome home;
    QProcess &crashing = home.start({QStringLiteral("--test-crash")});
    ASSERT_TRUE(crashing.waitForFinished(test::kGenerousDeadlineMs));
    // Either way out counts: ended by the signal, which Qt reports as CrashExit, or ended with a
    // code other than 0. A normal end with 0 would mean that the crash never came.
    EXPECT_TRUE(crashing.exitStatus() == QProcess::CrashExit || crashing.exitCode() != 0);
    const QString markerPath = home.reportsFolder() + QStringLiteral("/crash.marker");
    QFile marker(markerPath);
    ASSERT_TRUE(marker.open(QIODevice::ReadOnly));
    // Kept as a whole, because the report written by the next start is compared with it further
    // down.
    const QString markerText = QString::fromUtf8(marker.readAll());
    // Closed so that the same object can be opened again for the second run's marker.
    marker.close();
    EXPECT_TRUE(markerText.contains(QStringLiteral("\nsignal: 11 SIGSEGV\n"))) << markerText.toStdString();
    EXPECT_TRUE(markerText.contains(QStringLiteral("\nbacktrace:\n")));

    home.start();
    const QDir outbox(home.reportsFolder() + QStringLiteral("/outbox"));
    // The report turns up some time after the start, so the folder is polled. A folder that
    // doesn't exist yet gives an empty list, so the wait may begin before the outbox is there.
    ASSERT_TRUE(test::waitUntil([&] { return !outbox.entryList({QStringLiteral("*.json")}, QDir::Files).isEmpty(); }));
    ASSERT_TRUE(home.waitForLogLine(QStringLiteral("Did crash last time")));
    // first() must not be called on an empty list; the wait above has seen to that.
    QFile report(outbox.filePath(outbox.entryList({QStringLiteral("*.json")}, QDir::Files).first()));
    ASSERT_TRUE(report.open(QIODevice::ReadOnly));
    const QJsonObject event = QJsonDocument::fromJson(report.readAll()).object();
    EXPECT_EQ(event.value(QStringLiteral("level")).toString(), QStringLiteral("fatal"));
    EXPECT_EQ(event.value(QStringLiteral("crash")).toObject().value(QStringLiteral("report")).toString(), markerText);
    // The running program's marker is its own, and a clean end takes it away.
    ASSERT_TRUE(marker.open(QIODevice::ReadOnly));
    // The line is there while the program is still running, so it is written in advance. It stays
    // true if the program dies, and a clean end removes the file that holds it.
    EXPECT_TRUE(marker.readAll().contains("\nended: without a clean exit\n"));
    marker.close();
    EXPECT_TRUE(home.quit()) << home.logText().toStdString();
    EXPECT_FALSE(QFile::exists(markerPath));
}

// Every file and folder under `root`, links left out, with its mode bits.
std::vector<std::pair<QString, QFile::Permissions>> entriesUnder(const QString &root)
{
    // The root is put in by hand, since the iterator yields only what lies below it. A folder with
    // one file gives two entries.
    std::vector<std::pair<QString, QFile::Permissions>> entries{{root, QFileInfo(root).permissions()}};
    // Hidden and System add dot files, sockets and the like. Without FollowSymlinks the walk
    // doesn't go through a link into a folder elsewhere.
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        // permissions() on a link gives the bits of its target, which may lie outside the root and
        // say nothing about the files under test.
        if (!info.isSymLink())
            entries.emplace_back(info.filePath(), info.permissions());
    }
    return entries;
}

TEST(Program, ItsOwnFilesAreTheUsersAloneWhileALibraryKeepsTheUmask)
{
    // The started processes inherit this mask. With 022 a file asked for with 0666 becomes 0644
    // and a folder asked for with 0777 becomes 0755, so others could read them. Private files
    // therefore have to be narrowed on purpose, whatever mask the tests were started with.
    const mode_t previousMask = ::umask(022);
    test::Package package;
    ProgramHome home;
    home.setDefault(QStringLiteral("MVPrefLastOpenDocumentURL"), package.url().toString());
    // A crash leaves a report for the next start, which opens the library.
    QProcess &crashing = home.start({QStringLiteral("--test-crash")});
    // The first run must be over before the second start, which looks for the marker in the same
    // home.
    ASSERT_TRUE(crashing.waitForFinished(test::kGenerousDeadlineMs));
    home.start();
    ASSERT_TRUE(home.waitForLogLine(QStringLiteral("\u2192 ready"))) << home.logText().toStdString();
    const QDir outbox(home.reportsFolder() + QStringLiteral("/outbox"));
    ASSERT_TRUE(test::waitUntil([&] { return !outbox.entryList({QStringLiteral("*.json")}, QDir::Files).isEmpty(); }));
    // The program has ended before the folders are walked, so no file comes or goes during the
    // walk.
    ASSERT_TRUE(home.quit()) << home.logText().toStdString();
    ::umask(previousMask);

    const QString settings = home.path(QStringLiteral("home/.config/kelvara"));
    const QString logs = QFileInfo(home.logPath()).absolutePath();
    // The settings, the local database, the reminders, the log and the crash report are there.
    const QStringList files{settings + QStringLiteral("/kelvara.conf"),
                            home.supportFolder() + QStringLiteral("/reminders.json"), home.logPath(),
                            outbox.filePath(outbox.entryList({QStringLiteral("*.json")}).value(0))};
    // The walk below has nothing to object to where a file was never written, so the presence of
    // each one is checked first.
    for (const QString &file : files)
        EXPECT_TRUE(QFileInfo(file).isFile()) << file.toStdString();
    // The database's name isn't spelled out: one path ending in .sqlite anywhere in the walk is
    // enough, and the || keeps a hit from an earlier round.
    bool database = false;
    // Only the bits of the group and of others are masked; the owner's stay free. A file with 0600
    // leaves nothing and passes, one with 0640 leaves ReadGroup and fails.
    const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther
                                      | QFile::WriteOther | QFile::ExeOther;
    for (const QString &root : QStringList{settings, home.supportFolder(), logs}) {
        for (const auto &[path, permissions] : entriesUnder(root)) {
            SCOPED_TRACE(path.toStdString());
            database = database || path.endsWith(QStringLiteral(".sqlite"));
            EXPECT_EQ(permissions & others, QFile::Permissions());
            // A folder can't be entered without the owner's execute bit, so narrowing must not
            // take it away: 0700 passes, 0600 would not.
            if (QFileInfo(path).isDir())
                EXPECT_TRUE(permissions & QFile::ExeOwner);
        }
    }
    EXPECT_TRUE(database);
    // The library's own files follow the umask: others may share it.
    bool shared = false;
    // One regular file that others can read is enough, such as one with 0644. Folders don't count.
    for (const auto &[path, permissions] : entriesUnder(package.url().toLocalFile())) {
        if (QFileInfo(path).isFile() && (permissions & QFile::ReadOther))
            shared = true;
    }
    EXPECT_TRUE(shared);
}

TEST(Program, AnswersItsCommandLineWithoutADisplayOrASessionBus)
{
    // Looked up by key, so a new wording doesn't break the test, but the test and the program have
    // to use the same language.
    const QString noLibrary = lc(QStringLiteral("applescript.nolib")) + u'\n';
    // The exit codes fall into three groups: 0 for an answer, 2 for an unknown switch and 1 for a
    // command that can't be carried out. Of the script commands only import names the missing bus;
    // the others end with the missing library.
    const struct {
        const char *name;
        QStringList arguments;
        int exitCode;
        QStringList output; // texts the output holds; none: it is empty
        QStringList errors; // texts standard error holds; none: it is empty
    } cases[] = {
        {"version", {QStringLiteral("--version")}, 0, {QStringLiteral("kelvara " KELVARA_VERSION "\n")}, {}},
        {"help",
         {QStringLiteral("--help")},
         0,
         {QStringLiteral("Usage: kelvara"), QStringLiteral("kelvara://import"), QStringLiteral("--test-crash"),
          QStringLiteral("--test-resign-active"),
          QStringLiteral("       kelvara --script export|import|replace-file|workspace-id|find|sum ...\n"),
          QStringLiteral("kelvara --script export"), QStringLiteral("find          the documents"),
          QStringLiteral("sum           the amounts"),
          QStringLiteral("export        the records"), QStringLiteral("import        hands"),
          QStringLiteral("starts Kelvara when none runs"), QStringLiteral("replace-file  gives"),
          QStringLiteral("workspace-id  the workspace id"), QStringLiteral("needs a running\n")},
         {}},
        {"an unknown switch",
         {QStringLiteral("--frobnicate"), QStringLiteral("a.pdf")},
         2,
         {},
         {QStringLiteral("kelvara: unknown option --frobnicate\nUsage: kelvara ")}},
        {"a command that needs a library", {QStringLiteral("--script"), QStringLiteral("workspace-id")}, 1, {}, {noLibrary}},
        {"an export", {QStringLiteral("--script"), QStringLiteral("export")}, 1, {}, {noLibrary}},
        {"a file replacement",
         {QStringLiteral("--script"), QStringLiteral("replace-file"), QStringLiteral("--uid"), QStringLiteral("u1"),
          QStringLiteral("a.pdf")},
         1,
         {},
         {noLibrary}},
        {"an import", {QStringLiteral("--script"), QStringLiteral("import"), QStringLiteral("x")}, 1, {},
         {QStringLiteral("no session bus")}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Each row gets a fresh home, so a log left by one run can't be held against the next.
        ProgramHome home;
        home.withoutDesktop();
        const ProgramHome::Run run = home.run(c.arguments);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.errors.toStdString();
        for (const QString &text : c.output)
            EXPECT_TRUE(run.output.contains(text)) << text.toStdString() << "\nin\n" << run.output.toStdString();
        // Comparing the two flags works both ways: a row without texts fails on any output, and a
        // row with texts fails on none.
        EXPECT_EQ(run.output.isEmpty(), c.output.isEmpty()) << run.output.toStdString();
        for (const QString &text : c.errors)
            EXPECT_TRUE(run.errors.contains(text)) << text.toStdString() << "\nin\n" << run.errors.toStdString();
        EXPECT_EQ(run.errors.isEmpty(), c.errors.isEmpty()) << run.errors.toStdString();
        // Nothing was started: no run of the program wrote its log.
        EXPECT_FALSE(QFile::exists(home.logPath()));
    }
}

TEST(Program, ACommandThatNeedsALibraryStartsNoProgram)
{
    // The skip leaves the test here, so the code below can count on a connected bus.
    if (!QDBusConnection::sessionBus().isConnected())
        GTEST_SKIP() << "no session bus (run under dbus-run-session)";
    ProgramHome home;
    const ProgramHome::Run run = home.run({QStringLiteral("--script"), QStringLiteral("workspace-id")});
    EXPECT_EQ(run.exitCode, 1);
    // Compared as a whole, unlike in the table above: one more line on standard error, even a
    // warning, fails the test.
    EXPECT_EQ(run.errors, lc(QStringLiteral("applescript.nolib")) + u'\n');
    EXPECT_TRUE(run.output.isEmpty());
    // Any process that holds this name on the same bus fails the check, so the test wants a bus of
    // its own.
    EXPECT_FALSE(QDBusConnection::sessionBus().interface()->isServiceRegistered(QStringLiteral("de.morvane.Kelvara")));
    EXPECT_FALSE(QFile::exists(home.logPath()));
}

} // namespace
} // namespace kelvara
