#pragma once

#include "core/model/CurrentLibrary.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace kelvara {

class DocumentSchema;
class AssetStore;
class MxStorage;

// Loading the bytes of a document's file (its asset) through the document,
// as viewers, exports and the local web server ask for them, and waiting for
// files that the folder's sync client has not delivered yet.
//
// Per asset URL text there is one loading state, process-wide (every
// document object holding the same URL, in any context, shares it):
//
//   no entry (= ready) --lazy load finds the file not here--> loading
//   loading --the file arrives (watch event, status current)--> ready, and
//            the key "asset" of the document is announced so observers read again
//   loading --no arrival within the time-out (30 s)--> failed
//   any    --a later load of the document succeeds--> ready
//   failed --the next lazy load--> loading again (new watch, new time-out)
//
// Invariants (under the registry lock):
//  1. At most one watch and one time-out exist per asset URL.
//  2. A state entry, once written, is never removed.
//  3. The lock is held only for single lookups and updates, never while a
//     watch is made or ended, a log is written or observers are told.
//
// The cloud drive's answers come from UbiquityService::current().

// Raw values are seen by observers and interface bindings.
enum class MxAssetLoadingState {
    ready = 0,
    loading = 1,
    failed = 2,
};

// The state of a raw value; nullopt for anything but 0, 1 and 2.
std::optional<MxAssetLoadingState> assetLoadingStateFromRaw(int raw);

// The open library as asset loading sees it: the library document
// implements this beside its settings, and is reached through
// currentLibrary(). A current library that does not implement it counts as
// none here.
class AssetCurrentLibrary : public CurrentLibrary
{
public:
    virtual AssetStore &assetStore() = 0;
    // The library's storage; null before the package was read.
    virtual std::shared_ptr<MxStorage> storage() const = 0;
};

// currentLibrary() as an AssetCurrentLibrary, or nullptr.
std::shared_ptr<AssetCurrentLibrary> currentAssetLibrary();

// --- Change announcements of document properties that are not attributes ----

enum class DocumentKeyChange {
    willChange,
    didChange,
};

// Told of announced changes of a document's keys ("mxAssetLoadingState",
// "asset"), on the thread that announced them.
using DocumentKeyObserver = std::function<void(DocumentSchema &document, const QString &key, DocumentKeyChange phase)>;

// Adds an observer; the id removes it again. Thread-safe.
int addDocumentKeyObserver(DocumentKeyObserver observer);
void removeDocumentKeyObserver(int id);
// Tells every observer, outside any lock.
void announceDocumentKeyChange(DocumentSchema &document, const QString &key, DocumentKeyChange phase);

// --- Loading --------------------------------------------------------------------

// The plain bytes of `asset` for `document`, or nothing after one note for
// the user (carrying the help link on missing files). Always the current
// library's: its memory cache first (no check), else the package file,
// checked against the URL; bytes read are not cached. With `lazy`, a file
// that is not here yet is asked for and watched, and nothing is returned at
// once (the state is then `loading`). Any thread.
std::optional<QByteArray> mxAssetToData(DocumentSchema &document, const std::optional<QString> &asset, bool lazy);

// mxAssetToData() of the document's "asset", waiting (false) or lazy (true).
std::optional<QByteArray> mxAssetData(DocumentSchema &document);
std::optional<QByteArray> mxAssetDataLazy(DocumentSchema &document);

// The registry's state of the document's "asset"; ready for no or an empty
// URL and for a URL without entry.
MxAssetLoadingState mxAssetLoadingState(const DocumentSchema &document);
// Stores the state (ready too) between the announcements will/did change of
// "mxAssetLoadingState"; nothing, not even an announcement, for no or an
// empty URL.
void setMxAssetLoadingState(DocumentSchema &document, MxAssetLoadingState state);

// True when the file at `fileUrl` must first be delivered and a watch now
// waits for it (the state is then loading); false when it can be read now
// (or the cloud drive cannot tell, or refuses to fetch it).
bool checkAndStartICloudDownload(DocumentSchema &document, const QUrl &fileUrl, const QString &assetUrl);
// Replaces the watch and time-out of `assetUrl` by new ones for `fileUrl`.
void startDownloadWatcher(DocumentSchema &document, const QUrl &fileUrl, const QString &assetUrl);
// At a watch event: when the file is now current, ends the watch, sets the
// state ready and announces "asset".
void checkDownloadComplete(DocumentSchema &document, const QUrl &fileUrl, const QString &assetUrl);
// Ends the watch and the time-out of `assetUrl`, if any; the state stays.
void stopDownloadWatcher(const QString &assetUrl);

// The file's path for notes: the normalised path, with the cloud drive's
// container folder written "Sync folder" and the home folder `home` (the
// user's when empty) written "˜" (U+02DC).
QString assetNoteShortPath(const QString &path, const QString &home = QString());

// The time-out of a watched download: 30 s. Tests shorten it.
std::chrono::milliseconds assetDownloadTimeout();
void setAssetDownloadTimeout(std::chrono::milliseconds timeout);

// For tests: whether a watch or a time-out of `assetUrl` is active.
bool hasAssetDownloadWatcher(const QString &assetUrl);
bool hasAssetDownloadTimeout(const QString &assetUrl);

} // namespace kelvara
