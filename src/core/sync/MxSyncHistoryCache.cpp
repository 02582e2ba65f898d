/*
 * Keeps the newest version and field history by record uid, and later forgets entries that the
 * records themselves have caught up with. Lookups copy an entry out under the lock, while both
 * store() overloads overwrite it in place. dropSettled() runs removeIf() inside the library
 * context and compares each entry with the registered record or, failing that, the stored row.
 */
#include "core/sync/MxSyncHistoryCache.h"

#include "core/model/BaseSchema.h"
#include "core/model/Context.h"
#include "core/model/Store.h"

namespace kelvara {

std::pair<qint64, QVariantMap> MxSyncHistoryCache::history(const QString &uid, qint64 version,
                                                           const QVariantMap &history)
{
    // cached() takes the non-recursive lock itself, so it must not be held here.
    if (std::optional<std::pair<qint64, SyncHistoryMap>> found = cached(uid))
        return {found->first, found->second.toVariantMap()};
    return {version, history};
}

std::optional<std::pair<qint64, SyncHistoryMap>> MxSyncHistoryCache::cached(const QString &uid)
{
    std::lock_guard locker(lock);
    const auto found = cache.constFind(uid);
    if (found == cache.constEnd())
        return std::nullopt;
    return std::make_pair(found->version, found->history);
}

void MxSyncHistoryCache::store(const QString &uid, qint64 version, const QVariantMap &history)
{
    std::lock_guard locker(lock);
    // objectID is left alone, so an id set through the typed overload survives.
    SyncEntryHistory &entry = cache[uid];
    entry.version = version;
    entry.history = SyncHistoryMap(history);
}

void MxSyncHistoryCache::store(const QString &uid, qint64 version, const SyncHistoryMap &history, qint64 objectID)
{
    std::lock_guard locker(lock);
    SyncEntryHistory &entry = cache[uid];
    entry.version = version;
    entry.history = history;
    // Zero must not erase a known id, or dropSettled() would keep the entry: after 42, a store
    // with 0 leaves 42.
    if (objectID != 0)
        entry.objectID = objectID;
}

void MxSyncHistoryCache::removeIf(const std::function<bool(const QString &, const SyncEntryHistory &)> &drop)
{
    std::lock_guard locker(lock);
    for (auto it = cache.begin(); it != cache.end();) {
        // The predicate runs under the lock, so calling cached() or store() from it would
        // deadlock.
        if (drop(it.key(), it.value()))
            it = cache.erase(it);
        else
            ++it;
    }
}

void MxSyncHistoryCache::dropSettled(Context &libraryContext)
{
    libraryContext.performAndWait([&] {
        const std::shared_ptr<Store> store = libraryContext.persistentStoreCoordinator();
        const auto shows = [](const SyncEntryHistory &entry, qint64 version, const QVariant &text) {
            // Both must match: an entry at version 7 stays while the record shows 6.
            return version == entry.version && text.isValid() && entry.history.toJson() == text.toByteArray();
        };
        removeIf([&](const QString &, const SyncEntryHistory &entry) {
            if (entry.objectID == 0)
                return false;
            if (Record *held = libraryContext.registeredObject(entry.objectID)) {
                const auto *record = record_cast<BaseSchema>(held);
                // A registered record decides alone, even if the store already matches.
                return record
                    && shows(entry, record->syncTime_(), record->value(BaseSchema::Index::syncHistory_));
            }
            if (!store || !store->isUsable())
                return false;
            const Result<std::optional<StoredRow>> row = store->fetchRow(entry.objectID);
            // This check comes before the values are read by BaseSchema positions; a failed or
            // missing row keeps the entry.
            if (!row || !row.value() || !row.value()->entity->isKindOf(BaseSchema::entityDescription()))
                return false;
            const std::vector<QVariant> &values = row.value()->values;
            return shows(entry, values.at(BaseSchema::Index::syncTime_).toLongLong(),
                         values.at(BaseSchema::Index::syncHistory_));
        });
    });
}

} // namespace kelvara
