#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

#include <list>
#include <mutex>
#include <optional>

namespace kelvara {

// The open library's memory cache of asset bytes: the plain bytes of the
// assets stored since the library was opened, by asset URL text, so that a
// document just imported is shown without reading its file back.
//
// Bounded: at most countLimit() entries and at most totalCostLimit() in the
// sum of the entries' costs. An entry that would go beyond a limit pushes
// out the least recently used ones (a lookup counts as a use); an entry that
// alone costs more than the whole limit is not kept. Entries may thus vanish
// at any time, and a reader falls back to the file. Callers pass the byte
// count as the cost: this system has no memory-pressure signal that would
// empty the cache, so the cost limit is what bounds its memory.
//
// Thread-safe: every public function locks `m_lock`.
class MxAssetCache
{
public:
    static constexpr qsizetype kDefaultCountLimit = 100;
    static constexpr qint64 kDefaultTotalCostLimit = 209'715'200; // 200 MiB

    explicit MxAssetCache(qsizetype countLimit = kDefaultCountLimit, qint64 totalCostLimit = kDefaultTotalCostLimit);
    Q_DISABLE_COPY_MOVE(MxAssetCache)

    qsizetype countLimit() const { return m_countLimit; }
    qint64 totalCostLimit() const { return m_totalCostLimit; }

    // The bytes stored under exactly this URL text, or nothing.
    std::optional<QByteArray> data(const QString &assetUrl);

    // Keeps `data` under the URL text (replacing an entry of the same text),
    // then drops least recently used entries until both limits hold.
    void setData(const QString &assetUrl, const QByteArray &data, qint64 cost);

    qsizetype count() const;
    qint64 totalCost() const;

private:
    struct Entry
    {
        QString url;
        QByteArray data;
        qint64 cost = 0;
    };
    using Order = std::list<Entry>; // most recently used first

    void evictLocked();

    const qsizetype m_countLimit;
    const qint64 m_totalCostLimit;

    mutable std::mutex m_lock;
    Order m_order;                           // guarded by m_lock
    QHash<QString, Order::iterator> m_index; // guarded by m_lock; every entry of m_order, by URL
    qint64 m_totalCost = 0;                  // guarded by m_lock; the sum of the entries' costs
};

} // namespace kelvara
