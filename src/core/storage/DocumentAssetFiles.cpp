/*
 * Moves a document's two files between the library's asset store, plain copies at a chosen place
 * and the temporary folders other programs read. Storing hands the bytes to the current library's
 * store, and the document takes the returned URL only once that succeeded. For a temporary copy
 * the URL text is parsed into client id and index, which select the folder, and the file name
 * comes from the document's promised name. A separate save step guards work based on an older
 * file. The opener callback is the only state kept here, under its own mutex.
 */
#include "core/storage/DocumentAssetFiles.h"

#include "core/storage/AssetInfo.h"
#include "core/storage/AssetLoading.h"
#include "core/storage/AssetTemporaryFolder.h"
#include "core/foundation/files/AtomicFile.h"
#include "core/foundation/files/FileNameSanitizer.h"
#include "core/storage/DocumentAssetUrls.h"
#include "core/storage/DocumentFileNames.h"
#include "core/model/Context.h"
#include "core/model/DocumentSchema.h"
#include "core/storage/AssetStore.h"
#include "core/foundation/logging/MxLogger.h"
#include "core/storage/MxStorage.h"
#include "core/foundation/types/MxUTI.h"
#include "core/foundation/files/PathHelpers.h"

#include <QDir>
#include <QFileInfo>

#include <mutex>

namespace kelvara {

namespace {

std::mutex g_openerLock;
std::function<void(const QUrl &)> g_opener; // guarded by g_openerLock

// Missing bytes give false without a log entry; only a failed write is reported. The warning shows
// the last path component, not the whole path.
bool copyBytes(const std::optional<QByteArray> &bytes, const QUrl &url, const QString &label)
{
    if (!bytes)
        return false;
    const QString path = url.toLocalFile();
    if (const Result<void> written = writeFileAtomically(path, *bytes); !written) {
        log.warning(label + QStringLiteral(" Error copying file (") + label + QStringLiteral(") to ")
                    + QFileInfo(path).fileName() + QStringLiteral(": ") + written.error().message);
        return false;
    }
    return true;
}

enum class Copy { current, original };

// The creating and the merely locating calls share these steps, so both derive the path in the
// same way. With `create` false, the folder is only looked up and no bytes are written.
std::optional<QUrl> tempFile(AssetStore &store, DocumentSchema &document, Copy copy, bool create)
{
    const std::optional<QString> url = copy == Copy::current ? mxAsset(document) : mxAssetOriginal(document);
    const std::optional<AssetInfo> info = assetInfoFromAssetUrl(url);
    if (!info)
        return std::nullopt;
    const std::optional<QUrl> folder = create ? store.createTmpAssetFolder(info->clientId, info->index)
                                              : store.tmpAssetFolderUrl(info->clientId, info->index);
    if (!folder)
        return std::nullopt;
    const QString extension = copy == Copy::current ? QStringLiteral("pdf") : mxAssetOriginalExtension(document);
    // The joined path is checked against the folder, because the name can come from a user's
    // template. A refusal is logged and gives no URL.
    const Result<QString> path = fileInsideFolder(folder->toLocalFile(), promisedCopyFileName(document, extension));
    if (!path) {
        log.warning(QStringLiteral("No temporary copy: ") + path.error().message);
        return std::nullopt;
    }
    const QUrl file = QUrl::fromLocalFile(path.value());
    // A valid copy is kept, so opening the same file again does not rewrite it. The write's result
    // is dropped and the URL returned regardless, so a caller must not take the URL as proof that
    // the file is there.
    if (create && !mxTempAssetCopyIsValid(file)) {
        if (copy == Copy::current)
            (void)mxAssetCopyTo(document, file);
        else
            (void)mxAssetOriginalCopyTo(document, file);
    }
    return file;
}

// Turns a null library into nullopt, so a result that holds a value can be dereferenced twice
// without a further null check.
std::optional<std::shared_ptr<AssetCurrentLibrary>> safeLibrary()
{
    std::shared_ptr<AssetCurrentLibrary> library = currentAssetLibrary();
    if (!library)
        return std::nullopt;
    return library;
}

} // namespace

bool mxAssetCopyTo(DocumentSchema &document, const QUrl &url)
{
    return copyBytes(mxAssetData(document), url, QStringLiteral("copyFile"));
}

bool mxAssetOriginalCopyTo(DocumentSchema &document, const QUrl &url)
{
    return copyBytes(mxAssetToData(document, mxAssetOriginal(document), false), url, QStringLiteral("copyOriginalFile"));
}

QString mxAssetOriginalExtension(const DocumentSchema &document)
{
    const std::optional<AssetInfo> info = assetInfoFromAssetUrl(mxAssetOriginal(document));
    if (!info)
        return QStringLiteral("bin");
    // The stored name comes from another device or a mail's attachment.
    if (const std::optional<QString> extension = mxPathExtension(info->name)) {
        // An ending that confinement reduces to nothing does not end the search: the MIME type is
        // tried next, and "bin" comes last.
        if (const QString confined = fileNameExtension(*extension); !confined.isEmpty())
            return confined;
    }
    const QString typed = fileNameExtension(MxUTI::preferredExtension(info->type).value_or(QString()));
    return typed.isEmpty() ? QStringLiteral("bin") : typed;
}

std::optional<QUrl> assetFileUrl(const std::optional<QString> &assetUrl)
{
    if (!assetUrl || assetUrl->isEmpty())
        return std::nullopt;
    const std::optional<AssetInfo> info = assetInfoFromAssetUrl(assetUrl);
    if (!info)
        return std::nullopt;
    const std::shared_ptr<AssetCurrentLibrary> library = currentAssetLibrary();
    const std::shared_ptr<MxStorage> storage = library ? library->storage() : nullptr;
    if (!storage)
        return std::nullopt;
    // Client id, index and the storage's own extension make up the path. The name held in the URL
    // plays no part, so two URLs differing only in name lead to the same file.
    const Result<QStringList> path
        = numberedFilePath(MxStorageType::asset, info->clientId, info->index, storage->fileExtension());
    if (!path)
        return std::nullopt;
    const Result<QUrl> url = storage->fileUrl(path.value());
    if (!url)
        return std::nullopt;
    return url.value();
}

Result<QString> mxStoreAsset(DocumentSchema &document, const QByteArray &data, const std::optional<QString> &name,
                             const std::optional<QString> &type)
{
    // "Scan" becomes "Scan.pdf", "Scan.PDF" stays as it is, and a missing name ends as
    // "unnamed.pdf".
    QString fileName = name.value_or(QStringLiteral("unnamed"));
    if (!fileName.toLower().endsWith(QLatin1String(".pdf")))
        fileName += QStringLiteral(".pdf");
    const auto library = safeLibrary();
    if (!library)
        return throwExceptionError(QStringLiteral("No current library available"));
    Result<QString> url = (*library)->assetStore().mxAssetStoreInLibrary(data, fileName, type, document.asset());
    if (!url)
        return url;
    // Set last, so a failed store leaves the document pointing at its previous file.
    setMxAsset(document, url.value());
    return url;
}

bool mxSaveToParentIfFileUnchanged(MVPrivateManagedObjectContext &work, const QString &uid,
                                   const std::optional<QString> &readAsset)
{
    const std::shared_ptr<Context> parent = work.parentContext();
    if (!parent) {
        work.mxSaveToParent(); // says why it cannot save
        return true;
    }
    // Stays true when the parent has no record for `uid`, so work on a document the parent does
    // not know yet is saved. Both blocks write or read this local by reference, which relies on
    // performAndWait() returning only after its block has run.
    bool unchanged = true;
    // Child before parent, as every context takes the locks.
    work.performAndWait([&] {
        parent->performAndWait([&] {
            // Compared as optional texts, so "no file" equals "no file". If the work began from
            // one URL and the parent now holds another, the save is skipped. Checking before
            // taking the parent's lock would let a replacement slip in between.
            if (const DocumentSchema *current = DocumentSchema::mxGetRecordForce(parent.get(), uid))
                unchanged = mxAsset(*current) == readAsset;
            if (unchanged)
                work.mxSaveToParent();
        });
        // Discards the stale changes after the parent's block has ended but still inside the block
        // of `work`, so a later save of this context cannot carry them over the newer file.
        if (!unchanged)
            work.reset();
    });
    if (!unchanged)
        log.info(QStringLiteral("asset.fileChanged uid=") + uid);
    return unchanged;
}

Result<QString> mxStoreAssetOriginal(DocumentSchema &document, const QByteArray &data,
                                     const std::optional<QString> &name, const std::optional<QString> &type)
{
    const auto library = safeLibrary();
    if (!library)
        return throwExceptionError(QStringLiteral("No current library available"));
    Result<QString> url = (*library)->assetStore().mxAssetStoreInLibrary(data, name, type, document.assetOriginal());
    if (!url)
        return url;
    setMxAssetOriginal(document, url.value());
    return url;
}

std::optional<QUrl> assetTempFileUrl(AssetStore &store, DocumentSchema &document)
{
    return tempFile(store, document, Copy::current, true);
}

std::optional<QUrl> assetOriginalTempFileUrl(AssetStore &store, DocumentSchema &document)
{
    return tempFile(store, document, Copy::original, true);
}

std::optional<QUrl> assetTempFileLocation(const AssetStore &store, DocumentSchema &document)
{
    // The cast only satisfies the shared routine's signature: with `create` false it never reaches
    // createTmpAssetFolder().
    return tempFile(const_cast<AssetStore &>(store), document, Copy::current, false);
}

std::optional<QUrl> assetOriginalTempFileLocation(const AssetStore &store, DocumentSchema &document)
{
    return tempFile(const_cast<AssetStore &>(store), document, Copy::original, false);
}

void openAsset(AssetStore &store, DocumentSchema &document)
{
    // The decrypted copy is made before the opener is looked up, so it is written even when none
    // is installed.
    const std::optional<QUrl> url = assetTempFileUrl(store, document);
    if (!url)
        return;
    std::function<void(const QUrl &)> opener;
    {
        // The callback is copied under the lock and called after its release. An opener may
        // therefore call setAssetFileOpener() itself without deadlock, and one replaced meanwhile
        // still finishes from the copy.
        std::lock_guard guard(g_openerLock);
        opener = g_opener;
    }
    if (opener)
        opener(*url);
}

void setAssetFileOpener(std::function<void(const QUrl &)> opener)
{
    std::lock_guard guard(g_openerLock);
    g_opener = std::move(opener);
}

} // namespace kelvara
