/*
 * Turns lists of path components into files of a library package and moves whole files in and out,
 * leaving the raw access to subclasses through writeRaw() and readRaw(). Numbered files pass
 * through sealBox() on the way in and openBox() on the way out when a key is set, while the info
 * files and the README go straight to writeRaw() and stay plain. The key and the file extension
 * are shared state behind m_lock: createInfoFile() and tryUnlock() can set the key, readInfo() and
 * restoreInfoFileFromBackup() can clear the extension, so they belong before any work on numbered
 * files.
 */
#include "core/storage/MxStorage.h"

#include "core/foundation/files/AtomicFile.h"
#include "core/foundation/data/DataHelpers.h"
#include "core/model/DeviceIdentity.h"
#include "core/foundation/files/DistributedFilePath.h"
#include "core/storage/LibraryReadme.h"
#include "core/storage/PackageFiles.h"
#include "core/foundation/files/PathHelpers.h"
#include "core/foundation/logging/MxLogger.h"
#include "core/storage/PathComponent.h"
#include "core/foundation/data/RandomBytes.h"

#include <QDateTime>

#include <algorithm>

namespace kelvara {

QString storageFolderName(MxStorageType type)
{
    switch (type) {
    case MxStorageType::asset:
        return QStringLiteral("assets");
    case MxStorageType::transaction:
        return QStringLiteral("transactions");
    }
    // Reached only by a value outside the enumerators. Without a default label the compiler can
    // warn when a new enumerator is not handled above.
    return QString();
}

QString storageTypeName(MxStorageType type)
{
    switch (type) {
    case MxStorageType::asset:
        return QStringLiteral("asset");
    case MxStorageType::transaction:
        return QStringLiteral("transaction");
    }
    return QString();
}

namespace detail {

Result<QStringList> numberedFilePath(MxStorageType type, const QString &clientId, std::uint64_t index,
                                     const QString &extension)
{
    // The client id comes from a folder name or a synced file: it must not
    // lead out of its tree.
    if (Result<QString> checked = checkedPathComponent(clientId, QStringLiteral("client id")); !checked)
        return checked.error();
    QStringList path{storageFolderName(type), clientId};
    // The distributed path starts with the number of groups: index 0 gives "1", "0" and index
    // 12345 gives "2", "12", "345". isPackageLayoutPath() checks this same shape, so the two must
    // change together.
    path += mxDistributedFilePath(index, kStorageEntriesPerFolder);
    path.last() += extension;
    return path;
}

} // namespace detail

qint64 packageFileSizeLimit(const QStringList &path)
{
    // The size test keeps a lone component named like a tree at the small info limit:
    // {"transactions"} gets 1 MiB, while {"transactions", id, "1", "0.dat"} gets 512 MiB.
    if (path.size() > 1 && path.first() == storageFolderName(MxStorageType::transaction))
        return kTransactionFileSizeLimit;
    if (path.size() > 1 && path.first() == storageFolderName(MxStorageType::asset))
        return kAssetFileSizeLimit;
    return kInfoFileSizeLimit;
}

bool isPackageLayoutPath(const QStringList &path, const QString &extension)
{
    if (path.size() == 1)
        return path.first() == kSyncInfoFileName || path.first() == kSyncInfoBackupFileName
               || path.first() == kLibraryReadmeFileName;
    // tree, client id, digit count c, then c groups
    if (path.size() < 4 || (path.first() != storageFolderName(MxStorageType::transaction)
                            && path.first() != storageFolderName(MxStorageType::asset)))
        return false;
    if (!checkedPathComponent(path.at(1), QStringLiteral("client id")) || !path.last().endsWith(extension))
        return false;
    // For "transactions", id, "2", "12", "345.dat" this leaves "2", "12", "345" once the extension
    // is cut off. The first number is then 2, which must equal the two groups after it. The length
    // check above guarantees at least two elements here.
    QStringList numbers = path.mid(2);
    numbers.last().chop(extension.size());
    bool ok = false;
    const qsizetype groups = numbers.first().toLongLong(&ok);
    if (!ok || groups != numbers.size() - 1)
        return false;
    for (const QString &group : numbers.mid(1)) {
        // Comparing with the number printed again refuses other spellings of the same value: "007"
        // reads as 7 but prints as "7". Two names can therefore not stand for one group value.
        const qint64 value = group.toLongLong(&ok);
        // Decimal without leading zeros, below the folder base.
        if (!ok || value < 0 || value >= kStorageEntriesPerFolder || group != QString::number(value))
            return false;
    }
    return true;
}

Error storageError(MxStorageError code)
{
    QString message;
    switch (code) {
    case MxStorageError::storageNotAvailable:
        message = QStringLiteral("The library storage has no package folder");
        break;
    case MxStorageError::fileExists:
        message = QStringLiteral("The file exists already");
        break;
    case MxStorageError::noData:
        message = QStringLiteral("The library's info file holds no usable data");
        break;
    case MxStorageError::writeFailed:
        message = QStringLiteral("The file could not be written");
        break;
    case MxStorageError::pathEmpty:
        message = QStringLiteral("The file path has no components");
        break;
    case MxStorageError::missingLibrary:
        message = QStringLiteral("The library of the storage is gone or has no package presenter");
        break;
    case MxStorageError::onMainThread:
        message = QStringLiteral("The operation may not run on the main thread");
        break;
    }
    return Error::make(QString::fromLatin1(kStorageErrorDomain), code, message);
}

// The temporary QByteArray borrows the view's memory and ends with this expression, so the
// caller's buffer has to stay unchanged only for the length of the call.
QString contentHash(QByteArrayView bytes)
{
    // A view of the bytes, hashed where they lie.
    return canonicalBase64String(mxSHA256(QByteArray::fromRawData(bytes.data(), bytes.size())));
}

MxStorage::MxStorage(const QString &fileExtension)
    : m_fileExtension(fileExtension)
    , m_random(mxRandomBytes)
    , m_nowSeconds([] { return QDateTime::currentSecsSinceEpoch(); })
{
}

MxStorage::~MxStorage() = default;

QString MxStorage::fileExtension() const
{
    std::lock_guard locker(m_lock);
    return m_fileExtension;
}

void MxStorage::setFileExtension(const QString &extension)
{
    std::lock_guard locker(m_lock);
    m_fileExtension = extension;
}

// Hands out a copy, so a caller works on with the key it got even when another thread sets a new
// one.
std::optional<SymmetricKey> MxStorage::encryptionKey() const
{
    std::lock_guard locker(m_lock);
    return m_encryptionKey;
}

void MxStorage::setEncryptionKey(const std::optional<SymmetricKey> &key)
{
    std::lock_guard locker(m_lock);
    m_encryptionKey = key;
}

void MxStorage::setRandomSource(RandomBytesSource random)
{
    // Written without m_lock, just as randomBytes() reads it without; this relies on the source
    // being set before other threads use the storage.
    m_random = std::move(random);
}

void MxStorage::setClock(std::function<qint64()> nowSeconds)
{
    m_nowSeconds = std::move(nowSeconds);
}

QByteArray MxStorage::randomBytes(qsizetype count) const
{
    return m_random(count);
}

qint64 MxStorage::nowSeconds() const
{
    return m_nowSeconds();
}

Result<QString> MxStorage::packageRootFor(const QStringList &path) const
{
    // The package is asked for once and checked before the path, so a storage without a local
    // folder answers storageNotAvailable even for an empty path.
    const std::optional<QUrl> package = url();
    if (!package || !package->isLocalFile())
        return storageError(MxStorageError::storageNotAvailable);
    if (path.isEmpty())
        return storageError(MxStorageError::pathEmpty);
    for (const QString &component : path) {
        // A component from a synced file or a folder name must not lead out
        // of the package.
        Result<QString> checked = checkedPathComponent(component, QStringLiteral("path component"));
        if (!checked)
            return checked.error();
    }
    QString root = package->toLocalFile();
    // The caller adds its own separator, so "/home/a/Lib/" becomes "/home/a/Lib". The size test
    // stops at a single "/", which would otherwise turn into an empty path.
    while (root.size() > 1 && root.endsWith(u'/'))
        root.chop(1);
    return root;
}

Result<QUrl> MxStorage::fileUrl(const QStringList &path) const
{
    Result<QString> root = packageRootFor(path);
    if (!root)
        return root.error();
    return QUrl::fromLocalFile(root.value() + u'/' + path.join(u'/'));
}

Result<std::optional<QByteArray>> MxStorage::readRaw(const QStringList &path, bool relaxed, bool mapped)
{
    return readRaw(path, relaxed, mapped, packageFileSizeLimit(path));
}

int MxStorage::removeStaleTemporaryFiles()
{
    const std::optional<QUrl> package = url();
    if (!package || !package->isLocalFile())
        return 0;
    // The namespace has to be spelled out: inside the class the member of the same name hides the
    // free function, and an unqualified call would not compile.
    return kelvara::removeStaleTemporaryFiles(package->toLocalFile(), nowSeconds(), kStaleTemporaryFileAge);
}

int MxStorage::removeTemporaryFilesOfClients(const QStringList &clientIds)
{
    const std::optional<QUrl> package = url();
    if (!package || !package->isLocalFile())
        return 0;
    int removed = 0;
    for (const QString &clientId : clientIds) {
        // The id becomes a folder name in the removal below, where one like ".." would point at a
        // folder other than this client's. One bad id does not stop the others from being handled.
        if (!checkedPathComponent(clientId, QStringLiteral("client id")))
            continue;
        for (const MxStorageType type : {MxStorageType::transaction, MxStorageType::asset})
            removed += removeTemporaryFilesBelow(package->toLocalFile(), {storageFolderName(type), clientId});
    }
    return removed;
}

Result<std::optional<SymmetricKey>> MxStorage::mxRestoreKey(const QString &password,
                                                              const SyncEncryptionInfo &info,
                                                              const CancellationCheck &isCancelled) const
{
    return restoreSyncEncryptionKey(password, info, isCancelled);
}

Result<void> MxStorage::writeReadme()
{
    // Goes to writeRaw() and not write(), which would seal the text as soon as the storage has a
    // key and leave it unreadable for people.
    return writeRaw({kLibraryReadmeFileName}, libraryReadmeText(), true);
}

Result<QByteArray> MxStorage::write(const QStringList &path, const QByteArray &data)
{
    QByteArray stored = data;
    if (const std::optional<SymmetricKey> key = encryptionKey()) {
        // Each call draws a new nonce, so sealing the same data twice is expected to give
        // different bytes. Callers must therefore hash the returned bytes; sealing the data again
        // would not reproduce the file.
        Result<QByteArray> sealed = sealBox(data, *key, randomBytes(kSealNonceLength));
        if (!sealed)
            return sealed.error();
        stored = std::move(sealed).value();
    }
    if (Result<void> written = writeRaw(path, stored, false); !written)
        return written.error();
    return stored;
}

Result<std::optional<QByteArray>> MxStorage::read(const QStringList &path, bool relaxed, bool mapped,
                                                   std::optional<qint64> plainSize)
{
    // Taken once, so the size cap and the opening below go by the same key even if another thread
    // changes it during the read.
    const std::optional<SymmetricKey> key = encryptionKey();
    // With a plain size of 1000 and a key the cap is 1000 + kSealOverhead, because the file on
    // disk is the sealed form. A negative size counts as 0, and without a size the general limit
    // of the path applies.
    const qint64 maxSize = plainSize ? std::max<qint64>(*plainSize, 0) + (key ? kSealOverhead : 0)
                                     : packageFileSizeLimit(path);
    Result<std::optional<QByteArray>> stored = readRaw(path, relaxed, mapped, maxSize);
    // Both a read error and an absent file end here, so the value can be dereferenced below.
    if (!stored || !stored.value())
        return stored;
    if (!key)
        return stored;
    Result<QByteArray> opened = openBox(*stored.value(), *key);
    if (!opened)
        return opened.error();
    return std::optional<QByteArray>(std::move(opened).value());
}

Result<std::optional<StorageTransaction>> MxStorage::readTransaction(const QString &clientId, qint64 index)
{
    const Result<QStringList> path = numberedFilePath(MxStorageType::transaction, clientId, index, fileExtension());
    if (!path)
        return path.error();
    Result<std::optional<QByteArray>> stored = readRaw(path.value(), true, false);
    if (!stored)
        return stored.error();
    if (!stored.value())
        return std::optional<StorageTransaction>();
    // The hash is taken while data still holds the stored bytes. After the opening below replaces
    // them it would be the hash of the plain content, which does not match the hashes taken over
    // stored files.
    StorageTransaction transaction{*stored.value(), contentHash(*stored.value())};
    if (const std::optional<SymmetricKey> key = encryptionKey()) {
        Result<QByteArray> opened = openBox(transaction.data, *key);
        if (!opened)
            return opened.error();
        transaction.data = std::move(opened).value();
    }
    return std::optional<StorageTransaction>(std::move(transaction));
}

Result<SyncInfoFile> MxStorage::readInfo()
{
    Result<std::optional<QByteArray>> bytes = readRaw({kSyncInfoFileName}, false, false);
    if (!bytes)
        return bytes.error();
    if (!bytes.value())
        return storageError(MxStorageError::noData);
    Result<SyncInfoFile> info = SyncInfoFile::decode(*bytes.value());
    if (!info)
        return info.error();
    // Later versions leave the extension as it was set. Since readTransaction() builds its file
    // name from the current extension, an old library has to pass through here before its numbered
    // files can be found.
    if (info.value().apiVersion <= 2)
        setFileExtension(QString());
    return info;
}

std::optional<QString> MxStorage::infoFileHash()
{
    // A failed read and a missing file both become nullopt, so a caller that needs the reason has
    // to use readInfo().
    Result<std::optional<QByteArray>> bytes = readRaw({kSyncInfoFileName}, false, false);
    if (!bytes || !bytes.value())
        return std::nullopt;
    return contentHash(*bytes.value());
}

Result<QString> MxStorage::createInfoFile(const QString &workspaceId, const std::optional<QString> &clientId,
                                          const std::optional<QString> &password)
{
    SyncInfoFile info;
    info.apiVersion = kSyncInfoApiVersion;
    info.createClientId = clientId;
    info.createDate = m_nowSeconds();
    info.createDeviceId = currentDeviceId();
    info.workspaceId = workspaceId;
    info.workspaceType = QString::fromLatin1(kSyncWorkspaceType);
    if (password) {
        // This also keys the storage, yet the info file written below stays plain because
        // writeInfoFile() uses writeRaw(). It has to, as the set-up needed to restore the key is
        // stored in it.
        Result<SyncEncryptionInfo> encryption = createEncryptionInfo(*password);
        if (!encryption)
            return encryption.error();
        info.encryption = encryption.value();
    }
    return writeInfoFile(info);
}

Result<QString> MxStorage::writeInfoFile(const SyncInfoFile &info)
{
    // Encoded once, so both files get identical bytes and the one hash holds for either.
    const QByteArray bytes = info.encoded();
    const QString hash = contentHash(bytes);
    if (Result<void> written = writeRaw({kSyncInfoFileName}, bytes, true); !written)
        return written.error();
    // A failure here is returned although "info.json" already holds the new record, so an error
    // from this method does not mean that nothing was written.
    if (Result<void> written = writeRaw({kSyncInfoBackupFileName}, bytes, true); !written)
        return written.error();
    return hash;
}

Result<SyncInfoFile> MxStorage::restoreInfoFileFromBackup()
{
    Result<std::optional<QByteArray>> bytes = readRaw({kSyncInfoBackupFileName}, false, false);
    if (!bytes)
        return bytes.error();
    if (!bytes.value())
        return storageError(MxStorageError::noData);
    Result<SyncInfoFile> info = SyncInfoFile::decode(*bytes.value());
    if (!info)
        return info.error();
    // The copy comes from a synced folder: its id later names local folders.
    if (!checkedPathComponent(info.value().workspaceId, QStringLiteral("workspace id"))
        || info.value().workspaceType != QLatin1String(kSyncWorkspaceType))
        return storageError(MxStorageError::noData);

    // The bytes are written as they were read and not through writeInfoFile(), since encoding the
    // record again could change them and with them the content hash.
    if (Result<void> written = writeRaw({kSyncInfoFileName}, *bytes.value(), true); !written)
        log.warning(QStringLiteral("#lib Could not restore info.json from its copy: ") + written.error().message);
    // Comes after the checks, so a refused copy leaves the extension untouched, and applies even
    // when the write above failed, because the record is returned in that case too.
    if (info.value().apiVersion <= 2)
        setFileExtension(QString());
    return info;
}

Result<SyncEncryptionInfo> MxStorage::createEncryptionInfo(const QString &password)
{
    Result<SyncEncryptionSetup> setup = makeSyncEncryptionSetup(password, m_random);
    if (!setup)
        return setup.error();
    // Reached only after a complete set-up; a failed one leaves the key the storage had before.
    setEncryptionKey(setup.value().key);
    return setup.value().info;
}

bool MxStorage::tryUnlock(const QString &password, const SyncEncryptionInfo &encryption,
                          const CancellationCheck &isCancelled)
{
    // There are three outcomes: an error, a success without a key, and a success with one. The
    // first two are logged differently but both answer false.
    Result<std::optional<SymmetricKey>> key = mxRestoreKey(password, encryption, isCancelled);
    if (!key) {
        log.warning(QStringLiteral("Unlock error: ") + key.error().message);
        return false;
    }
    if (!key.value()) {
        log.info(QStringLiteral("Unlock failed: wrong password"));
        return false;
    }
    // Only a restored key gets this far, so a failed attempt does not replace a key that is
    // already set.
    setEncryptionKey(key.value());
    log.info(QStringLiteral("Unlock successful"));
    return true;
}

Result<QStringList> MxStorage::clientIdFolders(MxStorageType type) const
{
    const QStringList tree{storageFolderName(type)};
    Result<QString> root = packageRootFor(tree);
    if (!root)
        return root.error();
    Result<QList<PackageEntry>> entries = listPackageFolder(root.value(), tree);
    if (!entries)
        return entries.error();

    QStringList clientIds;
    for (const PackageEntry &entry : entries.value()) {
        // Tested before the general folder check, which would drop the link without a log line.
        // Following it could lead to files outside the package.
        if (entry.kind == PackageEntry::Kind::symbolicLink) {
            log.warning(QStringLiteral("#sync #read Skipping a client folder that is a symbolic link: ")
                        + tree.first() + u'/' + entry.name);
            continue;
        }
        if (entry.kind != PackageEntry::Kind::folder || isAtomicWriteTemporaryName(entry.name))
            continue;
        // Such a name would be refused later by numberedFilePath(), so it is left out here and the
        // other clients are still listed. A folder called "a\b", for example, is possible on Linux
        // but is no accepted component.
        if (Result<QString> checked = checkedPathComponent(entry.name, QStringLiteral("client id")); !checked) {
            log.warning(QStringLiteral("#sync #read Skipping a client folder: ") + checked.error().message);
            continue;
        }
        clientIds.append(entry.name);
    }
    return clientIds;
}

} // namespace kelvara
