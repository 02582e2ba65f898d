/*
 * Maps asset keys to uids across two hashes, one of packed binary entries and one of plain text.
 * Calls that take a key first run it through compactKey(), which tells whether the packed hash
 * could hold it; the text hash takes the rest, including a packable key whose uid does not pack.
 * insert() clears the other hash as it writes, and lookups rely on that to stop at the first hit.
 */
#include "core/sync/DuplicateKeys.h"

#include <QByteArray>

#include <algorithm>

namespace kelvara {

namespace {

constexpr auto kBase64 = QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals;

} // namespace

std::optional<DuplicateKeys::Digest> DuplicateKeys::compactKey(const AssetKey &key)
{
    // 32 bytes are 43 characters of the URL-safe alphabet without padding.
    if (key.checksum.size() != 43)
        return std::nullopt;
    const QByteArray text = key.checksum.toLatin1();
    // 43 characters carry 258 bits for a digest of 256, so the last character has two spare bits
    // and up to four spellings can stand for the same bytes. Encoding again yields the one with
    // both bits zero, and the comparison below accepts just that.
    const QByteArray::FromBase64Result decoded =
        QByteArray::fromBase64Encoding(text, QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
    // Only a text that the bytes give back exactly: another spelling of the
    // same bytes is another key.
    if (!decoded || decoded.decoded.size() != kDigestBytes || decoded.decoded.toBase64(kBase64) != text)
        return std::nullopt;
    Digest digest;
    digest.size = key.size;
    std::copy_n(reinterpret_cast<const uchar *>(decoded.decoded.constData()), kDigestBytes, digest.bytes.begin());
    return digest;
}

AssetKey DuplicateKeys::keyOf(const Digest &digest)
{
    const QByteArray bytes(reinterpret_cast<const char *>(digest.bytes.data()), kDigestBytes);
    return AssetKey{digest.size, QString::fromLatin1(bytes.toBase64(kBase64))};
}

void DuplicateKeys::insert(const AssetKey &key, const QString &uid)
{
    const std::optional<Digest> digest = compactKey(key);
    const std::optional<CompactUid> compactId = CompactUid::from(uid);
    if (digest && compactId) {
        m_compact.insert(*digest, *compactId);
        m_other.remove(key);
        return;
    }
    // The uid does not pack here, so a packed entry left from an earlier insert() would hide the
    // new one from value(), which looks there first.
    if (digest)
        m_compact.remove(*digest);
    m_other.insert(key, uid);
}

std::optional<QString> DuplicateKeys::value(const AssetKey &key) const
{
    if (const std::optional<Digest> digest = compactKey(key)) {
        const auto found = m_compact.constFind(*digest);
        if (found != m_compact.cend())
            return found.value().toString();
    }
    const auto found = m_other.constFind(key);
    if (found == m_other.cend())
        return std::nullopt;
    return found.value();
}

bool DuplicateKeys::removeIfNaming(const AssetKey &key, const QString &uid)
{
    if (const std::optional<Digest> digest = compactKey(key)) {
        const auto found = m_compact.constFind(*digest);
        if (found != m_compact.cend()) {
            // The key cannot be in the text hash as well, so a different uid here settles the
            // answer.
            if (found.value().toString() != uid)
                return false;
            m_compact.erase(found);
            return true;
        }
    }
    const auto found = m_other.constFind(key);
    if (found == m_other.cend() || found.value() != uid)
        return false;
    m_other.erase(found);
    return true;
}

void DuplicateKeys::removeUid(const QString &uid)
{
    // A uid that packs can still sit in the text hash, beside a key that did not pack, so both
    // hashes are searched.
    if (const std::optional<CompactUid> compactId = CompactUid::from(uid))
        m_compact.removeIf([&](const auto &entry) { return entry.value() == *compactId; });
    m_other.removeIf([&](const auto &entry) { return entry.value() == uid; });
}

void DuplicateKeys::clear()
{
    m_compact.clear();
    m_other.clear();
}

QHash<AssetKey, QString> DuplicateKeys::toHash() const
{
    QHash<AssetKey, QString> all = m_other;
    all.reserve(size());
    for (auto entry = m_compact.cbegin(); entry != m_compact.cend(); ++entry)
        all.insert(keyOf(entry.key()), entry.value().toString());
    return all;
}

} // namespace kelvara
