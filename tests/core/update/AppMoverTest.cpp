#include "core/update/AppMover.h"
#include "core/update/InstallLocation.h"
#include "core/update/ShellCommands.h"

#include "support/Files.h"
#include "support/Waiting.h"

#include <QDir>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

using namespace kelvara;
using namespace Qt::StringLiterals;
using namespace kelvara::test;

namespace {

const QString kHome = QStringLiteral("/home/anna");

// A file system of folders with their entry counts; what is not listed does
// not exist.
struct FakeFolders
{
    QMap<QString, int> folders;
    QMap<QString, QString> links;
    QStringList writable;

    MoverFileSystem files() const
    {
        MoverFileSystem files;
        files.folderEntries = [this](const QString &path) -> std::optional<int> {
            if (!folders.contains(path))
                return std::nullopt;
            return folders.value(path);
        };
        files.resolved = [this](const QString &path) { return links.value(path, path); };
        files.exists = [this](const QString &path) { return folders.contains(path); };
        files.writable = [this](const QString &path) { return writable.contains(path); };
        return files;
    }
};

InstallLocation selfContained(const QString &folder)
{
    return InstallLocation::of(folder + QStringLiteral("/bin/kelvara"), kHome, [](const QString &) { return false; });
}

// Runs a command under the system's dash and answers its exit status.
int runUnderDash(const QString &command)
{
    QProcess shell;
    shell.start(QStringLiteral("/usr/bin/dash"), {QStringLiteral("-c"), command});
    EXPECT_TRUE(shell.waitForFinished(10000)) << shell.errorString().toStdString();
    EXPECT_EQ(shell.readAllStandardError(), QByteArray());
    return shell.exitCode();
}

} // namespace

TEST(InstallLocation, tellsPackagesPrefixesAndSelfContainedFoldersApart)
{
    struct Row { const char *executable; bool owned; InstallKind kind; const char *folder; };
    const Row rows[] = {
        {"/usr/bin/kelvara", false, InstallKind::packageManaged, "/usr"},
        {"/opt/kelvara/bin/kelvara", true, InstallKind::packageManaged, "/opt/kelvara"},
        {"/usr/local/bin/kelvara", false, InstallKind::prefix, "/usr/local"},
        {"/home/anna/.local/bin/kelvara", false, InstallKind::prefix, "/home/anna/.local"},
        {"/home/anna/Downloads/Kelvara/bin/kelvara", false, InstallKind::selfContained, "/home/anna/Downloads/Kelvara"},
        {"/home/anna/Applications/Kelvara/bin/../bin/kelvara", false, InstallKind::selfContained,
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

TEST(AppMoverPlan, installedFoldersAreNeverOffered)
{
    struct Row { const char *folder; bool installed; };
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
        EXPECT_FALSE(AppMoverPlan::plan(InstallLocation::of(QString::fromLatin1(executable), kHome, {}), kHome, disk.files()));
    }
}

TEST(AppMoverPlan, choosesTheFullestInstallFolderAndWhetherRightsAreNeeded)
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
        ASSERT_EQ(plan.has_value(), row.destination.has_value());
        if (!plan)
            continue;
        EXPECT_EQ(plan->destination, *row.destination);
        EXPECT_EQ(plan->needsAdministrator, row.needsAdministrator);
    }
    // A linked applications folder is used by its real path.
    FakeFolders linked;
    linked.links = {{apps, QStringLiteral("/data/apps")}};
    linked.folders = {{QStringLiteral("/data/apps"), 9}};
    EXPECT_EQ(AppMoverPlan::installFolder(kHome, linked.files()), u"/data/apps"_s);

    EXPECT_EQ(AppMoverPlan::informativeText(QStringLiteral("Kelvara"), true),
              "Kelvara needs to move to your Applications folder in order to work properly. You need to authenticate "
              u"with your administrator password to complete this step."_s);
    EXPECT_EQ(AppMoverPlan::informativeText({}, false),
              u"The App needs to move to your Applications folder in order to work properly."_s);
}

TEST(ShellCommands, copyCommandKeepsOddFolderNamesOneWordUnderDash)
{
    QTemporaryDir temporary;
    const QString source = temporary.filePath(QStringLiteral("Kel'va ra $HOME `x` \\"));
    const QString destination = temporary.filePath(QStringLiteral("Apps/Kel'va ra"));
    writeFile(source + QStringLiteral("/bin/kelvara"), "new");
    writeFile(destination + QStringLiteral("/stale"), "old");

    EXPECT_EQ(ShellCommands::singleQuoted(QStringLiteral("it's")), u"'it'\\''s'"_s);
    EXPECT_EQ(runUnderDash(ShellCommands::copyCommand(source, destination)), 0);
    EXPECT_EQ(readFile(destination + QStringLiteral("/bin/kelvara")), "new");
    EXPECT_FALSE(QFileInfo::exists(destination + QStringLiteral("/stale")));
}

TEST(ShellCommands, relaunchWaitsUnderDashForTheOldProcessThenStartsTheProgram)
{
    QTemporaryDir temporary;
    const QString marker = temporary.filePath(QStringLiteral("started"));
    const QString program = temporary.filePath(QStringLiteral("Kel\"va $ra`/bin/kelvara"));
    writeFile(program, "#!/bin/sh\necho \"$0\" > '" + marker.toUtf8() + "'\n",
              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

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
    old.waitForFinished();
    ASSERT_TRUE(waitUntil([&] { return QFileInfo(marker).size() > 0; }));
    EXPECT_EQ(readFile(marker).trimmed(), program.toUtf8());
}

TEST(AppMover, asksAgainWhenTheAuthenticationIsDismissedAndRelaunchesFromTheCopy)
{
    FakeFolders disk;
    disk.folders = {{QStringLiteral("/opt"), 5}};
    QStringList steps;
    int answers = 0;
    QList<PrivilegedResult> privileged{{true, false}, {false, true}};
    AppMoverEnvironment environment;
    environment.location = selfContained(QStringLiteral("/home/anna/Downloads/Kel'vara"));
    environment.home = kHome;
    environment.pid = 4242;
    environment.files = disk.files();
    environment.ask = [&](const MovePlan &plan) {
        steps << QStringLiteral("ask %1 %2").arg(plan.destination).arg(plan.needsAdministrator);
        return ++answers <= 2;
    };
    environment.runPrivileged = [&](const QString &command) {
        steps << QStringLiteral("pkexec ") + command;
        return privileged.takeFirst();
    };
    environment.removeFolder = [&](const QString &path) { steps << QStringLiteral("remove ") + path; };
    environment.startShell = [&](const QString &command) { steps << QStringLiteral("sh ") + command; };
    environment.exitNow = [&] { steps << QStringLiteral("exit"); };
    environment.terminate = [&] { steps << QStringLiteral("terminate"); };

    EXPECT_EQ(moveToApplicationsFolderIfNeeded(environment), MoveOutcome::relaunching);
    const QString copy = QStringLiteral("pkexec rm -rf '/opt/Kel'\\''vara' && cp -pR '/home/anna/Downloads/Kel'\\''vara' '/opt/Kel'\\''vara'");
    const QStringList expected{
        QStringLiteral("ask /opt/Kel'vara 1"), copy, QStringLiteral("ask /opt/Kel'vara 1"), copy,
        QStringLiteral("remove /home/anna/Downloads/Kel'vara"),
        QStringLiteral("sh (while /bin/kill -0 4242 >/dev/null 2>&1; do /bin/sleep 0.1; done; exec \"/opt/Kel'vara/bin/kelvara\") &"),
        QStringLiteral("exit")};
    EXPECT_EQ(steps, expected);

    // Declined after a dismissed authentication: nothing more happens.
    steps.clear();
    answers = 1;
    privileged = {{true, false}};
    EXPECT_EQ(moveToApplicationsFolderIfNeeded(environment), MoveOutcome::declined);
    EXPECT_EQ(steps.size(), 3);

    // A privileged copy that fails ends the program.
    steps.clear();
    answers = 0;
    privileged = {{false, false}};
    EXPECT_EQ(moveToApplicationsFolderIfNeeded(environment), MoveOutcome::terminated);
    EXPECT_EQ(steps.last(), u"terminate"_s);
}

TEST(AppMover, movesWithoutRightsAndLeavesARunningCopyAlone)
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
        disk.writable = {apps, destination};
        QStringList steps;
        AppMoverEnvironment environment;
        environment.location = selfContained(source);
        environment.home = kHome;
        environment.files = disk.files();
        environment.ask = [](const MovePlan &plan) { return !plan.needsAdministrator; };
        environment.bringRunningCopyForward = [&](const QString &executable) {
            steps << QStringLiteral("running?");
            EXPECT_EQ(executable, destination + QStringLiteral("/bin/kelvara"));
            return row.runningThere;
        };
        environment.moveToTrash = [&](const QString &path) {
            steps << QStringLiteral("trash");
            EXPECT_EQ(path, destination);
            return row.trashWorks;
        };
        environment.copyFolder = [&](const QString &from, const QString &to) {
            steps << QStringLiteral("copy");
            EXPECT_EQ(from, source);
            EXPECT_EQ(to, destination);
            return row.copyWorks;
        };
        environment.removeFolder = [&](const QString &) { steps << QStringLiteral("remove"); };
        environment.startShell = [&](const QString &) { steps << QStringLiteral("sh"); };
        environment.exitNow = [&] { steps << QStringLiteral("exit"); };
        EXPECT_EQ(moveToApplicationsFolderIfNeeded(environment), row.outcome);
        EXPECT_EQ(steps, row.steps);
    }
}
