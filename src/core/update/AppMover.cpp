#include "core/update/AppMover.h"

#include "core/update/ShellCommands.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>

#include <algorithm>

namespace kelvara {

MoverFileSystem MoverFileSystem::real()
{
    MoverFileSystem files;
    files.folderEntries = [](const QString &path) -> std::optional<int> {
        const QFileInfo info(path);
        if (!info.isDir())
            return std::nullopt;
        return int(QDir(path).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot).size());
    };
    files.resolved = [](const QString &path) {
        const QString canonical = QFileInfo(path).canonicalFilePath();
        return canonical.isEmpty() ? path : canonical;
    };
    files.exists = [](const QString &path) { return QFileInfo::exists(path) || QFileInfo(path).isSymLink(); };
    files.writable = [](const QString &path) { return QFileInfo(path).isWritable(); };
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
    std::stable_sort(folders.begin(), folders.end(), [](const auto &a, const auto &b) { return a.second < b.second; });
    return folders.last().first;
}

std::optional<MovePlan> plan(const InstallLocation &location, const QString &home, const MoverFileSystem &files)
{
    if (location.kind != InstallKind::selfContained || isInstalledFolder(location.folder, home))
        return std::nullopt;
    const std::optional<QString> folder = installFolder(home, files);
    if (!folder)
        return std::nullopt;
    MovePlan plan;
    plan.destination = *folder + u'/' + QFileInfo(location.folder).fileName();
    plan.needsAdministrator = files.exists(plan.destination) ? !files.writable(plan.destination) : !files.writable(*folder);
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

PrivilegedResult runWithAdministratorPrivileges(const QString &command, int limitMs)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(QStringLiteral("pkexec"), {QStringLiteral("/bin/sh"), QStringLiteral("-c"), command});
    if (!process.waitForStarted(5000))
        return {};
    if (!process.waitForFinished(limitMs)) {
        process.kill();
        process.waitForFinished(1000);
        return {};
    }
    if (process.exitStatus() != QProcess::NormalExit)
        return {};
    return {process.exitCode() == 126, process.exitCode() == 0};
}

MoveOutcome moveToApplicationsFolderIfNeeded(const AppMoverEnvironment &environment)
{
    for (;;) {
        const std::optional<MovePlan> plan = AppMoverPlan::plan(environment.location, environment.home, environment.files);
        if (!plan)
            return MoveOutcome::nothingToDo;
        if (!environment.ask(*plan))
            return MoveOutcome::declined;

        const QString &source = environment.location.folder;
        const QString &destination = plan->destination;
        if (plan->needsAdministrator) {
            if (destination.trimmed().isEmpty() || source.trimmed().isEmpty()) {
                environment.terminate();
                return MoveOutcome::terminated;
            }
            const PrivilegedResult result = environment.runPrivileged(ShellCommands::copyCommand(source, destination));
            if (result.cancelled)
                continue; // ask again
            if (!result.succeeded) {
                environment.terminate();
                return MoveOutcome::terminated;
            }
        } else {
            if (environment.files.exists(destination)) {
                if (environment.bringRunningCopyForward(environment.location.executableIn(destination)))
                    return MoveOutcome::broughtForward;
                if (!environment.moveToTrash(destination))
                    return MoveOutcome::failed;
            }
            if (!environment.copyFolder(source, destination))
                return MoveOutcome::failed;
        }
        environment.removeFolder(source);
        environment.startShell(
            ShellCommands::relaunchCommand(environment.pid, environment.location.executableIn(destination)));
        environment.exitNow();
        return MoveOutcome::relaunching;
    }
}

} // namespace kelvara
