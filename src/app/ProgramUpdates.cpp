#include "app/ProgramUpdates.h"

#include "core/foundation/environment/UpdateFeeds.h"
#include "core/foundation/environment/UserDefaults.h"
#include "core/support/VavManager.h"
#include "core/update/LimitedProcess.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>

#include <unistd.h>

namespace kelvara {

namespace {

// The makers' release-signing key (Ed25519, raw public key in Base64).
constexpr char kUpdatePublicKey[] = "8SSSDUpEOo58b3iOqeKh7jhOUelX6Xd2ViM/Dpk1Hyg=";

void startShell(const QString &command)
{
    QProcess::startDetached(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), command});
}

// Whether a process runs the executable; it is then started once more, which
// hands over to the running copy and brings it forward.
bool bringRunningCopyForward(const QString &executable)
{
    const QString wanted = QFileInfo(executable).canonicalFilePath();
    if (wanted.isEmpty())
        return false;
    const QStringList processes = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &pid : processes) {
        bool numeric = false;
        pid.toLongLong(&numeric);
        if (!numeric || pid.toLongLong() == QCoreApplication::applicationPid())
            continue;
        if (QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget() == wanted) {
            QProcess::startDetached(executable, {});
            return true;
        }
    }
    return false;
}

// Copying a program folder ends within its limit.
constexpr std::chrono::minutes kFolderLimit{2};

void copyFolder(const QString &from, const QString &to, QObject *context, std::function<void(bool copied)> done)
{
    startLimitedProcess(QStringLiteral("cp"), {QStringLiteral("-pR"), QStringLiteral("--"), from, to}, kFolderLimit,
                        context, [done = std::move(done)](std::optional<int> exitCode) { done(exitCode == 0); });
}

// Window-modal over no window: the launch goes on while it is shown, and
// the answer comes when a button is chosen.
void askToMove(const MovePlan &plan, QObject *context, std::function<void(bool move)> answer)
{
    auto *box = new QMessageBox(QMessageBox::Question, QStringLiteral("Kelvara"), QStringLiteral("Move to Applications Folder"));
    box->setObjectName(QStringLiteral("moveToApplicationsFolder"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setInformativeText(AppMoverPlan::informativeText(QStringLiteral("Kelvara"), plan.needsAdministrator));
    QPushButton *move = box->addButton(QStringLiteral("Move to Applications Folder"), QMessageBox::AcceptRole);
    box->addButton(QStringLiteral("Do Not Move"), QMessageBox::RejectRole);
    box->setDefaultButton(move);
    QObject::connect(box, &QMessageBox::finished, context, [box, move, answer = std::move(answer)](int) {
        answer(box->clickedButton() == move);
    });
    // The offer ended otherwise (the program quits): the question goes with it.
    QObject::connect(context, &QObject::destroyed, box, [box] { delete box; });
    box->open();
}

} // namespace

std::unique_ptr<Updater> makeProgramUpdater(UserDefaults &defaults, VavManager &crashReporter, UpdateUi &ui,
                                            std::function<void()> quit)
{
    UpdaterEnvironment environment;
    environment.defaults = &defaults;
    environment.releaseFeed = QUrl(QString(kUpdateFeedRelease));
    environment.betaFeed = QUrl(QString(kUpdateFeedBeta));
    // The program tests serve their own feeds (and keep every other test
    // off the makers' host).
    if (const QUrl host(qEnvironmentVariable("KELVARA_UPDATE_HOST"), QUrl::StrictMode); host.isValid() && !host.isEmpty()) {
        environment.releaseFeed = host.resolved(QUrl(environment.releaseFeed.path()));
        environment.betaFeed = host.resolved(QUrl(environment.betaFeed.path()));
    }
    environment.facts = [&defaults, &crashReporter] {
        FeedFacts facts = FeedFacts::current();
        const QString clientId = defaults.value(QStringLiteral("cid")).toString();
        if (!clientId.isEmpty())
            facts.clientId = clientId;
        facts.userId = crashReporter.userID();
        return facts;
    };
    environment.publicKey = QByteArray::fromBase64(kUpdatePublicKey);
    // The package manager is asked after the start, not before it.
    environment.location = InstallLocation::currentByPath();
    environment.askPackageOwnership = &askDpkgOwnership;
    environment.ui = &ui;
    environment.startShell = &startShell;
    environment.quit = std::move(quit);
    environment.pid = QCoreApplication::applicationPid();
    return std::make_unique<Updater>(std::move(environment));
}

AppMoverEnvironment programMoverEnvironment(std::function<void()> terminate)
{
    AppMoverEnvironment environment;
    environment.home = QDir::homePath();
    environment.files = MoverFileSystem::real();
    environment.location = InstallLocation::currentByPath();
    environment.askPackageOwnership = &askDpkgOwnership;
    environment.programName = QStringLiteral("Kelvara");
    environment.pid = QCoreApplication::applicationPid();
    environment.ask = &askToMove;
    environment.runPrivileged = [](const QString &command, QObject *context, std::function<void(PrivilegedResult)> done) {
        runWithAdministratorPrivileges(command, context, std::move(done));
    };
    environment.bringRunningCopyForward = &bringRunningCopyForward;
    environment.moveToTrash = [](const QString &path) { return QFile::moveToTrash(path); };
    environment.copyFolder = &copyFolder;
    environment.removeFolder = &removeReleaseFolderLater;
    environment.startShell = &startShell;
    environment.terminate = std::move(terminate);
    // Not the ordinary quit: nothing of the launch has been set up yet.
    environment.exitNow = [] { QMetaObject::invokeMethod(qApp, [] { ::_exit(0); }, Qt::QueuedConnection); };
    return environment;
}

} // namespace kelvara
