/*
 * Splits uids over a vector of fixed-size entries and a hash for those that do not fit. Each
 * append adds exactly one vector entry, so positions stay aligned with the list, and reading goes
 * through at(), which picks the store.
 */
#include "core/navigation/DocumentUids.h"

namespace kelvara {

QString DocumentUids::at(qsizetype position) const
{
    const CompactUid &uid = m_uids[size_t(position)];
    if (uid.chars[0] == '\0')
        return m_other.value(position);
    return uid.toString();
}

void DocumentUids::append(const QString &uid)
{
    if (const std::optional<CompactUid> compact = CompactUid::from(uid)) {
        m_uids.push_back(*compact);
        return;
    }
    // Insert before push_back: size() counts m_uids, so here it is still the index the placeholder
    // is about to take.
    m_other.insert(size(), uid);
    m_uids.push_back(kElsewhere);
}

void DocumentUids::append(QByteArrayView utf8)
{
    if (utf8.size() == CompactUid::kChars) {
        CompactUid compact;
        bool ascii = true;
        for (qsizetype i = 0; i < CompactUid::kChars && ascii; ++i) {
            const auto c = static_cast<unsigned char>(utf8[i]);
            // A multi-byte UTF-8 character can bring a shorter uid to kChars bytes, so length
            // alone does not prove the compact form.
            ascii = c != 0 && c < 0x80;
            compact.chars[size_t(i)] = char(c);
        }
        if (ascii) {
            m_uids.push_back(compact);
            return;
        }
    }
    append(QString::fromUtf8(utf8));
}

void DocumentUids::clear()
{
    m_uids.clear();
    m_other.clear();
}

QStringList DocumentUids::toList() const
{
    QStringList uids;
    uids.reserve(size());
    for (qsizetype i = 0; i < size(); ++i)
        uids.append(at(i));
    return uids;
}

DocumentUids DocumentUids::fromList(const QStringList &uids)
{
    DocumentUids compact;
    compact.reserve(uids.size());
    for (const QString &uid : uids)
        compact.append(uid);
    return compact;
}

} // namespace kelvara
