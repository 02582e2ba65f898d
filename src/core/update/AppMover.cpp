/*
 * Moves a self-contained program folder into an applications folder and restarts the program from
 * there. AppMoverPlan decides whether and where to move without changing anything on disk, while
 * AppMover carries the move out through the functions of its environment. The steps are chained by
 * callbacks: package ownership, the question to the user, the copy, the removal of the old folder,
 * the relaunch. Because time passes between them, the plan is computed anew before the question
 * and again after the answer. finish() hands the outcome to the caller.
 */
#include "core/update/AppMover.h"

#include "core/foundation/logging/MxLogger.h"
#include "core/update/LimitedProcess.h"
#include "core/update/ReleaseFolder.h"
#include "core/update/ShellCommands.h"

#include <QDir>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <utility>

namespace kelvara {

MoverFileSystem MoverFileSystem::real()
{
    MoverFileSystem files;
    // No value means that there is no such folder, which differs from 0 for an empty one:
    // installFolder() passes over the first but may choose the second.
    files.folderEntries = [](const QString &path) -> std::optional<int> {
        const QFileInfo info(path);
        if (!info.isDir())
            return std::nullopt;
        return int(QDir(path).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot).size());
    };
    files.resolved = [](const QString &path) {
        // canonicalFilePath() is empty for a path that does not exist; the path is then kept as
        // given.
        const QString canonical = QFileInfo(path).canonicalFilePath();
        return canonical.isEmpty() ? path : canonical;
    };
    // QFileInfo::exists() follows links and is false for a dangling one, yet such a link still
    // occupies the name, so it is tested separately.
    files.exists = [](const QString &path) { return QFileInfo::exists(path) || QFileInfo(path).isSymLink(); };
    files.writable = [](const QString &path) { return QFileInfo(path).isWritable(); };
    files.isReleaseFolder = &ReleaseFolder::isReleaseFolder;
    return files;
}

namespace AppMoverPlan {

QStringList installFolderCandidates(const QString &home)
{
    return {QDir::cleanPath(home + QStringLiteral("/Applications")), QStringLiteral("/opt")};
}

std::optional<QString> installFolder(const QString &home, const MoverFileSystem &files)
{
    QList<QPair<QString, int>> folders;
    for (const QString &candidate : installFolderCandidates(home)) {
        const QString path = files.resolved(candidate);
        if (const std::optional<int> entries = files.folderEntries(path))
            folders.append({path, *entries});
    }
    if (folders.isEmpty())
        return std::nullopt;
    // The folder with the most entries wins, as the one in actual use: 3 entries in the home
    // folder's Applications against 12 in /opt gives /opt. On a tie the stable sort leaves the
    // later candidate last, so /opt wins again.
    std::stable_sort(folders.begin(), folders.end(), [](const auto &a, const auto &b) { return a.second < b.second; });
    return folders.last().first;
}

std::optional<MovePlan> plan(const InstallLocation &location, const QString &home, const MoverFileSystem &files)
{
    if (location.kind != InstallKind::selfContained || isInstalledFolder(location.folder, home))
        return std::nullopt;
    const QString program = QFileInfo(location.executable).fileName();
    if (!files.isReleaseFolder(location.folder, program, home))
        return std::nullopt;
    const std::optional<QString> folder = installFolder(home, files);
    if (!folder)
        return std::nullopt;
    MovePlan plan;
    // The folder keeps its own name, so Downloads/Tool goes to /opt/Tool. If that name is taken,
    // the folder there must itself pass as a release folder of the same program; otherwise there
    // is no plan and unrelated data is not replaced.
    plan.destination = *folder + u'/' + QFileInfo(location.folder).fileName();
    const bool replaces = files.exists(plan.destination);
    if (replaces && !files.isReleaseFolder(plan.destination, program, home))
        return std::nullopt;
    plan.needsAdministrator = replaces ? !files.writable(plan.destination) : !files.writable(*folder);
    return plan;
}

QString informativeText(const QString &programName, bool needsAdministrator)
{
    QString text = (programName.isEmpty() ? QStringLiteral("The App") : programName)
                   + QStringLiteral(" needs to move to your Applications folder in order to work properly.");
    if (needsAdministrator)
        text += QStringLiteral(" You need to authenticate with your administrator password to complete this step.");
    return text;
}

} // namespace AppMoverPlan

// The shell interprets `command` as one string, so paths in it must already be quoted. pkexec
// exits with 126 when the user dismisses the authentication dialog; this is reported apart from a
// failure because answered() then asks again.
void runWithAdministratorPrivileges(const QString &command, QObject *context,
                                    std::function<void(PrivilegedResult result)> done, std::chrono::milliseconds limit)
{
    startLimitedProcess(QStringLiteral("pkexec"), {QStringLiteral("/bin/sh"), QStringLiteral("-c"), command}, limit,
                        context, [done = std::move(done)](std::optional<int> exitCode) {
                            if (!exitCode) {
                                done({});
                                return;
                            }
                            done({*exitCode == 126, *exitCode == 0});
                        });
}

// The removal runs on a pool thread and `done` on the thread of `context`. An error is only logged
// and `done` still runs, so a leftover folder does not hold up the relaunch. If `context` is
// destroyed first, `done` is not called.
void removeReleaseFolderLater(const QString &path, const QString &program, const QString &home, QObject *context,
                              std::function<void()> done)
{
    auto *removal = new QFutureWatcher<QString>(context);
    QObject::connect(removal, &QFutureWatcher<QString>::finished, context, [removal, done = std::move(done)] {
        removal->deleteLater();
        if (const QString error = removal->result(); !error.isEmpty())
            log.warning(QStringLiteral("#update ") + error);
        done();
    });
    removal->setFuture(QtConcurrent::run([path, program, home] {
        const Result<void> removed = ReleaseFolder::remove(path, program, home);
        return removed ? QString() : removed.error().message;
    }));
}

AppMover::AppMover(AppMoverEnvironment environment, QObject *parent)
    : QObject(parent), m_environment(std::move(environment))
{
}

// `done` is kept in a single slot, so one run must finish before the next begins.
void AppMover::moveToApplicationsFolderIfNeeded(std::function<void(MoveOutcome outcome)> done)
{
    m_done = std::move(done);
    if (!AppMoverPlan::plan(m_environment.location, m_environment.home, m_environment.files)) {
        finish(MoveOutcome::nothingToDo);
        return;
    }
    if (!m_environment.askPackageOwnership) {
        offer();
        return;
    }
    // The package manager can only take away a move the path offers.
    m_environment.askPackageOwnership(m_environment.location.executable, this, [this](bool owned) {
        if (owned) {
            // Remembering the answer in the location makes plan() return nothing from now on.
            m_environment.location.kind = InstallKind::packageManaged;
            finish(MoveOutcome::nothingToDo);
            return;
        }
        offer();
    });
}

// Reached after the ownership answer and again after a dismissed authentication, so it works from
// a fresh plan each time.
void AppMover::offer()
{
    const std::optional<MovePlan> plan = AppMoverPlan::plan(m_environment.location, m_environment.home, m_environment.files);
    if (!plan) {
        finish(MoveOutcome::nothingToDo);
        return;
    }
    m_environment.ask(*plan, this, [this, plan = *plan](bool move) { answered(plan, move); });
}

void AppMover::answered(const MovePlan &plan, bool move)
{
    if (!move) {
        finish(MoveOutcome::declined);
        return;
    }
    // The question may have stood open for long: what is moved and what it
    // replaces are checked again.
    const std::optional<MovePlan> now = AppMoverPlan::plan(m_environment.location, m_environment.home, m_environment.files);
    // The user agreed to one destination and one level of rights. If, say, the other candidate
    // folder has meanwhile become the fuller one, the destination differs and the move fails
    // rather than going somewhere the user was not shown.
    if (!now || now->destination != plan.destination || now->needsAdministrator != plan.needsAdministrator) {
        finish(MoveOutcome::failed);
        return;
    }
    const QString &source = m_environment.location.folder;
    const QString &destination = plan.destination;
    if (plan.needsAdministrator) {
        if (destination.trimmed().isEmpty() || source.trimmed().isEmpty()) {
            m_environment.terminate();
            finish(MoveOutcome::terminated);
            return;
        }
        // `destination` refers into `plan`, which may be gone when the callback runs, so the
        // lambda captures a copy.
        m_environment.runPrivileged(ShellCommands::copyCommand(source, destination), this,
                                    [this, destination](PrivilegedResult result) {
                                        if (result.cancelled) {
                                            offer(); // ask again
                                            return;
                                        }
                                        if (!result.succeeded) {
                                            m_environment.terminate();
                                            finish(MoveOutcome::terminated);
                                            return;
                                        }
                                        moved(destination);
                                    });
        return;
    }
    if (m_environment.files.exists(destination)) {
        // A copy already running at the destination is brought forward instead of being replaced,
        // so this comes before its folder goes to the trash.
        if (m_environment.bringRunningCopyForward(m_environment.location.executableIn(destination))) {
            finish(MoveOutcome::broughtForward);
            return;
        }
        if (!m_environment.moveToTrash(destination)) {
            finish(MoveOutcome::failed);
            return;
        }
    }
    m_environment.copyFolder(source, destination, this, [this, destination](bool copied) {
        if (!copied) {
            finish(MoveOutcome::failed);
            return;
        }
        moved(destination);
    });
}

// Called only after a successful copy, since it removes the folder the program was started from.
// The relaunch shell must be started before exitNow(), and `relaunching` is reported only if
// exitNow() returns.
void AppMover::moved(const QString &destination)
{
    const QString program = QFileInfo(m_environment.location.executable).fileName();
    m_environment.removeFolder(m_environment.location.folder, program, m_environment.home, this, [this, destination] {
        m_environment.startShell(
            ShellCommands::relaunchCommand(m_environment.pid, m_environment.location.executableIn(destination)));
        m_environment.exitNow();
        finish(MoveOutcome::relaunching);
    });
}

void AppMover::finish(MoveOutcome outcome)
{
    if (m_done)
        std::exchange(m_done, {})(outcome);
}

} // namespace kelvara
