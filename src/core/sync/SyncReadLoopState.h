#pragma once

#include "core/sync/EntityCache.h"

#include <QHash>
#include <QSet>
#include <QString>

#include <atomic>

namespace kelvara {

// What the read loop keeps from one round to the next: the record caches,
// the indexes of files not readable yet and the round counter.
//
// Owned by the sync manager and handed by it to the round runner only
// (MxSyncManager::applyRemoteChanges() -> runSyncReadRound() -> the read loop
// and the apply step); ReadPositions takes and restores the skipped indexes
// around a round. Nothing else changes it.
// Threads: used on the sync queue by one round at a time (the manager's
// syncActiveStorage flag refuses a second); not locked.
struct SyncReadLoopState
{
    // `freshBuild` is the manager's flag, read by the entity caches.
    explicit SyncReadLoopState(const std::atomic<bool> &freshBuild) : entityCaches(freshBuild) {}
    Q_DISABLE_COPY_MOVE(SyncReadLoopState)

    EntityCache entityCaches;
    // Client id -> indexes of its transactions whose files were not readable
    // yet; retried by the read loop.
    QHash<QString, QSet<qint64>> skippedTransactions;
    // Read rounds so far; the read loop adds 1 at the start of each.
    qint64 syncRound = 0;

    // A round that brings many records writes them straight to the store
    // once its context holds this many unsaved records (SyncStoreBatches.h).
    qsizetype storeBatchSize = 2000;
    // The records the current round wrote straight to the store so far, and
    // whether a batch of them failed (the round's files are then read again).
    qint64 recordsWrittenToStore = 0;
    bool storeWriteFailed = false;
    // The round's first batch found no document in the store and suspended
    // its search indexes (Store::suspendSearchIndexes()) until the round ends.
    bool searchIndexesSuspended = false;
};

} // namespace kelvara
