#include "core/sync/SyncTransactionFile.h"

#include "core/storage/MxStorage.h"
#include "core/storage/Sealing.h"

namespace kelvara {

Result<QStringList> syncTransactionPath(const MxStorage &storage, const QString &clientId, qint64 index)
{
    return numberedFilePath(MxStorageType::transaction, clientId, index, storage.fileExtension());
}

Result<QString> writeSyncTransaction(MxStorage &storage, const QString &clientId, qint64 index,
                                     const QByteArray &file)
{
    Result<QStringList> path = syncTransactionPath(storage, clientId, index);
    if (!path)
        return path.error();
    Result<QByteArray> stored = storage.write(path.value(), file);
    if (!stored)
        return stored.error();
    return contentHash(stored.value());
}

namespace {

// A sealed file whose bytes do not open: changed or cut short, not a failure
// to reach the file.
bool isDamagedSeal(const Error &error)
{
    return error.domain == QLatin1String(kSealErrorDomain)
           && (error.code == int(SealError::authenticationFailure)
               || error.code == int(SealError::incorrectParameterSize));
}

} // namespace

Result<std::optional<SyncTransactionRead>> readSyncTransaction(MxStorage &storage, const QString &clientId,
                                                               qint64 index, bool skipChecks)
{
    Result<std::optional<StorageTransaction>> read = storage.readTransaction(clientId, index);
    if (!read && isDamagedSeal(read.error())) {
        // Damaged like a plain file whose checksum fails: its stored bytes
        // still have a hash, so readers go on along the chain.
        if (const Result<QStringList> path = syncTransactionPath(storage, clientId, index)) {
            const Result<std::optional<QByteArray>> stored = storage.readRaw(path.value(), true, false);
            if (stored && stored.value())
                return std::optional<SyncTransactionRead>(
                    SyncTransactionRead{contentHash(*stored.value()), read.error()});
        }
    }
    if (!read)
        return read.error();
    if (!read.value())
        return std::optional<SyncTransactionRead>();
    const StorageTransaction &file = *read.value();
    return std::optional<SyncTransactionRead>(
        SyncTransactionRead{file.hash, parseTransactionData(file.data, skipChecks)});
}

} // namespace kelvara
