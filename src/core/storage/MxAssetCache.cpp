/*
 * Keeps recently used byte arrays in a list ordered by use. A hash from URL to list position lets
 * lookup, promotion and eviction work without walking the list. List, index and running cost
 * change together under m_lock, which evictLocked() expects its caller to hold.
 */
#include "core/storage/MxAssetCache.h"

#include <algorithm>

namespace kelvara {

MxAssetCache::MxAssetCache(qsizetype countLimit, qint64 totalCostLimit)
    : m_countLimit(std::max<qsizetype>(countLimit, 0)), m_totalCostLimit(std::max<qint64>(totalCostLimit, 0))
{
}

std::optional<QByteArray> MxAssetCache::data(const QString &assetUrl)
{
    std::lock_guard locker(m_lock);
    const auto found = m_index.constFind(assetUrl);
    if (found == m_index.constEnd())
        return std::nullopt;
    // splice() relinks the node without copying it, so the iterator kept in m_index stays valid.
    m_order.splice(m_order.begin(), m_order, found.value());
    return m_order.front().data;
}

void MxAssetCache::setData(const QString &assetUrl, const QByteArray &data, qint64 cost)
{
    cost = std::max<qint64>(cost, 0);
    std::lock_guard locker(m_lock);
    if (const auto found = m_index.constFind(assetUrl); found != m_index.constEnd()) {
        m_totalCost -= found.value()->cost;
        m_order.erase(found.value());
        m_index.erase(found);
    }
    // The old entry is already gone here, so an oversized replacement leaves nothing under its
    // URL.
    if (cost > m_totalCostLimit)
        return; // it could only be kept by dropping everything else, and then not even itself
    m_order.push_front(Entry{assetUrl, data, cost});
    m_index.insert(assetUrl, m_order.begin());
    m_totalCost += cost;
    evictLocked();
}

qsizetype MxAssetCache::count() const
{
    std::lock_guard locker(m_lock);
    return qsizetype(m_order.size());
}

qint64 MxAssetCache::totalCost() const
{
    std::lock_guard locker(m_lock);
    return m_totalCost;
}

void MxAssetCache::evictLocked()
{
    while (!m_order.empty() && (qsizetype(m_order.size()) > m_countLimit || m_totalCost > m_totalCostLimit)) {
        const Entry &last = m_order.back();
        // The reference points into the list, so cost and URL are used before pop_back() destroys
        // the node.
        m_totalCost -= last.cost;
        m_index.remove(last.url);
        m_order.pop_back();
    }
}

} // namespace kelvara
