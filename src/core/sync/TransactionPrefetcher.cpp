#include "core/sync/TransactionPrefetcher.h"

#include "core/storage/MxStorage.h"

namespace kelvara {

TransactionPrefetcher::TransactionPrefetcher(std::shared_ptr<MxStorage> storage, QString clientId, qint64 firstIndex,
                                             int depth)
    : m_storage(std::move(storage)),
      m_clientId(std::move(clientId)),
      m_depth(size_t(std::max(1, depth))),
      m_shared(std::make_unique<Shared>(firstIndex)),
      m_worker([this] { run(); })
{
}

TransactionPrefetcher::~TransactionPrefetcher()
{
    {
        std::lock_guard locker(m_shared->mutex);
        m_shared->stop = true;
    }
    m_shared->changed.notify_all();
    m_worker.join();
}

Result<std::optional<SyncTransactionRead>> TransactionPrefetcher::read(qint64 index)
{
    Shared &shared = *m_shared;
    std::unique_lock locker(shared.mutex);
    if (index != shared.expected) {
        ++shared.generation;
        shared.ready.clear();
        shared.expected = shared.next = index;
        shared.changed.notify_all();
    }
    shared.changed.wait(locker, [&shared] { return !shared.ready.empty(); });
    Prefetched taken = std::move(shared.ready.front());
    shared.ready.pop_front();
    shared.expected = index + 1;
    shared.changed.notify_all(); // room for one more
    Q_ASSERT(taken.index == index);
    return std::move(taken.result);
}

void TransactionPrefetcher::run()
{
    Shared &shared = *m_shared;
    std::unique_lock locker(shared.mutex);
    while (true) {
        shared.changed.wait(locker, [this, &shared] { return shared.stop || shared.ready.size() < m_depth; });
        if (shared.stop)
            return;
        const qint64 index = shared.next++;
        const quint64 generation = shared.generation;
        locker.unlock();
        Result<std::optional<SyncTransactionRead>> result = readSyncTransaction(*m_storage, m_clientId, index, false);
        locker.lock();
        if (generation != shared.generation)
            continue; // read for a start that read() has given up
        shared.ready.push_back(Prefetched{index, std::move(result)});
        shared.changed.notify_all();
    }
}

} // namespace kelvara
