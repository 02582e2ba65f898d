/*
 * Tells packages from plain folders by climbing from an item towards the root and testing each
 * folder on the way. The name test works on text alone; the climb adds a check that the folder
 * exists, so a plain file named "x.app" is no package.
 */
#include "core/foundation/files/PackageDetection.h"

#include <QDir>
#include <QFileInfo>
#include <QString>

#include <array>

namespace kelvara {
namespace {

bool isPackageFolder(const QString &path)
{
    const QFileInfo info(path);
    return info.isDir() && hasPackageExtension(info.fileName());
}

// The path without its last component ("/a/b" -> "/a", "/a" -> "/").
QString parentPath(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return path;
    if (slash == 0)
        return QStringLiteral("/");
    return path.left(slash);
}

} // namespace

bool hasPackageExtension(const QString &folderName)
{
    static const std::array<QString, 3> extensions {
        QStringLiteral(".kelvara-space"),
        QStringLiteral(".kelvara-package"),
        QStringLiteral(".app"),
    };
    for (const QString &extension : extensions) {
        // The size test keeps out a bare extension: ".app" has 4 characters, not more than 4,
        // while "a.app" has 5 and passes.
        if (folderName.size() > extension.size() && folderName.endsWith(extension, Qt::CaseInsensitive))
            return true;
    }
    return false;
}

bool mxIsInsidePackage(const QUrl &url)
{
    if (!url.isLocalFile())
        return false;
    const QString path = QDir::cleanPath(url.toLocalFile());
    if (path.isEmpty())
        return false;

    QString current = QFileInfo(path).isDir() ? path : parentPath(path);
    if (current == QLatin1String("/"))
        return false;
    for (;;) {
        if (isPackageFolder(current))
            return true;
        const QString parent = parentPath(current);
        // A path without any "/" is its own parent, so the first test ends the loop there.
        if (parent == current || parent == QLatin1String("/"))
            return false;
        current = parent;
    }
}

} // namespace kelvara
