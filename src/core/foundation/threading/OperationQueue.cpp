#include "core/foundation/threading/OperationQueue.h"

#include <QThread>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>

namespace kelvara {

// The scheduling state, shared with the listeners that operations call when
// they finish or become ready (they hold it weakly, so a listener that fires
// after the queue is gone does nothing).
struct OperationQueue::Core
{
    struct Entry
    {
        std::shared_ptr<MxAsyncOperation> operation;
        bool started = false;
        bool holdsSlot = false; // counted in `running` until it finishes
    };

    std::mutex mutex;
    std::condition_variable allFinished;
    std::deque<Entry> entries;     // guarded by mutex; in the order added
    std::vector<std::function<void()>> emptyWaiters; // guarded by mutex; called once entries is empty
    int maxConcurrent = kDefaultMaxConcurrentOperationCount; // guarded by mutex
    bool suspended = false;        // guarded by mutex
    int running = 0;               // guarded by mutex
    QThreadPool *pool = nullptr;   // guarded by mutex; nullptr once the queue is going away
    std::shared_ptr<const CountObserver> countObserver; // guarded by mutex

    void tellCount(const std::shared_ptr<const CountObserver> &observer, const MxAsyncOperation &operation,
                   int change)
    {
        if (observer && *observer)
            (*observer)(operation, change);
    }

    int limitLocked() const { return maxConcurrent > 0 ? maxConcurrent : std::max(1, QThread::idealThreadCount()); }

    // How far pump() looks: `all` entries (an operation was cancelled or a
    // dependency finished, which may let any waiting entry start), or only
    // `untilFull`, as long as a slot is free (an operation was added or
    // finished: a cancelled entry was started when it was cancelled). Looking
    // at every entry on every add and finish made a long backlog quadratic.
    enum class Scan { all, untilFull };

    // Starts what may start now. The operations are started outside the
    // lock: a cancelled one finishes inside start() and calls back in here.
    void pump(Scan scan = Scan::all)
    {
        std::vector<std::shared_ptr<MxAsyncOperation>> toStart;
        QThreadPool *targetPool = nullptr;
        {
            std::lock_guard locker(mutex);
            if (!pool)
                return;
            targetPool = pool;
            for (Entry &entry : entries) {
                if (scan == Scan::untilFull && (suspended || running >= limitLocked()))
                    break;
                if (entry.started || !entry.operation->isReady())
                    continue;
                if (!entry.operation->isCancelled()) {
                    if (suspended)
                        continue;
                    if (running >= limitLocked())
                        continue;
                    ++running;
                    entry.holdsSlot = true;
                }
                entry.started = true;
                toStart.push_back(entry.operation);
            }
        }
        for (const auto &operation : toStart)
            operation->start(targetPool);
    }

    void operationFinished(const MxAsyncOperation *operation)
    {
        std::vector<std::function<void()>> emptied;
        std::shared_ptr<const CountObserver> observer;
        std::shared_ptr<MxAsyncOperation> left; // alive for the observer, released outside the lock
        {
            std::lock_guard locker(mutex);
            const auto it = std::find_if(entries.begin(), entries.end(),
                                         [operation](const Entry &e) { return e.operation.get() == operation; });
            if (it == entries.end())
                return;
            if (it->holdsSlot)
                --running;
            left = std::move(it->operation);
            entries.erase(it);
            observer = countObserver;
            if (entries.empty()) {
                allFinished.notify_all();
                emptied.swap(emptyWaiters);
            }
        }
        tellCount(observer, *left, -1);
        for (const std::function<void()> &empty : emptied)
            empty();
        pump(Scan::untilFull);
    }
};

OperationQueue::OperationQueue(int maxConcurrentOperationCount)
    : m_core(std::make_shared<Core>())
{
    m_core->maxConcurrent = maxConcurrentOperationCount;
    m_core->pool = &m_pool;
    // The queue's limit decides how many bodies run; the pool must never be
    // the narrower gate, or a started operation would wait in the pool.
    m_pool.setMaxThreadCount(std::max(m_core->limitLocked(), QThread::idealThreadCount()));
}

OperationQueue::~OperationQueue()
{
    cancelAllOperations();
    waitUntilAllOperationsAreFinished();
    {
        std::lock_guard locker(m_core->mutex);
        m_core->pool = nullptr;
    }
    m_pool.waitForDone(); // listeners still returning on pool threads
}

int OperationQueue::maxConcurrentOperationCount() const
{
    std::lock_guard locker(m_core->mutex);
    return m_core->maxConcurrent;
}

void OperationQueue::setMaxConcurrentOperationCount(int count)
{
    {
        std::lock_guard locker(m_core->mutex);
        m_core->maxConcurrent = count;
        m_pool.setMaxThreadCount(std::max({m_core->limitLocked(), QThread::idealThreadCount(), m_pool.maxThreadCount()}));
    }
    m_core->pump();
}

bool OperationQueue::isSuspended() const
{
    std::lock_guard locker(m_core->mutex);
    return m_core->suspended;
}

void OperationQueue::setSuspended(bool suspended)
{
    {
        std::lock_guard locker(m_core->mutex);
        m_core->suspended = suspended;
    }
    m_core->pump();
}

void OperationQueue::addOperation(std::shared_ptr<MxAsyncOperation> operation)
{
    Q_ASSERT_X(operation, "OperationQueue::addOperation", "no operation");
    const bool wasEnqueued = operation->m_enqueued.exchange(true);
    Q_ASSERT_X(!wasEnqueued, "OperationQueue::addOperation", "operation already belongs to a queue");
    Q_ASSERT_X(operation->state() == MxAsyncOperation::State::ready, "OperationQueue::addOperation",
               "operation already started");
    Q_UNUSED(wasEnqueued)

    // The listener is in place before the entry can be seen: once it is in
    // `entries`, a pump on another thread may start the operation, and one
    // that finished before its listener was added would never leave the
    // queue (its waiters would hang).
    operation->addListener([weakCore = std::weak_ptr<Core>(m_core), raw = operation.get(),
                            weakOperation = std::weak_ptr<MxAsyncOperation>(operation)] {
        const auto core = weakCore.lock();
        if (!core)
            return;
        const auto live = weakOperation.lock();
        if (!live || live->isFinished())
            core->operationFinished(raw);
        else
            core->pump();
    });
    std::shared_ptr<const CountObserver> observer;
    {
        std::lock_guard locker(m_core->mutex);
        m_core->entries.push_back(Core::Entry{operation});
        observer = m_core->countObserver;
    }
    m_core->tellCount(observer, *operation, +1);
    // Cancelled before its entry was in place: it starts (and finishes)
    // without a slot.
    m_core->pump(operation->isCancelled() ? Core::Scan::all : Core::Scan::untilFull);
}

std::vector<std::shared_ptr<MxAsyncOperation>> OperationQueue::operations() const
{
    std::lock_guard locker(m_core->mutex);
    std::vector<std::shared_ptr<MxAsyncOperation>> result;
    result.reserve(m_core->entries.size());
    for (const auto &entry : m_core->entries)
        result.push_back(entry.operation);
    return result;
}

qsizetype OperationQueue::operationCount() const
{
    std::lock_guard locker(m_core->mutex);
    return qsizetype(m_core->entries.size());
}

void OperationQueue::cancelAllOperations()
{
    for (const auto &operation : operations())
        operation->cancel();
}

void OperationQueue::waitUntilAllOperationsAreFinished()
{
    std::unique_lock locker(m_core->mutex);
    m_core->allFinished.wait(locker, [this] { return m_core->entries.empty(); });
}

void OperationQueue::setCountObserver(CountObserver observer)
{
    auto shared = std::make_shared<const CountObserver>(std::move(observer));
    std::lock_guard locker(m_core->mutex);
    m_core->countObserver = std::move(shared);
}

void OperationQueue::whenEmpty(std::function<void()> empty)
{
    if (!empty)
        return;
    {
        std::lock_guard locker(m_core->mutex);
        if (!m_core->entries.empty()) {
            m_core->emptyWaiters.push_back(std::move(empty));
            return;
        }
    }
    empty();
}

} // namespace kelvara
