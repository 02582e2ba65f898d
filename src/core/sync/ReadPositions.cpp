#include "core/sync/ReadPositions.h"

#include "core/sync/MxSyncManager.h"

namespace kelvara {

ReadPositions ReadPositions::take(MxSyncManager &manager)
{
    ReadPositions positions;
    manager.statusStorage().mutate([&positions](SyncStatus &status) {
        positions.remoteClientIndex = status.remoteClientIndex;
        positions.remoteClientHash = status.remoteClientHash;
        positions.clientToDeviceId = status.clientToDeviceId;
        positions.pendingChanges = status.pendingChanges;
        positions.entryTransactionHistory = status.entryTransactionHistory;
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
        status.entryTransactionHistory = entryTransactionHistory;
        status.initialSyncComplete = initialSyncComplete;
        status.skippedTransactions = skippedInStatus;
    });
    manager.m_readLoopState.skippedTransactions = skippedInMemory;
    manager.setFreshBuild(freshBuild);
}

} // namespace kelvara
