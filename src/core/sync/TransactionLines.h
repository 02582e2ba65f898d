#pragma once

#include "core/foundation/threading/MxThreadSafe.h"
#include "core/sync/PendingChanges.h"
#include "core/sync/SyncApply.h"
#include "core/sync/SyncStatus.h"
#include "core/sync/SyncTransaction.h"

#include <QList>
#include <QString>
#include <QVariantMap>

namespace kelvara {

class Context;

// The change lines of a transaction in the order they are applied: every
// line whose "_type" is not the text "doc" (none, or no text, counts as not
// "doc") before every document line, each group in file order. So the
// contacts, categories, tags and tax values a document refers to are in
// place before the document of the same transaction.
QList<QVariantMap> sortedTransactionLines(const QList<QVariantMap> &lines);
// The same order for typed lines.
QList<const SyncChangeLine *> sortedTransactionLines(const SyncChangeLines &lines);

// `applyTransactionLines(_:clientId:index:moc:taxValueCache:pendingChanges:appliedChanges:)`:
// applies transaction `index` of `clientId` line by line in the order of
// sortedTransactionLines(), all lines sharing one affected-key set:
//  - a line without a text "_id": warning "Invalid change missing _id for
//    <client>.<index>", skipped;
//  - a line with a text "_type", or for a record that exists
//    (syncRecordExists()): applied; an applied change adds 1 to
//    `appliedChanges` and notes the transaction in the record's history
//    (under the status lock);
//  - any other line (its record is not here yet) is parked in
//    `pendingChanges`, the round's working copy, without a log.
// Used by the read loop only, one transaction at a time.
void applyTransactionLines(SyncChangeApplier &applier, MxThreadSafe<SyncStatus> &status,
                           const SyncTransactionDescription &transaction, const QString &clientId, qint64 index,
                           Context *moc, SyncTaxValueCache &taxValueCache, PendingChangeMap &pendingChanges,
                           qint64 &appliedChanges);

} // namespace kelvara
