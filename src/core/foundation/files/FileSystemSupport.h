#pragma once

#include "core/foundation/types/Result.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

#include <sys/stat.h>

// The low-level pieces that the file helpers (FileManagerHelpers.h,
// PathHelpers.h, ApplicationFolders.h) share: path texts of URLs, item
// status, the folder walk, copying and removing trees. Internal to the
// foundation library; other code calls the helpers.
//
// Paths are passed to the system as QFile::encodeName() gives them (UTF-8
// here). Errors are `Error{kFileErrorDomain, errno, "<path>: <reason>"}`.
// Stateless; every function may be called from any thread.
namespace kelvara::fileops {

inline constexpr char kFileErrorDomain[] = "files";

// The URL as log messages show it: its full, percent-encoded text.
QString urlText(const QUrl &url);

// The path of a file URL without a trailing "/" (the root stays "/");
// empty for a URL that is not a file URL.
QString localPath(const QUrl &url);

// The path without its last component ("/a/b" -> "/a", "/a" -> "/").
QString parentPath(const QString &path);

// The error of the last failed system call on `path`.
Error errnoError(const QString &path, int errnum);

// stat() (follows symbolic links) and lstat() (the item itself).
std::optional<struct stat> statOf(const QString &path, int *errnum = nullptr);
std::optional<struct stat> lstatOf(const QString &path, int *errnum = nullptr);

// The names of a folder's entries, without "." and "..", in the order the
// file system lists them.
Result<QStringList> listFolder(const QString &path);
// The same for the folder open at `folder`, the names as the file system
// holds them; the descriptor is neither moved nor closed. Nothing when the
// folder cannot be listed completely, its errno in `errnum`.
std::optional<QList<QByteArray>> listFolderAt(int folder, int *errnum = nullptr);

struct WalkOptions
{
    bool skipsHiddenFiles = false;        // names beginning with "." are neither reported nor entered
    bool skipsPackageDescendants = false; // package folders are reported but not entered
};

struct WalkEntry
{
    QString path;                      // the folder's path + "/" + name
    QString name;
    std::optional<bool> isRegularFile; // absent when the item's type could not be read
    Error typeError;                   // why, when absent
};

// Visits every item below `folder`, depth first, each folder before its
// contents, a folder's entries in the order the file system lists them.
// Symbolic links are reported as what they are and never followed. A folder
// that cannot be read is reported to `onAccessError` and the walk goes on.
void walkFileTree(const QString &folder, const WalkOptions &options,
                  const std::function<void(const QString &path, const Error &error)> &onAccessError,
                  const std::function<void(const WalkEntry &entry)> &onEntry);

// Copies the item at `from` (a file, a symbolic link or a whole folder tree)
// to `to`, which must not exist, keeping permissions and modification times.
// Refuses to copy a folder into itself. On failure nothing of the copy is
// left behind.
Result<void> copyItem(const QString &from, const QString &to);

// Removes the item and, for a folder, everything in it. Fails when nothing
// is there.
Result<void> removeItem(const QString &path);

// Moves the item; never replaces an existing item at `to`. Across file
// systems the item is copied and the original removed.
Result<void> moveItem(const QString &from, const QString &to);

// The absolute path with symbolic links of its existing leading parts
// resolved and "." and ".." removed, without a trailing "/" (the root stays
// "/"); a relative path is taken relative to the current folder.
QString weaklyCanonicalPath(const QString &path);

// True when one path is the other or lies inside it (after resolving
// symbolic links of the parts that exist).
bool pathsOverlap(const QString &a, const QString &b);

} // namespace kelvara::fileops
