#include "core/sync/SyncStoreBatches.h"

#include "core/foundation/logging/MxLogger.h"
#include "core/model/Context.h"
#include "core/model/Store.h"
#include "core/sync/MxSyncManager.h"
#include "core/sync/SyncApply.h"

#include <QSet>

namespace kelvara {

namespace {

// Writes the round's records the library context does not hold (see the
// header); a failure is logged and marks the round's store writes as failed.
void writeToStore(MxSyncManager &manager, SyncReadLoopState &state, Context &roundContext,
                  Context::StoreWrite write)
{
    const Result<QList<std::pair<QString, ObjectID>>> written = roundContext.saveBypassingAncestors(write);
    if (!written) {
        log.warning(QStringLiteral("#sync Save error: ") + written.error().message);
        return;
    }
    if (written.value().isEmpty())
        return;
    state.entityCaches.noteWrittenToStore(written.value());
    QSet<QString> uids;
    uids.reserve(written.value().size());
    for (const auto &[uid, id] : written.value())
        uids.insert(uid);
    manager.historyCache().removeIf([&uids](const QString &uid, const SyncEntryHistory &) { return uids.contains(uid); });
    state.recordsWrittenToStore += written.value().size();
    log.info(QStringLiteral("#sync #read Wrote %1 records to the store").arg(written.value().size()));
}

} // namespace

void writeRoundBatchIfFull(MxSyncManager &manager, SyncReadLoopState &state, Context &roundContext,
                           SyncPendingHistories &pendingHistories)
{
    if (roundContext.unsavedCount() < state.storeBatchSize)
        return;
    pendingHistories.writeAll();
    writeToStore(manager, state, roundContext, Context::StoreWrite::behind);
}

bool writeRoundToStore(MxSyncManager &manager, SyncReadLoopState &state, Context &roundContext)
{
    writeToStore(manager, state, roundContext, Context::StoreWrite::now);
    if (const std::shared_ptr<Store> store = roundContext.persistentStoreCoordinator()) {
        if (const Result<void> behind = store->takeWriteBehindError(); !behind) {
            log.warning(QStringLiteral("#sync Save error: ") + behind.error().message);
            state.storeWriteFailed = true;
        }
    }
    return !state.storeWriteFailed && !roundContext.hasChanges();
}

} // namespace kelvara
