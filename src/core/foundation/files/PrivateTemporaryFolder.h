#pragma once

#include "core/foundation/files/FileDescriptor.h"
#include "core/foundation/types/Result.h"

#include <QByteArray>
#include <QString>

#include <mutex>

#include <sys/types.h>

namespace kelvara {

// The one place where the program keeps its temporary files: a folder of
// its own per process, made with mkdtemp() (mode 0700, a name nobody can
// guess) under $XDG_RUNTIME_DIR when that names a folder of this user, else
// under QDir::tempPath(). Never a fixed name in a shared folder: another
// local user can plant a link or a folder there before the program starts.
//
// Files in it are made with writeNewFile() (exclusively, never through a
// link, mode 0600); files other programs wrote into it are read with
// readRegularFile(). At quit remove() takes the folder away, after
// checking that what is at its path is still the folder this process made.
// A process that ends otherwise (killed, crashed) leaves its folder; while
// it lives it holds an exclusive flock(2) on the folder, so the next start
// tells such a folder from a running process's and removes it
// (removeAbandoned()).
//
// Thread-safe: every public member locks m_lock.
class PrivateTemporaryFolder
{
public:
    // "de.morvane.kelvara-" followed by mkdtemp()'s six characters.
    static const QString kNamePrefix;

    // Where a process's folder is made: $XDG_RUNTIME_DIR when it is an
    // absolute path to a folder (not a link) owned by this user that no one
    // else may write to, else QDir::tempPath().
    static QString defaultBase();

    // The process's folder, made below defaultBase() (read whenever a folder is made).
    static PrivateTemporaryFolder &shared();

    // A folder made below `base`; an empty base stands for defaultBase().
    explicit PrivateTemporaryFolder(QString base = {});
    Q_DISABLE_COPY_MOVE(PrivateTemporaryFolder)

    // The folder's path, made by the first call. When it vanished since (a
    // cleaner of the temporary folder, a test), a new one is made.
    Result<QString> path();
    // A new empty folder inside (mode 0700) whose name starts with `prefix`.
    Result<QString> makeSubfolder(const QString &prefix);
    // A path inside that nothing uses yet ("<prefix><random><suffix>"), for
    // a file another program writes; nothing is made there.
    Result<QString> newFilePath(const QString &prefix, const QString &suffix);
    // Removes the folder this process made, with everything in it, when it
    // is still that folder: a directory (not a link) owned by this user with
    // the device and inode it was made with. Nothing happens when none was
    // made. Links inside are removed, never followed.
    Result<void> remove();

    // Removes the folders below `base` (empty: defaultBase()) that processes
    // which ended without their clean-up left: names starting with
    // kNamePrefix, directories (not links) of this user that no one else
    // may write to, whose lock no living process holds. Answers how many
    // were removed; failures are logged.
    static int removeAbandoned(const QString &base = {});

private:
    Result<QString> pathLocked();

    std::mutex m_lock;
    const QString m_base; // empty: defaultBase()
    QString m_path;   // guarded by m_lock; empty until made
    dev_t m_device{}; // guarded by m_lock
    ino_t m_inode{};  // guarded by m_lock
    FileDescriptor m_held; // guarded by m_lock: the folder, locked while this process has it
};

// Writes `data` into a new file at `path`: created exclusively (an existing
// item there, a link too, is refused with EEXIST) with mode 0600 whatever
// the umask; a partial file is removed on failure. `durable` flushes it to
// the disk before it is closed. Errors are Error{"files", errno, "<path>: <reason>"}.
Result<void> writeNewFile(const QString &path, const QByteArray &data, bool durable = false);

// The whole content of the regular file at `path`, opened without blocking
// on a pipe and, unless `followLink`, without following a link (a link
// there is refused with ELOOP); anything but a regular file is refused with
// EINVAL, more than `maxBytes` with EFBIG. Errors as above.
Result<QByteArray> readRegularFile(const QString &path, qint64 maxBytes, bool followLink = false);

// Removes the folder at `path` with everything in it, never following a
// link (a link inside is removed itself); refuses (ENOTDIR) when `path` is
// no directory or a link, and (EPERM) when it belongs to another user.
// Folders nested deeper than 64 levels are refused (ELOOP); what could be
// removed before is gone. Errors as above.
Result<void> removeOwnFolder(const QString &path);

} // namespace kelvara
