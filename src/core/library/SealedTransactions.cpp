#include "core/library/SealedTransactions.h"

#include "core/storage/MxStorage.h"
#include "core/storage/Sealing.h"
#include "core/sync/SyncTransactionFile.h"

namespace kelvara {

bool looksSealed(const QByteArray &stored)
{
    if (stored.size() < kSealOverhead)
        return false;
    const QByteArray start = stored.left(64).trimmed();
    return !start.startsWith('{');
}

std::optional<QString> findSealedTransactions(MxStorage &storage)
{
    const Result<QStringList> clients = storage.mxStorageClientIdList(MxStorageType::transaction);
    if (!clients)
        return std::nullopt;
    for (const QString &clientId : clients.value()) {
        const Result<QStringList> path = syncTransactionPath(storage, clientId, 0);
        if (!path)
            continue;
        const Result<std::optional<QByteArray>> stored = storage.readRaw(path.value(), true, false);
        if (stored && stored.value() && looksSealed(*stored.value()))
            return clientId;
    }
    return std::nullopt;
}

} // namespace kelvara
