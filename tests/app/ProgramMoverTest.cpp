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
#include "support/update/ReleaseFolders.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>
#include <unistd.h>

namespace kelvara {
namespace {

struct MoverFixture
{
    MoverFixture()
    {
        source = home.filePath(QStringLiteral("Downloads/Kelvara"));
        destination = home.filePath(QStringLiteral("Applications/Kelvara"));
        test::writeReleaseFolder(source, {{QStringLiteral("bin/kelvara"), "new copy"}, {QStringLiteral("share/kelvara/notes.txt"), "notes"}});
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
    test::writeReleaseFolder(f.destination, {{QStringLiteral("bin/kelvara"), "stale copy"}});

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
    ASSERT_TRUE(test::writeReleaseFolder(f.destination, {{QStringLiteral("bin/kelvara"), test::readFile(QStringLiteral("/bin/sleep"))}}));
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

// What is not exactly the release is never moved, replaced or removed: a
// program folder the user put a file into while the question stood or
// once the copy was made (both copies then stay), a folder of the same
// name at the destination, and the home folder of a program run as
// ~/bin/kelvara (which an earlier version offered to move and then removed).
TEST(ProgramMover, NothingButTheReleaseIsMovedReplacedOrRemoved)
{
    {
        SCOPED_TRACE("a file added while the question stands");
        MoverFixture f;
        f.environment.ask = [&f](const MovePlan &, QObject *, std::function<void(bool)> answer) {
            test::writeFile(f.source + QStringLiteral("/my notes.txt"), "the user's");
            answer(true);
        };
        const QMap<QString, QByteArray> before = test::entriesBelow(f.home.path());
        EXPECT_EQ(f.run(), MoveOutcome::failed);
        QMap<QString, QByteArray> expected = before;
        expected.insert(QStringLiteral("Downloads/Kelvara/my notes.txt"), "the user's");
        EXPECT_EQ(test::entriesBelow(f.home.path()), expected);
        EXPECT_TRUE(f.steps.isEmpty());
    }
    {
        SCOPED_TRACE("a file added once the copy is made");
        MoverFixture f;
        f.alwaysMove();
        const auto copy = f.environment.copyFolder;
        f.environment.copyFolder = [&f, copy](const QString &from, const QString &to, QObject *context, std::function<void(bool)> done) {
            copy(from, to, context, [&f, done = std::move(done)](bool copied) {
                test::writeFile(f.source + QStringLiteral("/bin/mine.txt"), "the user's");
                done(copied);
            });
        };
        const QMap<QString, QByteArray> source = test::entriesBelow(f.source);
        EXPECT_EQ(f.run(), MoveOutcome::relaunching);
        EXPECT_EQ(test::entriesBelow(f.destination), source);
        QMap<QString, QByteArray> kept = source;
        kept.insert(QStringLiteral("bin/mine.txt"), "the user's");
        EXPECT_EQ(test::entriesBelow(f.source), kept);
    }
    {
        SCOPED_TRACE("something else at the destination");
        MoverFixture f;
        f.alwaysMove();
        test::writeFile(f.destination + QStringLiteral("/bin/kelvara"), "someone else's");
        test::writeFile(f.destination + QStringLiteral("/data.db"), "their data");
        const QMap<QString, QByteArray> before = test::entriesBelow(f.home.path());
        EXPECT_EQ(f.run(), MoveOutcome::nothingToDo);
        EXPECT_EQ(test::entriesBelow(f.home.path()), before);
        EXPECT_TRUE(f.steps.isEmpty());
    }
    {
        SCOPED_TRACE("~/bin/kelvara");
        MoverFixture f;
        f.alwaysMove();
        test::writeFile(f.home.filePath(QStringLiteral("bin/kelvara")), "program", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        f.environment.location = InstallLocation::of(f.home.filePath(QStringLiteral("bin/kelvara")), f.home.path(), {});
        const QMap<QString, QByteArray> before = test::entriesBelow(f.home.path());
        EXPECT_EQ(f.run(), MoveOutcome::nothingToDo);
        EXPECT_EQ(test::entriesBelow(f.home.path()), before);
        EXPECT_TRUE(f.steps.isEmpty());
    }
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
    ASSERT_TRUE(test::writeReleaseMarker(folder, {QStringLiteral("bin/kelvara")}));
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

// The processes whose executable lies below `folder` (links of /proc).
QList<qint64> processesRunningFrom(const QString &folder)
{
    QList<qint64> found;
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool numeric = false;
        const qint64 pid = entry.toLongLong(&numeric);
        if (numeric && QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget().startsWith(folder + u'/'))
            found << pid;
    }
    return found;
}

// Ends, at the latest with the test, the programs run from below a folder
// (the program restarted from its new place is no child of the test).
struct ProgramsRunningFrom
{
    QString folder;
    ~ProgramsRunningFrom()
    {
        for (const qint64 pid : processesRunningFrom(folder))
            ::kill(pid_t(pid), SIGKILL);
    }
};

// Every entry below `root` but the program's own state (its settings,
// logs, caches and data under .config, .local and .cache): a folder as
// "<folder>", a file as its size and SHA-1.
QMap<QString, QString> userEntriesBelow(const QString &root)
{
    QMap<QString, QString> entries;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info = it.nextFileInfo();
        const QString path = QDir(root).relativeFilePath(info.filePath());
        if (path.startsWith(QStringLiteral(".config")) || path.startsWith(QStringLiteral(".local")) || path.startsWith(QStringLiteral(".cache")))
            continue;
        if (info.isSymLink()) {
            entries.insert(path, QStringLiteral("-> ") + info.symLinkTarget());
        } else if (info.isDir()) {
            entries.insert(path, QStringLiteral("<folder>"));
        } else {
            QFile file(info.filePath());
            QCryptographicHash hash(QCryptographicHash::Sha1);
            if (file.open(QIODevice::ReadOnly))
                hash.addData(&file);
            entries.insert(path, QString::number(info.size()) + u' ' + QString::fromLatin1(hash.result().toHex()));
        }
    }
    return entries;
}

// The built program in a release folder whose name holds quotes, "$()",
// backticks, a line break and a leading dash, run in a mount namespace of its own where
// /opt is an empty scratch folder (the machine's /opt stays out): "Move to
// Applications Folder" (Return) copies exactly that folder into
// ~/Applications, removes the old one and restarts from the copy, which
// opens the last library. Nothing else of the home changes and no command
// of the name runs.
TEST(MoverProgram, AReleaseFolderMovesAndNothingElseChanges)
{
    const test::VirtualDisplay display(QSize(1280, 900));
    if (!display.isRunning())
        GTEST_SKIP() << "no Xvfb or xdotool";
    if (QProcess::execute(QStringLiteral("unshare"), {QStringLiteral("--mount"), QStringLiteral("--propagation"),
                                                      QStringLiteral("private"), QStringLiteral("true")})
        != 0)
        GTEST_SKIP() << "no private mount namespace (unshare needs to run as root)";
    test::Package package;
    {
        test::Device device(package.url(), package.storage);
        device.edit([&] { DocumentSchema::mxCreateRecord(device.moc.get(), QStringLiteral("doc1"), QStringLiteral("Groceries")); });
    }
    test::ProgramHome home;
    const QString user = home.path(QStringLiteral("home"));
    const QString name = QStringLiteral("-Kel'va $(touch injected)\n`touch injected` \"ra\"");
    const QString folder = user + QStringLiteral("/Downloads/") + name;
    const QString moved = user + QStringLiteral("/Applications/") + name;
    const ProgramsRunningFrom running{home.path(QStringLiteral("home"))};
    test::writeFile(user + QStringLiteral("/Downloads/invoice.pdf"), "the user's");
    test::writeFile(user + QStringLiteral("/Documents/taxes.ods"), "the user's");
    test::writeFile(user + QStringLiteral("/.ssh/id_rsa"), "the user's key");
    test::writeFile(user + QStringLiteral("/Applications/Other/readme.txt"), "another program");
    ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/bin")));
    const QString program = folder + QStringLiteral("/bin/kelvara");
    if (::link(QFile::encodeName(QStringLiteral(KELVARA_PROGRAM)).constData(), QFile::encodeName(program).constData()) != 0)
        ASSERT_TRUE(QFile::copy(QStringLiteral(KELVARA_PROGRAM), program));
    ASSERT_TRUE(test::writeReleaseMarker(folder, {QStringLiteral("bin/kelvara")}));
    const QMap<QString, QString> release = userEntriesBelow(folder);
    QMap<QString, QString> expected;
    for (const auto &[path, content] : userEntriesBelow(user).asKeyValueRange())
        expected.insert(path.startsWith(QStringLiteral("Downloads/") + name) ? QString() : path, content);
    expected.remove(QString());
    expected.insert(QStringLiteral("Applications/") + name, QStringLiteral("<folder>"));
    for (const auto &[path, content] : release.asKeyValueRange())
        expected.insert(QStringLiteral("Applications/") + name + u'/' + path, content);

    test::showProgramOn(home, display);
    // A sanitizer build's symbolizer takes a program's path as one line: the
    // line break in this one would hold the leak check at the end of the
    // restarted program for good. The first run ends without one (_exit).
    home.setEnvironment(QStringLiteral("ASAN_OPTIONS"),
                        home.environment().value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":detect_leaks=0"));
    home.setDefault(QStringLiteral("MVPrefLastOpenDocumentURL"), package.url().toString());
    home.setDefault(QStringLiteral("Debug"), true);
    QProcess &first = home.startThrough(QStringLiteral("unshare"),
                                        {QStringLiteral("--mount"), QStringLiteral("--propagation"), QStringLiteral("private"),
                                         QStringLiteral("/bin/sh"), QStringLiteral("-c"),
                                         QStringLiteral("mount -t tmpfs -o mode=0755 scratch /opt && exec \"$0\" >/dev/null"),
                                         program});

    const QString question = display.findWindow(QStringLiteral("^Kelvara$"));
    ASSERT_FALSE(question.isEmpty()) << home.logText().toStdString();
    display.focus(question);
    display.keys({QStringLiteral("Return")});
    // The copy waits for this process to end (and be reaped) before it
    // starts; it writes its standard output where this one did, to nowhere
    // (a pipe nobody reads any more would hold it at its end).
    ASSERT_TRUE(first.waitForFinished(test::kGenerousDeadlineMs)) << home.logText().toStdString();
    EXPECT_EQ(first.exitCode(), 0);

    ASSERT_TRUE(home.waitForLogLine(QStringLiteral("#arrayController arranged 1 documents"))) << home.logText().toStdString();
    EXPECT_FALSE(display.findWindow(QStringLiteral("^Test$")).isEmpty());
    const QList<qint64> restarted = processesRunningFrom(moved + QStringLiteral("/bin"));
    EXPECT_EQ(restarted.size(), 1) << "the copy does not run";
    EXPECT_EQ(userEntriesBelow(user), expected);
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("injected")));
    EXPECT_FALSE(QFileInfo::exists(user + QStringLiteral("/injected")));

    // The restarted program quits as the desktop asks it to.
    for (const qint64 pid : restarted)
        ::kill(pid_t(pid), SIGTERM);
    EXPECT_TRUE(test::waitUntil([&] { return processesRunningFrom(moved + QStringLiteral("/bin")).isEmpty(); }));
}

} // namespace
} // namespace kelvara
