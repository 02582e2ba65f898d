/*
 * Keeps one temporary folder per object, makes names and subfolders inside it, and clears away
 * folders left by runs that ended. The folder is made on first use and held open under an flock;
 * that lock is how removeAbandoned() in another process tells a living owner from a dead one.
 * Device and inode are remembered with the path, so that a folder put in its place is neither used
 * nor emptied. All removals go through removeIdentifiedFolder(), which works on open descriptors
 * instead of paths. The free functions at the end write and read whole files with the same care
 * about links.
 */
#include "core/foundation/files/PrivateTemporaryFolder.h"

#include "core/foundation/data/RandomBytes.h"
#include "core/foundation/files/FileSystemSupport.h"
#include "core/foundation/logging/MxLogger.h"

#include <QDir>
#include <QFile>
#include <QList>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kelvara {
namespace {

constexpr mode_t kTempFileMode = 0600;
constexpr int kMaxTempRemovalDepth = 64;

// Closes a descriptor on every way out.
struct TempDescriptor
{
    // -1 means that nothing is held. Code that closes early must set it back to -1, or the
    // destructor would close the same number again.
    int fd = -1;
    explicit TempDescriptor(int value) : fd(value) {}
    ~TempDescriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
    TempDescriptor(const TempDescriptor &) = delete;
    TempDescriptor &operator=(const TempDescriptor &) = delete;
};

QByteArray tempNative(const QString &path)
{
    return QFile::encodeName(path);
}

QString tempRandomName(const QString &prefix, const QString &suffix)
{
    // 8 random bytes become 16 hexadecimal digits.
    return prefix + QString::fromLatin1(mxRandomBytes(8).toHex()) + suffix;
}

bool isOwnPrivateFolder(const QString &path)
{
    // lstatOf() makes a link fail the folder test, even one that leads to a folder of the user's.
    // Only write permission for others matters: 0755 passes, 0775 does not.
    const std::optional<struct stat> status = fileops::lstatOf(path);
    return status && S_ISDIR(status->st_mode) && status->st_uid == ::geteuid()
           && (status->st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// Removes everything inside the open folder `folder`; returns 0 or an errno.
int removeFolderContents(int folder, int depth)
{
    // The top folder has depth 0, so levels 0 to 64 are emptied and level 65 gives ELOOP. Each
    // level keeps a descriptor open and uses stack, which this bounds.
    if (depth > kMaxTempRemovalDepth)
        return ELOOP;
    int listError = 0;
    const std::optional<QList<QByteArray>> names = fileops::listFolderAt(folder, &listError);
    if (!names)
        return listError;

    int firstError = 0;
    for (const QByteArray &name : *names) {
        // Tried as a file first, without asking for the type. A link is removed itself and its
        // target left alone.
        if (::unlinkat(folder, name.constData(), 0) == 0)
            continue;
        // Linux answers EISDIR for a folder, POSIX names EPERM; both lead to the attempt as a
        // folder. Any other error is noted, and the loop goes on with the remaining names.
        if (errno != EISDIR && errno != EPERM) {
            firstError = firstError ? firstError : errno;
            continue;
        }
        // A folder: opened without following a link, emptied, then removed.
        const TempDescriptor inner(::openat(folder, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        int error = inner.fd < 0 ? errno : removeFolderContents(inner.fd, depth + 1);
        // A folder is removed only after it was emptied without error; otherwise ENOTEMPTY would
        // hide the real cause.
        if (error == 0 && ::unlinkat(folder, name.constData(), AT_REMOVEDIR) != 0)
            error = errno;
        // The first error is the one reported, but later entries are still tried, so a failure
        // leaves as little behind as possible.
        firstError = firstError ? firstError : error;
    }
    return firstError;
}

// Device and inode together name one folder on the system, whereas its path can come to mean
// another one.
struct FolderIdentity
{
    dev_t device;
    ino_t inode;
};

// Removes the folder at `path` with its contents if it belongs to the effective user and, when
// `expected` is given, is that very folder. All checks are done before the first entry is removed,
// so a refusal leaves the contents untouched.
Result<void> removeIdentifiedFolder(const QString &path, std::optional<FolderIdentity> expected)
{
    const QString cleaned = QDir::cleanPath(path);
    const QString parent = fileops::parentPath(cleaned);
    const QByteArray name = tempNative(cleaned.mid(cleaned.lastIndexOf(u'/') + 1));
    // Works on the cleaned path, which has no trailing "/" that would make the name empty. The
    // root and relative paths are refused before anything is opened.
    if (!QDir::isAbsolutePath(cleaned) || cleaned == QLatin1String("/") || name.isEmpty() || name == ".."
        || name == ".")
        return fileops::errnoError(path, EINVAL);

    // The later steps name the folder relative to this descriptor, so they stay in the same parent
    // even if a folder further up is renamed meanwhile.
    const TempDescriptor parentFolder(::open(tempNative(parent).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (parentFolder.fd < 0)
        return fileops::errnoError(parent, errno);
    struct stat status {};
    if (::fstatat(parentFolder.fd, name.constData(), &status, AT_SYMLINK_NOFOLLOW) != 0)
        return fileops::errnoError(path, errno);
    if (!S_ISDIR(status.st_mode))
        return fileops::errnoError(path, ENOTDIR);
    // Opened without following a link, so what is checked is what is emptied.
    const TempDescriptor folder(::openat(parentFolder.fd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (folder.fd < 0)
        return fileops::errnoError(path, errno == ELOOP ? ENOTDIR : errno);
    // Overwrites the status read by name: owner and identity must come from the opened folder, the
    // one that is emptied below.
    if (::fstat(folder.fd, &status) != 0)
        return fileops::errnoError(path, errno);
    if (status.st_uid != ::geteuid())
        return fileops::errnoError(path, EPERM);
    // ESTALE tells the caller that the path now leads to a different folder.
    if (expected && (status.st_dev != expected->device || status.st_ino != expected->inode))
        return fileops::errnoError(path, ESTALE);
    if (const int error = removeFolderContents(folder.fd, 0); error != 0)
        return fileops::errnoError(path, error);
    // Goes by name again, but AT_REMOVEDIR removes only an empty folder, so contents that appeared
    // meanwhile make it fail.
    if (::unlinkat(parentFolder.fd, name.constData(), AT_REMOVEDIR) != 0)
        return fileops::errnoError(path, errno);
    return {};
}

} // namespace

// Used both to make folders and to find abandoned ones; after a change, folders made under the
// former prefix are no longer found.
const QString PrivateTemporaryFolder::kNamePrefix = QStringLiteral("de.morvane.kelvara-");

QString PrivateTemporaryFolder::defaultBase()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    // An unset variable gives an empty text, which is not absolute, so it falls through to the
    // general temporary folder.
    if (QDir::isAbsolutePath(runtime) && isOwnPrivateFolder(QDir::cleanPath(runtime)))
        return QDir::cleanPath(runtime);
    return QDir::tempPath();
}

PrivateTemporaryFolder &PrivateTemporaryFolder::shared()
{
    // Constructed on the first call, and only once even when several threads arrive together.
    static PrivateTemporaryFolder folder;
    return folder;
}

PrivateTemporaryFolder::PrivateTemporaryFolder(QString base) : m_base(std::move(base)) {}

Result<QString> PrivateTemporaryFolder::path()
{
    const std::lock_guard locked(m_lock);
    return pathLocked();
}

// Needs m_lock to be held by the caller. It is separate from path() so that makeSubfolder() and
// newFilePath() can find the folder and use it under one hold of the lock.
Result<QString> PrivateTemporaryFolder::pathLocked()
{
    if (!m_path.isEmpty()) {
        const std::optional<struct stat> status = fileops::lstatOf(m_path);
        // The folder may have been deleted or replaced since the last call, for instance by a
        // cleaner of old temporary files. Then the remembered path is dropped and a new folder
        // made.
        if (status && S_ISDIR(status->st_mode) && status->st_dev == m_device && status->st_ino == m_inode)
            return m_path;
        m_path.clear();
    }
    const QString base = m_base.isEmpty() ? defaultBase() : m_base;
    QByteArray name = tempNative(QDir::cleanPath(base) + u'/' + kNamePrefix) + "XXXXXX";
    // mkdtemp() creates the folder with mode 0700 and replaces the six X in place, so `name` holds
    // the real path afterwards.
    if (!::mkdtemp(name.data()))
        return fileops::errnoError(QFile::decodeName(name), errno);
    const QString made = QFile::decodeName(name);
    // Locked for as long as this process lives (the descriptor is not
    // inherited by programs it starts), so that no other start takes it for
    // the folder of a process that ended.
    FileDescriptor held(::open(name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!held.isValid() || ::flock(held.get(), LOCK_EX | LOCK_NB) != 0)
        return fileops::errnoError(made, errno);
    struct stat status {};
    if (::fstat(held.get(), &status) != 0)
        return fileops::errnoError(made, errno);
    // Set only when every step has worked; after a failure m_path stays empty and the next call
    // starts afresh.
    m_path = made;
    m_device = status.st_dev;
    m_inode = status.st_ino;
    m_held = std::move(held);
    return m_path;
}

Result<QString> PrivateTemporaryFolder::makeSubfolder(const QString &prefix)
{
    const std::lock_guard locked(m_lock);
    const Result<QString> folder = pathLocked();
    if (!folder)
        return folder;
    QByteArray name = tempNative(folder.value() + u'/' + prefix) + "XXXXXX";
    if (!::mkdtemp(name.data()))
        return fileops::errnoError(QFile::decodeName(name), errno);
    return QFile::decodeName(name);
}

Result<QString> PrivateTemporaryFolder::newFilePath(const QString &prefix, const QString &suffix)
{
    const std::lock_guard locked(m_lock);
    const Result<QString> folder = pathLocked();
    if (!folder)
        return folder;
    // Only a name is made, no file. writeNewFile() suits it, since it refuses a path that is
    // already taken.
    return QString(folder.value() + u'/' + tempRandomName(prefix, suffix));
}

Result<void> PrivateTemporaryFolder::remove()
{
    const std::lock_guard locked(m_lock);
    if (m_path.isEmpty())
        return {};
    // Forgotten before the removal, so even when that fails the next path() makes a new folder
    // instead of using a half-emptied one.
    const QString path = std::exchange(m_path, QString());
    const Result<void> removed = removeIdentifiedFolder(path, FolderIdentity{m_device, m_inode});
    // The lock is given up only after the removal, so that no other process takes the folder for
    // an abandoned one while it is being emptied.
    m_held.close();
    return removed;
}

int PrivateTemporaryFolder::removeAbandoned(const QString &base)
{
    const QString folder = QDir::cleanPath(base.isEmpty() ? defaultBase() : base);
    const TempDescriptor listed(::open(tempNative(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    int errnum = 0;
    const std::optional<QList<QByteArray>> names = listed.fd < 0 ? std::nullopt : fileops::listFolderAt(listed.fd, &errnum);
    if (!names) {
        log.warning(QStringLiteral("#files Could not look for temporary folders of ended runs in %1: %2")
                        .arg(folder, fileops::errnoError(folder, listed.fd < 0 ? errno : errnum).message));
        return 0;
    }
    int removed = 0;
    for (const QByteArray &name : *names) {
        const QString path = folder + u'/' + QFile::decodeName(name);
        if (!QFile::decodeName(name).startsWith(kNamePrefix) || !isOwnPrivateFolder(path))
            continue;
        // Whoever holds the lock is running; the removal checks that what
        // it empties is the folder locked here.
        const TempDescriptor candidate(::openat(listed.fd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        struct stat status {};
        // flock() belongs to the open file, not the process, so this run's own folder is refused
        // here as well. A lock that is gained lasts until `candidate` goes out of scope, which
        // covers the removal.
        if (candidate.fd < 0 || ::flock(candidate.fd, LOCK_EX | LOCK_NB) != 0 || ::fstat(candidate.fd, &status) != 0)
            continue;
        if (const Result<void> gone = removeIdentifiedFolder(path, FolderIdentity{status.st_dev, status.st_ino}); !gone) {
            log.warning(QStringLiteral("#files Could not remove the temporary folder of an ended run: ") + gone.error().message);
            continue;
        }
        ++removed;
    }
    if (removed > 0)
        log.info(QStringLiteral("#files Removed %1 temporary folder(s) of runs that ended without cleaning up in %2")
                     .arg(removed)
                     .arg(folder));
    return removed;
}

// Leaves either the complete file or none. An existing item at the path, even a dangling link,
// gives EEXIST and is not touched, because discard() is used only once the file was created here.
Result<void> writeNewFile(const QString &path, const QByteArray &data, bool durable)
{
    const QByteArray native = tempNative(path);
    TempDescriptor file(::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kTempFileMode));
    if (file.fd < 0)
        return fileops::errnoError(path, errno);
    // Takes the error as a value, since close() and unlink() may change errno before it is
    // reported.
    const auto discard = [&](int error) -> Result<void> {
        ::close(std::exchange(file.fd, -1));
        ::unlink(native.constData());
        return fileops::errnoError(path, error);
    };
    // The umask may only take bits away; the mode is set outright all the same.
    if (::fchmod(file.fd, kTempFileMode) != 0)
        return discard(errno);
    const char *next = data.constData();
    qsizetype left = data.size();
    // write() may take only part of the data: of 100 bytes it may accept 60, then `next` moves on
    // by 60 and 40 are left. Empty data skips the loop and leaves an empty file.
    while (left > 0) {
        const ssize_t written = ::write(file.fd, next, size_t(left));
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0)
            return discard(errno);
        next += written;
        left -= written;
    }
    if (durable && ::fsync(file.fd) != 0)
        return discard(errno);
    // close() can report a write error that came late, as on network file systems, so its result
    // counts. The descriptor is set to -1 first because the number may already belong to another
    // file when the destructor runs.
    if (::close(std::exchange(file.fd, -1)) != 0) {
        const int error = errno;
        ::unlink(native.constData());
        return fileops::errnoError(path, error);
    }
    return {};
}

Result<QByteArray> readRegularFile(const QString &path, qint64 maxBytes, bool followLink)
{
    // O_NONBLOCK keeps the open from waiting for a writer when the path is a pipe; the type can
    // then be checked on the opened file itself.
    const int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | (followLink ? 0 : O_NOFOLLOW);
    const TempDescriptor file(::open(tempNative(path).constData(), flags));
    if (file.fd < 0)
        return fileops::errnoError(path, errno);
    struct stat status {};
    if (::fstat(file.fd, &status) != 0)
        return fileops::errnoError(path, errno);
    if (!S_ISREG(status.st_mode))
        return fileops::errnoError(path, EINVAL);
    // Refuses a file that is too large before memory is reserved for it. A size of exactly
    // maxBytes is allowed.
    if (status.st_size > maxBytes)
        return fileops::errnoError(path, EFBIG);
    QByteArray data;
    data.reserve(qsizetype(status.st_size));
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t count = ::read(file.fd, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return fileops::errnoError(path, errno);
        if (count == 0)
            break;
        // Tested before the append, so `data` never grows past the limit: with maxBytes 100 and 80
        // bytes held, a further 30 give EFBIG.
        if (data.size() + count > maxBytes) // it grew while being read
            return fileops::errnoError(path, EFBIG);
        data.append(buffer, count);
    }
    return data;
}

Result<void> removeOwnFolder(const QString &path)
{
    // Without an identity to compare, the checks left are that the path names a real folder, no
    // link, owned by the effective user.
    return removeIdentifiedFolder(path, std::nullopt);
}

} // namespace kelvara
