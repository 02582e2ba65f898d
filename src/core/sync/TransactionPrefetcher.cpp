#include "core/sync/TransactionPrefetcher.h"

#include "core/storage/MxStorage.h"

namespace kelvara {

TransactionPrefetcher::TransactionPrefetcher(std::shared_ptr<MxStorage> storage, QString clientId, qint64 firstIndex,
                                             int depth)
    : m_storage(std::move(storage)),
      m_clientId(std::move(clientId)),
      m_depth(size_t(std::max(1, depth))),
      m_expected(firstIndex),
      m_next(firstIndex),
      m_worker([this] { run(); })
{
}

TransactionPrefetcher::~TransactionPrefetcher()
{
    {
        std::lock_guard locker(m_mutex);
        m_stop = true;
    }
    m_changed.notify_all();
    m_worker.join();
}

Result<std::optional<SyncTransactionRead>> TransactionPrefetcher::read(qint64 index)
{
    std::unique_lock locker(m_mutex);
    if (index != m_expected) {
        ++m_generation;
        m_ready.clear();
        m_expected = m_next = index;
        m_changed.notify_all();
    }
    m_changed.wait(locker, [this] { return !m_ready.empty(); });
    Prefetched taken = std::move(m_ready.front());
    m_ready.pop_front();
    m_expected = index + 1;
    m_changed.notify_all(); // room for one more
    Q_ASSERT(taken.index == index);
    return std::move(taken.result);
}

void TransactionPrefetcher::run()
{
    std::unique_lock locker(m_mutex);
    while (true) {
        m_changed.wait(locker, [this] { return m_stop || m_ready.size() < m_depth; });
        if (m_stop)
            return;
        const qint64 index = m_next++;
        const quint64 generation = m_generation;
        locker.unlock();
        Result<std::optional<SyncTransactionRead>> result =
            m_storage ? readSyncTransaction(*m_storage, m_clientId, index, false)
                      : Result<std::optional<SyncTransactionRead>>(std::optional<SyncTransactionRead>());
        locker.lock();
        if (generation != m_generation)
            continue; // read for a start that read() has given up
        m_ready.push_back(Prefetched{index, std::move(result)});
        m_changed.notify_all();
    }
}

} // namespace kelvara
