/*
 * Tells from an executable's path how the program was installed, and whether a folder counts as an
 * applications folder. InstallLocation::of() decides the kind; package ownership comes in through
 * a callback, or is asked later with askDpkgOwnership(), which does not block.
 */
#include "core/update/InstallLocation.h"

#include "core/update/LimitedProcess.h"
#include "core/update/ReleaseFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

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
    // Two levels up: "/opt/Kelvara/bin/kelvara" gives "/opt/Kelvara".
    location.folder = QFileInfo(info.path()).path();
    const QString &folder = location.folder;
    // The order matters: package ownership comes before the release folder test, since an owned
    // folder may pass that too, and the shared prefixes are ruled out before any marker is looked
    // for.
    if (folder == u"/usr" || (ownedByPackageManager && ownedByPackageManager(location.executable)))
        location.kind = InstallKind::packageManaged;
    else if (folder == u"/usr/local" || folder == u"/opt" || folder == QDir::cleanPath(home + u"/.local") || folder == u"/")
        location.kind = InstallKind::prefix;
    else if (ReleaseFolder::isReleaseFolder(folder, info.fileName(), home))
        location.kind = InstallKind::selfContained;
    else
        location.kind = InstallKind::prefix; // a folder with a bin/ is not the program's to move or replace
    return location;
}

InstallLocation InstallLocation::currentByPath()
{
    // Links are resolved first, so a program started through a link in /usr/local/bin is judged by
    // the folder it really lies in.
    const QString executable = QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath();
    return of(executable, QDir::homePath(), {});
}

QString InstallLocation::executableIn(const QString &otherFolder) const
{
    return otherFolder + QStringLiteral("/bin/") + QFileInfo(executable).fileName();
}

void askDpkgOwnership(const QString &path, QObject *context, std::function<void(bool owned)> answer)
{
    startLimitedProcess(QStringLiteral("dpkg-query"), {QStringLiteral("-S"), path}, std::chrono::seconds(5), context,
                        [answer = std::move(answer)](std::optional<int> exitCode) { answer(exitCode == 0); });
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
    // Components are compared whole: "/mnt/Applications/Kelvara" counts,
    // "/mnt/MyApplications/Kelvara" does not.
    return folder.split(u'/', Qt::SkipEmptyParts).contains(QStringLiteral("Applications"));
}

} // namespace kelvara
