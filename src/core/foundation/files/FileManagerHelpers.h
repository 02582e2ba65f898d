#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariant>

#include <optional>

namespace kelvara {

// The file helpers of the older code: make, copy, move and remove items with
// logging, questions about files, listings, free names, and where a folder
// lives. (The newer code's helpers are in PathHelpers.h; the application's
// folders, old and new, in ApplicationFolders.h.)
//
// None of them throws: failures give absent, false or 0 after the log
// message each one names. An empty URL gives absent, false or 0 at once
// without a log. These helpers look at the item itself: a symbolic link is
// an item that is no folder, whatever it points to.
//
// Stateless; every function may be called from any thread.

// --- Making, copying, moving, removing ----------------------------------------

// The URL when mvIsDir() says the folder exists; else creates it with every
// missing parent. A failure (a file in the way, say) logs the warning
// "Failed to make dirs at <url> error=<error>" and gives absent.
std::optional<QUrl> mvMakeDirs(const QUrl &url);

// Copies the item (a folder with everything in it) to `to`, which must not
// exist, keeping permissions and modification times; a partial copy is
// removed again. A failure logs the warning "Failed to copy from <from> to
// <to> error=<error>" and gives false.
bool mvCopy(const QUrl &from, const QUrl &to);

// mvCopy() that first removes whatever is at `to` (mvRemove(), result not
// looked at). Refuses, without removing anything, when one of the two lies
// inside the other or both name the same item, since the removal would
// destroy the source. A failure logs the information "Failed to copy from
// <from> to <to> error-<error>" and gives false.
bool mvForceCopy(const QUrl &from, const QUrl &to);

// Moves the item; never replaces an existing one at `to`. Across file
// systems it is copied and the original removed. A failure logs the
// information "Error moving from <from> to <to>; <error>" and gives false.
bool mvMove(const QUrl &from, const QUrl &to);

// Removes the item, a folder with its contents. A failure (nothing there
// too) logs the information "Failed to remove files at <url> error=<error>".
bool mvRemove(const QUrl &url);
// mvRemove() when mvIsDir() says yes; else false without a log.
bool mvRemoveFolder(const QUrl &url);
// mvRemove() when mvIsFile() says yes; else false without a log.
bool mvRemoveFile(const QUrl &url);

// --- Questions and listings -----------------------------------------------------

// An item exists at the path and is no folder (a symbolic link counts as a file).
bool mvIsFile(const QUrl &url);
// A folder (not a link to one) exists at the path.
bool mvIsDir(const QUrl &url);

// The names in the folder, one level, unsorted. A failure logs the
// information "Not able to list contents of path=<path> error=<error>" and
// gives absent.
std::optional<QStringList> mvListDir(const QUrl &url);

// The visible regular files below a folder given as a file URL, bookmark data
// or a path text (see mxFileURL()), with the rules of mxListAllVisibleFiles()
// but without any log. Absent for an invalid QVariant; empty when the folder
// cannot be read.
std::optional<QList<QUrl>> mvListAllVisibleFilesInSubFolders(const QVariant &folder);

// The item's own attributes (a symbolic link is not followed).
struct FileAttributes
{
    quint64 size = 0;
    QDateTime modificationDate;
    quint32 posixPermissions = 0;
    bool isDirectory = false;
    bool isSymbolicLink = false;
};
// Absent, without a log, when they cannot be read.
std::optional<FileAttributes> mvAttributes(const QUrl &url);
// The size from mvAttributes(); 0 when there are none.
quint64 mvFileSize(const QUrl &url);
// The modification date from mvAttributes().
std::optional<QDateTime> mvFileModificationDate(const QUrl &url);

// The item's type identifier: here the MIME type name the shared MIME
// database gives for it ("inode/directory" for a folder); absent when
// nothing is there.
std::optional<QString> mvFileUTI(const QUrl &url);
// Whether the item's type is or inherits one of `types`. An unreadable type
// logs the warning "Error while retrieving UTI type of <url>: <error>" and
// gives false.
bool mvIsFile(const QUrl &url, const QStringList &types);

// The URL itself unless a non-folder item exists there; else the first of
// "<base> 2.<ext>", "<base> 3.<ext>", ... in the same folder at which no
// non-folder item exists. The dot is always written: "README" -> "README 2.".
QUrl mvUnusedFileName(const QUrl &url);

// --- Where a folder lives ---------------------------------------------------------

// The folder-sync tool that keeps the folder: the URL and then each parent,
// at most 10 folders and never one whose path is shorter than 3 characters,
// are searched for a sub-folder ".sync" ("Resilio Sync"), ".stversions"
// ("Syncthing") or ".tmp.drivedownload" ("Google Drive"), in that order.
std::optional<QString> mvIsManagedByFolderSync(const QUrl &url);

// Whether the URL's path begins with the personal or the business folder that
// the Dropbox client records in ~/.dropbox/info.json (a plain text prefix).
bool isDropbox(const QUrl &url);

// "External Location" when the folder (the URL, or the folder holding it) is
// not on a local file system (network file systems, and anything whose file
// system cannot be asked); else "Dropbox"; else the folder-sync tool's name;
// else absent. Cloud drives ("iCloud Drive") are not recognised here yet: no
// item is ubiquitous on this system so far.
std::optional<QString> mvIsManagedBy(const QUrl &url);

// mvIsManagedBy() gives absent; logs the information
// "isLocal=<yes|no> url=<url> managedBy=<name>".
bool mvIsLocal(const QUrl &url);

} // namespace kelvara
