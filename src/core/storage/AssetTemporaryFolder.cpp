/*
 * Makes owner-only folders, writes files into them atomically, and decides whether an earlier copy
 * can be used again. The writer expects its folder to exist, so ensurePrivateFolder() comes first.
 * Failed system calls are returned as errors holding the path and errno, while an unusable copy
 * merely gives false.
 */
#include "core/storage/AssetTemporaryFolder.h"

#include "core/foundation/files/AtomicFile.h"
#include "core/foundation/logging/MxLogger.h"
#include "core/foundation/data/RandomBytes.h"
#include "core/foundation/files/PrivateTemporaryFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <filesystem>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kelvara {

namespace {

constexpr mode_t kPrivateFolderMode = 0700;

} // namespace

Result<void> ensurePrivateFolder(const QString &path)
{
    // Removes a trailing slash, with which path() would give the folder itself instead of its
    // parent and lstat() would follow a link.
    const QString cleaned = QDir::cleanPath(path);
    const QString parent = QFileInfo(cleaned).path();
    std::error_code error;
    std::filesystem::create_directories(QFile::encodeName(parent).toStdString(), error);
    if (error)
        return fileSystemError(parent, error.value());

    const QByteArray native = QFile::encodeName(cleaned);
    if (::mkdir(native.constData(), kPrivateFolderMode) != 0 && errno != EEXIST)
        return fileSystemError(cleaned, errno);
    struct stat status {};
    if (::lstat(native.constData(), &status) != 0)
        return fileSystemError(cleaned, errno);
    if (!S_ISDIR(status.st_mode))
        return fileSystemError(cleaned, ENOTDIR);
    // The mask includes the setuid, setgid and sticky bits, so a folder with mode 02700 is also
    // reset to 0700.
    if ((status.st_mode & 07777) != kPrivateFolderMode && ::chmod(native.constData(), kPrivateFolderMode) != 0)
        return fileSystemError(cleaned, errno);
    return {};
}

Result<void> writePrivateFileAtomically(const QString &path, const QByteArray &data)
{
    const QFileInfo info(path);
    // The same folder means the same file system, which rename() needs. Eight random bytes give 16
    // hex digits, so parallel writers of one name don't collide.
    const QString temporary = info.path() + QStringLiteral("/.") + info.fileName() + u'.'
        + QString::fromLatin1(mxRandomBytes(8).toHex()) + QStringLiteral(".tmp");
    if (Result<void> written = writeNewFile(temporary, data, true); !written)
        return written;
    if (::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(path).constData()) != 0) {
        // Saved first, since unlink() may overwrite errno.
        const int error = errno;
        ::unlink(QFile::encodeName(temporary).constData());
        return fileSystemError(path, error);
    }
    return {};
}

bool mxTempAssetCopyIsValid(const QUrl &fileUrl)
{
    if (!fileUrl.isLocalFile())
        return false;
    const QFileInfo info(fileUrl.toLocalFile());
    // exists() and isDir() follow links, so only a link to an existing non-folder reaches the link
    // test below.
    if (!info.exists() || info.isDir())
        return false;
    if (info.isSymLink()) {
        log.userWarning(QStringLiteral("Cached asset copy is a symbolic link, rebuilding: ") + info.fileName());
        return false;
    }
    if (info.size() == 0) {
        log.userWarning(QStringLiteral("Cached asset copy is empty, rebuilding: ") + info.fileName());
        return false;
    }
    return true;
}

} // namespace kelvara
