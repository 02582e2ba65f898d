#include "core/storage/ConflictVersions.h"

#include "core/foundation/environment/AppWebsite.h"
#include "core/foundation/files/AtomicFile.h"
#include "core/storage/MxStorage.h"
#include "core/storage/PackageFiles.h"
#include "core/foundation/logging/MxLogger.h"
#include "core/foundation/files/PathHelpers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

namespace kelvara {

namespace {

QVariant icloudHelpLink()
{
    return QVariant(appWebsiteURL(isBetaBuild() ? QStringLiteral("/help-draft?ref=app#icloud")
                                                : QStringLiteral("/help?ref=app#icloud")));
}

// The path of `file` relative to the package `root`, as components.
QStringList packagePath(const QString &root, const QString &file)
{
    return QDir(root).relativeFilePath(file).split(u'/');
}

// A name the package layout can hold, with or without the numbered files'
// extension (libraries of apiVersion 2 or lower have none).
bool isLayoutPath(const QStringList &path)
{
    return isPackageLayoutPath(path, kStorageFileExtension) || isPackageLayoutPath(path, QString());
}

// A copy worth merging: a regular file (not a link to one) with content, of
// a file the package layout can hold. Copies of other kinds are reported.
bool isMergeableCopy(const QString &root, const ConflictCopy &copy)
{
    const QStringList path = packagePath(root, copy.copyPath);
    const std::optional<PackageEntry::Kind> kind = packageEntryKind(root, path);
    if (kind != PackageEntry::Kind::file) {
        log.warning(QStringLiteral("#sync #read Ignoring the conflict copy ") + path.join(u'/')
                    + QStringLiteral(": not a regular file"));
        return false;
    }
    if (!isLayoutPath(packagePath(root, copy.originalPath)))
        return false;
    const QFileInfo info(copy.copyPath);
    return info.isReadable() && info.size() > 0;
}

// The original wins when it is a readable regular file (a link in its place
// is replaced, never followed).
bool isReadableFile(const QString &root, const QString &path)
{
    return packageEntryKind(root, packagePath(root, path)) == PackageEntry::Kind::file
           && QFileInfo(path).isReadable();
}

void sortByPath(QList<ConflictCopy> &copies)
{
    std::sort(copies.begin(), copies.end(),
              [](const ConflictCopy &a, const ConflictCopy &b) { return a.copyPath < b.copyPath; });
}

std::optional<ConflictCopy> copyAt(const QString &folder, const QString &fileName)
{
    const std::optional<ConflictCopyName> name = parseConflictCopyName(fileName);
    if (!name || name->originalName.isEmpty())
        return std::nullopt;
    return ConflictCopy{folder + u'/' + fileName, folder + u'/' + name->originalName, name->tag};
}

} // namespace

std::optional<ConflictCopyName> parseConflictCopyName(const QString &fileName)
{
    struct Pattern
    {
        QRegularExpression expression; // captures: stem, tag, extension
        ConflictCopyClient client;
    };
    static const QList<Pattern> patterns = {
        {QRegularExpression(QStringLiteral(R"(^(.*)\.(sync-conflict-\d{8}-\d{6}-[A-Z0-9]{7})(\..*)?$)")),
         ConflictCopyClient::syncthing},
        {QRegularExpression(QStringLiteral(R"(^(.*) \((conflicted copy [^)]*)\)(\..*)?$)")),
         ConflictCopyClient::nextcloud},
        {QRegularExpression(QStringLiteral(R"(^(.*)_(conflict-\d{8}-\d{6})(\..*)?$)")),
         ConflictCopyClient::nextcloudConflict},
        {QRegularExpression(QStringLiteral(R"(^(.*) \(([^)]+['’]s conflicted copy[^)]*)\)(\..*)?$)")),
         ConflictCopyClient::dropbox},
    };
    // Every pattern holds this word: most names are ruled out without one.
    if (!fileName.contains(QLatin1String("conflict")))
        return std::nullopt;
    for (const Pattern &pattern : patterns) {
        const QRegularExpressionMatch match = pattern.expression.match(fileName);
        if (!match.hasMatch() || match.captured(1).isEmpty())
            continue;
        return ConflictCopyName{match.captured(1) + match.captured(3), match.captured(2), pattern.client};
    }
    return std::nullopt;
}

QList<ConflictCopy> conflictCopiesOf(const QString &filePath)
{
    const QFileInfo file(filePath);
    const QString folder = file.absolutePath();
    const QString name = file.fileName();
    QList<ConflictCopy> copies;
    const QStringList entries = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &entry : entries) {
        const std::optional<ConflictCopy> copy = copyAt(folder, entry);
        if (copy && QFileInfo(copy->originalPath).fileName() == name)
            copies.append(*copy);
    }
    sortByPath(copies);
    return copies;
}

QList<ConflictCopy> findConflictCopies(const QString &folder)
{
    // The folders below `folder` are walked as QDirIterator walks them with
    // QDir::Files | QDir::Hidden | QDir::System and Subdirectories (hidden
    // folders entered, linked ones not), but the name of each entry decides
    // first: a package holds many files and few copies, and every copy's
    // name holds "conflict". Only such entries are looked at further; like
    // that iterator's, the entries kept are all but folders (a link counts
    // as what it points to, a broken link as a file).
    QList<ConflictCopy> copies;
    const QString root = QDir(folder).absolutePath();
    QList<QByteArray> folders{QFile::encodeName(root)};
    while (!folders.isEmpty()) {
        const QByteArray path = folders.takeLast();
        DIR *directory = ::opendir(path.constData());
        if (!directory)
            continue; // unreadable: passed over, as by the iterator
        while (const dirent *entry = ::readdir(directory)) {
            const char *name = entry->d_name;
            if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
                continue;
            bool isFolder = entry->d_type == DT_DIR;
            if (entry->d_type == DT_UNKNOWN) {
                struct stat status = {};
                isFolder = ::fstatat(::dirfd(directory), name, &status, AT_SYMLINK_NOFOLLOW) == 0
                           && S_ISDIR(status.st_mode);
            }
            if (isFolder) {
                folders.append(path + '/' + name);
                continue;
            }
            if (!std::strstr(name, "conflict"))
                continue;
            const QString fileName = QFile::decodeName(name);
            const QString folderPath = QFile::decodeName(path);
            if (isAtomicWriteTemporaryName(fileName) || QFileInfo(folderPath + u'/' + fileName).isDir())
                continue;
            if (const std::optional<ConflictCopy> copy = copyAt(folderPath, fileName))
                copies.append(*copy);
        }
        ::closedir(directory);
    }
    sortByPath(copies);
    return copies;
}

bool resolveConflictsAt(const QUrl &localURL)
{
    if (!localURL.isLocalFile())
        return false;
    const QString root = QDir(localURL.toLocalFile()).absolutePath();
    if (!QFileInfo(root).isDir())
        return false;

    QList<ConflictCopy> copies = findConflictCopies(root);
    copies.erase(std::remove_if(copies.begin(), copies.end(),
                                [&root](const ConflictCopy &copy) { return !isMergeableCopy(root, copy); }),
                 copies.end());
    if (copies.isEmpty())
        return false;

    QStringList listed;
    for (const ConflictCopy &copy : copies)
        listed.append(QDir(root).relativeFilePath(copy.copyPath));
    log.userNote(QStringLiteral("Sync folder: Conflicting file version detected: ") + listed.join(QStringLiteral(", ")));

    // Copies are merged in path order, so of two copies of one missing file
    // the first fills it and the second then finds the original readable.
    QList<ConflictCopy> merged;
    for (const ConflictCopy &copy : copies) {
        if (isReadableFile(root, copy.originalPath)
            || mergeConflictFile(root, packagePath(root, copy.copyPath), packagePath(root, copy.originalPath)))
            merged.append(copy);
    }
    removeOtherVersions(merged);
    return true;
}

bool mergeConflictFile(const QString &root, const QStringList &from, const QStringList &to)
{
    const QString destination = root + u'/' + to.join(u'/');
    const auto failed = [&destination](const Error &error) {
        log.userWarning(QStringLiteral("Sync folder: Failed to merge conflict file to ") + conflictDisplayPath(destination)
                            + QStringLiteral(": ") + error.message,
                        icloudHelpLink());
        return false;
    };
    // Read and written from the package root without following any link:
    // only bytes that already lie in the package can land in it.
    Result<std::optional<QByteArray>> bytes = readPackageFile(root, from, false, packageFileSizeLimit(to));
    if (!bytes)
        return failed(bytes.error());
    if (bytes.value()->isEmpty())
        return false;
    log.userNote(QStringLiteral("Sync folder: Writing ") + to.last() + QStringLiteral(" from conflict version."));
    if (const Result<void> written = writePackageFile(root, to, *bytes.value()); !written)
        return failed(written.error());
    return true;
}

void removeOtherVersions(const QList<ConflictCopy> &copies)
{
    for (const ConflictCopy &copy : copies) {
        QFile file(copy.copyPath);
        if (!file.remove())
            log.error(QStringLiteral("🪢 Failed to remove other versions at ") + copy.copyPath + QStringLiteral(": ")
                      + file.errorString());
    }
}

QString conflictDisplayPath(const QString &path)
{
    const QString normalized = mxGetNormalizedPath(path).value_or(path);
    const QString marker = QStringLiteral("com~apple~CloudDocs");
    const qsizetype at = normalized.indexOf(marker);
    if (at >= 0)
        return QStringLiteral("Sync folder") + normalized.mid(at + marker.size());
    const QString home = QDir::homePath();
    if (!home.isEmpty() && normalized.startsWith(home))
        return QStringLiteral("\u02DC") + normalized.mid(home.size());
    return normalized;
}

} // namespace kelvara
