// The running program's mover on the real file system: a downloaded program
// folder goes into ~/Applications (a stale copy there into the trash) and
// the program restarts from there; a copy already running there is left
// alone.
#include "app/ProgramUpdates.h"

#include "core/update/ShellCommands.h"

#include "support/Files.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace kelvara {
namespace {

struct MoverFixture
{
    MoverFixture()
    {
        source = home.filePath(QStringLiteral("Downloads/Kelvara"));
        destination = home.filePath(QStringLiteral("Applications/Kelvara"));
        test::writeFile(source + QStringLiteral("/bin/kelvara"), "new copy", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        test::writeFile(source + QStringLiteral("/share/kelvara/notes.txt"), "notes");
        QDir().mkpath(home.filePath(QStringLiteral("Applications")));
        environment = programMoverEnvironment([this] { steps << QStringLiteral("terminate"); });
        environment.location = InstallLocation::of(source + QStringLiteral("/bin/kelvara"), home.path(), {});
        environment.home = home.path();
        environment.pid = 4242;
        // The machine's /opt stays out of the test.
        const auto entries = environment.files.folderEntries;
        environment.files.folderEntries = [entries](const QString &path) {
            return path == QStringLiteral("/opt") ? std::nullopt : entries(path);
        };
        environment.ask = [this](const MovePlan &plan) {
            steps << QStringLiteral("ask ") + plan.destination;
            return true;
        };
        environment.startShell = [this](const QString &command) { steps << command; };
        environment.exitNow = [this] { steps << QStringLiteral("exit"); };
    }

    QTemporaryDir home;
    QString source;
    QString destination;
    AppMoverEnvironment environment;
    QStringList steps;
};

TEST(ProgramMover, MovesADownloadedFolderIntoApplicationsAndRestartsFromThere)
{
    MoverFixture f;
    test::writeFile(f.destination + QStringLiteral("/bin/kelvara"), "stale copy");

    EXPECT_EQ(moveToApplicationsFolderIfNeeded(f.environment), MoveOutcome::relaunching);
    EXPECT_EQ(test::readFile(f.destination + QStringLiteral("/bin/kelvara")), "new copy");
    EXPECT_TRUE(QFileInfo(f.destination + QStringLiteral("/bin/kelvara")).isExecutable());
    EXPECT_EQ(test::readFile(f.destination + QStringLiteral("/share/kelvara/notes.txt")), "notes");
    EXPECT_FALSE(QFileInfo::exists(f.source));
    const QStringList expected{QStringLiteral("ask ") + f.destination,
                               ShellCommands::relaunchCommand(4242, f.destination + QStringLiteral("/bin/kelvara")),
                               QStringLiteral("exit")};
    EXPECT_EQ(f.steps, expected);
}

TEST(ProgramMover, ACopyRunningInApplicationsIsLeftAloneAndNothingMoves)
{
    MoverFixture f;
    // A program of its own at the destination, running.
    QDir().mkpath(f.destination + QStringLiteral("/bin"));
    ASSERT_TRUE(QFile::copy(QStringLiteral("/bin/sleep"), f.destination + QStringLiteral("/bin/kelvara")));
    QProcess running;
    running.start(f.destination + QStringLiteral("/bin/kelvara"), {QStringLiteral("60")});
    ASSERT_TRUE(running.waitForStarted());

    EXPECT_EQ(moveToApplicationsFolderIfNeeded(f.environment), MoveOutcome::broughtForward);
    EXPECT_EQ(test::readFile(f.source + QStringLiteral("/bin/kelvara")), "new copy");
    EXPECT_EQ(f.steps, QStringList{QStringLiteral("ask ") + f.destination});
    running.kill();
    running.waitForFinished();
}

} // namespace
} // namespace kelvara
