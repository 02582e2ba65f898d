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
    std::stable_sort(sorted.begin(), sorted.end(), [](const QVariantMap &a, const QVariantMap &b) {
        return !isDocumentLine(a) && isDocumentLine(b);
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
    for (const QVariantMap &line : sortedTransactionLines(transaction.lines)) {
        const QVariant id = line.value(kSyncChangeIdKey);
        if (variantKind(id) != VariantKind::Text) {
            log.warning(QStringLiteral("Invalid change missing _id for ") % clientId % u'.' % QString::number(index));
            continue;
        }
        const QString uid = id.toString();
        const bool hasType = variantKind(line.value(kSyncChangeTypeKey)) == VariantKind::Text;
        if (!hasType && !syncRecordExists(applier.entityCache(), applier.freshBuild(), uid, moc)) {
            pendingChanges[uid].append(makePendingChange(line, uid, timestamp, clientId, index));
            continue;
        }
        const QVariant version = line.value(kSyncChangeVersionKey);
        const qint64 vtRemote = variantKind(version) == VariantKind::Integer ? version.toLongLong() : 0;
        if (!applier.applySingleChange(line, uid, vtRemote, timestamp, clientId, moc, taxValueCache, affectedKeys))
            continue;
        ++appliedChanges;
        status.mutate([&](SyncStatus &s) { s.addHistoryTransaction(uid, clientId, index); });
    }
}

} // namespace kelvara
