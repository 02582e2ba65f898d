#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

namespace kelvara {

// The file helpers of the newer code: tests on file URLs, making and
// removing folders and files, listing and counting, free names and path
// texts. (The older code's helpers are in FileManagerHelpers.h, the
// application's folders in ApplicationFolders.h, stored URL values and
// bookmarks in FileURLValues.h.)
//
// Each operation says how it reports trouble: by its result (false, absent,
// empty) after a log message, or by throwing. A URL that is not a file URL
// gives false, absent or empty unless said otherwise. Log messages of the
// tests and folder operations are warnings unless said otherwise.
//
// Stateless; every function may be called from any thread.

// --- Tests on a URL -------------------------------------------------------

// Something exists at the path (symbolic links followed) and is no folder.
bool mxIsFile(const QUrl &url);
// A folder exists at the path (symbolic links followed).
bool mxIsDirectory(const QUrl &url);
// mxIsFile() and this process may read it.
bool mxIsReadableFile(const QUrl &url);
// A regular file that is no symbolic link and that this process may read:
// what may be read from a package someone else made (a link could lead
// anywhere, a pipe would block).
bool mxIsReadableRegularFile(const QUrl &url);
// The item at the path is itself a symbolic link; false when nothing is there.
bool mxIsSymbolicLink(const QUrl &url);
// An existing folder that is a package (see PackageDetection.h for which
// folders are); false for anything else.
bool mxIsPackage(const QUrl &url);
// The size in bytes of the file at the path (symbolic links followed);
// absent for a folder or when nothing can be read.
std::optional<qint64> mxFileSize(const QUrl &url);
// The item's tags: the comma-separated list that desktop file managers keep
// in the extended attribute "user.xdg.tags". Empty when there are none or
// they cannot be read.
QStringList mxTagNames(const QUrl &url);

// --- Folders ----------------------------------------------------------------

// When nothing exists at the path, creates the folder with every missing
// parent; an existing item of any kind (a file too) is left as it is. Gives
// the URL.
// Throws: for a URL that is not a file URL, logs the error "<url> is not a
// file URL" and throws MxThrowException with that text; when the folder
// cannot be made, throws std::filesystem::filesystem_error without a log.
QUrl mxEnsureFolder(const QUrl &url);
// mxEnsureFolder() for the folder that holds the URL's item.
void mxEnsureFolderForFile(const QUrl &url);
// mxEnsureFolder() without throwing: logs the warning "<url> is not a file
// URL" or "Error creating folder at <url>" and gives absent.
std::optional<QUrl> mxCreateFolderIfNotExists(const QUrl &url);
// Creates the folder with every missing parent without looking first (an
// existing folder is success, an existing file failure). On failure logs
// "#files mxMakeDirectory failed for <url>: <error>" and gives absent.
std::optional<QUrl> mxMakeDirectory(const QUrl &url);

// --- Removing and protecting ------------------------------------------------

// Removes the URL's folder with its contents; false without a log when no
// folder is there; a failure logs "#files mxRemoveFolder failed for <url>: <error>".
bool mxRemoveFolder(const QUrl &url);
// Removes the URL's item when it is no folder; false without a log when there
// is none; a failure logs "#files mxRemoveFile failed for <url>: <error>".
bool mxRemoveFile(const QUrl &url);
// Locks (true) or unlocks (false) the item against changes. Linux reserves
// the immutable flag (chattr +i) to processes with CAP_LINUX_IMMUTABLE, so
// locking takes away every write permission (chmod a-w) and unlocking gives
// the owner's back (u+w). The item then cannot be written, but, unlike an
// immutable file, it can still be removed or renamed by anyone who may write
// its folder, and the owner can change the permissions again; root ignores
// them. False without a log when nothing is there or the mode cannot be set.
bool mxSetReadOnly(const QUrl &url, bool readOnly);

// --- Listing ------------------------------------------------------------------

// The names of the folder's entries (hidden ones too), one level, in the order
// the file system gives them. Absent for a URL that is not a file URL.
// Throws std::filesystem::filesystem_error when the folder cannot be read.
std::optional<QStringList> mxListDirectory(const QUrl &url);

// Every visible regular file below the folder, in walk order (each folder's
// files before those of the folders after them in its listing; the order
// within a folder is the file system's). Hidden items (names beginning with
// ".") are neither listed nor entered; packages are entered neither; a file
// named exactly "Icon" is left out; folders, packages and symbolic links never
// appear. A folder that cannot be read logs "#files Error accessing <url>:
// <error>" and the walk goes on; an item whose type cannot be read logs
// "#files Error getting resource values for <url>: <error>" and is skipped.
QList<QUrl> mxListAllVisibleFiles(const QUrl &folder);

// The number of regular files below the folder. Hidden items are skipped
// unless `countingICloudPlaceholders`, which also counts a cloud placeholder
// ".<name>.icloud" (with a non-empty name) as its file. With
// `ignoringSystemFiles`, names beginning with ".", "Thumbs.db", "desktop.ini"
// and names ending in ".tmp" are not counted (a placeholder still is).
// Errors are logged ("#sync #count Error accessing <url>: <error>", "#sync
// #count Error getting file attributes for <url>: <error>") and skipped.
qint64 mxCountFilesRecursively(const QUrl &folder, bool ignoringSystemFiles, bool countingICloudPlaceholders);

// The URL itself when nothing (not even a dangling symbolic link) exists at
// its path, else the first free of "<base> 2.<ext>", "<base> 3.<ext>", ... in
// the same folder; a name without extension gets no dot ("Scans 2").
QUrl mxUnusedURL(const QUrl &url);

// --- Path texts ---------------------------------------------------------------

// The absolute path with symbolic links resolved and "." and ".." removed; a
// relative text is taken relative to the current folder, exactly as passed
// (blanks at its ends included). Absent without a log for a text that is
// empty after trimming white space; absent with a warning when the result is
// empty or not absolute.
std::optional<QString> mxGetNormalizedPath(const QString &path);

// The last component of the path ("/tmp/x.pdf" -> "x.pdf", "/tmp/dir/" ->
// "dir", "/" -> "/"). An empty text logs the warning "mxLastPathComponent
// received nil or empty path" and gives absent.
std::optional<QString> mxGetLastPathComponent(const QString &path);

// The extension of the text's last component ("a.tar.gz" -> "gz"); absent
// when it has none (no dot, a trailing dot, or only a leading dot as in ".profile").
std::optional<QString> mxPathExtension(const QString &text);

// The SHA-256 digest of the bytes (32 bytes).
QByteArray mxSHA256(const QByteArray &data);

} // namespace kelvara
