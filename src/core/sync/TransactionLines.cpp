/*
 * Puts the lines of one transaction in order and feeds them one by one to the applier. A line is
 * dropped for want of an id, parked in the pending map, or handed to applySingleChange(), whose
 * success alone raises the count and enters the transaction in the record's history.
 */
#include "core/sync/TransactionLines.h"

#include "core/foundation/types/LenientConversions.h"
#include "core/foundation/logging/MxLogger.h"
#include "core/sync/SyncChange.h"

#include <QSet>
#include <QStringBuilder>

#include <algorithm>

namespace kelvara {

namespace {

bool isDocumentLine(const QVariantMap &line)
{
    const QVariant kind = line.value(kSyncChangeTypeKey);
    return variantKind(kind) == VariantKind::Text && kind.toString() == QLatin1String("doc");
}

} // namespace

QList<QVariantMap> sortedTransactionLines(const QList<QVariantMap> &lines)
{
    QList<QVariantMap> sorted = lines;
    // Lines of the same group compare as equal, so the stable sort keeps their file order: doc A,
    // tag B, doc C, tag D becomes B, D, A, C.
    std::stable_sort(sorted.begin(), sorted.end(), [](const QVariantMap &a, const QVariantMap &b) {
        return !isDocumentLine(a) && isDocumentLine(b);
    });
    return sorted;
}

// The result holds addresses of the lines, not copies, so it is usable only while those elements
// stay in place.
QList<const SyncChangeLine *> sortedTransactionLines(const SyncChangeLines &lines)
{
    QList<const SyncChangeLine *> sorted;
    sorted.reserve(lines.size());
    for (const SyncChangeLine &line : lines.typed())
        sorted.append(&line);
    std::stable_sort(sorted.begin(), sorted.end(), [](const SyncChangeLine *a, const SyncChangeLine *b) {
        return !a->isDocument() && b->isDocument();
    });
    return sorted;
}

void applyTransactionLines(SyncChangeApplier &applier, MxThreadSafe<SyncStatus> &status,
                           const SyncTransactionDescription &transaction, const QString &clientId, qint64 index,
                           Context *moc, SyncTaxValueCache &taxValueCache, PendingChangeMap &pendingChanges,
                           qint64 &appliedChanges)
{
    const qint64 timestamp = transaction.header.timestamp;
    QSet<QString> affectedKeys; // one set for the whole transaction
    for (const SyncChangeLine *line : sortedTransactionLines(transaction.lines)) {
        if (!line->id()) {
            log.warning(QStringLiteral("Invalid change missing _id for ") % clientId % u'.' % QString::number(index));
            continue;
        }
        const QString &uid = *line->id();
        if (!line->kind() && !syncRecordExists(applier.entityCache(), applier.freshBuild(), uid, moc)) {
            // Appending keeps several parked lines of one record in the order they came, each with
            // its own timestamp, client and index.
            pendingChanges[uid].append(makePendingChange(line->toVariantMap(), uid, timestamp, clientId, index));
            continue;
        }
        // A line that is not applied does not stop the transaction; the next line still gets its
        // turn.
        if (!applier.applySingleChange(*line, uid, line->version(), timestamp, clientId, moc, taxValueCache,
                                       affectedKeys))
            continue;
        ++appliedChanges;
        status.mutate([&](SyncStatus &s) { s.addHistoryTransaction(uid, clientId, index); });
    }
}

} // namespace kelvara
