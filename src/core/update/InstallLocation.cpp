#include "core/update/InstallLocation.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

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

QString InstallLocation::executableIn(const QString &otherFolder) const
{
    return otherFolder + QStringLiteral("/bin/") + QFileInfo(executable).fileName();
}

bool ownedByDpkg(const QString &path)
{
    const QString dpkgQuery = QStandardPaths::findExecutable(QStringLiteral("dpkg-query"));
    if (dpkgQuery.isEmpty())
        return false;
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(dpkgQuery, {QStringLiteral("-S"), path});
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(1000);
        return false;
    }
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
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
