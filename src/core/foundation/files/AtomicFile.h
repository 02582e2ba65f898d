#pragma once

#include "core/foundation/types/Result.h"

#include <QByteArray>
#include <QString>


namespace kelvara {

// Whole-file reads and writes, safe against a sync client that watches the
// folder: every file the program replaces goes through here, a library
// package's files, its settings and the desktop files alike.
//
// A write never shows a half-written file under its real name: the bytes go
// to a temporary file in the same folder, which is flushed to the disk and
// then renamed over the real name; the folder is flushed too, so the new
// name survives a crash. The temporary file has no name while it is being
// written (O_TMPFILE), so a process killed meanwhile leaves nothing behind;
// once complete it is linked under the real name when that is free (and
// opened and closed once more, so that watchers of the folder see a file
// created and closed after writing), else under a hidden temporary name
// (".<name>.<16 hex>.tmp") that is at once renamed over the real name.
// Where the file system makes no unnamed files (vfat, NFS, many FUSE file
// systems) the temporary file carries that hidden name from the start,
// created exclusively. A failed write removes its temporary file and leaves
// the previous file (if any) untouched. Nothing else is ever created in the
// package for a write (no lock files), since every file there is carried to
// other devices.
//
// Errors are Error{kAtomicFileErrorDomain, errno, "<path>: <reason>"}.
// Stateless; every function may be called from any thread.

// The same domain as the foundation's file helpers, so callers test one domain
// for every file-system error (the code is the errno value, ENOENT for a
// missing file).
inline constexpr char kAtomicFileErrorDomain[] = "files";

// Who may read a written file: whom the umask lets (a package's files), or
// the user alone (0600; the program's own per-user files, PrivateFiles.h).
enum class FileAccess { umask, userOnly };

// Writes `data` to the file at `path` atomically, as described above. The
// folder must exist.
Result<void> writeFileAtomically(const QString &path, const QByteArray &data, FileAccess access = FileAccess::umask);

// The same write into the folder open as `folder` (a descriptor), under the
// file name `name`; the temporary file is created with O_NOFOLLOW and the
// rename is renameat(), so no symbolic link is followed. `shownPath` names
// the file in errors.
Result<void> writeFileAtomicallyAt(int folder, const QString &name, const QByteArray &data,
                                     const QString &shownPath, FileAccess access = FileAccess::umask);

// Creates the folder that will hold `path` (with every missing parent), then
// writes atomically. A folder that cannot be made is an error of the domain
// above.
Result<void> writeFileAtomicallyEnsuringFolder(const QString &path, const QByteArray &data,
                                               FileAccess access = FileAccess::umask);

// The whole content of the file at `path`. A missing file is the ENOENT error,
// a folder EISDIR, any other file that is no regular file (a FIFO, a device)
// EINVAL, without blocking. Files inside a library package are read with
// readPackageFile() instead, which also refuses links and caps the size.
Result<QByteArray> readWholeFile(const QString &path);

// True for a name that an atomic write in progress (or one that crashed)
// leaves in a folder: "." + name + "." + 16 lower-case hex digits + ".tmp".
// Every listing of a package (transactions, assets, client ids) and the
// package watcher skip such names.
bool isAtomicWriteTemporaryName(const QString &fileName);

// The system's error for `path` and `errnum`, in the form above.
Error fileSystemError(const QString &path, int errnum);

} // namespace kelvara
