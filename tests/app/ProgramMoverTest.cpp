// The running program's mover on the real file system: a downloaded program
// folder goes into ~/Applications (a stale copy there into the trash) and
// the program restarts from there; a copy already running there is left
// alone. The question, pkexec and the copy answer later: the event loop
// runs meanwhile. The built program, started from a downloaded folder,
// asks and goes on with its launch once the user answered.
#include "app/ProgramUpdates.h"

#include "ProgramHome.h"
#include "VirtualDisplay.h"
#include "core/model/DocumentSchema.h"

#include "core/update/ShellCommands.h"

#include "support/Files.h"
#include "support/storage/Package.h"
#include "support/sync/Device.h"
#include "support/StandInProgram.h"
#include "support/TestImages.h"
#include "support/Waiting.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <unistd.h>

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
        environment.startShell = [this](const QString &command) { steps << command; };
        environment.exitNow = [this] { steps << QStringLiteral("exit"); };
    }

    // The question answered "move" at once.
    void alwaysMove()
    {
        environment.ask = [this](const MovePlan &plan, QObject *, std::function<void(bool)> answer) {
            steps << QStringLiteral("ask ") + plan.destination;
            answer(true);
        };
    }

    void start()
    {
        mover = std::make_unique<AppMover>(environment);
        mover->moveToApplicationsFolderIfNeeded([this](MoveOutcome answer) { outcome = answer; });
    }

    std::optional<MoveOutcome> run()
    {
        start();
        EXPECT_TRUE(test::processEventsUntil([this] { return outcome.has_value(); }));
        return outcome;
    }

    QStringList relaunch() const
    {
        return {ShellCommands::relaunchCommand(4242, destination + QStringLiteral("/bin/kelvara")), QStringLiteral("exit")};
    }

    QTemporaryDir home;
    QString source;
    QString destination;
    AppMoverEnvironment environment;
    QStringList steps;
    std::unique_ptr<AppMover> mover;
    std::optional<MoveOutcome> outcome;
};

// The program's question, once shown.
QMessageBox *question()
{
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (widget->objectName() == QStringLiteral("moveToApplicationsFolder") && widget->isVisible())
            return qobject_cast<QMessageBox *>(widget);
    return nullptr;
}

QAbstractButton *buttonOf(QMessageBox &box, const QString &text)
{
    for (QAbstractButton *button : box.buttons())
        if (button->text() == text)
            return button;
    return nullptr;
}

TEST(ProgramMover, MovesADownloadedFolderIntoApplicationsAndRestartsFromThere)
{
    MoverFixture f;
    f.alwaysMove();
    test::writeFile(f.destination + QStringLiteral("/bin/kelvara"), "stale copy");

    EXPECT_EQ(f.run(), MoveOutcome::relaunching);
    EXPECT_EQ(test::readFile(f.destination + QStringLiteral("/bin/kelvara")), "new copy");
    EXPECT_TRUE(QFileInfo(f.destination + QStringLiteral("/bin/kelvara")).isExecutable());
    EXPECT_EQ(test::readFile(f.destination + QStringLiteral("/share/kelvara/notes.txt")), "notes");
    EXPECT_FALSE(QFileInfo::exists(f.source));
    EXPECT_EQ(f.steps, QStringList{QStringLiteral("ask ") + f.destination} + f.relaunch());
}

TEST(ProgramMover, ACopyRunningInApplicationsIsLeftAloneAndNothingMoves)
{
    MoverFixture f;
    f.alwaysMove();
    // A program of its own at the destination, running.
    QDir().mkpath(f.destination + QStringLiteral("/bin"));
    ASSERT_TRUE(QFile::copy(QStringLiteral("/bin/sleep"), f.destination + QStringLiteral("/bin/kelvara")));
    QProcess running;
    running.start(f.destination + QStringLiteral("/bin/kelvara"), {QStringLiteral("60")});
    ASSERT_TRUE(running.waitForStarted());

    EXPECT_EQ(f.run(), MoveOutcome::broughtForward);
    EXPECT_EQ(test::readFile(f.source + QStringLiteral("/bin/kelvara")), "new copy");
    EXPECT_EQ(f.steps, QStringList{QStringLiteral("ask ") + f.destination});
    running.kill();
    running.waitForFinished();
}

// The program's question does not hold the event loop; after "Move to
// Applications Folder" pkexec (or the copy) answers when the test lets it,
// and meanwhile a timer still fires. Granted, the folder moves and the
// program restarts from there; refused, the program is asked to quit; a
// failed copy leaves the program where it is.
TEST(ProgramMover, TheQuestionAndTheMoveLeaveTheEventLoopRunning)
{
    struct Row
    {
        const char *name;
        bool needsRights;
        QByteArray then; // of pkexec when rights are needed, else of cp
        MoveOutcome outcome;
        bool moved;
    };
    const Row rows[] = {
        {"granted", true, "exec \"$@\"", MoveOutcome::relaunching, true},
        {"refused", true, "exit 1", MoveOutcome::terminated, false},
        {"the copy fails", false, "exit 1", MoveOutcome::failed, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        MoverFixture f;
        if (row.needsRights)
            f.environment.files.writable = [](const QString &) { return false; };
        const test::GatedStandInProgram program(row.needsRights ? QStringLiteral("pkexec") : QStringLiteral("cp"), row.then);
        f.start();
        EXPECT_FALSE(f.outcome);

        // The question, shown while the events run.
        QMessageBox *box = nullptr;
        ASSERT_TRUE(test::processEventsUntil([&] { return (box = question()) != nullptr; }));
        EXPECT_NE(box->windowModality(), Qt::ApplicationModal);
        EXPECT_EQ(box->informativeText().contains(QStringLiteral("authenticate")), row.needsRights);
        if (row.needsRights)
            test::writeTestImage(*box, QStringLiteral("mover/question-with-rights"));
        QAbstractButton *move = buttonOf(*box, QStringLiteral("Move to Applications Folder"));
        ASSERT_TRUE(move);
        ASSERT_TRUE(buttonOf(*box, QStringLiteral("Do Not Move")));
        move->click();

        bool fired = false;
        QTimer::singleShot(0, [&fired] { fired = true; });
        ASSERT_TRUE(test::processEventsUntil([&] { return fired; }));
        EXPECT_FALSE(f.outcome) << "answered before the command ended";
        ASSERT_TRUE(program.open());
        ASSERT_TRUE(test::processEventsUntil([&] { return f.outcome.has_value(); }));

        EXPECT_EQ(*f.outcome, row.outcome);
        EXPECT_EQ(QFileInfo::exists(f.destination + QStringLiteral("/bin/kelvara")), row.moved);
        EXPECT_EQ(QFileInfo::exists(f.source), !row.moved);
        const QStringList expected = row.outcome == MoveOutcome::relaunching ? f.relaunch()
                                     : row.outcome == MoveOutcome::terminated ? QStringList{QStringLiteral("terminate")}
                                                                              : QStringList{};
        EXPECT_EQ(f.steps, expected);
        EXPECT_FALSE(question()) << "the question stays open";
    }
}

// The program quits while the question is open: it goes with the offer.
TEST(ProgramMover, TheQuestionGoesWithTheOffer)
{
    MoverFixture f;
    f.start();
    ASSERT_TRUE(test::processEventsUntil([] { return question() != nullptr; }));
    f.mover.reset();
    EXPECT_FALSE(question());
    EXPECT_FALSE(f.outcome);
}

// The built program in a downloaded folder asks at its start; the launch
// waits for the answer, not the program: "Do Not Move" (Escape) goes on
// with it from where the program is, and the last library opens.
TEST(MoverProgram, ADownloadedCopyAsksAndGoesOnFromWhereItIs)
{
    const test::VirtualDisplay display(QSize(1280, 900));
    if (!display.isRunning())
        GTEST_SKIP() << "no Xvfb or xdotool";
    test::Package package;
    {
        test::Device device(package.url(), package.storage);
        device.edit([&] { DocumentSchema::mxCreateRecord(device.moc.get(), QStringLiteral("doc1"), QStringLiteral("Groceries")); });
    }
    test::ProgramHome home;
    const QString folder = home.path(QStringLiteral("home/Downloads/Kelvara"));
    const QString program = folder + QStringLiteral("/bin/kelvara");
    ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/bin")));
    ASSERT_TRUE(QDir().mkpath(home.path(QStringLiteral("home/Applications"))));
    // The built program, linked where it can be (a copy else).
    if (::link(QFile::encodeName(QStringLiteral(KELVARA_PROGRAM)).constData(), QFile::encodeName(program).constData()) != 0)
        ASSERT_TRUE(QFile::copy(QStringLiteral(KELVARA_PROGRAM), program));
    test::showProgramOn(home, display);
    home.setDefault(QStringLiteral("MVPrefLastOpenDocumentURL"), package.url().toString());
    home.setDefault(QStringLiteral("Debug"), true);
    home.startThrough(program, {});

    const QString question = display.findWindow(QStringLiteral("^Kelvara$"));
    ASSERT_FALSE(question.isEmpty()) << home.logText().toStdString();
    display.photograph(QStringLiteral("mover/program-question"));
    EXPECT_FALSE(home.logText().contains(QStringLiteral("setupApplication"))) << "the launch went on before the answer";
    display.focus(question);
    display.keys({QStringLiteral("Escape")});

    ASSERT_TRUE(home.waitForLogLine(QStringLiteral("#arrayController arranged 1 documents"))) << home.logText().toStdString();
    EXPECT_FALSE(display.findWindow(QStringLiteral("^Test$")).isEmpty());
    display.photograph(QStringLiteral("mover/program-went-on"));
    EXPECT_TRUE(QFileInfo(program).isExecutable());
    EXPECT_FALSE(QFileInfo::exists(home.path(QStringLiteral("home/Applications/Kelvara"))));
    EXPECT_TRUE(home.quit());
}

} // namespace
} // namespace kelvara
