/*
 * Copies the read loop's state out of a sync manager and puts it back if the round is given up. A
 * round begins with take() and ends with either restore() or keep(). The record history is the
 * exception to the copying: its journal is started, rolled back or ended in place.
 */
#include "core/sync/ReadPositions.h"

#include "core/sync/MxSyncManager.h"

namespace kelvara {

ReadPositions ReadPositions::take(MxSyncManager &manager)
{
    ReadPositions positions;
    // Copies and journal start share one mutate() step, so restore() brings both back to the same
    // moment.
    manager.statusStorage().mutate([&positions](SyncStatus &status) {
        positions.remoteClientIndex = status.remoteClientIndex;
        positions.remoteClientHash = status.remoteClientHash;
        positions.clientToDeviceId = status.clientToDeviceId;
        positions.pendingChanges = status.pendingChanges;
        positions.heldEntryTransactionHistory = status.entryTransactionHistory.has_value();
        if (status.entryTransactionHistory)
            status.entryTransactionHistory->startJournal();
        positions.initialSyncComplete = status.initialSyncComplete;
        positions.skippedInStatus = status.skippedTransactions;
    });
    positions.skippedInMemory = manager.m_readLoopState.skippedTransactions;
    positions.freshBuild = manager.freshBuild();
    return positions;
}

void ReadPositions::restore(MxSyncManager &manager) const
{
    manager.statusStorage().mutate([this](SyncStatus &status) {
        status.remoteClientIndex = remoteClientIndex;
        status.remoteClientHash = remoteClientHash;
        status.clientToDeviceId = clientToDeviceId;
        status.pendingChanges = pendingChanges;
        // A history that existed at take() is rolled back; one made since has no earlier state and
        // is dropped whole.
        if (heldEntryTransactionHistory && status.entryTransactionHistory)
            status.entryTransactionHistory->rollBack();
        else
            status.entryTransactionHistory.reset();
        status.initialSyncComplete = initialSyncComplete;
        status.skippedTransactions = skippedInStatus;
    });
    manager.m_readLoopState.skippedTransactions = skippedInMemory;
    manager.setFreshBuild(freshBuild);
}

void ReadPositions::keep(MxSyncManager &manager) const
{
    // The other fields already hold the round's new values, so ending the journal is all that is
    // left.
    manager.statusStorage().mutate([](SyncStatus &status) {
        if (status.entryTransactionHistory)
            status.entryTransactionHistory->endJournal();
    });
}

} // namespace kelvara
