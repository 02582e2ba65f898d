#pragma once

#include <QString>
#include <QUrl>

#include <optional>

namespace kelvara {

// The application's folders. On this system the platform folders are the
// XDG base directories, read from the environment on every call (so tests
// can point them at temporary folders); a variable that is unset, empty or
// not an absolute path gives its default:
//   application support  $XDG_DATA_HOME   (~/.local/share)
//   library              $XDG_STATE_HOME  (~/.local/state; its "Logs" folder holds the logs)
//   caches               $XDG_CACHE_HOME  (~/.cache)
//   temporary            the process's own folder (PrivateTemporaryFolder::shared())
//   documents, pictures, downloads: the XDG user folders (QStandardPaths).
//
// Two folder names exist. The newer code's application folder name,
// appFolderName(), is the bundle identifier "de.morvane.kelvara". The older
// code's appSpecificFolderName() lets the environment variable APPNAME pick a
// test folder: "de.morvane.test." followed by its value.
//
// Thread-safe. The only state is the process's private temporary folder,
// made once under a guard.
//
// Every temporary folder below lies inside the process's own temporary
// folder (mode 0700, made by mkdtemp), never at a fixed name in the shared
// temporary folder where another local user could plant a link first.

// --- Names ------------------------------------------------------------------

// The bundle identifier, else "de.morvane.kelvara".
QString appFolderName();

// "de.morvane.test." + $APPNAME when the variable is set; else the bundle
// identifier. See appSpecificFolderNameFor().
QString appSpecificFolderName();

// The rule itself: "de.morvane.test." + appName when an APPNAME is given,
// else the bundle identifier, else "de.morvane.test.UnitTest".
QString appSpecificFolderNameFor(const std::optional<QString> &appName, const std::optional<QString> &bundleIdentifier);

// --- Newer code ---------------------------------------------------------------

// The process's private temporary folder (PrivateTemporaryFolder::shared()),
// made on first use; an empty URL when it cannot be made (logged as
// "#files mxAppTempFolder failed: <error>").
QUrl mxAppTempFolder();
// Removes the process's private temporary folder with its contents when it
// is still the folder made; errors are ignored.
void mxRemoveAppTempFolder();
// A new folder below mxAppTempFolder() (mode 0700), named by a fresh UUID in
// upper-case standard form (36 characters). A failure logs "#files
// mxNewEmptyTempFolder failed: <error>" and gives absent.
std::optional<QUrl> mxNewEmptyTempFolder();
// Application support + appFolderName(), made with its parents; errors ignored.
QUrl mxAppSupportFolder();
// The user's documents folder; not made.
QUrl mxDocumentsFolder();

// --- Older code (folders made by mvMakeDirs(), which logs its failures) ------

// mxAppTempFolder() + appSpecificFolderName(), made; absent on failure.
std::optional<QUrl> mvTempFolder();
// A fresh folder on the same file system as the URL's item, for writing a
// replacement that is then moved into place: below mvTempFolder() when
// that lies on the same file system, else a hidden folder next to the item.
// A failure logs "mvTempFolderForURL error: <error> (url=<url>)", absent.
std::optional<QUrl> mvTempFolderForURL(const QUrl &url);
// A new folder below mvTempFolder() named by Vav::uidShort(); absent on failure.
std::optional<QUrl> mvNewEmptyTempFolder();
// The process's private temporary folder: made by the first call with
// mvNewEmptyTempFolder(), the same URL afterwards (absent for good when the
// first call could not make it).
std::optional<QUrl> mvCreatePrivateTempFolder();
// Removes the private temporary folder if one was made. Its URL stays, so
// later calls of mvCreatePrivateTempFolder() give the removed folder's URL.
void mvDestroyPrivateTempFolder();
// A new name (not created) in the private temporary folder: Vav::uidShort()
// with the suffix as extension, "tmp" when absent (an empty suffix adds no
// extension). An empty URL when there is no private temporary folder.
QUrl mvPrivateTempFolderFileNameWithSuffix(const std::optional<QString> &suffix);

QUrl mvHomeFolder();
QUrl mvCachesFolder();
QUrl mvDocumentFolder();
QUrl mvPicturesFolder();
QUrl mvDownloadsFolder();
QUrl mvLibraryFolder();
QUrl mvApplicationSupportFolder();

// The caches folder + the bundle identifier; made.
std::optional<QUrl> mvPrivateCacheFolder();
// The library folder + appSpecificFolderName(); made.
std::optional<QUrl> mvPrivateLibraryFolder();
// Application support + appSpecificFolderName(); made. mvPrivateFolder() is
// the same folder.
std::optional<QUrl> mvPrivateApplicationSupportFolder();
std::optional<QUrl> mvPrivateFolder();
// mvPrivateFolder() + name, as a folder; made.
std::optional<QUrl> mvPathForPrivateFolder(const QString &name);

// The sizes of the file system that holds the home folder.
struct VolumeAttributes
{
    quint64 systemSize = 0;      // bytes in all
    quint64 systemFreeSize = 0;  // bytes this user may still write
    quint64 systemNodes = 0;     // file nodes in all
    quint64 systemFreeNodes = 0; // file nodes free
};
// Absent when the file system cannot be asked.
std::optional<VolumeAttributes> mvHomeAttributes();

} // namespace kelvara
