/*
 * Claims a library's local folder for one opening by holding an flock on a file inside it.
 * acquire() makes the folder, opens the file and tries the lock once without waiting; on success
 * the descriptor moves into the returned object. From then on m_fd is the whole state: a value of
 * zero or more means locked, -1 means nothing is held.
 */
#include "core/sync/LocalFolderLock.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace kelvara {

namespace {

Error lockError(LocalFolderLockError code, const QString &message)
{
    return Error::make(QString::fromLatin1(kLocalFolderLockErrorDomain), code, message);
}

Error systemFailure(const QString &path, int errnum)
{
    return lockError(LocalFolderLockError::failed,
                     QStringLiteral("Cannot lock the local folder at %1: %2")
                         .arg(path, QString::fromLocal8Bit(std::strerror(errnum))));
}

// The process id the holder wrote into the lock file, or "unknown".
QString holderOf(int fd)
{
    // One byte less than the buffer is read, so the text stays zero-terminated. An empty file, as
    // seen between a holder's locking and its writing, gives "unknown".
    char buffer[32] = {};
    const ssize_t read = ::pread(fd, buffer, sizeof buffer - 1, 0);
    const QString text = read > 0 ? QString::fromLatin1(buffer, int(read)).trimmed() : QString();
    return text.isEmpty() ? QStringLiteral("unknown") : text;
}

} // namespace

Result<LocalFolderLock> LocalFolderLock::acquire(const QUrl &localFolder)
{
    const QString folder = localFolder.toLocalFile();
    std::error_code made;
    // An existing folder is not an error here; only a real failure sets the code.
    std::filesystem::create_directories(QFile::encodeName(folder).toStdString(), made);
    if (made)
        return systemFailure(folder, made.value());

    const QString path = QDir(folder).filePath(kLocalFolderLockFileName);
    // There is no O_TRUNC, because a failed attempt would then wipe the holder's process id.
    // O_CLOEXEC keeps programs started later from inheriting the descriptor and with it the lock.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return systemFailure(path, errno);
    int locked;
    do {
        locked = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0) {
        // Saved at once, since the read and the close below may overwrite errno.
        const int lockErrno = errno;
        const QString holder = holderOf(fd);
        ::close(fd);
        if (lockErrno == EWOULDBLOCK)
            return lockError(LocalFolderLockError::held,
                             QStringLiteral("The library is already open in another process (process %1): its "
                                            "local folder %2 is locked")
                                 .arg(holder, folder));
        return systemFailure(path, lockErrno);
    }
    // The process id is only a hint for the message above; failing to write it changes nothing.
    const QByteArray pid = QByteArray::number(qint64(::getpid())) + '\n';
    // Cut to nothing only once the lock is held. Without this, writing "99" and a newline over
    // "12345" would leave the old digits "45" behind.
    if (::ftruncate(fd, 0) == 0) {
        [[maybe_unused]] const ssize_t written = ::pwrite(fd, pid.constData(), size_t(pid.size()), 0);
    }
    return LocalFolderLock(fd, path);
}

// The source is left with -1, so its destructor does not close the descriptor that now belongs
// here.
LocalFolderLock::LocalFolderLock(LocalFolderLock &&other) noexcept
    : m_fd(std::exchange(other.m_fd, -1)), m_path(std::move(other.m_path))
{
}

LocalFolderLock &LocalFolderLock::operator=(LocalFolderLock &&other) noexcept
{
    // Without this test, assigning an object to itself would release its lock.
    if (this != &other) {
        // The lock held so far is dropped first; overwriting m_fd would lose the descriptor and
        // keep that folder locked until the process ends.
        release();
        m_fd = std::exchange(other.m_fd, -1);
        m_path = std::move(other.m_path);
    }
    return *this;
}

LocalFolderLock::~LocalFolderLock()
{
    release();
}

void LocalFolderLock::release()
{
    if (m_fd < 0)
        return;
    // Closing the only descriptor of the open file drops the flock.
    ::close(std::exchange(m_fd, -1));
}

} // namespace kelvara
