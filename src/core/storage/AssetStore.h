#pragma once

#include "core/storage/MxAssetCache.h"
#include "core/foundation/types/Result.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <memory>
#include <mutex>
#include <optional>

namespace kelvara {

class MxStorage;

// The failure that the asset store (and the sync manager's set-up) report
// with a message text of their own, as a value: domain "MxThrowException",
// code 1 (its one case, `error`) and the message.
inline constexpr char kThrowExceptionErrorDomain[] = "MxThrowException";
Error throwExceptionError(const QString &message);

// What the asset store needs of the open library's sync manager, which
// implements it: the ids that name this device's asset folder, and the asset
// counter of the sync status. The storage layer knows no sync types; this is
// its one window on them.
//
// Threads: any thread may call any function.
class AssetSyncAccess
{
public:
    virtual ~AssetSyncAccess() = default;

    // The library's workspace id and this device's client id (the sync
    // configuration's values; fixed for the manager's life).
    virtual QString syncWorkspaceId() const = 0;
    virtual QString syncLocalClientId() const = 0;

    // Takes the next asset index under the status lock: the current
    // `localAssetIndex`, which is raised by 1 in the same step. So two stores
    // at the same time never get the same index; an index taken by a store
    // that then failed stays unused.
    virtual qint64 takeLocalAssetIndex() = 0;
};

// What the asset store needs of its library document, which implements it.
//
// Threads: any thread may call any function.
class AssetLibraryHost
{
public:
    virtual ~AssetLibraryHost() = default;

    // The package folder; empty while the document has no file.
    virtual QUrl fileURL() const = 0;
    // The library's storage; null before the package was read.
    virtual std::shared_ptr<MxStorage> storage() const = 0;
    // The sync manager; null before the library's load created it and after
    // closing.
    virtual std::shared_ptr<AssetSyncAccess> assetSync() const = 0;
};

// The open library's side of document files (assets): storing a file into
// the package, reading it back through the memory cache, and the decrypted
// temporary copies that other programs open.
//
// Asset file of the package: "assets", the storing client's id, then the
// distributed path of its index (1000 entries per folder) with the storage's
// file extension on the last component: index 0 is assets/<client>/1/0.dat,
// 1000 is assets/<client>/2/1/0.dat. The bytes are sealed when the library
// is encrypted. A client writes only below its own client id; its indexes
// come from the asset counter of its sync status, increase, and may have
// gaps.
//
// Temporary copies (readable by the owner only, see AssetTemporaryFolder.h):
//   library tmp folder  tmpFolderUrl() + localWorkspaceHash(workspace id, package URL)
//   asset tmp folder    library tmp folder + "<client id>-<index>"
//   copy of an asset    asset tmp folder + "<base>.<extension>"
// They stay after the library closes and are reused while they are regular
// non-empty files.
//
// Ownership: the library document owns its asset store and outlives it.
// Threads: any thread may call any function. The cache has its own lock;
// `tmpFolderLock` guards only `_cachedTmpFolderUrl`; files are written and
// folders made outside every lock.
class AssetStore
{
public:
    explicit AssetStore(const AssetLibraryHost &library);
    Q_DISABLE_COPY_MOVE(AssetStore)

    // The library's memory cache: 100 entries, 200 MiB.
    MxAssetCache &assetCache() { return m_assetCache; }

    // Stores plain bytes as a new asset of this device and gives its asset
    // URL; the caller records the URL in the document. In this order:
    //  1. no sync manager: error log and failure "Sync not available" (no
    //     index is taken);
    //  2. when `currentAssetUrl` parses and carries the bytes' checksum, it is
    //     returned as it is: nothing is written, cached or counted, even if
    //     name or type differ;
    //  3. the next asset index is taken (takeLocalAssetIndex());
    //  4. no storage: error log and failure "Storage not available" (the
    //     index stays used);
    //  5. the bytes are written through the storage (sealed when encrypted);
    //     a write error is returned as it is;
    //  6. the plain bytes are cached under the new URL.
    // `type` defaults to "application/octet-stream", `name` to "".
    Result<QString> mxAssetStoreInLibrary(const QByteArray &data, const std::optional<QString> &name,
                                          const std::optional<QString> &type,
                                          const std::optional<QString> &currentAssetUrl);

    // The plain bytes behind an asset URL: from the cache when there (not
    // checked again); else read through the storage and checked against the
    // URL (assetValidateLoadedData). Failures give nothing with one note for
    // the user carrying the help link: "Invalid asset URL: <url>", "Error
    // reading asset data for: <url>", or the check's own note. Read bytes are
    // not cached.
    std::optional<QByteArray> mxAssetDataForUrl(const QString &assetUrl);

    // The decrypted copy of an asset as a file: reused when valid, else
    // written from mxAssetDataForUrl(). Nothing for no URL, one that does not
    // parse, a folder that cannot be made, missing bytes, or a failed write
    // (note "Error writing asset to temp file: <reason>"). The name is the
    // last component of the asset's name; its extension, else the MIME type's
    // preferred one, else "bin". An empty base (or one that could name
    // another folder, such as "..") is replaced by the index.
    std::optional<QUrl> mxAssetLocalFileUrl(const std::optional<QString> &assetUrl);

    // The library tmp folder, not made; nothing without a sync manager or a
    // file URL, or (after the warning "computeTmpFolderUrl: Error computing
    // tmp folder URL <reason>") when the local folder name cannot be made.
    std::optional<QUrl> computeTmpFolderUrl() const;
    // The library tmp folder, made (owner only) and remembered; nothing,
    // after the warning "getTmpFolder: Error creating tmp folder <reason>",
    // when it cannot be made.
    std::optional<QUrl> getTmpFolder();
    // The asset tmp folder "<client id>-<index>", not made; nothing when the
    // library tmp folder is unknown or the client id could leave its folder.
    std::optional<QUrl> tmpAssetFolderUrl(const QString &clientId, qint64 index) const;
    // The asset tmp folder, made (owner only); nothing, after the warning
    // "createTmpAssetFolder: Error creating tmp folder <reason>", when it
    // cannot be made.
    std::optional<QUrl> createTmpAssetFolder(const QString &clientId, qint64 index);

private:
    const AssetLibraryHost &m_library;
    MxAssetCache m_assetCache;

    std::mutex tmpFolderLock;
    std::optional<QUrl> _cachedTmpFolderUrl; // guarded by tmpFolderLock
};

} // namespace kelvara
