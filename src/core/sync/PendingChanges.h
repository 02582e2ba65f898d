#pragma once

#include "core/foundation/threading/MxThreadSafe.h"
#include "core/sync/SyncApply.h"
#include "core/sync/SyncStatus.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QVariantMap>

#include <functional>

namespace kelvara {

class Context;
class EntityCache;

// Changes of other clients for records this device does not have yet (a
// change without "_type" cannot make its record): record uid -> the parked
// changes in the order they were parked. The read loop keeps a working copy
// for the round; between rounds, and across restarts, they live in
// SyncStatus.pendingChanges (the status file).
using PendingChangeMap = QMap<QString, QList<PendingChangeData>>;

// The record lookup of the transaction lines and the pending changes:
// entityCache; unless `freshBuild`, the round's context (any kind,
// soft-deleted too); in a fresh build, when the uid is among the database's
// uids, the record fetched by uid. A record found is kept in entityCache.
bool syncRecordExists(EntityCache &entityCache, bool freshBuild, const QString &uid, Context *moc);

// The parked form of one change line: the whole change, its "_v" (0 when it
// has none), the transaction's time, writer and index.
PendingChangeData makePendingChange(const QVariantMap &change, const QString &uid, qint64 transactionTimestamp,
                                    const QString &remoteClientId, qint64 transactionIndex);

// `processPendingChanges(moc:taxValueCache:appliedChanges:)`, run by the read
// loop after it wrote its working copy back to the status. Takes
// SyncStatus.pendingChanges (under the status lock) and, pass after pass,
// applies the changes of every record that now exists, each exactly once and
// in parking order, with a fresh affected-key set per change; a pass that
// applied something is followed by another over what is left. An applied
// change adds 1 to `appliedChanges` and, when it knows its transaction, notes
// it in the record's transaction history. What is left goes back to the
// status (and is reported with the user warning "Sync: <n> pending changes
// could not be processed."). `isClosing` is asked before every pass: a
// closing library stops and keeps what is left.
void processPendingChanges(SyncChangeApplier &applier, MxThreadSafe<SyncStatus> &status,
                           const std::function<bool()> &isClosing, Context *moc, SyncTaxValueCache &taxValueCache,
                           qint64 &appliedChanges);

} // namespace kelvara
