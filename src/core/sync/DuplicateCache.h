#pragma once

#include "core/sync/SyncApply.h"

#include <QHash>
#include <QString>

#include <mutex>
#include <optional>

namespace kelvara {

class Context;

// What identifies a document's file for duplicate detection: the byte count
// of its plain content and its content checksum, as its asset URL states them.
struct AssetKey
{
    qint64 size = 0;
    QString checksum;

    friend bool operator==(const AssetKey &, const AssetKey &) = default;
};

inline size_t qHash(const AssetKey &key, size_t seed = 0) noexcept
{
    return qHashMulti(seed, key.size, key.checksum);
}

// The library's duplicate cache: which document holds a file of a given
// size and checksum, so that importing the same file again can be noticed.
// One per open library; the write loop keeps it in step with local edits,
// the apply step with other devices' changes, and the first sync round of a
// library fills it from the database.
//
// Thread-safe: every operation takes `lock` for the map `cache`.
class DuplicateCache : public MxSyncDuplicateCache
{
public:
    // `setDuplicate(assetUrl:uid:)`: nothing without a URL; a URL that names
    // a size above 0 and a checksum maps that key to `uid`; any other text
    // is logged ("setDuplicate: Invalid asset info for ...") and ignored.
    void setDuplicate(const std::optional<QString> &assetUrl, const QString &uid) override;
    // `updateDuplicate(uid:assetUrl:previousAssetUrl:)`: the document `uid`
    // moved from the file of `previousAssetUrl` to that of `assetUrl`
    // (either may be none or unreadable). Nothing when both name the same
    // file. The previous file's entry is dropped only while it still names
    // `uid`: another document with the same file keeps its entry.
    void updateDuplicate(const QString &uid, const std::optional<QString> &assetUrl,
                         const std::optional<QString> &previousAssetUrl) override;
    // Drops every entry of the document `uid` (it was deleted).
    void removeDocument(const QString &uid) override;

    // `duplicatesFillCache(moc:)`: adds the files of every document that
    // `moc` sees (its current and its original file) and logs the number of
    // entries. Runs inside the context's perform.
    void duplicatesFillCache(Context *moc);

    // The document that holds a file of this size and checksum, if any.
    std::optional<QString> uidFor(const AssetKey &key) const;
    // A copy of the whole map.
    QHash<AssetKey, QString> entries() const;

    // The key an asset URL names; none without a URL, for text that is no
    // asset URL, or for a size of 0 or less or an empty checksum.
    static std::optional<AssetKey> assetKey(const std::optional<QString> &assetUrl);

private:
    mutable std::mutex lock;
    QHash<AssetKey, QString> cache;
};

} // namespace kelvara
