#pragma once

#include "core/foundation/types/Result.h"

#include <QString>
#include <QUrl>

namespace kelvara {

// The lock file in a library's local folder.
inline const QString kLocalFolderLockFileName = QStringLiteral("folder.lock");

inline constexpr char kLocalFolderLockErrorDomain[] = "LocalFolderLock";

enum class LocalFolderLockError {
    held = 1, // another opening of the library holds the folder
    failed,   // the folder or its lock file could not be made or locked
};

// The exclusive claim of one opening of a library on its local folder.
//
// Two processes (or two openings in one process) that used the same local
// folder at once would rebuild, write and delete one database and one
// status file under each other. So whoever opens the library first takes an
// exclusive flock(2) on "folder.lock" in the local folder, and every later
// attempt fails with `held` until the holder releases it or ends: the system
// drops the lock of a process that crashed, so no stale lock remains. The
// lock file is never in the package (it would be synced to other devices),
// and a rebuild of the local folder keeps it, so the lock outlives the
// rebuild. The holder's process id is written into the file for the error
// text of a later attempt.
//
// Ownership: move-only; the lock is released when the object is destroyed
// (or release() is called). Threads: one owner; not shared.
class LocalFolderLock
{
public:
    // Makes the local folder when missing and locks it without waiting:
    // `held` ("The library is already open in another process (process
    // <pid>): its local folder <path> is locked") when someone else has it,
    // `failed` with the system's reason otherwise.
    static Result<LocalFolderLock> acquire(const QUrl &localFolder);

    LocalFolderLock(LocalFolderLock &&other) noexcept;
    LocalFolderLock &operator=(LocalFolderLock &&other) noexcept;
    LocalFolderLock(const LocalFolderLock &) = delete;
    LocalFolderLock &operator=(const LocalFolderLock &) = delete;
    ~LocalFolderLock();

    bool isLocked() const { return m_fd >= 0; }
    // The lock file's path.
    const QString &path() const { return m_path; }
    void release();

private:
    LocalFolderLock(int fd, QString path) : m_fd(fd), m_path(std::move(path)) {}

    int m_fd = -1;
    QString m_path;
};

} // namespace kelvara
