#include "core/sync/DuplicateCache.h"

#include "core/storage/AssetInfo.h"
#include "core/model/Context.h"
#include "core/model/ContextHelpers.h"
#include "core/storage/DocumentAssetUrls.h"
#include "core/model/DocumentSchema.h"
#include "core/foundation/logging/MxLogger.h"

namespace kelvara {

std::optional<AssetKey> DuplicateCache::assetKey(const std::optional<QString> &assetUrl)
{
    if (!assetUrl)
        return std::nullopt;
    const std::optional<AssetInfo> info = assetInfoFromAssetUrl(assetUrl);
    if (!info || info->size <= 0 || info->checksum.isEmpty())
        return std::nullopt;
    return AssetKey{info->size, info->checksum};
}

void DuplicateCache::setDuplicate(const std::optional<QString> &assetUrl, const QString &uid)
{
    if (!assetUrl)
        return;
    const std::optional<AssetKey> key = assetKey(assetUrl);
    if (!key) {
        log.warning(QStringLiteral("setDuplicate: Invalid asset info for ") + *assetUrl);
        return;
    }
    std::lock_guard locker(lock);
    cache.insert(*key, uid);
}

void DuplicateCache::updateDuplicate(const QString &uid, const std::optional<QString> &assetUrl,
                                     const std::optional<QString> &previousAssetUrl)
{
    const std::optional<AssetKey> key = assetKey(assetUrl);
    const std::optional<AssetKey> previousKey = assetKey(previousAssetUrl);
    if (key == previousKey)
        return;
    std::lock_guard locker(lock);
    if (previousKey) {
        const auto previous = cache.constFind(*previousKey);
        if (previous != cache.cend() && previous.value() == uid)
            cache.erase(previous);
    }
    if (key)
        cache.insert(*key, uid);
}

void DuplicateCache::removeDocument(const QString &uid)
{
    std::lock_guard locker(lock);
    for (auto entry = cache.begin(); entry != cache.end();) {
        if (entry.value() == uid)
            entry = cache.erase(entry);
        else
            ++entry;
    }
}

void DuplicateCache::duplicatesFillCache(Context *moc)
{
    if (moc) {
        moc->performAndWait([&] {
            // Only the three columns the cache needs, not whole records.
            const Result<std::vector<FetchedValues>> rows =
                moc->fetchValues(FetchRequest::forEntity(DocumentSchema::entityDescription().name()),
                                 {QStringLiteral("uid"), QStringLiteral("asset"), QStringLiteral("assetOriginal")});
            if (!rows)
                return;
            const auto url = AttributeTraits<AttributeKind::text>::read;
            for (const FetchedValues &row : rows.value()) {
                const QVariant &uid = row.values[0];
                if (uid.typeId() != QMetaType::QString)
                    continue;
                setDuplicate(url(row.values[1]), uid.toString());
                setDuplicate(url(row.values[2]), uid.toString());
            }
        });
    }
    qsizetype count = 0;
    {
        std::lock_guard locker(lock);
        count = cache.size();
    }
    log.info(QStringLiteral("Duplicates cache filled with ") + QString::number(count) + QStringLiteral(" items"));
}

std::optional<QString> DuplicateCache::uidFor(const AssetKey &key) const
{
    std::lock_guard locker(lock);
    const auto found = cache.constFind(key);
    if (found == cache.cend())
        return std::nullopt;
    return found.value();
}

QHash<AssetKey, QString> DuplicateCache::entries() const
{
    std::lock_guard locker(lock);
    return cache;
}

} // namespace kelvara
