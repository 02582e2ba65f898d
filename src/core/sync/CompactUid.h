#pragma once

#include <QHashFunctions>
#include <QString>

#include <array>
#include <optional>

namespace kelvara {

// A record uid of 26 ASCII characters (what mxUUID() makes) in 26 bytes,
// for the maps that hold an entry per document while a library is open.
// Uids of another form (written elsewhere) have none: such maps keep them as
// text beside.
struct CompactUid
{
    static constexpr qsizetype kChars = 26;
    std::array<char, kChars> chars{};

    static std::optional<CompactUid> from(const QString &uid)
    {
        if (uid.size() != kChars)
            return std::nullopt;
        CompactUid compact;
        for (qsizetype i = 0; i < kChars; ++i) {
            const char16_t c = uid.at(i).unicode();
            if (c == 0 || c > 0x7f)
                return std::nullopt;
            compact.chars[size_t(i)] = char(c);
        }
        return compact;
    }
    QString toString() const { return QString::fromLatin1(chars.data(), kChars); }

    friend bool operator==(const CompactUid &, const CompactUid &) = default;
    friend size_t qHash(const CompactUid &uid, size_t seed = 0) noexcept
    {
        return qHashBits(uid.chars.data(), uid.chars.size(), seed);
    }
};

} // namespace kelvara
