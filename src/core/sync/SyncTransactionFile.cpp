#include "core/sync/SyncTransactionFile.h"

#include "core/storage/MxStorage.h"

namespace kelvara {

Result<QStringList> syncTransactionPath(const MxStorage &storage, const QString &clientId, qint64 index)
{
    return mxNumberedFilePath(MxStorageType::transaction, clientId, index, storage.fileExtension());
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
    return mxContentHash(stored.value());
}

Result<std::optional<SyncTransactionRead>> readSyncTransaction(MxStorage &storage, const QString &clientId,
                                                               qint64 index, bool skipChecks)
{
    Result<std::optional<MxStorageTransaction>> read = storage.readTransaction(clientId, index);
    if (!read)
        return read.error();
    if (!read.value())
        return std::optional<SyncTransactionRead>();
    const MxStorageTransaction &file = *read.value();
    return std::optional<SyncTransactionRead>(
        SyncTransactionRead{file.hash, parseTransactionData(file.data, skipChecks)});
}

} // namespace kelvara
