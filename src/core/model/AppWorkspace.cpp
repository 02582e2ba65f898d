/*
 * Keeps a title-to-uid map and a currency code, each behind its own mutex, so work on one does not
 * wait for the other. Readers get copies, which later writes do not change.
 */
#include "core/model/AppWorkspace.h"

namespace kelvara {

std::optional<QString> AppWorkspace::cachedTagUid(const QString &title) const
{
    std::lock_guard locker(m_tagCacheLock);
    const auto found = m_tagCache.constFind(title);
    if (found == m_tagCache.cend())
        return std::nullopt;
    return *found;
}

void AppWorkspace::setCachedTagUid(const QString &title, const std::optional<QString> &uid)
{
    std::lock_guard locker(m_tagCacheLock);
    if (uid)
        m_tagCache.insert(title, *uid);
    else
        m_tagCache.remove(title);
}

void AppWorkspace::forgetCachedTagUid(const QString &title, const QString &uid)
{
    // Compare and erase share one lock. If the title went from u1 to u2 meanwhile, forgetting u1
    // finds u2 and leaves it.
    std::lock_guard locker(m_tagCacheLock);
    const auto found = m_tagCache.find(title);
    if (found != m_tagCache.end() && *found == uid)
        m_tagCache.erase(found);
}

QHash<QString, QString> AppWorkspace::tagCacheSnapshot() const
{
    std::lock_guard locker(m_tagCacheLock);
    return m_tagCache;
}

QString AppWorkspace::defaultCurrency() const
{
    std::lock_guard locker(m_currencyLock);
    return m_defaultCurrency;
}

void AppWorkspace::setDefaultCurrency(const QString &code)
{
    std::lock_guard locker(m_currencyLock);
    m_defaultCurrency = code;
}

} // namespace kelvara
