/*
 * Stores document files in the open library, reads them back, and puts decrypted copies on disk.
 * The asset URL ties these together: storing builds it from client id, index and content, and
 * reading parses it again to find the package file and check the bytes. A temporary copy is built
 * from the same parsed URL, with its bytes fetched through the normal read. Its folders are made
 * from the outside in, the library's before the asset's, so that each one gets owner-only access.
 * The library is asked for its sync manager and storage on each call, since either may be null.
 */
#include "core/storage/AssetStore.h"

#include "core/foundation/environment/AppWebsite.h"
#include "core/storage/AssetContent.h"
#include "core/storage/AssetInfo.h"
#include "core/storage/AssetTemporaryFolder.h"
#include "core/storage/LocalWorkspaceFolder.h"
#include "core/foundation/logging/MxLogger.h"
#include "core/storage/MxStorage.h"
#include "core/foundation/types/MxUTI.h"
#include "core/storage/PathComponent.h"
#include "core/foundation/files/FileNameSanitizer.h"
#include "core/foundation/files/PathHelpers.h"

#include <QDir>

namespace kelvara {

namespace {

// The note texts carry this link to the help page on missing asset files.
QVariant notFoundHelpLink()
{
    return QVariant(appWebsiteURL(isBetaBuild() ? QStringLiteral("/help-draft?ref=app#errnotfound")
                                                : QStringLiteral("/help?ref=app#errnotfound")));
}

// Shared ending for a missing storage, an unusable path and a failed read, so the user sees the
// same note for all three.
std::optional<QByteArray> readFailure(const QString &assetUrl)
{
    log.userWarning(QStringLiteral("Error reading asset data for: ") + assetUrl, notFoundHelpLink());
    return std::nullopt;
}

QUrl childUrl(const QUrl &folder, const QString &name)
{
    return QUrl::fromLocalFile(QDir(folder.toLocalFile()).filePath(name));
}

// The last component of a name, trailing "/" ignored ("a/b.pdf" -> "b.pdf").
QString lastComponent(QString name)
{
    // A loop, so "a/b//" also gives "b"; a name of slashes only becomes empty.
    while (name.endsWith(u'/'))
        name.chop(1);
    // Without a slash lastIndexOf() gives -1, so mid(0) keeps the whole name.
    return name.mid(name.lastIndexOf(u'/') + 1);
}

} // namespace

Error throwExceptionError(const QString &message)
{
    return Error{QString::fromLatin1(kThrowExceptionErrorDomain), 1, message};
}

AssetStore::AssetStore(const AssetLibraryHost &library) : m_library(library) {}

Result<QString> AssetStore::mxAssetStoreInLibrary(const QByteArray &data, const std::optional<QString> &name,
                                                    const std::optional<QString> &type,
                                                    const std::optional<QString> &currentAssetUrl)
{
    // The local shared pointer keeps the sync manager alive until the store is done, even if the
    // library lets go of it meanwhile.
    const std::shared_ptr<AssetSyncAccess> sync = m_library.assetSync();
    if (!sync) {
        log.error(QStringLiteral("Sync not available"));
        return throwExceptionError(QStringLiteral("Sync not available"));
    }

    const AssetContent content = AssetContent::fromData(data, type, name);
    if (currentAssetUrl) {
        const std::optional<AssetInfo> current = assetInfoFromAssetUrl(currentAssetUrl);
        // A current URL that doesn't parse is no error: the bytes are then stored as a new asset.
        if (current && current->checksum == content.checksum)
            return *currentAssetUrl;
    }

    // Taken before anything is written, so concurrent stores never share a file.
    const qint64 index = sync->takeLocalAssetIndex();

    const std::shared_ptr<MxStorage> storage = m_library.storage();
    if (!storage) {
        log.error(QStringLiteral("Storage not available"));
        return throwExceptionError(QStringLiteral("Storage not available"));
    }

    const QString clientId = sync->syncLocalClientId();
    // mxAssetDataForUrl() rebuilds this path from the URL's client id and index, so both calls
    // must use the same arguments or stored assets can't be found again.
    const Result<QStringList> path = numberedFilePath(MxStorageType::asset, clientId, index, storage->fileExtension());
    if (!path)
        return path.error();
    const Result<QByteArray> written = storage->write(path.value(), data);
    if (!written)
        return written.error();

    // Built only after the write succeeded, so a failed store never hands out a URL without a file
    // behind it.
    const QString url = assetUrl(clientId, index, content);
    m_assetCache.setData(url, data, data.size());
    return url;
}

std::optional<QByteArray> AssetStore::mxAssetDataForUrl(const QString &assetUrl)
{
    // A hit returns before the URL is parsed or the storage is asked for.
    if (std::optional<QByteArray> cached = m_assetCache.data(assetUrl))
        return cached;

    const std::optional<AssetInfo> info = assetInfoFromAssetUrl(assetUrl);
    if (!info) {
        log.userWarning(QStringLiteral("Invalid asset URL: ") + assetUrl, notFoundHelpLink());
        return std::nullopt;
    }
    const std::shared_ptr<MxStorage> storage = m_library.storage();
    if (!storage)
        return readFailure(assetUrl);
    const Result<QStringList> path
        = numberedFilePath(MxStorageType::asset, info->clientId, info->index, storage->fileExtension());
    if (!path)
        return readFailure(assetUrl); // a negative index or a bad client id names no file

    // More bytes than the URL says would be refused by the checksum anyway;
    // refusing them before the read keeps a damaged file from taking memory.
    Result<std::optional<QByteArray>> bytes = storage->read(path.value(), false, true, info->size);
    // Two failures meet here: the read reported an error, or it succeeded but found no bytes.
    if (!bytes || !bytes.value())
        return readFailure(assetUrl);
    // The check writes its own note, so readFailure() would tell the user twice.
    if (!assetValidateLoadedData(*bytes.value(), *info, assetUrl))
        return std::nullopt;
    return bytes.value();
}

std::optional<QUrl> AssetStore::mxAssetLocalFileUrl(const std::optional<QString> &assetUrl)
{
    if (!assetUrl)
        return std::nullopt;
    const std::optional<AssetInfo> info = assetInfoFromAssetUrl(assetUrl);
    if (!info)
        return std::nullopt;
    // A folder per client id and index keeps two assets with the same file name apart.
    const std::optional<QUrl> folder = createTmpAssetFolder(info->clientId, info->index);
    if (!folder)
        return std::nullopt;

    const QString last = lastComponent(info->name);
    const std::optional<QString> nameExtension = mxPathExtension(last);
    // The name comes from a synced URL: confined to one visible file name
    // of the folder; one that gives none falls back to the index, like an
    // empty name.
    QString extension = fileNameExtension(nameExtension.value_or(QString()));
    // Also reached when the name had an extension but cleaning left nothing of it.
    if (extension.isEmpty())
        extension = fileNameExtension(MxUTI::preferredExtension(info->type).value_or(QString()));
    if (extension.isEmpty())
        extension = QStringLiteral("bin");
    // Cuts by the length of the raw extension, not the cleaned one, because `last` is still raw.
    // For "report.pdf" that is 10 - 3 - 1 = 6 characters, "report"; the 1 is the dot.
    QString base = fileNameComponent(nameExtension ? last.left(last.size() - nameExtension->size() - 1) : last);
    if (base.isEmpty())
        base = QString::number(info->index);
    const Result<QString> path = fileInsideFolder(folder->toLocalFile(), base + u'.' + extension);
    if (!path)
        return std::nullopt;
    const QUrl file = QUrl::fromLocalFile(path.value());
    // Tested before the bytes are fetched, so reusing a copy costs no package read or decryption.
    if (mxTempAssetCopyIsValid(file))
        return file;

    const std::optional<QByteArray> bytes = mxAssetDataForUrl(*assetUrl);
    if (!bytes)
        return std::nullopt;
    // The atomic write lets two threads build the same copy at once: each renames a complete file
    // into place, and no reader sees half of one.
    if (Result<void> written = writePrivateFileAtomically(file.toLocalFile(), *bytes); !written) {
        log.userWarning(QStringLiteral("Error writing asset to temp file: ") + written.error().message);
        return std::nullopt;
    }
    return file;
}

std::optional<QUrl> AssetStore::computeTmpFolderUrl() const
{
    const std::shared_ptr<AssetSyncAccess> sync = m_library.assetSync();
    const QUrl libraryUrl = m_library.fileURL();
    if (!sync || libraryUrl.isEmpty())
        return std::nullopt;
    const Result<QString> hash = localWorkspaceHash(sync->syncWorkspaceId(), libraryUrl);
    if (!hash) {
        log.warning(QStringLiteral("computeTmpFolderUrl: Error computing tmp folder URL ") + hash.error().message);
        return std::nullopt;
    }
    return childUrl(tmpFolderUrl(), hash.value());
}

// The lock is released while the folder is made, so two first callers may both make it. That does
// no harm, as ensurePrivateFolder() accepts an existing folder. A failure isn't remembered, and
// the next call tries again.
std::optional<QUrl> AssetStore::getTmpFolder()
{
    {
        std::lock_guard locker(tmpFolderLock);
        if (_cachedTmpFolderUrl)
            return _cachedTmpFolderUrl;
    }
    const std::optional<QUrl> folder = computeTmpFolderUrl();
    if (!folder)
        return std::nullopt;
    // The shared parent is made by its own call first, because ensurePrivateFolder() gives
    // owner-only mode to the last folder of a path and not to parents it has to create.
    Result<void> made = ensurePrivateFolder(tmpFolderUrl().toLocalFile());
    if (made)
        made = ensurePrivateFolder(folder->toLocalFile());
    if (!made) {
        log.warning(QStringLiteral("getTmpFolder: Error creating tmp folder ") + made.error().message);
        return std::nullopt;
    }
    std::lock_guard locker(tmpFolderLock);
    _cachedTmpFolderUrl = folder;
    return folder;
}

std::optional<QUrl> AssetStore::tmpAssetFolderUrl(const QString &clientId, qint64 index) const
{
    const std::optional<QUrl> folder = computeTmpFolderUrl();
    if (!folder)
        return std::nullopt;
    // The client id may come from a parsed URL and becomes part of a folder name, so it has to
    // pass as a single path component. The index needs no such check: as a number it adds only
    // digits or a minus sign.
    if (const Result<QString> checked = checkedPathComponent(clientId, QStringLiteral("client id")); !checked) {
        log.warning(QStringLiteral("tmpAssetFolderUrl: ") + checked.error().message);
        return std::nullopt;
    }
    return childUrl(*folder, clientId + u'-' + QString::number(index));
}

std::optional<QUrl> AssetStore::createTmpAssetFolder(const QString &clientId, qint64 index)
{
    // Called for its effect: it makes the outer folders private before the asset folder is created
    // inside them.
    if (!getTmpFolder())
        return std::nullopt;
    const std::optional<QUrl> folder = tmpAssetFolderUrl(clientId, index);
    if (!folder)
        return std::nullopt;
    if (const Result<void> made = ensurePrivateFolder(folder->toLocalFile()); !made) {
        log.warning(QStringLiteral("createTmpAssetFolder: Error creating tmp folder ") + made.error().message);
        return std::nullopt;
    }
    return folder;
}

} // namespace kelvara
