#pragma once

#include "core/foundation/types/Result.h"
#include "core/storage/Sealing.h"
#include "core/storage/SyncEncryptionInfo.h"
#include "core/storage/SyncInfoFile.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <concepts>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <type_traits>

namespace kelvara {

// The two trees of numbered files in a library package; the one place that
// names their folders (a workspace's strands map to these too).
enum class MxStorageType {
    asset,       // "assets"
    transaction, // "transactions"
};

// The tree's folder name: "assets" or "transactions".
QString storageFolderName(MxStorageType type);
// The case name for log lines: "asset" or "transaction".
QString storageTypeName(MxStorageType type);

inline constexpr char kStorageErrorDomain[] = "MxStorageError";

enum class MxStorageError {
    storageNotAvailable = 1, // the storage has no package URL
    fileExists,              // (not raised by the storage itself)
    noData,                  // "info.json" or its hidden copy is missing or unusable
    writeFailed,             // (not raised by the storage itself)
    pathEmpty,               // a path without components (or a negative file index)
    missingLibrary,          // a library-bound storage lost its library, or it has no presenter
    onMainThread,            // (not raised by the storage itself)
};

Error storageError(MxStorageError code);

// The content hash of stored bytes: SHA-256 in URL-safe base64 without "=",
// 43 characters. Every hash chain of a library is made of these texts, so
// the form never changes.
QString contentHash(QByteArrayView bytes);

// The numbered-file extension of a library created by this program; a library
// whose "info.json" has apiVersion 2 or lower uses none.
inline const QString kStorageFileExtension = QStringLiteral(".dat");
inline constexpr int kStorageEntriesPerFolder = 1000;

namespace detail {
Result<QStringList> numberedFilePath(MxStorageType type, const QString &clientId, std::uint64_t index,
                                     const QString &extension);
} // namespace detail

// The package path of numbered file `index` of `clientId` in the tree of
// `type`: the tree's folder, the client id, then the distributed path with
// 1000 entries per folder and `extension` on its last component
// (transaction 12345: "transactions", <id>, "2", "12", "345.dat"). Every
// numbered file of a package or a workspace is named by this function. A
// client id that is no safe path component is the PathComponent error, a
// negative index pathEmpty.
template<std::integral Index>
    requires(!std::is_same_v<Index, bool>)
Result<QStringList> numberedFilePath(MxStorageType type, const QString &clientId, Index index,
                                       const QString &extension)
{
    if constexpr (std::is_signed_v<Index>) {
        if (index < 0)
            return storageError(MxStorageError::pathEmpty);
    }
    return detail::numberedFilePath(type, clientId, static_cast<std::uint64_t>(index), extension);
}

// Read limits. A file above its limit is refused as damaged before it is
// read, so a peer cannot make a reader take unbounded memory.
//  - "info.json", its copy and the README are written once by this program
//    and hold a few hundred bytes;
//  - a transaction file holds the changes of one save; even a whole library
//    written as one migration file stays within tens of megabytes, so 512 MiB
//    is far beyond anything a writer makes;
//  - an asset is read whole into memory by every reader; the asset URL's own
//    size, where the reader has it, is the tighter limit (read()).
inline constexpr qint64 kInfoFileSizeLimit = qint64(1) << 20;
inline constexpr qint64 kTransactionFileSizeLimit = qint64(512) << 20;
inline constexpr qint64 kAssetFileSizeLimit = qint64(2) << 30;

// The limit of the stored file at `path` (by its first component).
qint64 packageFileSizeLimit(const QStringList &path);

// True for a path the package layout can hold: "info.json", ".info.json",
// the README, or a numbered file (with `extension`) below a client folder of
// either tree. Conflict copies are merged only into such names.
bool isPackageLayoutPath(const QStringList &path, const QString &extension);

// Temporary files of atomic writes older than this are removed when a
// package is opened (see MxStorage::removeStaleTemporaryFiles()).
inline constexpr qint64 kStaleTemporaryFileAge = 24 * 60 * 60;

// One transaction file as readTransaction() gives it: the opened bytes and
// the content hash of the bytes as stored (the sealed ones in an encrypted
// library).
struct StorageTransaction
{
    QByteArray data;
    QString hash;
};

// The one way into a library package's files. A file is named by a path: a
// list of components relative to the package folder ("transactions", a
// client id, "1", "0.dat"). The storage turns paths into file URLs, reads and
// writes whole files (atomically), seals and opens them when the library is
// encrypted, lists client folders, reads one transaction together with its
// content hash, and reads and writes the package's info file and README.
//
// Package layout (other devices read and write the same package):
//  1. "info.json" and its byte-identical hidden copy ".info.json", and
//     "⚠️ README.txt" are plain files, never sealed;
//  2. "transactions"/<client id>/<distributed path of n> holds transaction n
//     of a client, "assets"/<client id>/<distributed path of n> its document
//     file n; the distributed path has 1000 entries per folder and
//     fileExtension() on its last component ("1/0.dat", "2/12/345.dat");
//  3. with an encryption key every numbered file is stored sealed (Sealing.h),
//     and every hash is taken over the bytes as stored.
//
// Subclasses: MxStorageSystem (a plain folder, no coordination) and
// MxStorageFileCoordinator (the open library's package, coordinated with
// other readers and writers in this process).
//
// Threads: any thread may call any function. fileExtension and the key are
// set while a library is created, opened or unlocked, before the sync loops
// run; they are guarded by `m_lock` all the same. The seams (random source,
// clock) are set right after construction, before any other call.
class MxStorage
{
public:
    virtual ~MxStorage();
    Q_DISABLE_COPY_MOVE(MxStorage)

    // The package folder, or nullopt.
    virtual std::optional<QUrl> url() const = 0;

    // Appended to the last component of every numbered file: ".dat", or ""
    // for a library with apiVersion 2 or lower (readInfo() sets it).
    QString fileExtension() const;
    void setFileExtension(const QString &extension);

    // Absent for a library without password, and for an encrypted one until
    // it is created or unlocked.
    std::optional<SymmetricKey> encryptionKey() const;
    void setEncryptionKey(const std::optional<SymmetricKey> &key);

    // The file URL of `path`: every component but the last a folder, the last
    // a file. No package URL: storageNotAvailable (checked first); no
    // component: pathEmpty. A component that could leave its folder ("",
    // ".", "..", or one with "/", "\" or NUL) is refused with the
    // PathComponent error.
    Result<QUrl> fileUrl(const QStringList &path) const;

    // Writes the bytes to the file of `path` atomically, making missing
    // folders first; a failed write leaves the previous file in place.
    // `readonly` marks the info file copies and the README; no storage acts
    // on it.
    virtual Result<void> writeRaw(const QStringList &path, const QByteArray &data, bool readonly) = 0;

    // The bytes of the file of `path`. With `relaxed`, a path that is missing
    // or a folder gives nullopt; without it a missing file is the file-system
    // error ENOENT. `mapped` says that the caller would accept mapped bytes;
    // the content is the same either way. Both storages read into memory: a
    // sync client may rewrite a package file in place, which would fault a
    // mapping. Nothing inside the package is followed or read that is no
    // regular file, and a file above `maxSize` bytes is refused as damaged
    // (PackageFiles.h); the three-argument form uses
    // packageFileSizeLimit().
    virtual Result<std::optional<QByteArray>> readRaw(const QStringList &path, bool relaxed, bool mapped,
                                                      qint64 maxSize)
        = 0;
    Result<std::optional<QByteArray>> readRaw(const QStringList &path, bool relaxed, bool mapped);

    // The client ids (folder names) in the tree of `type`, in the order the
    // file system lists them. Files, temporary files of atomic writes, and
    // symbolic links and folder names that are no safe path component (both
    // logged) are left out.
    virtual Result<QStringList> mxStorageClientIdList(MxStorageType type) = 0;

    // The key of `password` for the stored set-up, proven against its proof
    // value (see restoreSyncEncryptionKey()). The storage is not changed.
    virtual Result<std::optional<SymmetricKey>> mxRestoreKey(const QString &password,
                                                               const SyncEncryptionInfo &info,
                                                               const CancellationCheck &isCancelled = {}) const;

    // Writes the README text to "⚠️ README.txt" (readonly, never sealed).
    virtual Result<void> writeReadme();

    // Stores `data` at `path`, sealed under a fresh nonce when the storage has
    // a key, and returns the bytes as stored (callers hash them). A sealing
    // error is returned and nothing is written.
    Result<QByteArray> write(const QStringList &path, const QByteArray &data);

    // readRaw(), then opened when the storage has a key. A sealed file that
    // does not open (too short, damaged, another key) is the seal error; the
    // stored bytes are never handed out in its place. `plainSize`, when
    // known (an asset URL's size), caps the read: a stored file larger than
    // that (plus the seal) is refused as damaged.
    Result<std::optional<QByteArray>> read(const QStringList &path, bool relaxed = false, bool mapped = false,
                                           std::optional<qint64> plainSize = std::nullopt);

    // Transaction `index` of `clientId`: nullopt when there is no such file.
    // A client id that is no safe path component is refused with the
    // PathComponent error, a negative index with pathEmpty.
    Result<std::optional<StorageTransaction>> readTransaction(const QString &clientId, qint64 index);

    // Removes the temporary files of atomic writes that are older than
    // kStaleTemporaryFileAge (by the storage's clock) anywhere in the
    // package: a write killed midway leaves one for good. Run when a library
    // is opened; answers the number removed.
    int removeStaleTemporaryFiles();
    // Removes the temporary files of atomic writes, whatever their age, in
    // both trees of each client of `clientIds` (ids that are no single path
    // component are skipped): for clients no write can be under way for,
    // such as this device's own while it holds the library's local folder.
    // Answers the number removed.
    int removeTemporaryFilesOfClients(const QStringList &clientIds);

    // --- The info file --------------------------------------------------------

    // The record of "info.json" (read errors, ENOENT included, and decoding
    // errors are returned; no bytes: noData). apiVersion 2 or lower clears
    // fileExtension.
    Result<SyncInfoFile> readInfo();

    // The content hash of the stored "info.json"; nullopt when it cannot be
    // read. The file is not decoded.
    std::optional<QString> infoFileHash();

    // Writes the record of a new library (apiVersion 5, created now by this
    // device, encrypted when a password is given, which also keys the storage)
    // and returns the content hash of "info.json". A failing encryption
    // set-up is returned before anything is written.
    Result<QString> createInfoFile(const QString &workspaceId, const std::optional<QString> &clientId,
                                   const std::optional<QString> &password);

    // Writes the record to "info.json", then the same bytes to ".info.json"
    // (both readonly, never sealed), and returns their content hash. A failed
    // first write is returned before the copy is written.
    Result<QString> writeInfoFile(const SyncInfoFile &info);

    // Copies the hidden ".info.json" back over "info.json", byte for byte, so
    // the library's hash chains stay valid, and returns its record. The copy
    // must decode, carry the workspace type "kelvara2" and a workspace id
    // that is a safe path component, else noData and nothing is written. A
    // failed write of "info.json" is logged; the record is returned anyway.
    // apiVersion 2 or lower clears fileExtension.
    Result<SyncInfoFile> restoreInfoFileFromBackup();

    // --- Encryption -------------------------------------------------------------

    // A fresh set-up for `password` (new salt, new proof value); the storage
    // is keyed with the derived key, so everything written afterwards through
    // write() is sealed.
    Result<SyncEncryptionInfo> createEncryptionInfo(const QString &password);

    // Restores the key of `password`; on success keys the storage, logs
    // "Unlock successful" and answers true. A refused password (the proof
    // value does not authenticate), a damaged set-up (an iteration count
    // above kSyncEncryptionMaxIterations) or a cancelled derivation logs the
    // warning "Unlock error: <error>", an unusable set-up the information
    // "Unlock failed: wrong password"; these answer false and leave the
    // storage without key. Costs the set-up's iteration count on the calling
    // thread: the app unlocks through SyncUnlockOperation, off the main
    // thread and cancellable.
    bool tryUnlock(const QString &password, const SyncEncryptionInfo &encryption,
                   const CancellationCheck &isCancelled = {});

    // --- Seams --------------------------------------------------------------------

    // The source of salts and nonces (default mxRandomBytes).
    void setRandomSource(RandomBytesSource random);
    // The current time in whole seconds since 1970 (default: the system clock).
    void setClock(std::function<qint64()> nowSeconds);

protected:
    explicit MxStorage(const QString &fileExtension);

    // The package folder as a local path (no trailing "/") after checking
    // every component of `path` as fileUrl() does.
    Result<QString> packageRootFor(const QStringList &path) const;

    // The names of the client folders of the tree of `type`, as described for
    // mxStorageClientIdList(); a tree that cannot be listed (a missing one
    // too) is the file-system error.
    Result<QStringList> clientIdFolders(MxStorageType type) const;

private:
    QByteArray randomBytes(qsizetype count) const;

    qint64 nowSeconds() const;

    mutable std::mutex m_lock;
    QString m_fileExtension;                       // guarded by m_lock
    std::optional<SymmetricKey> m_encryptionKey; // guarded by m_lock
    RandomBytesSource m_random;
    std::function<qint64()> m_nowSeconds;
};

} // namespace kelvara
