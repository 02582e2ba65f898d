/*
 * Carries out file operations on URLs and answers questions about where an item lives. The copy,
 * move, remove and list functions turn each URL into a local path, hand it to fileops, and turn a
 * failed Result into one log message plus false or absent. Questions about an item's kind, size
 * and date rest on lstatOf(), so a link is judged as itself. mvIsLocal() depends on
 * mvIsManagedBy(), which asks the file system first, then Dropbox's own record, then looks for the
 * marker folders of sync tools. No answer is kept between calls; each is read from the disk again.
 */
#include "core/foundation/files/FileManagerHelpers.h"

#include "core/foundation/files/FileSystemSupport.h"
#include "core/foundation/files/FileURLValues.h"
#include "core/foundation/json/JsonReader.h"
#include "core/foundation/logging/MxLogger.h"
#include "core/foundation/types/Vav.h"

#include <QDir>
#include <QFile>
#include <QMimeDatabase>

#include <cerrno>
#include <exception>
#include <filesystem>
#include <system_error>

#include <sys/stat.h>
#include <sys/vfs.h>

namespace kelvara {
namespace {

using fileops::localPath;
using fileops::urlText;

// The text of what() is plain bytes, decoded here in the locale's encoding so that it can go into
// a log message.
QString describe(const std::exception &exception)
{
    return QString::fromLocal8Bit(exception.what());
}

// A failed lstat, for whatever reason, counts as "no folder" here.
bool isDirPath(const QString &path)
{
    const std::optional<struct stat> status = fileops::lstatOf(path);
    return status && S_ISDIR(status->st_mode);
}

// Magic numbers (statfs f_type) of file systems whose data lives on another
// machine.
bool isNetworkFileSystem(__fsword_t type)
{
    // The type is a signed word, so a value with the top bit set, such as 0xFF534D42, may arrive
    // sign-extended or negative. Cutting it to 32 unsigned bits makes it equal to the constants
    // below.
    switch (static_cast<quint32>(type)) {
    case 0x6969u:     // NFS
    case 0x517Bu:     // SMB
    case 0xFF534D42u: // CIFS
    case 0xFE534D42u: // SMB2/3
    case 0x73757245u: // Coda
    case 0x5346414Fu: // AFS
    case 0x6B414653u: // kAFS
    case 0x564Cu:     // NCP
    case 0x01021997u: // 9P
    case 0x00C36400u: // Ceph
        return true;
    default:
        return false;
    }
}

// The file-system type that /proc/self/mountinfo gives for the mount that
// holds the path (the longest mount point above it).
QString mountedFileSystemType(const QString &path)
{
    QFile mountInfo(QStringLiteral("/proc/self/mountinfo"));
    if (!mountInfo.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    QString bestMountPoint;
    QString bestType;
    for (const QByteArray &line : mountInfo.readAll().split('\n')) {
        // "<id> <parent> <dev> <root> <mount point> <options> [fields] - <type> <source> <options>"
        const QList<QByteArray> fields = line.split(' ');
        // The number of optional fields before the "-" varies from line to line, so the type is
        // found relative to the separator, while the mount point is at the fixed index 4.
        const qsizetype separator = fields.indexOf(QByteArray("-"));
        // This also drops the empty piece that split() gives after the final newline.
        if (fields.size() < 5 || separator < 0 || separator + 1 >= fields.size())
            continue;
        QByteArray mountPoint = fields[4];
        // The kernel writes these four characters as octal escapes. The backslash is decoded last,
        // so that a decoded one cannot start a new escape: a folder really named "\040" is written
        // "\134040" and comes out as "\040", not as a space.
        mountPoint.replace("\\040", " ").replace("\\011", "\t").replace("\\012", "\n").replace("\\134", "\\");
        const QString point = QFile::decodeName(mountPoint);
        // The added slash keeps "/mnt/a" from claiming "/mnt/ab/x". The root needs its own test,
        // because with the slash it would become "//" and match nothing.
        const bool above = point == QLatin1String("/") || path == point || path.startsWith(point + u'/');
        // With ">=", the later of two lines for the same mount point wins, as a later mount there
        // hides the earlier one.
        if (above && point.size() >= bestMountPoint.size()) {
            bestMountPoint = point;
            bestType = QString::fromUtf8(fields[separator + 1]);
        }
    }
    return bestType;
}

// Whether the folder's file system is stored on this machine; absent when
// that cannot be found out.
std::optional<bool> volumeIsLocal(const QString &path)
{
    struct statfs volume;
    // A path that does not exist also ends here, as unknown rather than as local or remote.
    if (path.isEmpty() || ::statfs(QFile::encodeName(path).constData(), &volume) != 0)
        return std::nullopt;
    if (isNetworkFileSystem(volume.f_type))
        return false;
    // All FUSE file systems share one magic number, which does not tell a remote one from a local
    // one, so the mount table has to name the kind.
    if (static_cast<quint32>(volume.f_type) == 0x65735546u) { // FUSE: ask which kind
        static const QStringList networkTypes{
            QStringLiteral("fuse.sshfs"), QStringLiteral("fuse.rclone"),      QStringLiteral("fuse.s3fs"),
            QStringLiteral("fuse.davfs"), QStringLiteral("fuse.gvfsd-fuse"), QStringLiteral("fuse.curlftpfs"),
        };
        // A kind that is not in the list counts as local, and so does the empty text that comes
        // back when the mount table cannot be read.
        return !networkTypes.contains(mountedFileSystemType(path));
    }
    return true;
}

// Writes the three states for the log messages of mvIsManagedBy(): absent, true and false stay
// distinguishable as "(null)", "1" and "0".
QString flag(const std::optional<bool> &value)
{
    if (!value)
        return QStringLiteral("(null)");
    return *value ? QStringLiteral("1") : QStringLiteral("0");
}

// The common body of mvCopy() and mvForceCopy(). The force flag decides both whether an item at
// the destination is removed first and at which level and in which wording a failure is logged.
bool copy(const QUrl &from, const QUrl &to, bool force)
{
    const QString fromPath = localPath(from);
    const QString toPath = localPath(to);
    // Logs and returns false in one step, so each refusal below is a single return statement.
    const auto failed = [&](const QString &error) {
        if (force)
            log.info(QStringLiteral("Failed to copy from %1 to %2 error-%3").arg(urlText(from), urlText(to), error));
        else
            log.warning(QStringLiteral("Failed to copy from %1 to %2 error=%3").arg(urlText(from), urlText(to), error));
        return false;
    };
    if (fromPath.isEmpty() || toPath.isEmpty())
        return failed(QStringLiteral("not a file URL"));
    try {
        // lstatOf() also sees a dangling link at the destination, which a test that follows links
        // would report as nothing there.
        if (force && fileops::lstatOf(toPath)) {
            // Removing the destination must never take the source with it.
            if (fileops::pathsOverlap(fromPath, toPath))
                return failed(QStringLiteral("the source and the destination overlap"));
            mvRemove(to);
        }
        const Result<void> copied = fileops::copyItem(fromPath, toPath);
        if (!copied)
            return failed(copied.error().message);
        return true;
    } catch (const std::exception &exception) {
        // Exceptions stop here, since callers are promised none. Unlike a failed Result, they are
        // logged as information in both modes.
        log.info(QString::fromLatin1(force ? "Failed to copy from %1 to %2 ex=%3" : "Failed to copy from %1 to %2 exception=%3")
                     .arg(urlText(from), urlText(to), describe(exception)));
        return false;
    }
}

} // namespace

std::optional<QUrl> mvMakeDirs(const QUrl &url)
{
    if (url.isEmpty())
        return std::nullopt;
    // Asked first, so that an existing folder is returned without an attempt to create anything.
    if (mvIsDir(url))
        return url;
    QString error;
    if (!url.isLocalFile()) {
        error = QStringLiteral("not a file URL");
    } else {
        std::error_code ec;
        // The overload with an error code reports file-system failures without throwing. The code
        // is tested rather than the returned bool, which is also false when the folders are
        // already there, for instance because another process made them since the check above.
        std::filesystem::create_directories(std::filesystem::path(QFile::encodeName(localPath(url)).toStdString()), ec);
        if (!ec)
            return url;
        error = QString::fromLocal8Bit(ec.message().c_str());
    }
    log.warning(QStringLiteral("Failed to make dirs at %1 error=%2").arg(urlText(url), error));
    return std::nullopt;
}

bool mvCopy(const QUrl &from, const QUrl &to)
{
    if (from.isEmpty() || to.isEmpty())
        return false;
    return copy(from, to, false);
}

bool mvForceCopy(const QUrl &from, const QUrl &to)
{
    if (from.isEmpty() || to.isEmpty())
        return false;
    return copy(from, to, true);
}

bool mvMove(const QUrl &from, const QUrl &to)
{
    if (from.isEmpty() || to.isEmpty())
        return false;
    const QString fromPath = localPath(from);
    const QString toPath = localPath(to);
    // A URL without a local path becomes an ordinary Error, so it takes the same logging path as a
    // move that fails.
    const Result<void> moved = fromPath.isEmpty() || toPath.isEmpty()
        ? Result<void>(Error{QString::fromLatin1(fileops::kFileErrorDomain), EINVAL, QStringLiteral("not a file URL")})
        : fileops::moveItem(fromPath, toPath);
    if (moved)
        return true;
    log.info(QStringLiteral("Error moving from %1 to %2; %3").arg(urlText(from), urlText(to), moved.error().message));
    return false;
}

bool mvRemove(const QUrl &url)
{
    if (url.isEmpty())
        return false;
    const QString path = localPath(url);
    const Result<void> removed = path.isEmpty()
        ? Result<void>(Error{QString::fromLatin1(fileops::kFileErrorDomain), EINVAL, QStringLiteral("not a file URL")})
        : fileops::removeItem(path);
    if (removed)
        return true;
    log.info(QStringLiteral("Failed to remove files at %1 error=%2").arg(urlText(url), removed.error().message));
    return false;
}

bool mvRemoveFolder(const QUrl &url)
{
    return mvIsDir(url) && mvRemove(url);
}

bool mvRemoveFile(const QUrl &url)
{
    return mvIsFile(url) && mvRemove(url);
}

bool mvIsFile(const QUrl &url)
{
    const std::optional<struct stat> status = fileops::lstatOf(localPath(url));
    // Only folders are excluded, so sockets, FIFOs and devices count as files here as well.
    return status && !S_ISDIR(status->st_mode);
}

bool mvIsDir(const QUrl &url)
{
    return isDirPath(localPath(url));
}

std::optional<QStringList> mvListDir(const QUrl &url)
{
    if (url.isEmpty())
        return std::nullopt;
    // For a URL that is no file URL, this path serves only the log message below; no folder is
    // listed.
    const QString path = url.isLocalFile() ? localPath(url) : url.path();
    Result<QStringList> names = url.isLocalFile()
        ? fileops::listFolder(path)
        : Result<QStringList>(Error{QString::fromLatin1(fileops::kFileErrorDomain), EINVAL, QStringLiteral("not a file URL")});
    if (!names) {
        log.info(QStringLiteral("Not able to list contents of path=%1 error=%2").arg(path, names.error().message));
        return std::nullopt;
    }
    return std::move(names).value();
}

std::optional<QList<QUrl>> mvListAllVisibleFilesInSubFolders(const QVariant &folder)
{
    // Absent is kept for a missing value. A value that mxFileURL() cannot turn into a URL gives
    // the empty list instead.
    if (!folder.isValid() || folder.isNull())
        return std::nullopt;
    QList<QUrl> files;
    const std::optional<QUrl> url = mxFileURL(folder);
    if (!url)
        return files;
    fileops::walkFileTree(
        localPath(*url), {.skipsHiddenFiles = true, .skipsPackageDescendants = true},
        [](const QString &, const Error &) {},
        [&files](const fileops::WalkEntry &entry) {
            // An entry whose type is unknown is left out, as if it were not a regular file.
            if (entry.isRegularFile.value_or(false) && !entry.name.startsWith(u'.')
                && entry.name != QLatin1String("Icon"))
                files.append(QUrl::fromLocalFile(entry.path));
        });
    return files;
}

std::optional<FileAttributes> mvAttributes(const QUrl &url)
{
    const std::optional<struct stat> status = fileops::lstatOf(localPath(url));
    if (!status)
        return std::nullopt;
    FileAttributes attributes;
    // For a symbolic link this is the length of the target's path text, not the size of the
    // target.
    attributes.size = quint64(status->st_size);
    // Whole milliseconds, the rest cut off: 2 s and 1999999 ns give 2001. Widening the seconds
    // before multiplying avoids an overflow where time_t has 32 bits.
    attributes.modificationDate = QDateTime::fromMSecsSinceEpoch(
        qint64(status->st_mtim.tv_sec) * 1000 + status->st_mtim.tv_nsec / 1000000, Qt::UTC);
    // Keeps the permission bits with setuid, setgid and sticky, and drops the file type bits.
    attributes.posixPermissions = status->st_mode & 07777;
    attributes.isDirectory = S_ISDIR(status->st_mode);
    attributes.isSymbolicLink = S_ISLNK(status->st_mode);
    return attributes;
}

quint64 mvFileSize(const QUrl &url)
{
    const std::optional<FileAttributes> attributes = mvAttributes(url);
    // An empty file and a missing one both give 0; a caller that must tell them apart needs
    // mvAttributes().
    return attributes ? attributes->size : 0;
}

std::optional<QDateTime> mvFileModificationDate(const QUrl &url)
{
    const std::optional<FileAttributes> attributes = mvAttributes(url);
    if (!attributes)
        return std::nullopt;
    return attributes->modificationDate;
}

std::optional<QString> mvFileUTI(const QUrl &url)
{
    const QString path = localPath(url);
    // The MIME database returns some type for any path, guessing from the name alone if need be,
    // so a missing "a.txt" would pass for a text file without this test.
    if (!fileops::lstatOf(path))
        return std::nullopt;
    return QMimeDatabase().mimeTypeForFile(path).name();
}

bool mvIsFile(const QUrl &url, const QStringList &types)
{
    if (url.isEmpty())
        return false;
    try {
        const std::optional<QString> type = mvFileUTI(url);
        if (!type) {
            // mvFileUTI() gives no reason for an absent type, so lstat is repeated just to fetch
            // the errno for the message. EINVAL stays in place for a URL that is no file URL.
            int errnum = EINVAL;
            if (url.isLocalFile())
                fileops::lstatOf(localPath(url), &errnum);
            log.warning(QStringLiteral("Error while retrieving UTI type of %1: %2")
                            .arg(urlText(url), fileops::errnoError(localPath(url), errnum).message));
            return false;
        }
        // The first match ends the search; an empty list of types gives false.
        for (const QString &candidate : types) {
            if (Vav::utiConformsTo(*type, {candidate}))
                return true;
        }
        return false;
    } catch (const std::exception &exception) {
        log.warning(QStringLiteral("Exception in isFile: %1 => %2").arg(urlText(url), describe(exception)));
        return false;
    }
}

QUrl mvUnusedFileName(const QUrl &url)
{
    if (url.isEmpty() || !mvIsFile(url))
        return url;
    const QString path = localPath(url);
    const QString folder = fileops::parentPath(path);
    const QString name = path.mid(path.lastIndexOf(u'/') + 1);
    // Only a dot after the first character starts an extension: "a.tar.gz" gives "a.tar 2.gz",
    // while ".profile" is all base and gives ".profile 2.".
    const qsizetype dot = name.lastIndexOf(u'.');
    const QString base = dot > 0 ? name.left(dot) : name;
    const QString extension = dot > 0 ? name.mid(dot + 1) : QString();
    // The root already ends in a slash, so a second one is not added for a file directly below it.
    const QString prefix = (folder == QLatin1String("/") ? folder : QString(folder + u'/')) + base + u' ';
    // Counting starts at 2 because the existing file is taken as the first.
    for (qint64 n = 2;; ++n) {
        const QUrl candidate = QUrl::fromLocalFile(prefix + QString::number(n) + u'.' + extension);
        if (!mvIsFile(candidate))
            return candidate;
    }
}

std::optional<QString> mvIsManagedByFolderSync(const QUrl &url)
{
    QString current = localPath(url);
    // Also covers the empty path of a URL that names no local file.
    if (current.size() < 3)
        return std::nullopt;
    static const struct {
        QLatin1String marker;
        QLatin1String tool;
    } markers[] = {
        {QLatin1String(".sync"), QLatin1String("Resilio Sync")},
        {QLatin1String(".stversions"), QLatin1String("Syncthing")},
        {QLatin1String(".tmp.drivedownload"), QLatin1String("Google Drive")},
    };
    // For "/home/u/a" the loop looks at that folder, "/home/u" and "/home", then stops because the
    // next parent, "/", is too short.
    for (int looked = 0; looked < 10; ++looked) {
        // The starting item may be a file or may not exist; it is then passed over, but still uses
        // up one of the ten rounds.
        if (isDirPath(current)) {
            for (const auto &m : markers) {
                if (isDirPath(current + u'/' + m.marker))
                    return QString(m.tool);
            }
        }
        const QString parent = fileops::parentPath(current);
        if (parent.size() < 3)
            return std::nullopt;
        current = parent;
    }
    return std::nullopt;
}

bool isDropbox(const QUrl &url)
{
    const std::optional<QString> path = VavPathFromURLOrString(QVariant::fromValue(url));
    if (!path)
        return false;
    QFile info(QDir::homePath() + QLatin1String("/.dropbox/info.json"));
    if (!info.open(QIODevice::ReadOnly))
        return false;
    // An unreadable or malformed record is treated like a missing one: Dropbox is not in use.
    const Result<QVariant> json = JsonReader().read(QByteArrayView(info.readAll()));
    if (!json)
        return false;
    // toMap() gives an empty map for any value that is not a map, so a record lacking an account
    // or its path ends in an invalid QVariant, which the type test below rejects.
    const QVariantMap accounts = json.value().toMap();
    for (const char *account : {"personal", "business"}) {
        const QVariant folder = accounts.value(QLatin1String(account)).toMap().value(QStringLiteral("path"));
        // An empty folder text would claim every path.
        if (folder.metaType().id() == QMetaType::QString && !folder.toString().isEmpty()
            && path->startsWith(folder.toString()))
            return true;
    }
    return false;
}

std::optional<QString> mvIsManagedBy(const QUrl &url)
{
    if (!url.isLocalFile())
        return std::nullopt;
    QString folder = localPath(url);
    // A file is judged by its folder, and so is an item that does not exist yet. This goes up one
    // level only; if that folder is missing too, its volume cannot be asked.
    if (!isDirPath(folder))
        folder = fileops::parentPath(folder);
    const QUrl folderUrl = QUrl::fromLocalFile(folder);

    const std::optional<bool> local = volumeIsLocal(folder);
    log.debug(QStringLiteral("state=%1 url=%2").arg(flag(local), urlText(folderUrl)));
    // Unknown is treated as not local. This test comes before the others, so a Dropbox or
    // Syncthing folder on a network volume is reported as external.
    if (!local.value_or(false))
        return QStringLiteral("External Location");

    // No cloud drive is recognised on this system yet, so nothing is ubiquitous.
    log.debug(QStringLiteral("ubiq=%1 url=%2").arg(flag(false), urlText(folderUrl)));

    const bool dropbox = isDropbox(folderUrl);
    log.debug(QStringLiteral("dbx=%1 url=%2").arg(flag(dropbox), urlText(folderUrl)));
    // Dropbox is answered before the marker folders are searched, so it wins for a folder that
    // matches both.
    if (dropbox)
        return QStringLiteral("Dropbox");
    return mvIsManagedByFolderSync(folderUrl);
}

bool mvIsLocal(const QUrl &url)
{
    const std::optional<QString> managedBy = mvIsManagedBy(url);
    log.info(QStringLiteral("isLocal=%1 url=%2 managedBy=%3")
                 .arg(managedBy ? QStringLiteral("no") : QStringLiteral("yes"), urlText(url),
                      managedBy.value_or(QStringLiteral("(null)"))));
    // Local means more than being on a local disk: a folder below one that holds ".stversions" is
    // managed by "Syncthing", so the answer is false.
    return !managedBy;
}

} // namespace kelvara
