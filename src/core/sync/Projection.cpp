/*
 * Rebuilds records in memory from the clients' transaction files. readStorage() walks each
 * client's files from its cursor, parses them and passes each to applyTransaction(), which sends
 * the changes one by one through applyChangeLocked() to the field merge in applyToRecordLocked().
 * Changes without a type wait in `_pending` until another change creates their record. The
 * functions ending in Locked rely on the caller holding `stateLock`; the public readers take it
 * themselves and return copies, so a caller can keep a result while reading goes on.
 */
#include "core/sync/Projection.h"

#include "core/foundation/logging/MxLogger.h"
#include "core/foundation/types/LenientConversions.h"
#include "core/storage/MxStorage.h"
#include "core/sync/ProjectionTransaction.h"
#include "core/sync/SyncChange.h"

#include <mutex>

#include <algorithm>

namespace kelvara {
namespace {

// A number's truth: any non-zero value.
bool numberIsTrue(const QVariant &value)
{
    // Fractions are tested as doubles, because a conversion to an integer would turn 0.4 into 0
    // and so into false.
    if (value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float)
        return value.toDouble() != 0;
    if (value.typeId() == QMetaType::ULongLong)
        return value.toULongLong() != 0;
    return value.toLongLong() != 0;
}

bool isTrueNumber(const QVariant &value)
{
    // The type check comes first, so text such as "1" is not true although it would convert to a
    // number.
    return isNumber(value) && numberIsTrue(value);
}

} // namespace

// --- ProjectionRecord -------------------------------------------------------

std::optional<QString> ProjectionRecord::string(const QString &field) const
{
    // A missing field gives an invalid variant, which fails the type test like a value of another
    // kind.
    const QVariant value = fields.value(field);
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    return value.toString();
}

std::optional<qint64> ProjectionRecord::integer(const QString &field) const
{
    const QVariant value = fields.value(field);
    if (!isNumber(value))
        return std::nullopt;
    // The cast cuts the fraction off, 2.9 to 2 and -2.9 to -2, where QVariant's own toLongLong()
    // would round.
    if (value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float)
        return static_cast<qint64>(value.toDouble());
    return value.toLongLong();
}

bool ProjectionRecord::flag(const QString &field) const
{
    return isTrueNumber(fields.value(field));
}

std::optional<double> ProjectionRecord::doubleValue(const QString &field) const
{
    const QVariant value = fields.value(field);
    if (isNumber(value))
        return value.toDouble();
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    // The text as it stands: no trimming, nothing after the number.
    bool ok = false;
    const double parsed = value.toString().toDouble(&ok);
    if (!ok || value.toString() != value.toString().trimmed())
        return std::nullopt;
    return parsed;
}

std::optional<QVariantMap> ProjectionRecord::dictionary(const QString &field) const
{
    const QVariant value = fields.value(field);
    if (value.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    return value.toMap();
}

QStringList ProjectionRecord::tags() const
{
    QStringList keys;
    const std::optional<QVariantMap> object = dictionary(QStringLiteral("tags"));
    if (!object)
        return keys;
    for (auto it = object->cbegin(); it != object->cend(); ++it) {
        // A tag that was switched off can stay in the object with the value 0: {"a": 1, "b": 0}
        // gives only "a".
        if (isTrueNumber(it.value()))
            keys.append(it.key());
    }
    std::sort(keys.begin(), keys.end());
    return keys;
}

std::optional<ProjectionAssetRef> ProjectionRecord::asset() const
{
    return ProjectionAssetRef::fromAssetUrl(string(QStringLiteral("asset")));
}

// --- Projection ---------------------------------------------------------------

Projection::Projection(QString workspaceId, QString localClientId)
    : m_workspaceId(std::move(workspaceId)), m_localClientId(std::move(localClientId))
{
}

QList<ProjectionRecord> Projection::records(const QString &kind) const
{
    std::unique_lock locker(stateLock);
    QList<ProjectionRecord> found;
    // An unknown kind gives an empty set and so an empty list.
    for (const QString &id : _idsByType.value(kind)) {
        const auto record = _records.constFind(id);
        if (record != _records.cend())
            found.append(*record);
    }
    return found;
}

QList<ProjectionRecord> Projection::liveRecords(const QString &kind) const
{
    QList<ProjectionRecord> live = records(kind);
    // Filters the copies that records() returned, after its lock was released; the stored records
    // keep their deleted and hidden entries.
    live.removeIf([](const ProjectionRecord &record) {
        return isTrueNumber(record.fields.value(kSyncChangeDeletedKey))
               || isTrueNumber(record.fields.value(QStringLiteral("hide")));
    });
    return live;
}

std::optional<ProjectionRecord> Projection::record(const QString &id) const
{
    std::unique_lock locker(stateLock);
    const auto found = _records.constFind(id);
    if (found == _records.cend())
        return std::nullopt;
    return *found;
}

Result<void> Projection::readStorage(MxStorage &storage)
{
    // Held until the last file is read, so other threads see the state before or after the whole
    // run, not between two files. applyTransaction() locks again, which needs the recursive mutex.
    std::unique_lock locker(stateLock);
    const Result<QStringList> clientIds = storage.mxStorageClientIdList(MxStorageType::transaction);
    if (!clientIds)
        return clientIds.error();
    const std::optional<QString> infoHash = storage.infoFileHash();

    for (const QString &clientId : clientIds.value()) {
        // Starts at the first index not yet handled. Since each handled file moves the cursor to
        // index + 1, a run that ends with an error keeps its progress, and the next call resumes
        // at the file that failed.
        for (quint64 index = _cursor.value(clientId, 0);; ++index) {
            Result<std::optional<StorageTransaction>> read =
                storage.readTransaction(clientId, static_cast<qint64>(index));
            if (!read)
                return read.error();
            // No file at this index ends this client's run; the loop goes on with the next client.
            if (!read.value())
                break;
            const StorageTransaction &file = *read.value();
            Result<ProjectionTransaction> parsed = parseTransactionFile(file.data, false);
            if (!parsed) {
                log.warning(QStringLiteral("#sync #projection Skipping transaction ") + clientId + u'.'
                            + QString::number(index) + QStringLiteral(": ") + parsed.error().message);
                // The cursor and the hash move on even though nothing was applied, so one
                // unreadable file does not block the client. If file 3 fails, the cursor becomes 4
                // and file 4 is still checked against the stored hash of file 3.
                _skipped[clientId].insert(index);
                _remoteHash.insert(clientId, file.hash);
                _cursor.insert(clientId, index + 1);
                continue;
            }
            // The first file of a client is chained to the info file, later ones to the file
            // handled just before. The comparison is left out when either hash is missing or the
            // expected one is empty.
            const std::optional<QString> expected =
                index == 0 ? infoHash : std::optional<QString>(_remoteHash.value(clientId));
            const std::optional<QString> &previous = parsed.value().header.previousHash;
            if (expected && previous && !expected->isEmpty() && *expected != *previous)
                log.warning(QStringLiteral("#sync #projection Hash chain broken at ") + clientId + u'.'
                            + QString::number(index));
            applyTransaction(clientId, index, file.hash, parsed.value());
        }
    }
    return {};
}

void Projection::applyTransaction(const QString &clientId, quint64 index, const QString &storedHash,
                                  const ProjectionTransaction &transaction)
{
    std::unique_lock locker(stateLock);
    // A header without a device id leaves the device noted earlier in place.
    if (transaction.header.deviceId && !transaction.header.deviceId->isEmpty())
        _clientDevice.insert(clientId, *transaction.header.deviceId);
    for (const QVariantMap &change : transaction.changes)
        applyChangeLocked(change, transaction.header.timestamp, clientId, index);
    _remoteHash.insert(clientId, storedHash);
    // Clears the mark of a file that was skipped before and is now applied. The index operator
    // creates an entry for a client that had none, so an empty set is removed again.
    _skipped[clientId].remove(index);
    if (_skipped.value(clientId).isEmpty())
        _skipped.remove(clientId);
    // The cursor does not go back: with the cursor at 7, applying index 3 leaves it at 7, while
    // applying index 7 moves it to 8.
    _cursor.insert(clientId, std::max(_cursor.value(clientId, 0), index + 1));
}

void Projection::applyChangeLocked(const QVariantMap &change, qint64 timestamp, const QString &clientId,
                                   quint64 index)
{
    const QVariant idValue = change.value(kSyncChangeIdKey);
    // A change without a usable id has no record to go to and is dropped.
    if (idValue.typeId() != QMetaType::QString || idValue.toString().isEmpty())
        return;
    const QString id = idValue.toString();
    const qint64 version = change.value(kSyncChangeVersionKey).toLongLong();
    const QVariant typeValue = change.value(kSyncChangeTypeKey);
    const QString type = typeValue.typeId() == QMetaType::QString ? typeValue.toString() : QString();

    // Tax values go to their own table and never become records, so records() does not find them
    // and no field history is kept for them. A missing percent or amount is stored as 0.
    if (type == QLatin1String("taxvalue")) {
        _taxValues.insert(id, {change.value(QStringLiteral("percent")).toDouble(),
                               change.value(QStringLiteral("amount")).toDouble()});
        return;
    }

    auto found = _records.find(id);
    if (found == _records.end()) {
        // Only a change for an unknown record needs a type. It is parked with its version, time,
        // writer and index, so that it can be merged later as if it had just been read.
        if (type.isEmpty()) {
            _pending[id].append({change, version, timestamp, clientId, index});
            return;
        }
        ProjectionRecord record;
        record.id = id;
        record.type = type;
        found = _records.insert(id, record);
        // The kind is fixed when the record is created; a later change with another type alters
        // neither `type` nor this index.
        _idsByType[type].insert(id);
    }
    applyToRecordLocked(*found, change, version, timestamp, clientId, index);

    // Changes parked for this record apply now, in the order they were parked.
    const QList<ProjectionPendingChange> parked = _pending.take(id);
    // Each parked change keeps its own version, so being applied later does not make it win: if
    // the creating change sets a title at version 2, a parked title of version 5 replaces it and
    // one of version 1 does not.
    for (const ProjectionPendingChange &pending : parked)
        applyToRecordLocked(_records[id], pending.change, pending.version, pending.timestamp, pending.cid,
                            pending.idx);
}

void Projection::applyToRecordLocked(ProjectionRecord &record, const QVariantMap &change, qint64 version,
                                     qint64 timestamp, const QString &clientId, quint64 index)
{
    for (auto it = change.cbegin(); it != change.cend(); ++it) {
        const QString &key = it.key();
        // These keys describe the change and are not fields. The deletion mark is not among them,
        // so it is merged by version like a normal field.
        if (key == kSyncChangeIdKey || key == kSyncChangeTypeKey || key == kSyncChangeVersionKey)
            continue;
        const auto slot = record.history.constFind(key);
        const std::optional<ProjectionHistorySlot> stored =
            slot == record.history.cend() ? std::nullopt : std::optional<ProjectionHistorySlot>(*slot);
        // Decided for each field, so one change can win some fields and lose others.
        if (!remoteWinsLocked(stored, version, clientId))
            continue;
        // Value and slot are replaced together; the slot has to name the version and writer of the
        // value held, or the next comparison would go wrong.
        record.fields.insert(key, it.value());
        record.history.insert(key, {version, clientId});
    }
    // From here on the change counts even if it lost every field: version and times widen to
    // include it. Minimum and maximum make the result independent of the order in which clients
    // are read.
    record.version = std::max(record.version, version);
    record.created = record.created ? std::min(*record.created, timestamp) : timestamp;
    record.updated = record.updated ? std::max(*record.updated, timestamp) : timestamp;
    QList<quint64> &indexes = _entryTransactions[record.id][clientId];
    // One transaction can hold several changes for the same record; its index is listed once.
    if (!indexes.contains(index))
        indexes.append(index);
}

bool Projection::remoteWinsLocked(const std::optional<ProjectionHistorySlot> &stored, qint64 version,
                                  const QString &clientId) const
{
    // The rule of FieldConflictRule: a higher version wins; at an equal
    // version the stored writer keeps the field when its id orders before
    // the remote client's (code-point order); the same writer again wins.
    if (!stored)
        return true;
    if (version != stored->version)
        return version > stored->version;
    // Example for version 4 on both sides: stored writer "b" keeps the field against "c" but loses
    // it to "a". The lowest id wins whichever change arrives first. A slot without a writer is
    // compared under the local client's id.
    const QString storedClient = stored->cid.value_or(m_localClientId);
    return !(storedClient < clientId);
}

quint64 Projection::cursor(const QString &clientId) const
{
    std::unique_lock locker(stateLock);
    // A client not seen yet gives 0, the index its reading would start at.
    return _cursor.value(clientId, 0);
}

QMap<QString, quint64> Projection::cursors() const
{
    std::unique_lock locker(stateLock);
    return _cursor;
}

QSet<quint64> Projection::skipped(const QString &clientId) const
{
    std::unique_lock locker(stateLock);
    return _skipped.value(clientId);
}

QMap<QString, QList<ProjectionPendingChange>> Projection::pending() const
{
    std::unique_lock locker(stateLock);
    return _pending;
}

QMap<QString, QString> Projection::clientDevices() const
{
    std::unique_lock locker(stateLock);
    return _clientDevice;
}

QMap<QString, QList<quint64>> Projection::entryTransactions(const QString &id) const
{
    std::unique_lock locker(stateLock);
    return _entryTransactions.value(id);
}

std::optional<QString> Projection::remoteHash(const QString &clientId) const
{
    std::unique_lock locker(stateLock);
    // Gives nothing until a file of the client has been handled; a skipped file counts, as its
    // hash is stored too.
    const auto found = _remoteHash.constFind(clientId);
    if (found == _remoteHash.cend())
        return std::nullopt;
    return *found;
}

std::optional<ProjectionTaxValue> Projection::taxValue(const QString &id) const
{
    std::unique_lock locker(stateLock);
    const auto found = _taxValues.constFind(id);
    if (found == _taxValues.cend())
        return std::nullopt;
    return *found;
}

} // namespace kelvara
