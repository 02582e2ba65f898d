#pragma once

#include "core/sync/SyncTransactionFile.h"

#include <QString>

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace kelvara {

class MxStorage;

// Reads one client's transaction files ahead of the read loop: while the loop
// applies file i, worker threads read, hash and parse files i + 1 to
// i + depth (readSyncTransaction, with the checks), each worker its own
// files, so the apply step waits neither for the disk nor for the parser.
// One worker starts with the prefetcher; another joins each time the loop
// finds its next file not read yet, up to the limit, so a round of a few
// files keeps to one thread.
// The loop takes the results with read(), normally in ascending order;
// asking for any other index drops what was read ahead and starts again from
// there. What read() gives is exactly what readSyncTransaction() gives for
// the index, read a moment earlier; the order of applying stays the loop's.
//
// Threads: read() from one thread (the read loop's); the workers are the
// object's own and are stopped and joined by the destructor.
class TransactionPrefetcher
{
public:
    static constexpr int kDefaultDepth = 32;

    // `storage` must not be null. `workers`, the most worker threads; 0:
    // the cores left beside the loop and the store's writer, from 1 to 3.
    TransactionPrefetcher(std::shared_ptr<MxStorage> storage, QString clientId, qint64 firstIndex,
                          int depth = kDefaultDepth, int workers = 0);
    ~TransactionPrefetcher();
    Q_DISABLE_COPY_MOVE(TransactionPrefetcher)

    Result<std::optional<SyncTransactionRead>> read(qint64 index);

private:
    void run();

    const std::shared_ptr<MxStorage> m_storage;
    const QString m_clientId;
    const qint64 m_depth;
    const size_t m_maxWorkers;

    // The state the workers share, on the heap: guarded by `mutex`, the
    // results by index from `expected` on, the next index to read, a counter
    // that tells the workers to drop a result read for an earlier start, the
    // stop flag, and who waits. Workers that found the window full sleep
    // until half of it is free again, so the loop wakes them once per many
    // files rather than at every file.
    struct Shared
    {
        explicit Shared(qint64 firstIndex) : expected(firstIndex), next(firstIndex) {}

        std::mutex mutex;
        std::condition_variable roomForWork; // workers wait here
        std::condition_variable resultReady; // the loop waits here
        std::map<qint64, Result<std::optional<SyncTransactionRead>>> ready;
        qint64 expected;
        qint64 next;
        quint64 generation = 0;
        bool stop = false;
        int workersWaiting = 0;
        bool loopWaiting = false;
    };
    const std::unique_ptr<Shared> m_shared;
    std::vector<std::thread> m_workers; // last: started once the state above is set
};

} // namespace kelvara
