#pragma once

#include "core/foundation/types/Result.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

namespace kelvara {

class DocumentSchema;
class AssetStore;
class MVPrivateManagedObjectContext;

// A document's two files, the current one ("asset", a PDF) and the one as
// imported ("assetOriginal"), as the rest of the application handles them:
// storing new bytes, copying them out, the package file, and the decrypted
// copies in the library's temporary folders that other programs open.
//
// The current library (currentAssetLibrary()) is used throughout. Replacing a
// URL does not delete the previous file (other devices may still refer to it).
//
// Threading: as the document's context; the store may run on the import queue.

// Writes the current file's plain bytes (mxAssetData(): cache, file, check;
// no download asked for) atomically to `url`. False when there are no bytes
// or, after the warning "copyFile Error copying file (copyFile) to <name>:
// <reason>", the write fails.
bool mxAssetCopyTo(DocumentSchema &document, const QUrl &url);
// The same for the original file (warning "copyOriginalFile Error copying
// file (copyOriginalFile) to <name>: <reason>").
bool mxAssetOriginalCopyTo(DocumentSchema &document, const QUrl &url);

// The original's extension: its name's, else its MIME type's preferred one,
// else "bin" (also without an original or with one that does not parse);
// confined (fileNameExtension() of FileNameSanitizer.h), since the name
// comes from another device or a mail's attachment.
QString mxAssetOriginalExtension(const DocumentSchema &document);

// The URL of the stored package file of an asset in the current library
// (sealed bytes when the library is encrypted); nothing for no or an empty
// text, a URL that does not parse, no library or storage, or a path the
// storage refuses.
std::optional<QUrl> assetFileUrl(const std::optional<QString> &assetUrl);

// Stores `data` as the document's current file under `name` ("unnamed" when
// none; ".pdf" appended unless it ends so, in any case) and sets "asset" to
// the new URL (also when the store returned the unchanged current URL). The
// errors of the current library ("No current library available") and of the
// store are returned and the document is left as it was.
Result<QString> mxStoreAsset(DocumentSchema &document, const QByteArray &data, const std::optional<QString> &name,
                             const std::optional<QString> &type);
// The same for the original, with name and type exactly as given.
Result<QString> mxStoreAssetOriginal(DocumentSchema &document, const QByteArray &data,
                                     const std::optional<QString> &name, const std::optional<QString> &type);

// Saves `work`, a private context whose changes to the document `uid` were
// made from its current file `readAsset`, as mxSaveToParent() does, but only
// while the document in the parent still refers to that file: the check and
// the save are one step under the parent's lock. When the file was replaced
// meanwhile (pages appended, a file put in its place, another device's
// change), nothing is saved, `work` is reset and false is answered: the work
// is to be done again on the newer file, never stored over it.
bool mxSaveToParentIfFileUnchanged(MVPrivateManagedObjectContext &work, const QString &uid,
                                   const std::optional<QString> &readAsset);

// --- Decrypted copies (members of the library document) -----------------------
//
// In the asset tmp folder of the file's asset URL: the current file as
// "<last component of the torso>.pdf", the original as
// "<last component of the torso>.<original extension>".

// The copy of the current file, written when it is not a valid copy yet (a
// failed write still gives the URL). Nothing without a current file or when
// the folder cannot be made.
std::optional<QUrl> assetTempFileUrl(AssetStore &store, DocumentSchema &document);
std::optional<QUrl> assetOriginalTempFileUrl(AssetStore &store, DocumentSchema &document);
// Where those copies live; nothing is made, tested or written.
std::optional<QUrl> assetTempFileLocation(const AssetStore &store, DocumentSchema &document);
std::optional<QUrl> assetOriginalTempFileLocation(const AssetStore &store, DocumentSchema &document);

// Opens the copy of the current file with the system's default application,
// through the opener the user interface installs (none: nothing happens).
void openAsset(AssetStore &store, DocumentSchema &document);
void setAssetFileOpener(std::function<void(const QUrl &)> opener);

} // namespace kelvara
