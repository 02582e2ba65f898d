/*
 * Keeps changes whose record is not there yet and applies them once it is. makePendingChange()
 * packs a change line with its origin, and processPendingChanges() later works through the stored
 * ones in passes, asking syncRecordExists() for each uid and handing the changes to the applier.
 * The status lock is taken for short steps, not across a pass.
 */
#include "core/sync/PendingChanges.h"

#include "core/model/BaseSchema.h"
#include "core/sync/EntityCache.h"
#include "core/foundation/types/LenientConversions.h"
#include "core/foundation/logging/MxLogger.h"
#include "core/sync/SyncChange.h"

#include <QStringBuilder>

namespace kelvara {

bool syncRecordExists(EntityCache &entityCache, bool freshBuild, const QString &uid, Context *moc)
{
    if (entityCache.hasRecord(uid))
        return true;
    // Outside a fresh build the cached lookup settles the answer alone; the uid check and the
    // fetch below belong to a fresh build.
    if (!freshBuild)
        return entityCache.cachedEntity(uid, moc) != nullptr; // it asked the database and kept what it found
    if (!entityCache.uidExistsInDatabase(uid, moc))
        return false;
    BaseSchema *record = BaseSchema::mxGetAnyRecord(moc, uid);
    // A uid that is listed but yields no record counts as missing, so the caller leaves its
    // changes parked.
    if (!record)
        return false;
    entityCache.entityCache.insert(uid, record);
    return true;
}

PendingChangeData makePendingChange(const QVariantMap &change, const QString &uid, qint64 transactionTimestamp,
                                    const QString &remoteClientId, qint64 transactionIndex)
{
    const QVariant version = change.value(kSyncChangeVersionKey);
    PendingChangeData pending;
    pending.uid = uid;
    pending.change = change;
    // A version that is missing or not an integer, such as the text "7", is taken as 0.
    pending.vtRemote = variantKind(version) == VariantKind::Integer ? version.toLongLong() : 0;
    pending.transactionTimestamp = transactionTimestamp;
    pending.remoteClientId = remoteClientId;
    pending.transactionIndex = transactionIndex;
    return pending;
}

void processPendingChanges(SyncChangeApplier &applier, MxThreadSafe<SyncStatus> &status,
                           const std::function<bool()> &isClosing, Context *moc, SyncTaxValueCache &taxValueCache,
                           qint64 &appliedChanges)
{
    // The lambda returns a copy, so the lock is free while changes are applied; noting the history
    // below takes it again.
    PendingChangeMap remaining = status.mutate([](SyncStatus &s) { return s.pendingChanges; });
    while (!remaining.isEmpty()) {
        if (isClosing && isClosing()) {
            log.info(QStringLiteral("#sync #read Aborting processPendingChanges: library is closing"));
            // Leaves the loop rather than the function, so what is left is still counted and
            // written back.
            break;
        }
        PendingChangeMap result;
        bool progress = false;
        for (auto record = remaining.cbegin(); record != remaining.cend(); ++record) {
            const QString &uid = record.key();
            if (!syncRecordExists(applier.entityCache(), applier.freshBuild(), uid, moc)) {
                // The whole list moves on unchanged, which keeps its parking order for the next
                // pass.
                result.insert(uid, record.value());
                continue;
            }
            // Once its record exists a parked change is tried exactly once,
            // whether or not it changes anything.
            for (const PendingChangeData &pending : record.value()) {
                QSet<QString> affectedKeys;
                if (!applier.applySingleChange(pending.change, uid, pending.vtRemote, pending.transactionTimestamp,
                                               pending.remoteClientId, moc, taxValueCache, affectedKeys)) {
                    // A change the applier turns down is not put into `result`, so it is gone
                    // after this pass and does not count as progress.
                    continue;
                }
                ++appliedChanges;
                progress = true;
                // Tests whether an index is present, not its value: transaction 0 is noted too.
                if (pending.transactionIndex) {
                    status.mutate([&](SyncStatus &s) {
                        s.addHistoryTransaction(uid, pending.remoteClientId, *pending.transactionIndex);
                    });
                }
            }
        }
        remaining = std::move(result);
        // Without an applied change the loop ends, which also keeps records that never appear from
        // making it run forever.
        if (!progress)
            break;
    }

    qint64 count = 0;
    for (const QList<PendingChangeData> &changes : std::as_const(remaining))
        count += changes.size();
    status.mutate([&](SyncStatus &s) { s.pendingChanges = remaining; });
    if (count > 0)
        log.userWarning(QStringLiteral("Sync: ") % QString::number(count)
                        % QStringLiteral(" pending changes could not be processed."));
}

} // namespace kelvara
