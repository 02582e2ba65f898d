/*
 * Sorts the addresses given to an import into files to read and paths that do not exist, and
 * answers whether a folder may be watched or looks like a library. importCandidates() passes each
 * address through a chain of tests in which the first match decides, and hands the folders that
 * remain to expandFolder(). The bundle test is shared: it stops a given folder, prunes folders
 * nested in an expanded one and refuses a folder for watching. No state outlives a call.
 */
#include "core/importer/ImportFileFilter.h"

#include "core/foundation/files/PackageDetection.h"
#include "core/foundation/files/PathHelpers.h"
#include "core/foundation/logging/MxLogger.h"
#include "core/foundation/types/URLTypeOperations.h"
#include "core/importer/ImportContentTypes.h"
#include "core/storage/SyncInfoFile.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>

namespace kelvara {

namespace {

bool isExistingDirectory(const QUrl &url)
{
    return url.isLocalFile() && QFileInfo(url.toLocalFile()).isDir();
}

bool hasFileInside(const QString &folder, const QString &name)
{
    // exists() does not ask for a regular file, so a folder of that name counts too.
    return QFileInfo::exists(QDir(folder).filePath(name));
}

// A folder the desktop shows as one file: a package by its extension.
bool isPackageDirectory(const QUrl &url)
{
    return hasPackageExtension(QFileInfo(url.toLocalFile()).fileName());
}

// Whether a folder between `root` (excluded) and `file` is a bundle; the
// answers are kept per folder, so a large folder is tested once.
bool liesInBundle(const QString &root, const QString &file, QHash<QString, bool> &bundles)
{
    // Climbs from the file's own folder towards the root and compares lengths only, so `file` must
    // lie below `root`. With root "/a" and file "/a/b/c/f.pdf" it tests "/a/b/c", then "/a/b", and
    // stops at "/a".
    for (QString folder = QFileInfo(file).path(); folder.size() > root.size(); folder = QFileInfo(folder).path()) {
        auto known = bundles.constFind(folder);
        if (known == bundles.constEnd())
            known = bundles.insert(folder, isBundleDirectory(QUrl::fromLocalFile(folder)));
        if (*known)
            return true;
    }
    return false;
}

void expandFolder(const QUrl &folder, QList<QUrl> &files)
{
    const QString root = QFileInfo(folder.toLocalFile()).absoluteFilePath();
    QHash<QString, bool> bundles;
    for (const QUrl &file : mxListAllVisibleFiles(folder)) {
        if (isSupportedImportFile(file) && !liesInBundle(root, file.toLocalFile(), bundles))
            files.append(file);
    }
}

} // namespace

bool isBundleDirectory(const QUrl &url)
{
    if (!isExistingDirectory(url))
        return false;
    // Must come before the marker files are looked for: an import package that holds an
    // "info.json" would otherwise count as a bundle and be skipped.
    if (mxContentType(url).conforms(UTType::importPackage()))
        return false;
    const QString path = url.toLocalFile();
    return hasFileInside(path, QStringLiteral("Info.plist")) || hasFileInside(path, QStringLiteral("info.json"));
}

QStringList standardSystemFolders()
{
    return {QStringLiteral("/System/"), QStringLiteral("/private/var/"), QStringLiteral("/private/tmp/"),
            QStringLiteral("/tmp/"), QStringLiteral("/Applications/")};
}

bool isSystemFolderPath(const QString &path, const QStringList &systemFolders)
{
    // A path that cannot be normalised is compared as given.
    const QString normalised = mxGetNormalizedPath(path).value_or(path);
    for (const QString &entry : systemFolders) {
        // The closing "/" of an entry keeps neighbours apart: "/tmp/" matches "/tmp/x" and, with
        // its last character cut, "/tmp" itself, but not "/tmpfiles". An entry without that slash
        // would lose a letter here.
        if (normalised.startsWith(entry) || normalised == entry.chopped(1))
            return true;
    }
    return false;
}

bool isSystemFolder(const QUrl &url)
{
    return isSystemFolderPath(url.toLocalFile());
}

bool mxIsObservableDirectory(const QUrl &url, const QStringList &systemFolders)
{
    const QString shown = url.toString();
    if (!isExistingDirectory(url)) {
        log.info(QStringLiteral("Not a directory: ") + shown);
        return false;
    }
    if (isBundleDirectory(url)) {
        log.info(QStringLiteral("Not observable because it's an app bundle: ") + shown);
        return false;
    }
    if (QFileInfo(url.toLocalFile()).fileName().startsWith(QLatin1Char('.'))) {
        log.info(QStringLiteral("Not observable because it's a hidden directory: ") + shown);
        return false;
    }
    if (isSystemFolderPath(url.toLocalFile(), systemFolders)) {
        log.info(QStringLiteral("Not observable because it's a system directory: ") + shown);
        return false;
    }
    return true;
}

bool isLibraryURL(const QUrl &url)
{
    // An "info.json" alone proves nothing, since other bundles have one too; if it does not read
    // as library information, the type still decides.
    if (isExistingDirectory(url) && hasFileInside(url.toLocalFile(), QStringLiteral("info.json"))
        && readInfoFile(url).has_value())
        return true;
    const UTType type = mxContentType(url);
    if (type.conforms(UTType::libraryPackage()))
        return true;
    if (const std::optional<UTType> legacy = UTType::legacyLibraryPackage())
        return type.conforms(*legacy);
    return false;
}

bool isLibraryFolderURL(const QUrl &url)
{
    if (!isExistingDirectory(url))
        return false;
    const QString path = url.toLocalFile();
    if (hasFileInside(path, QStringLiteral(".info.json")))
        return true;
    return QFileInfo(QDir(path).filePath(QStringLiteral("transactions"))).isDir();
}

ImportCandidates importCandidates(const QList<QUrl> &urls, const std::function<void(const QUrl &folder)> &willExpand)
{
    ImportCandidates candidates;
    for (const QUrl &url : urls) {
        if (!url.isLocalFile()) {
            candidates.files.append(url);
            continue;
        }
        const QFileInfo info(url.toLocalFile());
        if (!info.exists()) {
            // A dangling link counts as missing too: exists() follows links.
            candidates.missing.append(url);
            continue;
        }
        // isDir() follows links, so a link to a file is kept here. The type of a file given
        // directly is not tested; prepareDataFromURL() refuses unsupported ones later.
        if (!info.isDir()) {
            candidates.files.append(url);
            continue;
        }
        // A linked folder is not followed: its files belong elsewhere, and a
        // link may lead back up into the folder being imported.
        if (info.isSymLink()) {
            log.debug(QStringLiteral("#import Linked folder not followed: ") + url.toString());
            continue;
        }
        // Folders skipped from here on appear in neither list, so they cause no error entry.
        if (isBundleDirectory(url) || info.fileName().startsWith(QLatin1Char('.')))
            continue;
        // An import package passes this test and is expanded like a plain folder.
        if (isPackageDirectory(url)
            && !mxConforms(url, {UTType::importItem(), UTType::importPackage(), UTType::importJSON()}))
            continue;
        if (willExpand)
            willExpand(url);
        expandFolder(url, candidates.files);
    }
    return candidates;
}

QList<QUrl> orderPDFsFirst(const QList<QUrl> &candidates)
{
    QList<QUrl> pdfs;
    QList<QUrl> others;
    // The conditional yields the list itself, not a copy. For a.png, b.pdf, c.pdf the result is
    // b.pdf, c.pdf, a.png.
    for (const QUrl &url : candidates)
        (mxContentType(url).conforms(UTType::pdf()) ? pdfs : others).append(url);
    return pdfs + others;
}

} // namespace kelvara
