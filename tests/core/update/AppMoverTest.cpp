/*
 * Checks how a downloaded program folder is moved to an applications folder and started again from
 * there. Planning is tested against file systems made of maps, the copy and relaunch commands are
 * run by a real dash in temporary folders, and the mover itself runs on an environment whose
 * functions write down the steps. When those functions answer at once the outcome is known as the
 * call returns. The last tests answer later, through the event loop, and have to process events
 * until the outcome arrives.
 */
#include "core/update/AppMover.h"
#include "core/update/InstallLocation.h"
#include "core/update/ShellCommands.h"

#include "support/Files.h"
#include "support/StandInProgram.h"
#include "support/Waiting.h"
#include "support/update/ReleaseFolders.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

using namespace kelvara;
using namespace Qt::StringLiterals;
using namespace kelvara::test;

namespace {

const QString kHome = QStringLiteral("/home/anna");

// A file system of folders with their entry counts; what is not listed does
// not exist. Every folder is a release folder but those in `notReleases`.
struct FakeFolders
{
    QMap<QString, int> folders;
    QMap<QString, QString> links;
    QStringList writable;
    QStringList notReleases;

    // The functions returned point back to this object, so it has to outlive them, and later
    // changes to its lists are seen through them.
    MoverFileSystem files() const
    {
        MoverFileSystem files;
        // No value means there is no such folder, which differs from 0, an existing empty folder.
        files.folderEntries = [this](const QString &path) -> std::optional<int> {
            if (!folders.contains(path))
                return std::nullopt;
            return folders.value(path);
        };
        // A path that is not a link resolves to itself.
        files.resolved = [this](const QString &path) { return links.value(path, path); };
        files.exists = [this](const QString &path) { return folders.contains(path); };
        files.writable = [this](const QString &path) { return writable.contains(path); };
        // Also checks that the planner passes on the program name and the home folder it was
        // given.
        files.isReleaseFolder = [this](const QString &path, const QString &program, const QString &home) {
            EXPECT_EQ(program, u"kelvara"_s);
            EXPECT_EQ(home, kHome);
            return !notReleases.contains(path);
        };
        return files;
    }
};

// A release folder, as InstallLocation tells it.
InstallLocation selfContained(const QString &folder)
{
    return InstallLocation{InstallKind::selfContained, folder + QStringLiteral("/bin/kelvara"), folder};
}

// Runs a command under the system's dash (in `folder` when given) and
// answers its exit status.
int runUnderDash(const QString &command, const QString &folder = {})
{
    // Commands go through dash because it refuses shell extensions that bash would accept. An
    // empty folder leaves the working directory as it is.
    QProcess shell;
    shell.setWorkingDirectory(folder);
    shell.start(QStringLiteral("/usr/bin/dash"), {QStringLiteral("-c"), command});
    EXPECT_TRUE(shell.waitForFinished(10000)) << shell.errorString().toStdString();
    // A complaint of the shell fails the test even when the exit status is 0.
    EXPECT_EQ(shell.readAllStandardError(), QByteArray());
    return shell.exitCode();
}

// Runs the mover; its outcome when it came before the events ran, as it
// does when every step answers at once.
std::optional<MoveOutcome> moveAtOnce(const AppMoverEnvironment &environment)
{
    // The mover ends with this function and no events are processed, so an environment that
    // answers later would give no outcome here.
    AppMover mover(environment);
    std::optional<MoveOutcome> outcome;
    mover.moveToApplicationsFolderIfNeeded([&](MoveOutcome answer) { outcome = answer; });
    return outcome;
}

} // namespace

TEST(InstallLocation, TellsPackagesPrefixesAndSelfContainedFoldersApart)
{
    // `owned` is the package manager's answer for the executable. `folder` is where the program is
    // installed, empty for a build that is not in a bin folder.
    struct Row { const char *executable; bool owned; InstallKind kind; const char *folder; };
    // A program in /usr/bin counts as packaged although the answer is no, while one in /opt needs
    // the yes. The path with "bin/../bin" shows that the path is tidied before the folder is taken
    // from it.
    const Row rows[] = {
        {"/usr/bin/kelvara", false, InstallKind::packageManaged, "/usr"},
        {"/opt/kelvara/bin/kelvara", true, InstallKind::packageManaged, "/opt/kelvara"},
        {"/usr/local/bin/kelvara", false, InstallKind::prefix, "/usr/local"},
        {"/home/anna/.local/bin/kelvara", false, InstallKind::prefix, "/home/anna/.local"},
        // No release folder is there (ReleaseFolderTest has those).
        {"/home/anna/Downloads/Kelvara/bin/kelvara", false, InstallKind::prefix, "/home/anna/Downloads/Kelvara"},
        {"/home/anna/Applications/Kelvara/bin/../bin/kelvara", false, InstallKind::prefix,
         "/home/anna/Applications/Kelvara"},
        {"/work/build/src/app/kelvara", false, InstallKind::development, ""},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.executable);
        const InstallLocation location = InstallLocation::of(QString::fromLatin1(row.executable), kHome,
                                                             [&](const QString &) { return row.owned; });
        EXPECT_EQ(location.kind, row.kind);
        EXPECT_EQ(location.folder, QString::fromLatin1(row.folder));
    }
}

TEST(AppMoverPlan, InstalledFoldersAreNeverOffered)
{
    struct Row { const char *folder; bool installed; };
    // Applications-old counts because its path begins with that of the applications folder;
    // MyApplications does not, as its name merely ends with the word.
    const Row rows[] = {
        {"/home/anna/Applications/Kelvara", true},
        {"/home/anna/Applications/Tools/Kelvara", true},
        {"/opt/Kelvara", true},
        {"/opt Old/Kelvara", true}, // compared as text
        {"/usr/local/kelvara", true},
        {"/media/disk/Applications/Kelvara", true},
        {"/home/anna/Downloads/Kelvara", false},
        {"/home/anna/Applications-old/Kelvara", true},
        {"/home/anna/MyApplications/Kelvara", false},
        {"/tmp/Kelvara", false},
    };
    FakeFolders disk;
    // /opt exists and is writable, so there is a place to move to in all rows, and a missing plan
    // can only be due to the source folder.
    disk.folders = {{QStringLiteral("/opt"), 3}};
    disk.writable = {QStringLiteral("/opt")};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.folder);
        const QString folder = QString::fromLatin1(row.folder);
        EXPECT_EQ(isInstalledFolder(folder, kHome), row.installed);
        EXPECT_EQ(AppMoverPlan::plan(selfContained(folder), kHome, disk.files()).has_value(), !row.installed);
    }
    // Only a self-contained folder is ever moved.
    for (const char *executable : {"/usr/bin/kelvara", "/home/anna/.local/bin/kelvara", "/home/anna/build/kelvara"}) {
        SCOPED_TRACE(executable);
        // No ownership function is given here, so the kind follows from the path alone.
        EXPECT_FALSE(AppMoverPlan::plan(InstallLocation::of(QString::fromLatin1(executable), kHome, {}), kHome, disk.files()));
    }
}

TEST(AppMoverPlan, ChoosesTheFullestInstallFolderAndWhetherRightsAreNeeded)
{
    const QString apps = kHome + QStringLiteral("/Applications");
    struct Row
    {
        const char *name;
        QMap<QString, int> folders;
        QStringList writable;
        std::optional<QString> destination;
        bool needsAdministrator;
    };
    // The folder with more entries is chosen, 40 over 3, whether or not it is writable; at 4
    // against 4 /opt wins as the later one. An empty /opt still counts as a place, and with no
    // folder at all there is no plan. The last two rows show that for an existing destination the
    // rights are read from the destination itself, not from its parent.
    const Row rows[] = {
        {"the fuller one", {{apps, 3}, {u"/opt"_s, 40}}, {apps}, u"/opt/Kelvara"_s, true},
        {"user folder fuller", {{apps, 40}, {u"/opt"_s, 3}}, {apps}, apps + u"/Kelvara"_s, false},
        {"equal: the last listed", {{apps, 4}, {u"/opt"_s, 4}}, {u"/opt"_s}, u"/opt/Kelvara"_s, false},
        {"only /opt", {{u"/opt"_s, 0}}, {}, u"/opt/Kelvara"_s, true},
        {"none", {}, {}, std::nullopt, false},
        {"existing writable destination", {{u"/opt"_s, 1}, {u"/opt/Kelvara"_s, 2}}, {u"/opt/Kelvara"_s}, u"/opt/Kelvara"_s, false},
        {"existing read-only destination", {{u"/opt"_s, 1}, {u"/opt/Kelvara"_s, 2}}, {u"/opt"_s}, u"/opt/Kelvara"_s, true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        FakeFolders disk;
        disk.folders = row.folders;
        disk.writable = row.writable;
        const auto plan = AppMoverPlan::plan(selfContained(QStringLiteral("/home/anna/Downloads/Kelvara")), kHome, disk.files());
        // A row without a destination expects no plan at all, and the loop then has nothing
        // further to compare.
        ASSERT_EQ(plan.has_value(), row.destination.has_value());
        if (!plan)
            continue;
        EXPECT_EQ(plan->destination, *row.destination);
        EXPECT_EQ(plan->needsAdministrator, row.needsAdministrator);
    }
    // A linked applications folder is used by its real path.
    FakeFolders linked;
    // The map knows only /data/apps, so a lookup under the unresolved path would find no folder.
    linked.links = {{apps, QStringLiteral("/data/apps")}};
    linked.folders = {{QStringLiteral("/data/apps"), 9}};
    EXPECT_EQ(AppMoverPlan::installFolder(kHome, linked.files()), u"/data/apps"_s);

    EXPECT_EQ(AppMoverPlan::informativeText(QStringLiteral("Kelvara"), true),
              "Kelvara needs to move to your Applications folder in order to work properly. You need to authenticate "
              u"with your administrator password to complete this step."_s);
    // Without a program name the text falls back to "The App", and without the need for rights the
    // sentence about the password is left out.
    EXPECT_EQ(AppMoverPlan::informativeText({}, false),
              u"The App needs to move to your Applications folder in order to work properly."_s);
}

TEST(ShellCommands, CopyCommandKeepsOddFolderNamesOneWordUnderDash)
{
    QTemporaryDir temporary;
    // Holds a quote, blanks, a variable, backticks and a final backslash. Inside single quotes
    // only the quote itself needs treatment; the rest has to pass through as it is.
    const QString source = temporary.filePath(QStringLiteral("Kel'va ra $HOME `x` \\"));
    const QString destination = temporary.filePath(QStringLiteral("Apps/Kel'va ra"));
    writeFile(source + QStringLiteral("/bin/kelvara"), "new");
    // Makes the destination exist beforehand, with a file the new copy does not have.
    writeFile(destination + QStringLiteral("/stale"), "old");

    // A single quote cannot stand inside single quotes, so the text is closed, an escaped quote
    // added, and the text opened again.
    EXPECT_EQ(ShellCommands::singleQuoted(QStringLiteral("it's")), u"'it'\\''s'"_s);
    EXPECT_EQ(runUnderDash(ShellCommands::copyCommand(source, destination)), 0);
    EXPECT_EQ(readFile(destination + QStringLiteral("/bin/kelvara")), "new");
    // The old folder has to be removed before the copy: cp -R into an existing folder would put
    // the source inside it and leave the stale file.
    EXPECT_FALSE(QFileInfo::exists(destination + QStringLiteral("/stale")));
}

TEST(ShellCommands, RelaunchWaitsUnderDashForTheOldProcessThenStartsTheProgram)
{
    QTemporaryDir temporary;
    const QString marker = temporary.filePath(QStringLiteral("started"));
    // A double quote, a dollar sign and a backtick are the characters that keep a meaning inside
    // double quotes, which is how the relaunch command writes the program's path.
    const QString program = temporary.filePath(QStringLiteral("Kel\"va $ra`/bin/kelvara"));
    // The script writes down the name it was started by, so the marker tells both that it ran and
    // under which path. It needs the executable permission to be started.
    writeFile(program, "#!/bin/sh\necho \"$0\" > '" + marker.toUtf8() + "'\n",
              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    // Plays the old process. Its 60 seconds are far longer than the test, so it ends only when it
    // is killed below.
    QProcess old;
    old.start(QStringLiteral("/bin/sleep"), {QStringLiteral("60")});
    ASSERT_TRUE(old.waitForStarted());
    const QString command = ShellCommands::relaunchCommand(old.processId(), program);
    EXPECT_EQ(runUnderDash(command), 0); // returns at once, the wait goes on in the background
    // A few polls later the old process still runs and the program has not
    // started (a broken wait, such as a redirection dash refuses, would have
    // ended at once).
    QThread::msleep(300);
    EXPECT_FALSE(QFileInfo::exists(marker));

    old.kill();
    // Collects the ended child. Until that is done its process id still exists and `kill -0` would
    // go on succeeding, so the relaunch would keep waiting.
    old.waitForFinished();
    // Waits for content and not for the file alone, because the shell creates the file before echo
    // writes to it.
    ASSERT_TRUE(waitUntil([&] { return QFileInfo(marker).size() > 0; }));
    EXPECT_EQ(readFile(marker).trimmed(), program.toUtf8());
}

// Whatever a program folder's name holds, the copy and the relaunch take it
// as one word: the exact folder is copied and its program run, and no
// command in the name runs (it would leave "injected" in the shell's folder).
TEST(ShellCommands, HostileFolderNamesAreCopiedAndRunExactlyAndRunNothingElse)
{
    const QString names[] = {
        u"Kel'va'ra"_s,
        u"Kel$(touch injected)vara"_s,
        u"Kel`touch injected`vara"_s,
        u"Kel\nvara; touch injected\n"_s,
        u"-rf"_s,
        u"--target-directory=injected"_s,
        u"Kel\"va\\\"ra $HOME ${PATH}"_s,
        u"'$(touch injected)'\"`touch injected`\""_s,
    };
    for (const QString &name : names) {
        SCOPED_TRACE(name.toStdString());
        QTemporaryDir root;
        const QString started = root.filePath(u"started"_s);
        const QString source = root.filePath(u"Downloads/"_s + name);
        const QString destination = root.filePath(u"Applications/"_s + name);
        // printf '%s' writes the path as it is, whereas dash's echo would interpret backslashes
        // and add a newline. The names contain both characters, so the comparison has to be exact.
        const QByteArray program = "#!/bin/sh\nprintf '%s' \"$0\" > '" + QFile::encodeName(started) + "'\n";
        ASSERT_TRUE(writeFile(source + u"/bin/kelvara"_s, program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        // cp does not create missing parent folders, so the applications folder has to be there.
        ASSERT_TRUE(QDir().mkpath(root.filePath(u"Applications"_s)));

        // The shell runs in the temporary folder, so a file made by a command inside the name
        // would appear there and in the listing below.
        EXPECT_EQ(runUnderDash(ShellCommands::copyCommand(source, destination), root.path()), 0);
        EXPECT_EQ(readFile(destination + u"/bin/kelvara"_s), program);
        EXPECT_EQ(readFile(source + u"/bin/kelvara"_s), program);

        // A process that has already ended and been collected provides the id, so the relaunch
        // finds nothing to wait for and starts the program at its first check.
        QProcess ended;
        ended.start(u"/bin/true"_s, {});
        ASSERT_TRUE(ended.waitForStarted());
        const qint64 pid = ended.processId();
        ASSERT_TRUE(ended.waitForFinished());
        EXPECT_EQ(runUnderDash(ShellCommands::relaunchCommand(pid, destination + u"/bin/kelvara"_s), root.path()), 0);
        ASSERT_TRUE(waitUntil([&] { return QFileInfo(started).size() > 0; }));
        EXPECT_EQ(QFile::decodeName(readFile(started)), destination + u"/bin/kelvara"_s);

        QStringList entries;
        // Lists hidden entries and subfolders too, so nothing that was created can go unnoticed.
        QDirIterator it(root.path(), QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (it.hasNext())
            entries << QDir(root.path()).relativeFilePath(it.next());
        entries.sort();
        // The full tree is expected: the source, its copy and the marker. One additional entry
        // anywhere fails the comparison.
        EXPECT_EQ(entries, (QStringList{u"Applications"_s, u"Applications/"_s + name, u"Applications/"_s + name + u"/bin"_s,
                                        u"Applications/"_s + name + u"/bin/kelvara"_s, u"Downloads"_s, u"Downloads/"_s + name,
                                        u"Downloads/"_s + name + u"/bin"_s, u"Downloads/"_s + name + u"/bin/kelvara"_s,
                                        u"started"_s}));
    }
}

// Only a release folder is offered a move, and only a release folder of the
// program at the destination is replaced: a folder of the same name that
// holds anything else stays as it is.
TEST(AppMoverPlan, OnlyAReleaseMovesAndOnlyAReleaseIsReplaced)
{
    const QString source = u"/home/anna/Downloads/Kelvara"_s;
    const struct {
        const char *name;
        QStringList notReleases;
        bool destinationExists;
        // In the third row the source itself is not a release. In the last row the source is one,
        // but /opt/Kelvara holds something else, and the plan is refused instead of choosing
        // another name.
        bool offered;
    } rows[] = {
        {"a release to a new place", {}, false, true},
        {"a release over a release", {}, true, true},
        {"the program folder no release", {source}, false, false},
        {"something else at the destination", {u"/opt/Kelvara"_s}, true, false},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        FakeFolders disk;
        disk.folders = {{u"/opt"_s, 3}};
        if (row.destinationExists)
            disk.folders.insert(u"/opt/Kelvara"_s, 2);
        // Both places are writable, so the need for rights plays no part in the result.
        disk.writable = {u"/opt"_s, u"/opt/Kelvara"_s};
        disk.notReleases = row.notReleases;
        const std::optional<MovePlan> plan = AppMoverPlan::plan(selfContained(source), kHome, disk.files());
        EXPECT_EQ(plan.has_value(), row.offered);
    }
}

TEST(AppMover, AsksAgainWhenTheAuthenticationIsDismissedAndRelaunchesFromTheCopy)
{
    FakeFolders disk;
    disk.folders = {{QStringLiteral("/opt"), 5}};
    QStringList steps;
    int answers = 0;
    // The first result is a dismissed authentication, the second a copy that worked. One is used
    // up by each privileged call, so the list has to be as long as the calls expected.
    QList<PrivilegedResult> privileged{{true, false}, {false, true}};
    // The functions below refer to the variables of this test, so the same environment serves all
    // three runs once those variables are reset.
    AppMoverEnvironment environment;
    environment.location = selfContained(QStringLiteral("/home/anna/Downloads/Kel'vara"));
    environment.home = kHome;
    environment.pid = 4242;
    environment.files = disk.files();
    environment.ask = [&](const MovePlan &plan, QObject *, std::function<void(bool)> answer) {
        steps << QStringLiteral("ask %1 %2").arg(plan.destination).arg(plan.needsAdministrator);
        // Says yes to the first two questions and no to a third.
        answer(++answers <= 2);
    };
    environment.runPrivileged = [&](const QString &command, QObject *, std::function<void(PrivilegedResult)> done) {
        steps << QStringLiteral("pkexec ") + command;
        done(privileged.takeFirst());
    };
    environment.removeFolder = [&](const QString &path, const QString &, const QString &, QObject *, std::function<void()> done) {
        steps << QStringLiteral("remove ") + path;
        done();
    };
    environment.startShell = [&](const QString &command) { steps << QStringLiteral("sh ") + command; };
    environment.exitNow = [&] { steps << QStringLiteral("exit"); };
    environment.terminate = [&] { steps << QStringLiteral("terminate"); };

    EXPECT_EQ(moveAtOnce(environment), MoveOutcome::relaunching);
    // The quote in the folder name is written as '\'' in both commands. `&&` ties the copy to a
    // successful removal, and `--` ends the options before the paths.
    const QString copy = QStringLiteral("pkexec rm -rf -- '/opt/Kel'\\''vara' && cp -pR -- '/home/anna/Downloads/Kel'\\''vara' '/opt/Kel'\\''vara'");
    // A dismissed authentication leads back to the question, and the same command is tried again.
    // The downloaded folder is removed only after the copy worked, and the relaunch shell is
    // started before the exit, as it waits for process 4242 to end.
    const QStringList expected{
        QStringLiteral("ask /opt/Kel'vara 1"), copy, QStringLiteral("ask /opt/Kel'vara 1"), copy,
        QStringLiteral("remove /home/anna/Downloads/Kel'vara"),
        QStringLiteral("sh (while /bin/kill -0 4242 >/dev/null 2>&1; do /bin/sleep 0.1; done; exec \"/opt/Kel'vara/bin/kelvara\") &"),
        QStringLiteral("exit")};
    EXPECT_EQ(steps, expected);

    // Declined after a dismissed authentication: nothing more happens.
    steps.clear();
    // Starting from 1 makes the next question the second, a yes, and the one after it the third, a
    // no.
    answers = 1;
    privileged = {{true, false}};
    EXPECT_EQ(moveAtOnce(environment), MoveOutcome::declined);
    // The question, the dismissed command and the second question.
    EXPECT_EQ(steps.size(), 3);

    // A privileged copy that fails ends the program.
    steps.clear();
    answers = 0;
    // Neither cancelled nor succeeded: unlike a dismissal this is not asked again.
    privileged = {{false, false}};
    EXPECT_EQ(moveAtOnce(environment), MoveOutcome::terminated);
    EXPECT_EQ(steps.last(), u"terminate"_s);
}

TEST(AppMover, MovesWithoutRightsAndLeavesARunningCopyAlone)
{
    const QString apps = kHome + QStringLiteral("/Applications");
    const QString destination = apps + QStringLiteral("/Kelvara");
    struct Row
    {
        const char *name;
        bool destinationExists;
        bool runningThere;
        bool trashWorks;
        bool copyWorks;
        MoveOutcome outcome;
        QStringList steps;
    };
    const QString source = QStringLiteral("/home/anna/Downloads/Kelvara");
    // A running copy is looked for only when the destination exists. A failed trashing stops
    // before the copy, and a failed copy stops before the removal, so the downloaded folder
    // remains in both cases.
    const Row rows[] = {
        {"fresh", false, false, true, true, MoveOutcome::relaunching, {u"copy"_s, u"remove"_s, u"sh"_s, u"exit"_s}},
        {"stale copy trashed", true, false, true, true, MoveOutcome::relaunching,
         {u"running?"_s, u"trash"_s, u"copy"_s, u"remove"_s, u"sh"_s, u"exit"_s}},
        {"running copy brought forward", true, true, true, true, MoveOutcome::broughtForward, {u"running?"_s}},
        {"trash fails", true, false, false, true, MoveOutcome::failed, {u"running?"_s, u"trash"_s}},
        {"copy fails", false, false, true, false, MoveOutcome::failed, {u"copy"_s}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        FakeFolders disk;
        disk.folders = {{apps, 10}};
        if (row.destinationExists)
            disk.folders.insert(destination, 1);
        // The applications folder and the destination are both writable, which is what keeps
        // administrator rights out of these rows.
        disk.writable = {apps, destination};
        QStringList steps;
        AppMoverEnvironment environment;
        environment.location = selfContained(source);
        environment.home = kHome;
        environment.files = disk.files();
        environment.ask = [](const MovePlan &plan, QObject *, std::function<void(bool)> answer) {
            // A plan that asked for rights would be declined here, and the row would fail by its
            // outcome.
            answer(!plan.needsAdministrator);
        };
        environment.bringRunningCopyForward = [&](const QString &executable) {
            steps << QStringLiteral("running?");
            // The copy is recognised by the executable inside the destination, not by the folder.
            EXPECT_EQ(executable, destination + QStringLiteral("/bin/kelvara"));
            return row.runningThere;
        };
        environment.moveToTrash = [&](const QString &path) {
            steps << QStringLiteral("trash");
            EXPECT_EQ(path, destination);
            return row.trashWorks;
        };
        environment.copyFolder = [&](const QString &from, const QString &to, QObject *, std::function<void(bool)> done) {
            steps << QStringLiteral("copy");
            EXPECT_EQ(from, source);
            EXPECT_EQ(to, destination);
            // Answering inside the call lets the mover run through all its steps before
            // moveAtOnce() returns.
            done(row.copyWorks);
        };
        environment.removeFolder = [&](const QString &, const QString &, const QString &, QObject *, std::function<void()> done) {
            steps << QStringLiteral("remove");
            done();
        };
        environment.startShell = [&](const QString &) { steps << QStringLiteral("sh"); };
        environment.exitNow = [&] { steps << QStringLiteral("exit"); };
        EXPECT_EQ(moveAtOnce(environment), row.outcome);
        EXPECT_EQ(steps, row.steps);
    }
}

namespace {

// While the command runs the thread goes on with its events: a timer
// started after the call fires before the answer.
void expectEventsRunUntilTheGateOpens(const GatedStandInProgram &pkexec, const std::function<bool()> &answered)
{
    // Three things in this order: the event loop still turns while the command is held at the
    // gate, no answer has come by then, and the answer arrives once the gate is opened. Opening it
    // earlier would leave the middle check without meaning.
    bool fired = false;
    QTimer::singleShot(0, [&fired] { fired = true; });
    ASSERT_TRUE(processEventsUntil([&] { return fired; }));
    EXPECT_FALSE(answered()) << "answered before the command ended";
    ASSERT_TRUE(pkexec.open());
    ASSERT_TRUE(processEventsUntil(answered));
}

} // namespace

TEST(AppMover, TheAdministratorCommandRunsWithoutWaitingAndWithinItsLimit)
{
    struct Row
    {
        const char *name;
        QByteArray pkexec;
        QString command;
        bool cancelled;
        bool succeeded;
    };
    // `exec "$@"` lets the fake pkexec run the command it was handed, so the status is the
    // command's own. The test of $0 shows that the command is run by /bin/sh.
    const Row rows[] = {
        {"authorised", "exec \"$@\"", u"test \"$0\" = /bin/sh && exit 0"_s, false, true},
        {"the command fails", "exec \"$@\"", u"exit 3"_s, false, false},
        {"authentication dismissed", "exit 126", u"exit 0"_s, true, false},
        {"not authorised", "exit 127", u"exit 0"_s, false, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Set up before the call, since the command looks for its pkexec when it starts.
        const GatedStandInProgram pkexec(u"pkexec"_s, row.pkexec);
        QObject context;
        std::optional<PrivilegedResult> result;
        runWithAdministratorPrivileges(row.command, &context, [&](PrivilegedResult answer) { result = answer; });
        expectEventsRunUntilTheGateOpens(pkexec, [&] { return result.has_value(); });
        EXPECT_EQ(result->cancelled, row.cancelled);
        EXPECT_EQ(result->succeeded, row.succeeded);
    }

    // A pkexec that never ends is ended at the limit; a missing one fails.
    for (const char *body : {"exec sleep 60", "exit 0"}) {
        SCOPED_TRACE(body);
        const bool missing = QByteArray(body) == "exit 0";
        const StandInProgram pkexec(missing ? u"not-pkexec"_s : u"pkexec"_s, body, missing);
        QObject context;
        std::optional<PrivilegedResult> result;
        runWithAdministratorPrivileges(u"exit 0"_s, &context, [&](PrivilegedResult answer) { result = answer; },
                                       std::chrono::milliseconds(50));
        // Even a program that cannot be started is reported through the event loop, so callers may
        // rely on the answer never coming before the call returns.
        EXPECT_FALSE(result) << "answered inside the call";
        ASSERT_TRUE(processEventsUntil([&] { return result.has_value(); }));
        // Running out of time must not look like a dismissal, since the mover would then ask its
        // question again.
        EXPECT_FALSE(result->cancelled);
        EXPECT_FALSE(result->succeeded);
    }
}

// The move with administrator rights on a real folder, the question and
// pkexec answering later: the thread runs its events meanwhile; a granted
// move copies and restarts from the copy, a dismissed authentication asks
// again, a refused one ends the program and leaves the folder where it is.
TEST(AppMover, TheOfferWithRightsGoesOnWhenPkexecAnswers)
{
    struct Row
    {
        const char *name;
        QByteArray pkexec;
        MoveOutcome outcome;
        int questions;
        bool moved;
    };
    // `questions` counts how often the offer was made, and `moved` tells which of the two places
    // holds the program at the end.
    const Row rows[] = {
        {"granted", "exec \"$@\"", MoveOutcome::relaunching, 1, true},
        {"dismissed, then not moved", "exit 126", MoveOutcome::declined, 2, false},
        {"refused", "exit 1", MoveOutcome::terminated, 1, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        QTemporaryDir home;
        const QString source = home.filePath(u"Downloads/Kelvara"_s);
        const QString destination = home.filePath(u"Applications/Kelvara"_s);
        ASSERT_TRUE(writeReleaseFolder(source, {{u"bin/kelvara"_s, "program"}}));
        ASSERT_TRUE(QDir().mkpath(home.filePath(u"Applications"_s)));

        QStringList steps;
        int questions = 0;
        AppMoverEnvironment environment;
        // Found from the real folder on disk, so the release written above has to be recognised as
        // a self-contained one.
        environment.location = InstallLocation::of(source + u"/bin/kelvara"_s, home.path(), {});
        environment.home = home.path();
        environment.pid = 4242;
        environment.files = MoverFileSystem::real();
        // The machine's /opt stays out; the applications folder asks for rights.
        environment.files.folderEntries = [real = environment.files.folderEntries](const QString &path) {
            return path == u"/opt"_s ? std::nullopt : real(path);
        };
        // Nothing counts as writable, so the plan needs rights although the temporary folder
        // really is writable; the copy can then succeed without them.
        environment.files.writable = [](const QString &) { return false; };
        // Answered like a dialog: at a later turn of the event loop.
        environment.ask = [&](const MovePlan &plan, QObject *context, std::function<void(bool)> answer) {
            EXPECT_EQ(plan.destination, destination);
            EXPECT_TRUE(plan.needsAdministrator);
            // Only the first offer is accepted, so a dismissed authentication leads to a second
            // question and then to a declined move.
            const bool move = ++questions == 1;
            // The timer is tied to the context object, so the answer is dropped if that object is
            // gone by then.
            QTimer::singleShot(0, context, [answer, move] { answer(move); });
        };
        environment.runPrivileged = [](const QString &command, QObject *context, std::function<void(PrivilegedResult)> done) {
            runWithAdministratorPrivileges(command, context, std::move(done));
        };
        environment.removeFolder = &removeReleaseFolderLater;
        // The command is written down and not run, and neither ending function ends anything, so
        // the test program lives on; the id 4242 appears only in the text compared below.
        environment.startShell = [&](const QString &command) { steps << command; };
        environment.exitNow = [&] { steps << u"exit"_s; };
        environment.terminate = [&] { steps << u"terminate"_s; };

        const GatedStandInProgram pkexec(u"pkexec"_s, row.pkexec);
        AppMover mover(environment);
        std::optional<MoveOutcome> outcome;
        mover.moveToApplicationsFolderIfNeeded([&](MoveOutcome answer) { outcome = answer; });
        EXPECT_FALSE(outcome) << "the question was waited for";
        // The copy waits at the gate, so the outcome has to stay open until pkexec is let through.
        expectEventsRunUntilTheGateOpens(pkexec, [&] { return outcome.has_value(); });
        EXPECT_EQ(*outcome, row.outcome);
        EXPECT_EQ(questions, row.questions);
        EXPECT_EQ(QFileInfo::exists(destination + u"/bin/kelvara"_s), row.moved);
        // The program is at exactly one of the two places: a granted move removes the download,
        // while the others leave it and make no copy.
        EXPECT_EQ(QFileInfo::exists(source + u"/bin/kelvara"_s), !row.moved);
        // The removal is done for real and adds no step of its own. A declined move leaves the
        // list empty.
        const QStringList expected = row.outcome == MoveOutcome::relaunching
                                         ? QStringList{ShellCommands::relaunchCommand(4242, destination + u"/bin/kelvara"_s), u"exit"_s}
                                     : row.outcome == MoveOutcome::terminated ? QStringList{u"terminate"_s}
                                                                              : QStringList{};
        EXPECT_EQ(steps, expected);
    }
}

// dpkg is asked only when the path offers a move, without waiting; a
// package's executable is not offered a move.
TEST(AppMover, AProgramThePackageManagerOwnsIsNotOffered)
{
    for (const bool owned : {true, false}) {
        SCOPED_TRACE(owned);
        // The exit status of dpkg-query is the answer: 0 means that a package owns the file, 1
        // that none does.
        const StandInProgram dpkgQuery(u"dpkg-query"_s, owned ? "exit 0" : "exit 1");
        FakeFolders disk;
        disk.folders = {{u"/opt"_s, 5}};
        int questions = 0;
        AppMoverEnvironment environment;
        environment.location = selfContained(u"/home/anna/Downloads/Kelvara"_s);
        environment.home = kHome;
        environment.files = disk.files();
        environment.askPackageOwnership = &askDpkgOwnership;
        environment.ask = [&](const MovePlan &, QObject *, std::function<void(bool)> answer) {
            ++questions;
            // The answer is no, so a question that was asked ends as declined. That tells it apart
            // from the owned case, which ends with nothing to do and no question.
            answer(false);
        };
        AppMover mover(environment);
        std::optional<MoveOutcome> outcome;
        mover.moveToApplicationsFolderIfNeeded([&](MoveOutcome answer) { outcome = answer; });
        // The ownership is asked first and answered later, so even the refusal cannot be known
        // when the call returns.
        EXPECT_FALSE(outcome);
        ASSERT_TRUE(processEventsUntil([&] { return outcome.has_value(); }));
        EXPECT_EQ(*outcome, owned ? MoveOutcome::nothingToDo : MoveOutcome::declined);
        EXPECT_EQ(questions, owned ? 0 : 1);
    }
}
