#include "core/foundation/files/AtomicFile.h"

#include "core/foundation/files/FileDescriptor.h"
#include "core/foundation/logging/MxLogger.h"
#include "core/foundation/files/PathHelpers.h"
#include "core/foundation/data/RandomBytes.h"

#include <QFile>
#include <QUrl>

#include <filesystem>
#include <utility>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kelvara {
namespace {

constexpr int kTemporaryHexDigits = 16;

QString parentOf(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    if (slash < 0)
        return QStringLiteral(".");
    if (slash == 0)
        return QStringLiteral("/");
    return path.left(slash);
}

QString randomHex()
{
    return QString::fromLatin1(mxRandomBytes(kTemporaryHexDigits / 2).toHex());
}

int writeAll(int fd, const QByteArray &data)
{
    const char *next = data.constData();
    qsizetype left = data.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, next, static_cast<size_t>(left));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        next += written;
        left -= written;
    }
    return 0;
}

int fsyncRetrying(int fd)
{
    while (::fsync(fd) != 0) {
        if (errno != EINTR)
            return errno;
    }
    return 0;
}

bool isLowerHex(QChar c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f');
}

} // namespace

Error fileSystemError(const QString &path, int errnum)
{
    return Error{QString::fromLatin1(kAtomicFileErrorDomain), errnum,
                 path + QLatin1String(": ") + QString::fromLocal8Bit(std::strerror(errnum))};
}

namespace {

// The bytes of an atomic write in a file that has no name yet
// (O_TMPFILE): a process killed before it is complete leaves nothing
// behind. Invalid where the folder's file system makes no such files
// (vfat, NFS, many FUSE file systems): the write then names its temporary
// file from the start.
FileDescriptor unnamedFile(int folder, FileAccess access)
{
#ifdef O_TMPFILE
    return FileDescriptor(
        ::openat(folder, ".", O_WRONLY | O_TMPFILE | O_CLOEXEC, access == FileAccess::userOnly ? 0600 : 0666));
#else
    Q_UNUSED(folder);
    Q_UNUSED(access);
    return FileDescriptor();
#endif
}

// Gives the unnamed file `file` the name `name` in `folder`: through
// /proc/self/fd (any user), else by its descriptor alone (which needs
// CAP_DAC_READ_SEARCH). The errno of the last try, else 0.
int nameUnnamedFile(const FileDescriptor &file, int folder, const QByteArray &name)
{
    const QByteArray self = "/proc/self/fd/" + QByteArray::number(file.get());
    if (::linkat(AT_FDCWD, self.constData(), folder, name.constData(), AT_SYMLINK_FOLLOW) == 0)
        return 0;
    if (::linkat(file.get(), "", folder, name.constData(), AT_EMPTY_PATH) == 0)
        return 0;
    return errno;
}

// The write of writeFileAtomicallyAt(), its bytes in an unnamed file when
// `unnamed`; ENOTSUP when there is none to be had (nothing is written then).
Result<void> writeAtomically(int folder, const QString &name, const QByteArray &data, const QString &shownPath,
                             FileAccess access, bool unnamed)
{
    const QByteArray temporaryName
        = QFile::encodeName(u'.' + name + u'.' + randomHex() + QLatin1String(".tmp"));
    const QByteArray finalName = QFile::encodeName(name);

    // 0666 and the umask: the same permissions as any other new file.
    FileDescriptor file = unnamed ? unnamedFile(folder, access)
                                  : FileDescriptor(::openat(folder, temporaryName.constData(),
                                                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                                                            access == FileAccess::userOnly ? 0600 : 0666));
    if (!file.isValid())
        return fileSystemError(shownPath, unnamed ? ENOTSUP : errno);

    bool named = !unnamed;
    auto discard = [&](int errnum) -> Result<void> {
        if (named)
            ::unlinkat(folder, temporaryName.constData(), 0);
        return fileSystemError(shownPath, errnum);
    };
    if (const int errnum = writeAll(file.get(), data))
        return discard(errnum);
    if (const int errnum = fsyncRetrying(file.get()))
        return discard(errnum);
    bool inPlace = false;
    if (unnamed) {
        // A new file is linked under its own name at once (it is complete),
        // an existing one is replaced through the temporary name.
        int errnum = nameUnnamedFile(file, folder, finalName);
        inPlace = errnum == 0;
        if (errnum == EEXIST)
            errnum = nameUnnamedFile(file, folder, temporaryName);
        if (errnum != 0 && !inPlace)
            return fileSystemError(shownPath, ENOTSUP);
        named = !inPlace;
    }
    if (const int errnum = file.close())
        return discard(errnum);
    if (!inPlace && ::renameat(folder, temporaryName.constData(), folder, finalName.constData()) != 0)
        return discard(errno);
    if (inPlace) {
        // Watchers take a new file as complete when its writer closes it;
        // the unnamed file's own close is no close of this name (and a watch
        // that leaves out unlinked files never hears of it), so the file is
        // opened for writing and closed once more, unchanged.
        FileDescriptor(::openat(folder, finalName.constData(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    }

    // The rename is durable only once the folder itself is on the disk. The
    // file is complete under its name by now, so a failure here is logged
    // and not reported: the caller could not undo the write anyway.
    const int errnum = fsyncRetrying(folder);
    if (errnum != 0 && errnum != EINVAL)
        log.warning(QStringLiteral("#files Could not flush the folder of ") + shownPath + QLatin1String(": ")
                    + QString::fromLocal8Bit(std::strerror(errnum)));
    return {};
}

} // namespace

Result<void> writeFileAtomicallyAt(int folder, const QString &name, const QByteArray &data,
                                     const QString &shownPath, FileAccess access)
{
    // The bytes go into an unnamed file where the file system allows it, so
    // that a kill during the write leaves no temporary file in the folder
    // (a user's export folder, a client folder of a package). Once complete
    // and on the disk it is linked under its name when that is free, else
    // under the temporary name and at once renamed over the target.
    // Elsewhere the temporary file has its name from the start.
    Result<void> written = writeAtomically(folder, name, data, shownPath, access, true);
    if (!written && written.error().code == ENOTSUP)
        written = writeAtomically(folder, name, data, shownPath, access, false);
    return written;
}

Result<void> writeFileAtomically(const QString &path, const QByteArray &data, FileAccess access)
{
    const QString name = path.mid(path.lastIndexOf(u'/') + 1);
    FileDescriptor folder(::open(QFile::encodeName(parentOf(path)).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder.isValid())
        return fileSystemError(path, errno);
    return writeFileAtomicallyAt(folder.get(), name, data, path, access);
}

Result<void> writeFileAtomicallyEnsuringFolder(const QString &path, const QByteArray &data, FileAccess access)
{
    try {
        mxEnsureFolderForFile(QUrl::fromLocalFile(path));
    } catch (const std::filesystem::filesystem_error &error) {
        return fileSystemError(QString::fromStdString(error.path1().string()), error.code().value());
    } catch (const MxThrowException &error) {
        return Error{QString::fromLatin1(kAtomicFileErrorDomain), EINVAL, error.message()};
    }
    return writeFileAtomically(path, data, access);
}

Result<QByteArray> readWholeFile(const QString &path)
{
    // Read into memory rather than mapped: a sync client may rewrite a file
    // of the package in place, which would fault a mapping.
    // O_NONBLOCK: a FIFO in the file's place must not block the open; it is
    // refused below with every other kind of special file.
    FileDescriptor file(::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!file.isValid())
        return fileSystemError(path, errno);
    struct stat status = {};
    if (::fstat(file.get(), &status) != 0)
        return fileSystemError(path, errno);
    if (S_ISDIR(status.st_mode))
        return fileSystemError(path, EISDIR);
    if (!S_ISREG(status.st_mode))
        return fileSystemError(path, EINVAL);

    QByteArray content;
    content.reserve(status.st_size > 0 ? static_cast<qsizetype>(status.st_size) : 0);
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t got = ::read(file.get(), buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return fileSystemError(path, errno);
        }
        if (got == 0)
            break;
        content.append(buffer, static_cast<qsizetype>(got));
    }
    return content;
}

bool isAtomicWriteTemporaryName(const QString &fileName)
{
    // "." + name + "." + hex + ".tmp" with a non-empty name.
    constexpr qsizetype suffix = 1 + kTemporaryHexDigits + 4;
    if (fileName.size() < 1 + 1 + suffix || !fileName.startsWith(u'.') || !fileName.endsWith(QLatin1String(".tmp")))
        return false;
    const qsizetype dot = fileName.size() - suffix;
    if (fileName.at(dot) != u'.')
        return false;
    for (qsizetype i = dot + 1; i < dot + 1 + kTemporaryHexDigits; ++i) {
        if (!isLowerHex(fileName.at(i)))
            return false;
    }
    return true;
}

} // namespace kelvara
