#include "core/sync/MxSyncHistoryCache.h"

namespace kelvara {

std::pair<qint64, QVariantMap> MxSyncHistoryCache::history(const QString &uid, qint64 version,
                                                           const QVariantMap &history)
{
    return cached(uid).value_or(std::make_pair(version, history));
}

std::optional<std::pair<qint64, QVariantMap>> MxSyncHistoryCache::cached(const QString &uid)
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
    SyncEntryHistory &entry = cache[uid];
    entry.version = version;
    entry.history = history;
}

} // namespace kelvara
