#include "core/library/SealedTransactions.h"

#include "core/storage/MxStorage.h"
#include "core/storage/Sealing.h"
#include "core/sync/SyncTransactionFile.h"

namespace kelvara {

bool looksSealed(const QByteArray &stored)
{
    if (stored.size() < kSealOverhead)
        return false;
    // A header is a JSON object: after its "{" comes a key's quote (or the
    // end of an empty object). A nonce that happens to begin with "{" is
    // taken for plain only when its next byte other than white space is one
    // of those two as well (one in about 32,000).
    const QByteArray start = stored.left(64).trimmed();
    if (!start.startsWith('{'))
        return true;
    const QByteArray afterBrace = start.mid(1).trimmed();
    return !afterBrace.isEmpty() && !afterBrace.startsWith('"') && !afterBrace.startsWith('}');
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
