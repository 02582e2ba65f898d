/*
 * Tells whether content is already in the library by mapping a file's size and checksum to a
 * document uid. Keys come from two sides that must agree: parsed from asset URLs when documents
 * are recorded, computed from the bytes when an import asks. An unknown key gets a placeholder,
 * which the import then claims or releases. One mutex guards the map, the pending ids and the
 * claimants, so that they change together.
 */
#include "core/sync/DuplicateCache.h"

#include "core/storage/AssetContent.h"
#include "core/storage/AssetInfo.h"
#include "core/model/Context.h"
#include "core/model/ContextHelpers.h"
#include "core/storage/DocumentAssetUrls.h"
#include "core/model/DocumentSchema.h"
#include "core/model/StandardPredicates.h"
#include "core/foundation/logging/MxLogger.h"
#include "core/foundation/types/Identifiers.h"

#include <vector>

namespace kelvara {

std::optional<AssetKey> DuplicateCache::assetKey(const std::optional<QString> &assetUrl)
{
    if (!assetUrl)
        return std::nullopt;
    const std::optional<AssetInfo> info = assetInfoFromAssetUrl(assetUrl);
    // Size 0 gives no key here, though findDuplicate() reserves one for empty data. setDuplicate()
    // therefore cannot take over that reservation; it has to be claimed or released.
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
    recorded(uid);
}

void DuplicateCache::updateDuplicate(const QString &uid, const std::optional<QString> &assetUrl,
                                     const std::optional<QString> &previousAssetUrl)
{
    const std::optional<AssetKey> key = assetKey(assetUrl);
    const std::optional<AssetKey> previousKey = assetKey(previousAssetUrl);
    // Compares keys, not texts: two different URLs with the same size and checksum are no change,
    // nor are two unreadable ones.
    if (key == previousKey)
        return;
    std::lock_guard locker(lock);
    if (previousKey)
        cache.removeIfNaming(*previousKey, uid);
    if (key)
        cache.insert(*key, uid);
    recorded(uid);
}

// The claimants stay, so claimOf() on an old placeholder still names the removed document, no
// longer as pending.
void DuplicateCache::removeDocument(const QString &uid)
{
    std::lock_guard locker(lock);
    recorded(uid);
    cache.removeUid(uid);
}

void DuplicateCache::duplicatesFillCache(Context *moc)
{
    struct Entry
    {
        QString uid;
        std::optional<QString> asset;
        std::optional<QString> assetOriginal;
    };
    std::vector<Entry> entries;
    if (moc) {
        moc->performAndWait([&] {
            // Only the three columns the cache needs, not whole records.
            FetchRequest request = FetchRequest::forEntity(DocumentSchema::entityDescription().name());
            request.predicate = mxPredicateNotDeleted();
            const Result<std::vector<FetchedValues>> rows =
                moc->fetchValues(request, {QStringLiteral("uid"), QStringLiteral("asset"), QStringLiteral("assetOriginal")});
            if (!rows) {
                log.warning(QStringLiteral("CoreData Error during mxFetch(predicate): ") + rows.error().message);
                return;
            }
            const auto url = AttributeTraits<AttributeKind::text>::read;
            entries.reserve(rows.value().size());
            for (const FetchedValues &row : rows.value()) {
                // The indexes follow the order of the column names passed to fetchValues().
                const QVariant &uid = row.values[0];
                entries.push_back({uid.typeId() == QMetaType::QString ? uid.toString() : QString(), url(row.values[1]),
                                   url(row.values[2])});
            }
        });
    }
    for (Entry &entry : entries) {
        if (entry.uid.isEmpty()) {
            log.warning(QStringLiteral("Document without UID found, still adding with random UID"));
            entry.uid = mxUUID();
        }
        // setDuplicate() locks for itself, so this loop must not hold the mutex. Documents with
        // the same file share one key, and the later row takes it.
        setDuplicate(entry.asset, entry.uid);
        setDuplicate(entry.assetOriginal, entry.uid);
    }
    qsizetype count = 0;
    {
        std::lock_guard locker(lock);
        count = cache.size();
    }
    log.info(QStringLiteral("Duplicates cache filled with ") + QString::number(count) + QStringLiteral(" items"));
}

std::optional<QString> DuplicateCache::findDuplicate(const QByteArray &data,
                                                     std::optional<DuplicateReservation> *reservation)
{
    log.debug(QStringLiteral("findDuplicate for data with size ") + QString::number(data.size()));
    const AssetContent content = AssetContent::fromData(data);
    return lookUp(AssetKey{content.size, content.checksum}, reservation);
}

std::optional<QString> DuplicateCache::findDuplicate(const QUrl &fileUrl,
                                                     std::optional<DuplicateReservation> *reservation)
{
    log.debug(QStringLiteral("findDuplicate for file ") + fileUrl.toLocalFile());
    const Result<AssetContent> content = AssetContent::fromFileUrl(fileUrl);
    // The result looks like that of unknown content; a caller can tell them apart by the
    // reservation, which stays unset here.
    if (!content) {
        log.warning(QStringLiteral("findDuplicate error ") + content.error().message);
        return std::nullopt;
    }
    return lookUp(AssetKey{content.value().size, content.value().checksum}, reservation);
}

std::optional<QString> DuplicateCache::lookUp(const AssetKey &key, std::optional<DuplicateReservation> *reservation)
{
    const QString placeholder = mxUUID();
    {
        // Looking up and reserving under one lock lets just one of two simultaneous imports see
        // the content as new; the other gets the placeholder as its answer.
        std::lock_guard locker(lock);
        if (std::optional<QString> found = cache.value(key))
            return found;
        cache.insert(key, placeholder);
        pending.insert(placeholder);
    }
    // A caller that passes no pointer cannot claim or release the placeholder later.
    if (reservation)
        *reservation = DuplicateReservation{key, placeholder};
    return std::nullopt;
}

void DuplicateCache::releaseReservation(const DuplicateReservation &reservation)
{
    std::lock_guard locker(lock);
    cache.removeIfNaming(reservation.key, reservation.placeholderUid);
    pending.remove(reservation.placeholderUid);
}

void DuplicateCache::claimReservation(const DuplicateReservation &reservation, const QString &uid)
{
    std::lock_guard locker(lock);
    // If setDuplicate() has already given the key to a document, that entry stays and uid is not
    // marked pending, since no later record might come to clear it.
    if (cache.value(reservation.key) == reservation.placeholderUid) {
        cache.insert(reservation.key, uid);
        pending.insert(uid);
    }
    pending.remove(reservation.placeholderUid);
    // A lookup may have met the placeholder just before: it can still find
    // the document that took its place.
    claimants.insert(reservation.placeholderUid, uid);
}

// For a placeholder P claimed by document D, the answer goes from P, pending, to D, pending, and
// after setDuplicate() records D to D, not pending.
DuplicateCache::Claim DuplicateCache::claimOf(const QString &uid) const
{
    std::lock_guard locker(lock);
    const QString claimant = claimants.value(uid, uid);
    return Claim{claimant, pending.contains(uid) || pending.contains(claimant)};
}

void DuplicateCache::recorded(const QString &uid)
{
    pending.remove(uid);
}

// While a reservation is open, the answer can be its placeholder, which names no document.
std::optional<QString> DuplicateCache::uidFor(const AssetKey &key) const
{
    std::lock_guard locker(lock);
    return cache.value(key);
}

QHash<AssetKey, QString> DuplicateCache::entries() const
{
    std::lock_guard locker(lock);
    return cache.toHash();
}

void DuplicateCache::clear()
{
    // A reservation from before this point can still be released without effect; claiming it does
    // not bring its key back.
    std::lock_guard locker(lock);
    cache.clear();
    pending.clear();
    claimants.clear();
}

} // namespace kelvara
