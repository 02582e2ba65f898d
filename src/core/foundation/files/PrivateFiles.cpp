#include "core/foundation/files/PrivateFiles.h"

#include <QFile>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kelvara {

namespace {

constexpr mode_t kPrivateFolderMode = 0700;
constexpr mode_t kPrivateFileMode = 0600;

// Sets the mode of what `path` names when it is of `type` (not a link).
bool setModeOf(const QByteArray &path, mode_t type, mode_t mode)
{
    struct stat status{};
    if (::lstat(path.constData(), &status) != 0 || (status.st_mode & S_IFMT) != type)
        return false;
    if ((status.st_mode & 07777) == mode)
        return true;
    // O_NOFOLLOW and fchmod: a link put in its place meanwhile is not followed.
    const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK
                                                | (type == S_IFDIR ? O_DIRECTORY : 0));
    if (fd < 0)
        return false;
    const bool changed = ::fchmod(fd, mode) == 0;
    ::close(fd);
    return changed;
}

} // namespace

bool makePrivateFolder(const QString &path)
{
    const QByteArray encoded = QFile::encodeName(path);
    if (encoded.isEmpty())
        return false;
    // Every missing folder from the top down, each made 0700.
    for (qsizetype slash = encoded.indexOf('/', 1); slash != -1; slash = encoded.indexOf('/', slash + 1)) {
        if (::mkdir(encoded.left(slash).constData(), kPrivateFolderMode) != 0 && errno != EEXIST)
            return false;
    }
    if (::mkdir(encoded.constData(), kPrivateFolderMode) != 0 && errno != EEXIST)
        return false;
    return setModeOf(encoded, S_IFDIR, kPrivateFolderMode);
}

bool makePrivateFile(const QString &path)
{
    const QByteArray encoded = QFile::encodeName(path);
    const int fd = ::open(encoded.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kPrivateFileMode);
    if (fd >= 0) {
        ::close(fd);
        return true;
    }
    return errno == EEXIST && setModeOf(encoded, S_IFREG, kPrivateFileMode);
}

} // namespace kelvara
