/*
 * Keeps a page's resources in a list and names each by its place there, counted from 1; find()
 * turns such an address back into an entry.
 */
#include "core/foundation/data/HTMLResources.h"

#include <algorithm>

namespace kelvara {

QString HTMLResources::scheme()
{
    return QStringLiteral("kelvara-resource");
}

QString HTMLResources::add(QByteArray bytes, QString mimeType)
{
    m_totalBytes += bytes.size();
    m_resources.append({std::move(bytes), std::move(mimeType)});
    return scheme() + u':' + QString::number(m_resources.size());
}

const HTMLResource *HTMLResources::find(const QUrl &address) const
{
    if (!address.isValid() || address.scheme() != scheme() || !address.authority().isEmpty() || address.hasQuery()
        || address.hasFragment())
        return nullptr;
    // Only the tokens add() hands out: "1", "2", ... without leading zeros.
    const QString token = address.path();
    if (token.isEmpty() || token.size() > 9 || token.front() == u'0'
        || !std::all_of(token.begin(), token.end(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
        return nullptr;
    // Token "1" means index 0; at most nine digits can come this far, so the conversion cannot
    // overflow.
    const qsizetype index = token.toLongLong() - 1;
    if (index < 0 || index >= m_resources.size())
        return nullptr;
    // Points into the list, so a later add() may invalidate it.
    return &m_resources[index];
}

} // namespace kelvara
