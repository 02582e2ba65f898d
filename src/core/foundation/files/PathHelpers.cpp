/*
 * Wraps POSIX calls, std::filesystem and the fileops helpers in functions that take file URLs or
 * path texts. Most turn the URL into a local path, ask for its status once and answer from the
 * mode bits; statOf() serves where links are followed, lstatOf() where the link itself matters.
 * Folder making goes through createFolders() when failure must throw, and both removals share
 * remove(). Nothing is kept between calls, so an answer holds only for the moment it was taken.
 */
#include "core/foundation/files/PathHelpers.h"

#include "core/foundation/files/FileSystemSupport.h"
#include "core/foundation/logging/MxLogger.h"
#include "core/foundation/files/PackageDetection.h"

#include <QFile>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include <openssl/sha.h>

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace kelvara {
namespace {

using fileops::localPath;
using fileops::urlText;

QByteArray encoded(const QString &path)
{
    return QFile::encodeName(path);
}

// The last component of a path that has no trailing "/".
QString lastComponent(const QString &path)
{
    // Without this case the root would give an empty name, as nothing follows its only "/".
    if (path == QLatin1String("/"))
        return path;
    return path.mid(path.lastIndexOf(u'/') + 1);
}

// A name's extension: the text after its last dot, when that dot is not its
// first character. "README." has the empty extension, ".profile" none.
struct NameParts
{
    QString base;
    std::optional<QString> extension;
};

NameParts splitName(const QString &name)
{
    const qsizetype dot = name.lastIndexOf(u'.');
    // Covers both no dot (-1) and a leading dot (0). "a.tar.gz" goes on to split into "a.tar" and
    // "gz".
    if (dot <= 0)
        return {name, std::nullopt};
    return {name.left(dot), name.mid(dot + 1)};
}

[[noreturn]] void throwFileSystemError(const Error &error, const QString &path)
{
    // The code goes into the generic category, so that a catcher can compare it with errno values.
    // The path is kept in the exception as well as the message.
    throw std::filesystem::filesystem_error(error.message.toStdString(),
                                            std::filesystem::path(encoded(path).toStdString()),
                                            std::error_code(error.code, std::generic_category()));
}

void createFolders(const QString &path)
{
    std::error_code ec;
    // The overload with an error code does not throw for file system errors, so the exception is
    // made in one place and carries the path and the system's text. A folder that is already there
    // is no error.
    std::filesystem::create_directories(std::filesystem::path(encoded(path).toStdString()), ec);
    if (ec)
        throwFileSystemError(Error{QString::fromLatin1(fileops::kFileErrorDomain), ec.value(),
                                   path + QLatin1String(": ") + QString::fromLocal8Bit(ec.message().c_str())},
                             path);
}

bool remove(const QUrl &url, bool wantFolder, const char *operation)
{
    const QString path = localPath(url);
    const std::optional<struct stat> status = fileops::statOf(path);
    // The kind must match before anything is removed, so mxRemoveFile() cannot take away a folder,
    // nor mxRemoveFolder() a file. A mismatch counts as "not there" and is not logged.
    if (!status || S_ISDIR(status->st_mode) != wantFolder)
        return false;
    const Result<void> removed = fileops::removeItem(path);
    if (!removed) {
        log.warning(QStringLiteral("#files %1 failed for %2: %3")
                        .arg(QLatin1String(operation), urlText(url), removed.error().message));
        return false;
    }
    return true;
}

} // namespace

bool mxIsFile(const QUrl &url)
{
    const std::optional<struct stat> status = fileops::statOf(localPath(url));
    return status && !S_ISDIR(status->st_mode);
}

bool mxIsDirectory(const QUrl &url)
{
    const std::optional<struct stat> status = fileops::statOf(localPath(url));
    return status && S_ISDIR(status->st_mode);
}

bool mxIsReadableFile(const QUrl &url)
{
    return mxIsFile(url) && ::access(encoded(localPath(url)).constData(), R_OK) == 0;
}

bool mxIsReadableRegularFile(const QUrl &url)
{
    const std::optional<struct stat> status = fileops::lstatOf(localPath(url));
    // lstatOf() describes a link as a link, so S_ISREG fails for it even when its target is a
    // regular file. access() does follow links, which is why the type is tested first.
    return status && S_ISREG(status->st_mode) && ::access(encoded(localPath(url)).constData(), R_OK) == 0;
}

bool mxIsSymbolicLink(const QUrl &url)
{
    const std::optional<struct stat> status = fileops::lstatOf(localPath(url));
    return status && S_ISLNK(status->st_mode);
}

bool mxIsPackage(const QUrl &url)
{
    const QString path = localPath(url);
    return mxIsDirectory(url) && hasPackageExtension(lastComponent(path));
}

std::optional<qint64> mxFileSize(const QUrl &url)
{
    const std::optional<struct stat> status = fileops::statOf(localPath(url));
    // Pipes, sockets and devices are absent too, since their st_size is not a length of content.
    if (!status || !S_ISREG(status->st_mode))
        return std::nullopt;
    return qint64(status->st_size);
}

QStringList mxTagNames(const QUrl &url)
{
    const QString path = localPath(url);
    if (path.isEmpty())
        return {};
    static const char attribute[] = "user.xdg.tags";
    const QByteArray native = encoded(path);
    for (int attempt = 0; attempt < 3; ++attempt) { // the value may grow between the two calls
        // A size of 0 asks only for the length of the value. The result is -1 when the attribute
        // or the item is missing and 0 when the value is empty; both mean no tags.
        const ssize_t size = ::getxattr(native.constData(), attribute, nullptr, 0);
        if (size <= 0)
            return {};
        QByteArray value(size, '\0');
        const ssize_t got = ::getxattr(native.constData(), attribute, value.data(), size_t(value.size()));
        // ERANGE says that the value no longer fits the buffer, so the length is asked for again.
        // After three such rounds the result is empty.
        if (got < 0 && errno == ERANGE)
            continue;
        if (got <= 0)
            return {};
        // The value may also have shrunk since its length was read; without the cut, the zero
        // bytes left in the buffer would end up in the last tag.
        value.truncate(got);
        // Empty parts are dropped and blanks are kept: "a,, b" gives "a" and " b".
        return QString::fromUtf8(value).split(u',', Qt::SkipEmptyParts);
    }
    return {};
}

QUrl mxEnsureFolder(const QUrl &url)
{
    if (!url.isLocalFile()) {
        const QString message = urlText(url) + QLatin1String(" is not a file URL");
        log.error(message);
        throw MxThrowException::error(message);
    }
    const QString path = localPath(url);
    // Looking first is what lets an existing file pass as success; create_directories() would
    // report it as an error.
    if (!fileops::statOf(path))
        createFolders(path);
    return url;
}

void mxEnsureFolderForFile(const QUrl &url)
{
    if (!url.isLocalFile()) {
        // Handed on so that the log message and the exception come from one place.
        // mxEnsureFolder() throws for such a URL, so control does not come back here.
        mxEnsureFolder(url.adjusted(QUrl::RemoveFilename));
        return;
    }
    mxEnsureFolder(QUrl::fromLocalFile(fileops::parentPath(localPath(url))));
}

std::optional<QUrl> mxCreateFolderIfNotExists(const QUrl &url)
{
    if (!url.isLocalFile()) {
        log.warning(urlText(url) + QLatin1String(" is not a file URL"));
        return std::nullopt;
    }
    try {
        // URLs of other kinds were turned away above, so the failure expected here is the
        // filesystem_error of createFolders(). An existing file at the path still gives the URL,
        // as in mxEnsureFolder().
        return mxEnsureFolder(url);
    } catch (const std::exception &) {
        log.warning(QLatin1String("Error creating folder at ") + urlText(url));
        return std::nullopt;
    }
}

std::optional<QUrl> mxMakeDirectory(const QUrl &url)
{
    QString reason;
    if (!url.isLocalFile()) {
        reason = QStringLiteral("not a file URL");
    } else {
        std::error_code ec;
        std::filesystem::create_directories(std::filesystem::path(encoded(localPath(url)).toStdString()), ec);
        if (!ec)
            return url;
        reason = QString::fromLocal8Bit(ec.message().c_str());
    }
    log.warning(QStringLiteral("#files mxMakeDirectory failed for %1: %2").arg(urlText(url), reason));
    return std::nullopt;
}

bool mxRemoveFolder(const QUrl &url)
{
    return remove(url, true, "mxRemoveFolder");
}

bool mxRemoveFile(const QUrl &url)
{
    return remove(url, false, "mxRemoveFile");
}

bool mxSetReadOnly(const QUrl &url, bool readOnly)
{
    const QString path = localPath(url);
    const std::optional<struct stat> status = fileops::statOf(path);
    if (!status)
        return false;
    // The mask 07777 drops the file type bits but keeps set-user-ID, set-group-ID and sticky.
    // Locking turns 0664 into 0444, and unlocking that gives 0644: the group's write permission is
    // not remembered and does not return.
    const mode_t mode = readOnly ? (status->st_mode & 07777 & ~mode_t(S_IWUSR | S_IWGRP | S_IWOTH))
                                 : (status->st_mode & 07777) | S_IWUSR;
    return ::chmod(encoded(path).constData(), mode) == 0;
}

std::optional<QStringList> mxListDirectory(const QUrl &url)
{
    if (!url.isLocalFile())
        return std::nullopt;
    const QString path = localPath(url);
    Result<QStringList> names = fileops::listFolder(path);
    // The two failures differ on purpose for callers: a wrong kind of URL is an absent value, an
    // unreadable folder an exception.
    if (!names)
        throwFileSystemError(names.error(), path);
    return std::move(names).value();
}

QList<QUrl> mxListAllVisibleFiles(const QUrl &folder)
{
    QList<QUrl> files;
    if (!folder.isLocalFile())
        return files;
    // The walk reports through two callbacks, the first for folders it cannot read and the second
    // for entries. Neither stops it, so the list holds whatever could be reached.
    fileops::walkFileTree(
        localPath(folder), {.skipsHiddenFiles = true, .skipsPackageDescendants = true},
        [](const QString &path, const Error &error) {
            log.warning(QStringLiteral("#files Error accessing %1: %2")
                            .arg(urlText(QUrl::fromLocalFile(path)), error.message));
        },
        [&files](const fileops::WalkEntry &entry) {
            // isRegularFile has three states: no value when the type could not be read (typeError
            // then says why), false for folders, links and other kinds, true for a regular file.
            // It must be tested before it is dereferenced.
            if (!entry.isRegularFile) {
                log.warning(QStringLiteral("#files Error getting resource values for %1: %2")
                                .arg(urlText(QUrl::fromLocalFile(entry.path)), entry.typeError.message));
                return;
            }
            if (*entry.isRegularFile && !entry.name.startsWith(u'.') && entry.name != QLatin1String("Icon"))
                files.append(QUrl::fromLocalFile(entry.path));
        });
    return files;
}

qint64 mxCountFilesRecursively(const QUrl &folder, bool ignoringSystemFiles, bool countingICloudPlaceholders)
{
    qint64 count = 0;
    if (!folder.isLocalFile())
        return count;
    static const QLatin1String placeholderSuffix(".icloud");
    // A placeholder's name begins with a dot, so hidden items must be walked to find it. Other
    // hidden files then reach the callback too and are counted unless ignoringSystemFiles drops
    // them below. Unlike mxListAllVisibleFiles(), this walk enters packages.
    fileops::walkFileTree(
        localPath(folder), {.skipsHiddenFiles = !countingICloudPlaceholders, .skipsPackageDescendants = false},
        [](const QString &path, const Error &error) {
            log.warning(QStringLiteral("#sync #count Error accessing %1: %2")
                            .arg(urlText(QUrl::fromLocalFile(path)), error.message));
        },
        [&](const fileops::WalkEntry &entry) {
            if (!entry.isRegularFile) {
                log.warning(QStringLiteral("#sync #count Error getting file attributes for %1: %2")
                                .arg(urlText(QUrl::fromLocalFile(entry.path)), entry.typeError.message));
                return;
            }
            if (!*entry.isRegularFile)
                return;
            const QString &name = entry.name;
            // This test must come before the system file test, which would drop every placeholder
            // for its leading dot. The size must exceed 1 + 7: "..icloud" has 8 characters and an
            // empty name inside, so it is not taken for a placeholder, while ".a.icloud" with 9
            // is.
            if (countingICloudPlaceholders && name.startsWith(u'.') && name.endsWith(placeholderSuffix)
                && name.size() > 1 + placeholderSuffix.size()) {
                ++count; // the placeholder of a file not yet downloaded
                return;
            }
            // These comparisons heed case, so "thumbs.db" is counted.
            if (ignoringSystemFiles
                && (name.startsWith(u'.') || name == QLatin1String("Thumbs.db")
                    || name == QLatin1String("desktop.ini") || name.endsWith(QLatin1String(".tmp"))))
                return;
            ++count;
        });
    return count;
}

QUrl mxUnusedURL(const QUrl &url)
{
    const QString path = localPath(url);
    // lstatOf() sees a dangling link as an item, so its name counts as taken.
    if (!fileops::lstatOf(path))
        return url;
    const QString folder = fileops::parentPath(path);
    const NameParts parts = splitName(lastComponent(path));
    // The root already ends in "/" and gets no second one. "/docs/a.tar.gz" gives the prefix
    // "/docs/a.tar " and the suffix ".gz", so the first candidate is "/docs/a.tar 2.gz". The empty
    // extension of "README." loses its dot: "README 2".
    const QString prefix = (folder == QLatin1String("/") ? folder : QString(folder + u'/')) + parts.base + u' ';
    const QString suffix = parts.extension && !parts.extension->isEmpty() ? QString(u'.' + *parts.extension) : QString();
    // Nothing is created or reserved here; the name was free when tested, and a caller that must
    // not overwrite has to create the item exclusively.
    for (qint64 n = 2;; ++n) {
        const QString candidate = prefix + QString::number(n) + suffix;
        if (!fileops::lstatOf(candidate))
            return QUrl::fromLocalFile(candidate);
    }
}

std::optional<QString> mxGetNormalizedPath(const QString &path)
{
    // Trimming serves only this test; the untrimmed text is what gets resolved, since blanks are
    // legal in file names.
    if (path.trimmed().isEmpty())
        return std::nullopt;
    const QString normalized = fileops::weaklyCanonicalPath(path);
    if (normalized.trimmed().isEmpty()) {
        log.warning(QStringLiteral("mxNormalizePath resulted in empty path for input '%1'").arg(path));
        return std::nullopt;
    }
    if (!normalized.startsWith(u'/')) {
        log.warning(QStringLiteral("mxNormalizePath resulted in relative path for input '%1': %2").arg(path, normalized));
        return std::nullopt;
    }
    return normalized;
}

std::optional<QString> mxGetLastPathComponent(const QString &path)
{
    if (path.isEmpty()) {
        log.warning(QStringLiteral("mxLastPathComponent received nil or empty path"));
        return std::nullopt;
    }
    QString trimmed = path;
    // Stops at one character so that "/" and "///" both end as "/". "/tmp/dir//" becomes
    // "/tmp/dir", as lastComponent() needs a path without a trailing "/".
    while (trimmed.size() > 1 && trimmed.endsWith(u'/'))
        trimmed.chop(1);
    return lastComponent(trimmed);
}

std::optional<QString> mxPathExtension(const QString &text)
{
    QString trimmed = text;
    while (trimmed.size() > 1 && trimmed.endsWith(u'/'))
        trimmed.chop(1);
    // splitName() tells "no extension" from "empty extension"; here both are absent. "/tmp/x.app/"
    // gives "app", "README." nothing.
    const std::optional<QString> extension = splitName(lastComponent(trimmed)).extension;
    if (!extension || extension->isEmpty())
        return std::nullopt;
    return extension;
}

QByteArray mxSHA256(const QByteArray &data)
{
    // OpenSSL's digest: the hash of every transaction file read and written.
    QByteArray digest(SHA256_DIGEST_LENGTH, Qt::Uninitialized);
    // Writes all SHA256_DIGEST_LENGTH bytes, so the uninitialized buffer is filled completely. The
    // result is the raw digest, not hexadecimal text; empty data has a digest too.
    SHA256(reinterpret_cast<const unsigned char *>(data.constData()), size_t(data.size()),
           reinterpret_cast<unsigned char *>(digest.data()));
    return digest;
}

} // namespace kelvara
