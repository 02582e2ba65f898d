#pragma once

#include "core/sync/SyncStatus.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>

#include <optional>

namespace kelvara {

class MxSyncManager;

// The read loop's part of a sync manager's state, taken before a round reads
// other clients' files and put back when the round's changes are thrown
// away (the library closing before the save, a failed save): the read
// positions and hashes, the device ids, the parked changes, the record
// history, the first-read mark, the skipped indexes (in the status and in
// memory) and the fresh-build flag. Without it the status would claim files
// as read whose changes never reached the database, and those changes would
// be lost for good.
//
// The record history is not copied (it holds every record of the library):
// take() starts its journal, restore() takes back what was noted since and
// keep() ends the journal once the round's changes are saved. One taking per
// round: another starts the journal anew.
//
// The write loop's fields (localIndex, localPreviousHash, localAssetIndex,
// ...) are neither taken nor restored. A plain value; take(), restore() and
// keep() lock the status for one short step each and must run on the sync
// queue, where the read loop runs.
struct ReadPositions
{
    QMap<QString, qint64> remoteClientIndex;
    std::optional<QMap<QString, QString>> remoteClientHash;
    std::optional<QMap<QString, QString>> clientToDeviceId;
    QMap<QString, QList<PendingChangeData>> pendingChanges;
    bool heldEntryTransactionHistory = false; // else restore() drops the one made since
    std::optional<bool> initialSyncComplete;
    std::optional<QMap<QString, QList<qint64>>> skippedInStatus;
    QHash<QString, QSet<qint64>> skippedInMemory;
    bool freshBuild = false;

    static ReadPositions take(MxSyncManager &manager);
    void restore(MxSyncManager &manager) const;
    void keep(MxSyncManager &manager) const;

    friend bool operator==(const ReadPositions &, const ReadPositions &) = default;
};

} // namespace kelvara
