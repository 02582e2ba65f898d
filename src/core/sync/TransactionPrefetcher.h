#pragma once

#include "core/sync/SyncTransactionFile.h"

#include <QString>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

namespace kelvara {

class MxStorage;

// Reads one client's transaction files ahead of the read loop: while the loop
// applies file i, a worker thread reads, hashes and parses files i + 1 to
// i + depth (readSyncTransaction, with the checks), so the apply step no
// longer waits for the disk and the parser. The loop takes the results with
// read(), normally in ascending order; asking for any other index drops what
// was read ahead and starts again from there. What read() gives is exactly
// what readSyncTransaction() gives for the index, read a moment earlier.
//
// Threads: read() from one thread (the read loop's); the worker is the
// object's own and is stopped and joined by the destructor.
class TransactionPrefetcher
{
public:
    static constexpr int kDefaultDepth = 32;

    // `storage` must not be null.
    TransactionPrefetcher(std::shared_ptr<MxStorage> storage, QString clientId, qint64 firstIndex,
                          int depth = kDefaultDepth);
    ~TransactionPrefetcher();
    Q_DISABLE_COPY_MOVE(TransactionPrefetcher)

    Result<std::optional<SyncTransactionRead>> read(qint64 index);

private:
    struct Prefetched
    {
        qint64 index = 0;
        Result<std::optional<SyncTransactionRead>> result;
    };

    void run();

    const std::shared_ptr<MxStorage> m_storage;
    const QString m_clientId;
    const size_t m_depth;

    // The state the worker shares, on the heap: guarded by `mutex`, the
    // results in index order from `expected` on, the next index the worker
    // reads, a counter that tells the worker to drop a result read for an
    // earlier start, and the stop flag.
    struct Shared
    {
        explicit Shared(qint64 firstIndex) : expected(firstIndex), next(firstIndex) {}

        std::mutex mutex;
        std::condition_variable changed;
        std::deque<Prefetched> ready;
        qint64 expected;
        qint64 next;
        quint64 generation = 0;
        bool stop = false;
    };
    const std::unique_ptr<Shared> m_shared;
    std::thread m_worker; // last: started once the state above is set
};

} // namespace kelvara
