/*
 * Turns local changes of a context into files of this client's transaction log and tells the
 * interface what to refresh. collectLocalChanges() takes a change event, builds one record per
 * changed object, raises the object's version and field history, and hands the batch to the
 * manager's write queue. There flushUnwrittenTransactionsOnQueue() writes the waiting batches
 * oldest first, each file naming the hash of the one before. A batch that fails stays at the head
 * and holds back those behind it. Events that bring remote changes produce notifications but no
 * records.
 */
#include "core/sync/SyncWriteLoop.h"

#include "core/foundation/environment/AppWebsite.h"
#include "core/model/BaseSchema.h"
#include "core/model/Context.h"
#include "core/foundation/decimal/Decimal.h"
#include "core/foundation/time/DayNumber.h"
#include "core/model/DeviceIdentity.h"
#include "core/storage/DocumentAssetUrls.h"
#include "core/model/DocumentSchema.h"
#include "core/sync/DuplicateCache.h"
#include "core/sync/JsonMergePatch.h"
#include "core/foundation/types/LenientConversions.h"
#include "core/foundation/threading/MxAsyncOperation.h"
#include "core/foundation/json/MxJSONEncoder.h"
#include "core/foundation/logging/MxLogger.h"
#include "core/storage/MxStorage.h"
#include "core/sync/MxSyncManager.h"
#include "core/foundation/threading/NotificationCenter.h"
#include "core/foundation/threading/Notifications.h"
#include "core/sync/SyncFieldMap.h"
#include "core/sync/SyncTransaction.h"
#include "core/sync/SyncTransactionFile.h"

#include <QHash>
#include <QSet>

#include <array>
#include <charconv>

namespace kelvara {

namespace {

// The summary fields a changed attribute ("<entity>.<attribute>") sets.
enum SummaryFlag : unsigned {
    // Single bits, so one attribute can carry several flags. A document's "archived" is listed
    // under tree, view, badge and documentCount and ends up with 1 + 2 + 4 + 8 = 15.
    tree = 1u << 0,
    view = 1u << 1,
    badge = 1u << 2,
    documentCount = 1u << 3,
    pdfView = 1u << 4,
    revisionSafety = 1u << 5,
    currencyUsed = 1u << 6,
    treeCell = 1u << 7,
    tableCell = 1u << 8,
};

// Built on the first call and only read afterwards. The keys use internal attribute names, and an
// attribute that is not listed looks up as 0, which asks for no refresh.
const QHash<QString, unsigned> &notificationKeys()
{
    static const QHash<QString, unsigned> keys = [] {
        QHash<QString, unsigned> table;
        const auto add = [&table](unsigned flag, const QString &entity, std::initializer_list<const char *> attributes) {
            // A new key starts at 0 and each add() ors its bit in, so a later call extends the
            // flags of an attribute listed before instead of replacing them.
            for (const char *attribute : attributes)
                table[entity + u'.' + QString::fromLatin1(attribute)] |= flag;
        };
        add(tree, kDocumentSchemaEntityName, {"date", "paymentDate", "archived", "deleted_"});
        add(tree, kContactSchemaEntityName, {"archived", "deleted_"});
        add(tree, kCategorySchemaEntityName, {"archived", "deleted_"});
        add(tree, kTagSchemaEntityName, {"archived", "deleted_"});
        add(tree, kDocumentTypeSchemaEntityName, {"title", "archived", "deleted_"});
        add(tree, kSettingsSchemaEntityName, {"sImportDateRecent"});
        add(tree, kLocalSchemaEntityName, {"lShowArchived"});
        add(view, kDocumentSchemaEntityName, {"doctype", "archived", "deleted_"});
        add(view, kContactSchemaEntityName, {"deleted_"});
        add(view, kCategorySchemaEntityName, {"deleted_"});
        add(view, kTagSchemaEntityName, {"deleted_"});
        add(view, kSettingsSchemaEntityName, {"sShowContact", "sShowCategory", "sShowTag", "sImportDateRecent",
                                              "sPaymentDateSignificant", "sJournalViewPerYear", "sFinancialYearDay",
                                              "sFinancialYearMonth"});
        add(badge, kDocumentSchemaEntityName, {"confirmed", "paymentDate", "star", "asset", "importGroupDate",
                                               "archived", "deleted_"});
        add(documentCount, kDocumentSchemaEntityName, {"archived", "deleted_"});
        add(pdfView, kDocumentSchemaEntityName, {"date", "gross", "tax", "iban", "title", "content"});
        add(pdfView, kContactSchemaEntityName, {"vatId"});
        add(revisionSafety, kSettingsSchemaEntityName, {"sRevisionSafetyMode"});
        add(revisionSafety, kDocumentSchemaEntityName, {"confirmed"});
        add(currencyUsed, kDocumentSchemaEntityName, {"currencyCode"});
        add(treeCell, kContactSchemaEntityName, {"title"});
        add(treeCell, kCategorySchemaEntityName, {"title"});
        add(treeCell, kTagSchemaEntityName, {"title"});
        add(tableCell, kDocumentSchemaEntityName, {"paymentDate", "currencyCode", "confirmed", "star", "statusCode",
                                                   "amount"});
        return table;
    }();
    return keys;
}

// Only adds to the summary, so the calls for all attributes of an event build up one result. The
// uid is appended to a cell list once per matching attribute: a document whose "star" and "amount"
// both changed is appended to tableCellUids twice.
void applyNotificationKey(LocalChangeSummary &summary, const QString &key, const QString &uid)
{
    const unsigned flags = notificationKeys().value(key, 0);
    summary.shouldUpdateTree |= (flags & tree) != 0;
    summary.shouldUpdateView |= (flags & view) != 0;
    summary.shouldUpdateBadge |= (flags & badge) != 0;
    summary.shouldCheckDocumentCount |= (flags & documentCount) != 0;
    summary.shouldUpdatePDFView |= (flags & pdfView) != 0;
    summary.didChangeRevisionSafetyMode |= (flags & revisionSafety) != 0;
    summary.didChangeCurrencyUsed |= (flags & currencyUsed) != 0;
    if (flags & treeCell)
        summary.treeCellUids.append(uid);
    if (flags & tableCell)
        summary.tableCellUids.append(uid);
}

bool isAbsentOrNull(const QVariant &value)
{
    const VariantKind kind = variantKind(value);
    return kind == VariantKind::Absent || kind == VariantKind::Null;
}

// A single-precision attribute value as the decimal of its shortest text
// (0.1f travels as 0.1, not as the double nearest to the float).
QVariant exactFloat(float value)
{
    std::array<char, 64> buffer{};
    // Without a precision argument to_chars writes the shortest text that reads back as the same
    // float, whatever the locale. It adds no terminating zero, so the length must come from `end`.
    const auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    if (error != std::errc())
        return QVariant(double(value));
    const std::optional<Decimal> decimal =
        Decimal::fromString(QString::fromLatin1(buffer.data(), end - buffer.data()));
    // When the text gives no Decimal, the value travels as the widened double rather than being
    // lost.
    return decimal ? QVariant::fromValue(*decimal) : QVariant(double(value));
}

} // namespace

// Reads the same table as the change summary, so both agree on which attributes alter the tree.
bool changeAltersTree(const QString &entityName, const QString &attribute)
{
    return (notificationKeys().value(entityName + u'.' + attribute, 0) & tree) != 0;
}

// External field names: buildChangeRecord() maps the attribute first and looks up the result here.
// A change that touches only these fields produces no record and no new version.
const QStringList &syncSkippedFields()
{
    static const QStringList fields{
        QStringLiteral("syncHistory_"), QStringLiteral("syncTime_"), QStringLiteral("uid"),
        QStringLiteral("statusCode"),   QStringLiteral("busy"),      QStringLiteral("documents"),
        QStringLiteral("document"),     QStringLiteral("updated"),   QStringLiteral("created"),
        QStringLiteral("source"),
    };
    return fields;
}

const QStringList &syncJsonOnlyFields()
{
    static const QStringList fields{QStringLiteral("tags"), QStringLiteral("taxDetails"), QStringLiteral("taxValues"),
                                    QStringLiteral("banks")};
    return fields;
}

namespace {

// The open library's duplicate cache; none while there is no library or it
// keeps none.
DuplicateCache *duplicatesCacheOf(const MxSyncManager &manager)
{
    const std::shared_ptr<MxSyncEnvironment> environment = manager.environment();
    return environment ? environment->duplicatesCache() : nullptr;
}

std::optional<QString> assetUrlText(const QVariant &value)
{
    if (variantKind(value) != VariantKind::Text)
        return std::nullopt;
    return value.toString();
}

// The other devices apply a JSON attribute sent whole (not member by
// member) as a merge patch onto the object they hold, and store the result
// as compact sorted JSON: the null members of the patch removed, the rest
// kept. The writer stores the same text, silently, so that every device
// that held the same old value holds the same new one.
void holdWhatReadersHold(BaseSchema &record, const QString &intKey, const QVariant &value,
                         const std::optional<QVariantMap> &oldObject, const QVariantMap &patch)
{
    // Repeats what a reader does with the patch. An old object {"a":1,"b":2} with the patch
    // {"b":null,"c":3} gives the text {"a":1,"c":3}. Without an old object the patch is applied to
    // nothing and only its null members drop out.
    const QString held = MxJSONEncoder{}.encodeToString(jsonMergeApply(oldObject, patch));
    // The comparison is on the exact text, so a value with the same members but other spacing or
    // key order is rewritten as well.
    const bool same = variantKind(value) == VariantKind::Data ? value.toByteArray() == held.toUtf8()
                                                              : value.toString() == held;
    if (!same)
        record.mxSetPrimitiveValue(held, intKey);
}

bool isAssetAttribute(const QString &intKey)
{
    return intKey == QLatin1String("asset") || intKey == QLatin1String("assetOriginal");
}

} // namespace

SyncWriteLoop::SyncWriteLoop(MxSyncManager &manager) : m_manager(manager) {}

QString SyncWriteLoop::kindOf(const QString &entityName) const
{
    return m_manager.mapKind().intToExt(entityName);
}

// Two signs mark a remote change: the save of a child context under the sync author, or a depth
// above zero, which covers events of any origin while it lasts. Without this test a received
// change would be logged again as this client's own and sent back to the other devices.
bool SyncWriteLoop::isRemoteEvent(const ChangeEvent &event) const
{
    if (event.origin == ChangeEvent::Origin::childSave && event.author == QLatin1String(kSyncRemoteChangesAuthor))
        return true;
    return m_manager.remoteChangesDepth().value() > 0;
}

// Runs inside the emission of the change signal; only the writing of the file is left to the
// queue. Deleted objects come first, then inserted, then updated ones. The summary is filled for
// local and remote events alike, while versions, history and change records are made for local
// ones alone.
void SyncWriteLoop::collectLocalChanges(const ChangeEvent &event)
{
    if (event.isEmpty())
        return;
    const bool local = !isRemoteEvent(event);
    // One instant for the whole event: the transaction's timestamp and the "dateUpdated" of its
    // records both come from it.
    const QDateTime nowDate = now();
    LocalChangeSummary summary;
    summary.timestamp = nowDate.toSecsSinceEpoch();
    const QString &clientId = m_manager.config().localClientId;

    for (const RecordChange &deleted : event.deleted) {
        QString uid = deleted.uid;
        // When the event names no uid for a deleted record, the one among its changed values is
        // used. With neither, the deletion cannot be told to anybody and the entry is passed over.
        if (uid.isEmpty() && variantKind(deleted.changedValues.value(QStringLiteral("uid"))) == VariantKind::Text)
            uid = deleted.changedValues.value(QStringLiteral("uid")).toString();
        if (deleted.entityName.isEmpty() || uid.isEmpty())
            continue;
        summary.uids.append(uid);
        summary.shouldUpdateTree = true;
        if (deleted.entityName == kDocumentSchemaEntityName)
            summary.shouldCheckDocumentCount = true;
        // A remote deletion has done its part by now: the interface refreshes, but no version is
        // raised and no record is logged.
        if (!local)
            continue;

        // The version to count from is looked for in three places: the history cache, then the
        // record, then the "syncTime_" among the changed values, which reads as 0 when missing. A
        // cached version 7 makes the deletion version 8, noted in the history under "deleted_"
        // with this client's id. If nothing is known, the deletion becomes version 1.
        std::optional<std::pair<qint64, SyncHistoryMap>> cached = m_manager.historyCache().cached(uid);
        if (!cached) {
            cached.emplace(deleted.changedValues.value(QStringLiteral("syncTime_")).toLongLong(), SyncHistoryMap());
            if (auto *record = record_cast<BaseSchema>(deleted.record))
                cached.emplace(record->syncTime_(), record->syncHistoryMap());
        }
        auto &[version, history] = *cached;
        history.setPair(QStringLiteral("deleted_"), version + 1, clientId);
        m_manager.historyCache().store(uid, version + 1, history, deleted.objectID);
        summary.changes.append(QVariantMap{
            {QStringLiteral("_id"), uid},
            {QStringLiteral("_v"), qint64(version + 1)},
            {QStringLiteral("_type"), kindOf(deleted.entityName)},
            {QStringLiteral("_deleted"), true},
        });
        if (DuplicateCache *duplicates = duplicatesCacheOf(m_manager))
            duplicates->removeDocument(uid);
    }

    // An object listed more than once in an event is collected once, or its version would rise
    // twice for one change. The inserted list goes first, so an object in both lists counts as
    // inserted.
    QSet<ObjectID> seen;
    const auto collect = [&](const RecordChange &change, bool inserted) {
        if (seen.contains(change.objectID))
            return;
        seen.insert(change.objectID);
        if (change.entityName.isEmpty() || change.uid.isEmpty())
            return;
        summary.uids.append(change.uid);
        if (inserted && change.entityName == kDocumentSchemaEntityName)
            summary.shouldCheckDocumentCount = true;
        // Done before the test for a local event, as remote changes must refresh the interface
        // too.
        for (auto it = change.changedValues.cbegin(); it != change.changedValues.cend(); ++it)
            applyNotificationKey(summary, change.entityName + u'.' + it.key(), change.uid);
        if (!local)
            return;
        // Version and history live in BaseSchema, so an object of another type is announced but
        // not logged.
        auto *record = record_cast<BaseSchema>(change.record);
        if (!record)
            return;
        if (std::optional<QVariantMap> object =
                buildChangeRecord(*record, change.entityName, change.uid, change.changedValues, nowDate))
            summary.changes.append(std::move(*object));
    };
    for (const RecordChange &change : event.inserted)
        collect(change, true);
    for (const RecordChange &change : event.updated)
        collect(change, false);

    if (local && !summary.changes.isEmpty()) {
        // All changes of one event share one transaction and so one file. The operation captures
        // its own copy, as the summary is gone by the time the queue runs it.
        MxUnwrittenTransaction transaction{summary.changes, summary.timestamp};
        // The queue is destroyed before the rest of the manager (this loop
        // included) and waits for its bodies, so the loop outlives every body.
        m_manager.writeQueue().addOperation(makeWriteQueueOperation([this, transaction] {
            // The batch joins the end of the list before the flush, so batches left over from
            // earlier failures are written ahead of it and the files keep the order of the
            // changes.
            m_unwrittenTransactions.append(transaction);
            // A failure stays queued and is reported by the flush itself.
            (void)flushUnwrittenTransactionsOnQueue();
        }));
    }
    // Sent without waiting for the queue: observers may hear of a change before its file is
    // written, or when the writing fails.
    postChangeNotifications(summary);
}

// Builds the record to send for one object and moves the object to its next version. When no
// attribute remains to be sent, it returns nullopt and leaves version, history and "dateUpdated"
// as they were.
std::optional<QVariantMap> SyncWriteLoop::buildChangeRecord(BaseSchema &record, const QString &entityName,
                                                            const QString &uid, const QVariantMap &eventChanges,
                                                            const QDateTime &nowDate)
{
    const QString &clientId = m_manager.config().localClientId;
    std::optional<std::pair<qint64, SyncHistoryMap>> cached = m_manager.historyCache().cached(uid);
    // The cached version and history take precedence over those of the record. Both places receive
    // the new state below, so the next change counts on from the same number.
    auto [version, history] =
        cached ? std::move(*cached) : std::make_pair(record.syncTime_(), record.syncHistoryMap());
    const qint64 newVersion = version + 1;
    QVariantMap change{
        {QStringLiteral("_id"), uid},
        {QStringLiteral("_v"), newVersion},
        {QStringLiteral("_type"), kindOf(entityName)},
    };
    for (auto it = eventChanges.cbegin(); it != eventChanges.cend(); ++it) {
        const QString &intKey = it.key();
        const QString extKey = m_manager.mapFieldWrite().intToExt(intKey);
        if (syncSkippedFields().contains(extKey))
            continue;
        // The event's map holds the values from before the change; the new value is read from the
        // record itself.
        QStringList historyKeys;
        std::optional<QVariant> value =
            convertValueForSync(record.valueForKey(intKey), intKey, extKey, it.value(), uid, record, historyKeys);
        if (!value)
            continue;
        // The record uses the external field name, the history the internal one. Starting from
        // version 4, a changed "title" is noted in the history under "title" with version 5 and
        // this client's id.
        change.insert(extKey, *value);
        for (const QString &key : historyKeys)
            history.setPair(key, newVersion, clientId);
    }
    // "_id", "_v" and "_type" are in from the start, so fewer than four entries mean that no
    // attribute was added.
    if (change.size() < 4)
        return std::nullopt;

    // From here on the change is certain to be sent. Cache and record must get the same version
    // and history, and the primitive setter is used because these values follow from the change
    // and are no edits to send.
    record.mxSetPrimitiveValue(nowDate, QStringLiteral("dateUpdated"));
    m_manager.historyCache().store(uid, newVersion, history, record.objectID());
    record.mxSetPrimitiveValue(newVersion, QStringLiteral("syncTime_"));
    record.setSyncHistoryMap(history);
    log.info(QStringLiteral("Changed object: ") + MxJSONEncoder{}.encodeToString(change));
    return change;
}

// Gives the form in which one changed attribute travels. Nullopt means there is nothing to send,
// while a variant holding nullptr is sent and says that the value was removed. `historyKeys` tells
// the caller what to raise to the new version: the attribute as a whole, or "<attribute>.<member>"
// for each changed member of a nested map. The order of the cases matters, as the later ones rely
// on null and JSON values having returned already.
std::optional<QVariant> SyncWriteLoop::convertValueForSync(const QVariant &value, const QString &intKey,
                                                           const QString &extKey, const QVariant &fromValue,
                                                           const QString &uid, BaseSchema &record,
                                                           QStringList &historyKeys) const
{
    historyKeys = QStringList{intKey};
    const VariantKind kind = variantKind(value);
    if (kind == VariantKind::Absent || kind == VariantKind::Null) {
        // Empty before and after is no change.
        if (isAbsentOrNull(fromValue))
            return std::nullopt;
        // A document that no longer has the file is no duplicate of it.
        if (isAssetAttribute(intKey)) {
            if (DuplicateCache *duplicates = duplicatesCacheOf(m_manager))
                duplicates->updateDuplicate(uid, std::nullopt, assetUrlText(fromValue));
        }
        // The other devices apply a nested map member by member and pass
        // over a null sent for the whole map, so the map's removal travels
        // as the removal of every member it held.
        if (isSyncNestedMapField(intKey)) {
            // The difference between the old map and an empty one names each member with null:
            // {"a":1,"b":2} becomes {"a":null,"b":null}, with the history keys "<attribute>.a" and
            // "<attribute>.b". A map that had no members leaves nothing to send.
            const std::optional<QVariantMap> removal = jsonMergeDiff(jsonAttributeObject(fromValue), QVariantMap());
            if (!removal || removal->isEmpty())
                return std::nullopt;
            historyKeys.clear();
            for (auto it = removal->cbegin(); it != removal->cend(); ++it)
                historyKeys.append(intKey + u'.' + it.key());
            return QVariant(*removal);
        }
        return QVariant::fromValue(nullptr);
    }

    // JSON attributes are recognised by the end of their name and sent as a merge patch against
    // the old value: {"a":1,"b":2} changed to {"a":1,"b":3} sends only {"b":3}. They may be held
    // as text or as bytes.
    if (intKey.endsWith(QLatin1String("Json"))) {
        std::optional<QVariantMap> patch;
        std::optional<QVariantMap> oldObject; // what a reader holding the old value merges into
        if (kind == VariantKind::Text) {
            const std::optional<QString> old = variantKind(fromValue) == VariantKind::Text
                                                   ? std::optional<QString>(fromValue.toString())
                                                   : std::nullopt;
            if (old)
                oldObject = jsonAttributeObject(*old);
            patch = jsonTextDiff(old, value.toString());
        } else if (kind == VariantKind::Data) {
            // Bytes that do not give a JSON object send nothing. If the old value was not bytes,
            // there is no base for a difference and the whole new object becomes the patch.
            const std::optional<QVariantMap> now = jsonAttributeObject(value);
            if (!now)
                return std::nullopt;
            if (variantKind(fromValue) == VariantKind::Data)
                oldObject = jsonAttributeObject(fromValue);
            patch = variantKind(fromValue) == VariantKind::Data ? jsonMergeDiff(oldObject, now) : now;
        } else {
            log.warning(QStringLiteral("Unexpected JSON field type for ") + intKey + QStringLiteral(": ")
                        + QString::fromLatin1(value.typeName()));
            return std::nullopt;
        }
        if (!patch)
            return std::nullopt;
        // The apply step decides each member of a nested map on its own, any
        // other JSON attribute as one field.
        if (isSyncNestedMapField(intKey)) {
            // Only the members named by the patch get the new version. With the patch {"b":3} the
            // history moves for "<attribute>.b" alone, and the other members keep the version and
            // client they had.
            historyKeys.clear();
            for (auto it = patch->cbegin(); it != patch->cend(); ++it)
                historyKeys.append(intKey + u'.' + it.key());
        } else {
            holdWhatReadersHold(record, intKey, value, oldObject, *patch);
        }
        return QVariant(*patch);
    }
    // Reached only by attributes whose name does not end in "Json", as those returned above. A
    // plain attribute mapped to one of these fields is therefore left out, and the field travels
    // through its JSON attribute alone.
    if (syncJsonOnlyFields().contains(extKey))
        return std::nullopt;
    if (kind == VariantKind::Date)
        return QVariant(days(value.toDateTime()));
    if (value.typeId() == QMetaType::Float)
        return exactFloat(value.toFloat());
    // Keeps the duplicate cache in step with the change being sent. A changed file passes the new
    // and the old URL together, so the old entry can be replaced. A document marked as deleted
    // leaves the cache, and one whose mark is set back to false is entered again with both of its
    // files.
    if (DuplicateCache *duplicates = duplicatesCacheOf(m_manager)) {
        if (isAssetAttribute(intKey)) {
            duplicates->updateDuplicate(uid, assetUrlText(value), assetUrlText(fromValue));
        } else if (auto *document = record_cast<DocumentSchema>(&record);
                   document && extKey == QLatin1String("_deleted")) {
            if (kind == VariantKind::Bool && value.toBool()) {
                duplicates->removeDocument(uid);
            } else {
                duplicates->setDuplicate(mxAsset(*document), uid);
                duplicates->setDuplicate(mxAssetOriginal(*document), uid);
            }
        }
    }
    if (kind == VariantKind::Data)
        log.warning(QStringLiteral("Data should not be stored in sync: ") + extKey);
    return value;
}

// Queues the batches behind those already waiting and writes nothing itself; the next flush takes
// them. The list is used without a lock here and in the flush, so both belong on the write queue.
void SyncWriteLoop::appendUnwrittenTransactions(const QList<MxUnwrittenTransaction> &transactions)
{
    m_unwrittenTransactions.append(transactions);
}

// Takes a batch off the list only after its file is written and stops at the first failure,
// because each file names the hash of the one before it. If the second of three batches fails, one
// is written, two stay for the next flush and the user message counts 2. An empty list is a
// success.
Result<void> SyncWriteLoop::flushUnwrittenTransactionsOnQueue()
{
    QList<MxUnwrittenTransaction> &queue = m_unwrittenTransactions;
    Result<void> written;
    while (!queue.isEmpty()) {
        written = writeSingleTransaction(queue.constFirst());
        if (!written)
            break;
        queue.removeFirst();
    }
    if (queue.isEmpty())
        return written;
    const qsizetype count = queue.size();
    const QString path = isBetaBuild() ? QStringLiteral("/help-draft") : QStringLiteral("/help");
    log.userWarning(QStringLiteral("Could not save ") + QString::number(count) + QStringLiteral(" recent change")
                        + (count == 1 ? QString() : QStringLiteral("s")) + QStringLiteral(" yet, will try again."),
                    QVariant(appWebsiteURL(path + QStringLiteral("?ref=app#sync"))));
    return written;
}

// Writes one batch as the client's next file. The sync status moves on only after the file is
// stored, so a failed attempt leaves index and previous hash unchanged and the next attempt uses
// the same index again.
Result<void> SyncWriteLoop::writeSingleTransaction(const MxUnwrittenTransaction &transaction)
{
    const auto fail = [](const Error &error) -> Result<void> {
        log.warning(QStringLiteral("Error writing transaction: ") + error.message);
        return error;
    };
    const std::shared_ptr<MxSyncEnvironment> environment = m_manager.environment();
    const std::shared_ptr<MxStorage> storage = environment ? environment->storage() : nullptr;
    if (!storage)
        return fail(storageError(MxStorageError::storageNotAvailable));

    const QString &clientId = m_manager.config().localClientId;
    // Index and previous hash are taken in one call, as they must belong to the same state of the
    // chain.
    const auto [index, previousHash] = m_manager.statusStorage().mutate(
        [](SyncStatus &status) { return std::make_pair(status.localIndex, status.localPreviousHash); });
    std::optional<QString> deviceId;
    std::optional<QString> app;
    if (index == 0) {
        deviceId = currentDeviceId();
        app = QString::fromLatin1(kSyncTransactionAppCode);
    }
    QVariantList blocks;
    for (const QVariantMap &change : transaction.changes)
        blocks.append(change);
    const QByteArray file = mxTransactionToData(blocks, transaction.timestamp, previousHash, deviceId, app);
    const Result<QString> hash = writeSyncTransaction(*storage, clientId, index, file);
    if (!hash)
        return fail(hash.error());

    // The hash is that of the bytes as stored, which the next file has to name as its predecessor.
    m_manager.statusStorage().mutate([&](SyncStatus &status) { status.localPreviousHash = hash.value(); });
    // After file 0 the next index is 1. The maximum keeps the index from moving back if the status
    // already holds a higher one.
    m_manager.statusStorage().mutate(
        [&](SyncStatus &status) { status.localIndex = std::max(status.localIndex, index + 1); });
    // Set for file 0 alone, so the status learns which device this client belongs to when its log
    // begins.
    if (deviceId) {
        m_manager.statusStorage().mutate([&](SyncStatus &status) {
            if (!status.clientToDeviceId)
                status.clientToDeviceId.emplace();
            status.clientToDeviceId->insert(clientId, *deviceId);
        });
    }
    const qsizetype count = transaction.changes.size();
    log.userNote(QStringLiteral("Synced ") + QString::number(count) + QStringLiteral(" change")
                 + (count == 1 ? QString() : QStringLiteral("s")));
    // Each object is noted with the index of the file just written, not with the status's
    // localIndex, which is already one further.
    for (const QVariantMap &change : transaction.changes) {
        const QVariant id = change.value(QStringLiteral("_id"));
        if (variantKind(id) != VariantKind::Text)
            continue;
        m_manager.statusStorage().mutate(
            [&](SyncStatus &status) { status.addHistoryTransaction(id.toString(), clientId, index); });
    }
    return {};
}

// The uids of all changed records go out first, then the flags that are set, which carry no data,
// and the cell updates last. An empty summary posts nothing.
void SyncWriteLoop::postChangeNotifications(const LocalChangeSummary &summary)
{
    NotificationCenter &center = NotificationCenter::defaultCenter();
    const QString objectKey = QString::fromLatin1(kSyncNotificationObjectKey);
    if (!summary.uids.isEmpty())
        center.post(mx_didUpdateRecords, nullptr, QVariantMap{{objectKey, summary.uids}});
    const std::pair<bool, QLatin1String> flags[] = {
        {summary.shouldUpdateTree, mx_shouldUpdateTree},
        {summary.shouldUpdateBadge, mx_shouldUpdateBadge},
        {summary.shouldUpdatePDFView, mx_shouldUpdatePDFView},
        {summary.shouldCheckDocumentCount, mx_shouldCheckDocumentCount},
        {summary.shouldUpdateView, mx_shouldUpdateView},
        {summary.didChangeRevisionSafetyMode, mx_didChangeRevisionSafetyMode},
        {summary.didChangeCurrencyUsed, mx_didChangeCurrencyUsed},
    };
    for (const auto &[set, name] : flags) {
        if (set)
            center.post(name);
    }
    // One notification per uid here, but a single one with the whole list for the table cells.
    // Both use the same key, so an observer finds a single uid under it in the first case and a
    // list in the second.
    for (const QString &uid : summary.treeCellUids)
        center.post(mx_shouldUpdateTreeCell, nullptr, QVariantMap{{objectKey, uid}});
    if (!summary.tableCellUids.isEmpty())
        center.post(mx_shouldUpdateTableCell, nullptr, QVariantMap{{objectKey, summary.tableCellUids}});
}

// The operation takes over the block with all it captured, which therefore lives until the
// operation is destroyed.
std::shared_ptr<MxAsyncOperation> makeWriteQueueOperation(std::function<void()> block)
{
    return std::make_shared<BlockOperation>(std::move(block));
}

// The connection holds the manager weakly: it does not keep the manager alive, and events after
// its end are ignored. During a call the strong pointer prevents its destruction. With a direct
// connection the changes are collected before the emission returns, while the event still
// describes the current state of the records. The context is also the receiver, so the connection
// ends with it at the latest.
QMetaObject::Connection observeLocalChanges(Context &context, const std::shared_ptr<MxSyncManager> &manager)
{
    const std::weak_ptr<MxSyncManager> weak = manager;
    return QObject::connect(
        &context, &Context::objectsDidChange, &context,
        [weak](const ChangeEvent &event) {
            if (const std::shared_ptr<MxSyncManager> strong = weak.lock())
                strong->collectLocalChanges(event);
        },
        Qt::DirectConnection);
}

} // namespace kelvara
