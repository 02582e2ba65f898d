#pragma once

#include "core/sync/CompactUid.h"

#include <QHash>
#include <QString>

#include <array>
#include <optional>

namespace kelvara {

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

// The duplicate cache's map from file keys to document uids, held compact:
// a library holds one or two entries per document, for as long as it is
// open. A checksum that is the canonical text of a 32-byte digest (what this
// program writes) is kept as those 32 bytes, a uid as a CompactUid; any
// other key or uid (written
// elsewhere) is kept as its text in a second map. A key lives in one of the
// two maps at a time, so every answer is that of one plain map.
//
// Not thread-safe: the duplicate cache locks around it.
class DuplicateKeys
{
public:
    void insert(const AssetKey &key, const QString &uid);
    std::optional<QString> value(const AssetKey &key) const;
    // Drops the entry of `key` while it names `uid`; true when it did.
    bool removeIfNaming(const AssetKey &key, const QString &uid);
    // Drops every entry that names `uid`.
    void removeUid(const QString &uid);
    qsizetype size() const { return m_compact.size() + m_other.size(); }
    void clear();
    // Every entry with its key and uid as text.
    QHash<AssetKey, QString> toHash() const;

private:
    static constexpr qsizetype kDigestBytes = 32;

    struct Digest
    {
        qint64 size = 0;
        std::array<uchar, kDigestBytes> bytes{};

        friend bool operator==(const Digest &, const Digest &) = default;
        friend size_t qHash(const Digest &digest, size_t seed = 0) noexcept
        {
            return qHashMulti(seed, digest.size, qHashBits(digest.bytes.data(), digest.bytes.size()));
        }
    };
    static std::optional<Digest> compactKey(const AssetKey &key);
    static AssetKey keyOf(const Digest &digest);

    QHash<Digest, CompactUid> m_compact;
    QHash<AssetKey, QString> m_other;
};

} // namespace kelvara
