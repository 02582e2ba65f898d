/*
 * Moves an imported source file out of its folder without deleting it. The work starts in
 * moveFileToTrash, which first settles what is at the path, the file itself or its sync
 * placeholder, and then picks the destination. A placeholder or a sync folder item goes straight
 * to the hidden folder beside it; other files try the system trash first and use that folder when
 * it refuses. Failures are logged and not returned, so a caller can't tell from the call whether
 * the file moved.
 */
#include "core/importer/SourceTrash.h"

#include "core/foundation/files/PathHelpers.h"
#include "core/foundation/logging/MxLogger.h"
#include "core/importer/ImportOperationServices.h"
#include "core/library/Library.h"
#include "core/storage/UbiquityService.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

namespace kelvara::SourceTrash {
namespace {

// Something is at the path, a dangling link included.
bool occupied(const QString &path)
{
    // lstat looks at the link itself; a test that follows links would report the name of a
    // dangling one as free.
    struct stat info = {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0;
}

QString fileName(const QString &path)
{
    return QFileInfo(path).fileName();
}

QString urlText(const QString &path)
{
    return QUrl::fromLocalFile(path).toString();
}

bool moveToDesktopTrash(const QString &path, QString *error)
{
    QFile file(path);
    if (file.moveToTrash())
        return true;
    *error = file.errorString();
    return false;
}

} // namespace

bool isUbiquitousItem(const QString &path, UbiquityService &ubiquity)
{
    // A status that can't be read counts as no sync item, so such a file still tries the system
    // trash first.
    const Result<UbiquityItemInfo> status = ubiquity.itemStatus(path);
    return status.ok() && status.value().status != UbiquityItemStatus::notCloudItem;
}

QString trashItemPath(const QString &path)
{
    const QFileInfo info(path);
    // The link test comes first because exists() follows links and is false for a dangling one. A
    // real folder fails both tests, so only the placeholder check below can still give a result
    // for its path.
    if (info.isSymLink() || (info.exists() && !info.isDir()))
        return path;
    const QString placeholder = UbiquityService::placeholderPathFor(path);
    if (mxIsFile(QUrl::fromLocalFile(placeholder)))
        return placeholder;
    return QString();
}

QString uniqueTrashDestination(const QString &folder, const QString &name)
{
    const QString first = QDir(folder).filePath(name);
    if (!occupied(first))
        return first;
    // The extension is what follows the last dot, as a file manager shows it.
    const qsizetype dot = name.lastIndexOf(u'.');
    // A dot at the start or the end makes no extension. When the name is taken, "scan.pdf" becomes
    // "scan 1.pdf", "a.tar.gz" becomes "a.tar 1.gz" and ".profile" becomes ".profile 1".
    const bool hasExtension = dot > 0 && dot < name.size() - 1;
    const QString base = hasExtension ? name.left(dot) : name;
    const QString extension = hasExtension ? name.mid(dot + 1) : QString();
    for (int n = 1;; ++n) {
        QString candidate = base + u' ' + QString::number(n);
        if (hasExtension)
            candidate += u'.' + extension;
        const QString path = QDir(folder).filePath(candidate);
        if (!occupied(path))
            return path;
    }
}

void moveToFallbackTrashFolder(const QString &path)
{
    log.info(QStringLiteral("#import Trying to move to trash folder"));
    const QString folder = QDir(QFileInfo(path).absolutePath()).filePath(QStringLiteral(".KelvaraTrash"));
    if (!mxMakeDirectory(QUrl::fromLocalFile(folder))) {
        log.warning(QStringLiteral("#import Was not able to create folder ") + urlText(folder));
        return;
    }
    // rename(2) replaces a file that already has the destination's name, so the name has to be a
    // free one.
    const QString destination = uniqueTrashDestination(folder, fileName(path));
    log.info(QStringLiteral("#import Moving to ") + urlText(destination));
    // rename(2) moves a symbolic link itself, and refuses rather than
    // copies across file systems (the folder is beside the file).
    if (std::rename(QFile::encodeName(path).constData(), QFile::encodeName(destination).constData()) != 0) {
        log.warning(QStringLiteral("#import Was not able to move ") + fileName(path) + QStringLiteral(" to trash folder: ")
                    + QString::fromLocal8Bit(std::strerror(errno)));
    }
}

void moveFileToTrash(const QString &path, const std::shared_ptr<Library> &library,
                     const ImportOperationServices &services)
{
    // Without a library the move goes ahead; only one that is closing stops it.
    if (library && library->isClosing()) {
        log.debug(QStringLiteral("#import Skipping trash - library is closing"));
        return;
    }
    const QString item = trashItemPath(path);
    if (item.isEmpty()) {
        log.warning(QStringLiteral("#import Nothing to trash, item no longer present: ") + fileName(path));
        return;
    }
    const std::shared_ptr<UbiquityService> ubiquity = services.ubiquity ? services.ubiquity : UbiquityService::current();
    // An item that differs from the path is the placeholder, which already shows that a sync
    // client keeps the folder, so its status isn't asked.
    if (item != path || isUbiquitousItem(item, *ubiquity)) {
        moveToFallbackTrashFolder(item);
        return;
    }
    QString error;
    const bool moved = services.moveToSystemTrash ? services.moveToSystemTrash(item, &error)
                                                  : moveToDesktopTrash(item, &error);
    if (moved) {
        log.debug(QStringLiteral("#import Moved to trash: ") + fileName(item));
        return;
    }
    log.warning(QStringLiteral("#import Item at URL ") + urlText(item)
                + QStringLiteral(" has not been moved to trash, due to error: ") + error);
    moveToFallbackTrashFolder(item);
}

} // namespace kelvara::SourceTrash
