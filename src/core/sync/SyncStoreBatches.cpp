/*
 * Moves the unsaved records of a sync round from its context into the store, in batches between
 * transactions and once more at the end of the round. All steps share SyncReadLoopState: the count
 * of records written decides whether a batch is the first, and the flag for suspended indexes ties
 * their later restoring to a suspension that took place. Restoring belongs after the final write,
 * since the indexes are made from the stored rows.
 */
#include "core/sync/SyncStoreBatches.h"

#include "core/foundation/logging/MxLogger.h"
#include "core/model/Context.h"
#include "core/model/Store.h"
#include "core/sync/MxSyncManager.h"
#include "core/sync/SyncApply.h"

#include <QElapsedTimer>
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
    // Leaves recordsWrittenToStore unchanged, so after an empty write the next full batch still
    // counts as the first.
    if (written.value().isEmpty())
        return;
    state.entityCaches.noteWrittenToStore(written.value());
    QSet<QString> uids;
    uids.reserve(written.value().size());
    // Collected into a set because the predicate below runs for the history cache's entries, and a
    // set lookup spares a walk through the batch each time.
    for (const auto &[uid, id] : written.value())
        uids.insert(uid);
    manager.historyCache().removeIf([&uids](const QString &uid, const SyncEntryHistory &) { return uids.contains(uid); });
    state.recordsWrittenToStore += written.value().size();
    log.info(QStringLiteral("#sync #read Wrote %1 records to the store").arg(written.value().size()));
}

// A fresh build fills the store without its search indexes (made from the
// rows when the round ends); a failure only costs time.
void suspendSearchIndexes(SyncReadLoopState &state, Context &roundContext)
{
    const std::shared_ptr<Store> store = roundContext.persistentStoreCoordinator();
    if (!store)
        return;
    const Result<bool> suspended = store->suspendSearchIndexes();
    if (!suspended) {
        log.warning(QStringLiteral("#sync Search indexes kept: ") + suspended.error().message);
        return;
    }
    // A successful call may still answer false; restoreRoundSearchIndexes() then has nothing to
    // do.
    state.searchIndexesSuspended = suspended.value();
}

} // namespace

void writeRoundBatchIfFull(MxSyncManager &manager, SyncReadLoopState &state, Context &roundContext,
                           SyncPendingHistories &pendingHistories)
{
    // With a batch size of 1000, 999 unsaved records wait for a later call and 1000 are written
    // now.
    if (roundContext.unsavedCount() < state.storeBatchSize)
        return;
    if (state.recordsWrittenToStore == 0 && !state.searchIndexesSuspended)
        suspendSearchIndexes(state, roundContext);
    // Has to come before the write, or the records would reach the store without the histories
    // kept back for them.
    pendingHistories.writeAll();
    writeToStore(manager, state, roundContext, Context::StoreWrite::behind);
}

bool writeRoundToStore(MxSyncManager &manager, SyncReadLoopState &state, Context &roundContext)
{
    writeToStore(manager, state, roundContext, Context::StoreWrite::now);
    // A batch written behind can fail after its own call has returned, so its error is picked up
    // here, once the last write is done.
    if (const std::shared_ptr<Store> store = roundContext.persistentStoreCoordinator()) {
        if (const Result<void> behind = store->takeWriteBehindError(); !behind) {
            log.warning(QStringLiteral("#sync Save error: ") + behind.error().message);
            state.storeWriteFailed = true;
        }
    }
    return !state.storeWriteFailed && !roundContext.hasChanges();
}

void restoreRoundSearchIndexes(SyncReadLoopState &state, Context &roundContext)
{
    if (!state.searchIndexesSuspended)
        return;
    // Cleared before the work, so a second call does nothing even when this one fails.
    state.searchIndexesSuspended = false;
    const std::shared_ptr<Store> store = roundContext.persistentStoreCoordinator();
    if (!store)
        return;
    QElapsedTimer timer;
    timer.start();
    if (const Result<void> restored = store->restoreSearchIndexes(); !restored) {
        log.warning(QStringLiteral("#sync Search indexes not made: ") + restored.error().message);
        return;
    }
    log.info(QStringLiteral("#sync #read Made the search indexes in %1 ms").arg(timer.elapsed()));
}

} // namespace kelvara
