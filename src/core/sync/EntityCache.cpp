/*
 * Resolves uids to records during a read round, trying the live pointer first, then the store by
 * object id, then a query by uid. noteWrittenToStore() moves a uid from pointers to ids, and
 * cachedEntity() moves it back when it is needed again. The set of existing uids is separate from
 * both and is filled on the first uidExistsInDatabase() call after a clear.
 */
#include "core/sync/EntityCache.h"

#include "core/model/BaseSchema.h"
#include "core/model/Context.h"
#include "core/foundation/logging/MxLogger.h"

namespace kelvara {

BaseSchema *EntityCache::cachedEntity(const QString &uid, Context *moc)
{
    if (BaseSchema *cached = entityCache.value(uid))
        return cached;
    if (const auto stored = storedIds.constFind(uid); stored != storedIds.cend()) {
        // An id that yields no BaseSchema keeps its entry, and the lookup goes on with the steps
        // below.
        if (auto *record = record_cast<BaseSchema>(moc->existingObject(*stored))) {
            storedIds.erase(stored);
            entityCache.insert(uid, record);
            return record;
        }
    }
    if (m_freshBuild.load())
        return nullptr;
    BaseSchema *record = BaseSchema::mxGetAnyRecord(moc, uid);
    if (record)
        entityCache.insert(uid, record);
    return record;
}

void EntityCache::clearEntityCaches()
{
    entityCache.clear();
    storedIds.clear();
    existingUidsCache.reset();
}

void EntityCache::noteWrittenToStore(const QList<std::pair<QString, qint64>> &written)
{
    for (const auto &[uid, id] : written) {
        // A uid without a live pointer here is skipped, so storedIds gains just records this cache
        // was holding.
        if (entityCache.remove(uid))
            storedIds.insert(uid, id);
    }
}

bool EntityCache::uidExistsInDatabase(const QString &uid, Context *moc)
{
    if (!existingUidsCache) {
        existingUidsCache = loadExistingUids(moc);
        log.info(QStringLiteral("#sync #read Loaded %1 existing UIDs for duplicate check").arg(existingUidsCache->size()));
    }
    return existingUidsCache->contains(uid);
}

QSet<QString> EntityCache::loadExistingUids(Context *moc)
{
    QSet<QString> uids;
    if (moc)
        fetchAllUids(moc, uids);
    return uids;
}

void EntityCache::fetchAllUids(Context *moc, QSet<QString> &into)
{
    moc->performAndWait([&] {
        // The abstract parent entity: one request over every kind, reading
        // the uid column only.
        const Result<std::vector<FetchedValues>> rows =
            moc->fetchValues(BaseSchema::fetchRequest(), {QStringLiteral("uid")});
        if (!rows)
            return;
        into.reserve(into.size() + qsizetype(rows.value().size()));
        for (const FetchedValues &row : rows.value()) {
            const QVariant &uid = row.values.front();
            // A null or non-text column is left out, as toString() could turn it into an empty uid
            // in the set.
            if (uid.typeId() == QMetaType::QString)
                into.insert(uid.toString());
        }
    });
}

} // namespace kelvara
