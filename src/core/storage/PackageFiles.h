#pragma once

#include "core/foundation/types/Result.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace kelvara {

// File access below a library package folder that never leaves the package.
//
// Everything inside a package may have been written by another device, a
// sync client or anyone who can write to the synchronised folder, so:
//  1. every component below `root` is opened relative to its parent folder
//     (openat) with O_NOFOLLOW: a symbolic link anywhere inside the package
//     (a client folder, a numbered folder, a file) is refused, never
//     followed; the root itself is opened as given, it is the user's choice;
//  2. a file is opened with O_NONBLOCK and must be a regular file: a FIFO, a
//     socket or a device is refused before a byte is read, so nothing blocks;
//  3. every read is capped: a file larger than the caller's limit is refused
//     as damaged, whether its size says so or it grows while being read.
// Refusals are PackageFileError values; each is logged as the warning
// "#files Refused <path>: <reason>". Other failures are the file-system
// errors of AtomicFile.h (domain "files", the errno as code).
//
// Writes are atomic through writeFileAtomicallyAt(): an unnamed temporary
// file in the target's folder (or, where the file system has none, a hidden
// one created with O_EXCL | O_NOFOLLOW), renamed over the target with
// renameat().
//
// Stateless; every function may be called from any thread.

inline constexpr char kPackageFileErrorDomain[] = "PackageFile";

enum class PackageFileError {
    symbolicLink = 1, // an entry inside the package is a symbolic link
    notRegularFile,   // a FIFO, socket or device where a file belongs
    tooLarge,         // larger than the reader's limit: damaged
};

bool isPackageFileError(const Error &error, PackageFileError kind);

// The bytes of the file at `components` below `root`, read into memory.
// Missing (or a missing folder on the way, or a folder in the file's place):
// nullopt when `relaxed`, else the file-system error (ENOENT, EISDIR).
// Symbolic links, special files and files larger than `maxSize` bytes are
// refused as described above, `relaxed` or not.
Result<std::optional<QByteArray>> readPackageFile(const QString &root, const QStringList &components, bool relaxed,
                                                  qint64 maxSize);

// Writes `data` atomically to the file at `components` below `root`, making
// missing folders (the root too) on the way; a symbolic link on the way is
// refused and nothing is written.
Result<void> writePackageFile(const QString &root, const QStringList &components, const QByteArray &data);

// One entry of a package folder, as found (links are not followed).
struct PackageEntry
{
    enum class Kind {
        file,         // a regular file
        folder,
        symbolicLink, // never followed
        other,        // FIFO, socket, device
    };

    QString name;
    Kind kind = Kind::other;

    friend bool operator==(const PackageEntry &, const PackageEntry &) = default;
};

// The entries of the folder at `components` below `root` (none: the root),
// hidden ones included, "." and ".." left out, in the order the file system
// lists them. A folder that is missing or cannot be opened is the
// file-system error; a symbolic link on the way is refused.
Result<QList<PackageEntry>> listPackageFolder(const QString &root, const QStringList &components);

// What lies at `components` below `root` (links not followed; a link on the
// way answers symbolicLink), or nullopt when nothing does. Logs nothing: a
// cheap look before a read that reports.
std::optional<PackageEntry::Kind> packageEntryKind(const QString &root, const QStringList &components);

// Removes the hidden temporary files of atomic writes
// (isAtomicWriteTemporaryName()) anywhere below `root` whose last change
// is more than `maxAgeSeconds` before `nowSeconds`: a write that was killed
// leaves its temporary file for good, and no write takes that long.
// Symbolic links are neither followed nor removed; the walk goes at most
// `kPackageWalkDepth` folders deep. Answers the number of files removed;
// failures are logged and skipped.
inline constexpr int kPackageWalkDepth = 16;
int removeStaleTemporaryFiles(const QString &root, qint64 nowSeconds, qint64 maxAgeSeconds);

// The same, whatever their age, below the folder at `components` below
// `root`: for folders that no write can be under way in. A missing folder
// is no error (0).
int removeTemporaryFilesBelow(const QString &root, const QStringList &components);

} // namespace kelvara
