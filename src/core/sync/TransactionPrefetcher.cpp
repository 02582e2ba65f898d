/*
 * Reads a client's numbered files on worker threads into a window that starts at the index the
 * loop wants next. Workers claim indexes from `next` and store results in `ready`; read() takes
 * them out and moves `expected` on, which makes room for more. Both sides work under one mutex,
 * released while a file is read.
 */
#include "core/sync/TransactionPrefetcher.h"

#include "core/storage/MxStorage.h"

#include <algorithm>

namespace kelvara {

namespace {

// Leaves two cores free within the limits: 8 cores give 3 workers, 4 give 2, and 2 give 1.
// hardware_concurrency() may return 0 when the number is unknown, which also ends at 1.
int workerCount(int asked)
{
    if (asked > 0)
        return asked;
    const int cores = int(std::thread::hardware_concurrency());
    return std::clamp(cores - 2, 1, 3);
}

} // namespace

// A depth of 0 would leave the window always full and read() waiting forever, hence the minimum of
// 1.
TransactionPrefetcher::TransactionPrefetcher(std::shared_ptr<MxStorage> storage, QString clientId, qint64 firstIndex,
                                             int depth, int workers)
    : m_storage(std::move(storage)),
      m_clientId(std::move(clientId)),
      m_depth(std::max(1, depth)),
      m_maxWorkers(size_t(workerCount(workers))),
      m_shared(std::make_unique<Shared>(firstIndex))
{
    m_workers.emplace_back([this] { run(); });
}

// A worker busy with a file finishes it before it sees the flag, so the join can take as long as
// that read.
TransactionPrefetcher::~TransactionPrefetcher()
{
    {
        std::lock_guard locker(m_shared->mutex);
        m_shared->stop = true;
    }
    m_shared->roomForWork.notify_all();
    for (std::thread &worker : m_workers)
        worker.join();
}

Result<std::optional<SyncTransactionRead>> TransactionPrefetcher::read(qint64 index)
{
    Shared &shared = *m_shared;
    std::unique_lock locker(shared.mutex);
    if (index != shared.expected) {
        ++shared.generation;
        shared.ready.clear();
        shared.expected = shared.next = index;
        shared.roomForWork.notify_all();
    }
    if (shared.ready.count(index) == 0 && m_workers.size() < m_maxWorkers)
        m_workers.emplace_back([this] { run(); }); // the reading falls behind the loop
    while (shared.ready.count(index) == 0) {
        shared.loopWaiting = true;
        shared.resultReady.wait(locker);
        shared.loopWaiting = false;
    }
    auto taken = shared.ready.extract(index);
    shared.expected = index + 1;
    // With a depth of 32, sleeping workers are woken once 16 or fewer claimed files lie ahead.
    const bool wake = shared.workersWaiting > 0 && shared.next - shared.expected <= m_depth / 2;
    locker.unlock();
    if (wake)
        shared.roomForWork.notify_all();
    return std::move(taken.mapped());
}

void TransactionPrefetcher::run()
{
    Shared &shared = *m_shared;
    std::unique_lock locker(shared.mutex);
    while (true) {
        while (!shared.stop && shared.next - shared.expected >= m_depth) {
            ++shared.workersWaiting;
            shared.roomForWork.wait(locker);
            --shared.workersWaiting;
        }
        if (shared.stop)
            return;
        // Claiming the index under the lock keeps two workers from reading the same file.
        const qint64 index = shared.next++;
        const quint64 generation = shared.generation;
        locker.unlock();
        Result<std::optional<SyncTransactionRead>> result = readSyncTransaction(*m_storage, m_clientId, index, false);
        locker.lock();
        if (generation != shared.generation)
            continue; // read for a start that read() has given up
        shared.ready.insert_or_assign(index, std::move(result));
        // Files may finish out of order; one beyond the awaited index is stored without waking the
        // loop.
        if (index == shared.expected && shared.loopWaiting)
            shared.resultReady.notify_one();
    }
}

} // namespace kelvara
