#include "core/update/InstallLocation.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>

#include <memory>
#include <utility>

namespace kelvara {

InstallLocation InstallLocation::of(const QString &executable, const QString &home,
                                    const std::function<bool(const QString &)> &ownedByPackageManager)
{
    InstallLocation location;
    location.executable = QDir::cleanPath(executable);
    const QFileInfo info(location.executable);
    if (info.dir().dirName() != u"bin")
        return location;
    location.folder = QFileInfo(info.path()).path();
    const QString &folder = location.folder;
    if (folder == u"/usr" || (ownedByPackageManager && ownedByPackageManager(location.executable)))
        location.kind = InstallKind::packageManaged;
    else if (folder == u"/usr/local" || folder == u"/opt" || folder == QDir::cleanPath(home + u"/.local") || folder == u"/")
        location.kind = InstallKind::prefix;
    else
        location.kind = InstallKind::selfContained;
    return location;
}

InstallLocation InstallLocation::current()
{
    const QString executable = QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath();
    return of(executable, QDir::homePath(), &ownedByDpkg);
}

InstallLocation InstallLocation::currentByPath()
{
    const QString executable = QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath();
    return of(executable, QDir::homePath(), {});
}

QString InstallLocation::executableIn(const QString &otherFolder) const
{
    return otherFolder + QStringLiteral("/bin/") + QFileInfo(executable).fileName();
}

namespace {

constexpr int kDpkgQueryLimitMs = 5000;

} // namespace

bool ownedByDpkg(const QString &path)
{
    const QString dpkgQuery = QStandardPaths::findExecutable(QStringLiteral("dpkg-query"));
    if (dpkgQuery.isEmpty())
        return false;
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(dpkgQuery, {QStringLiteral("-S"), path});
    if (!process.waitForFinished(kDpkgQueryLimitMs)) {
        process.kill();
        process.waitForFinished(1000);
        return false;
    }
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

void askDpkgOwnership(const QString &path, QObject *context, std::function<void(bool owned)> answer)
{
    const QString dpkgQuery = QStandardPaths::findExecutable(QStringLiteral("dpkg-query"));
    if (dpkgQuery.isEmpty()) {
        QMetaObject::invokeMethod(context, [answer = std::move(answer)] { answer(false); }, Qt::QueuedConnection);
        return;
    }
    // Owned by `context`: it ends (and is ended) with it.
    auto *process = new QProcess(context);
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    auto shared = std::make_shared<std::function<void(bool)>>(std::move(answer));
    const auto finish = [process, shared](bool owned) {
        if (!*shared)
            return;
        const std::function<void(bool)> once = std::exchange(*shared, {});
        process->deleteLater();
        once(owned);
    };
    QObject::connect(process, &QProcess::finished, context, [finish](int exitCode, QProcess::ExitStatus status) {
        finish(status == QProcess::NormalExit && exitCode == 0);
    });
    QObject::connect(process, &QProcess::errorOccurred, context, [finish](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            finish(false);
    });
    QTimer::singleShot(kDpkgQueryLimitMs, process, [process] { process->kill(); });
    process->start(dpkgQuery, {QStringLiteral("-S"), path});
}

QStringList applicationsFolders(const QString &home)
{
    return {QDir::cleanPath(home + QStringLiteral("/Applications")), QStringLiteral("/opt"), QStringLiteral("/usr/local"),
            QStringLiteral("/usr")};
}

bool isInstalledFolder(const QString &folder, const QString &home)
{
    for (const QString &applications : applicationsFolders(home))
        if (folder.startsWith(applications))
            return true;
    return folder.split(u'/', Qt::SkipEmptyParts).contains(QStringLiteral("Applications"));
}

} // namespace kelvara
