#pragma once

#include "core/foundation/threading/MxAsyncOperation.h"

#include <QThreadPool>

#include <functional>
#include <memory>
#include <vector>

namespace kelvara {

// Runs MxAsyncOperations on worker threads of its own: an operation starts
// once it is ready (its dependencies have finished, or it was cancelled), in
// the order the operations were added, while fewer than
// maxConcurrentOperationCount() bodies run. A finished operation leaves the
// queue. A cancelled operation that is ready starts at once whatever the limit
// or the suspension (its body never runs, so it takes no slot). A suspended
// queue starts no other operation until it is resumed; bodies already
// running go on.
//
// Destroying the queue cancels every operation it still holds and waits until
// each body has returned, so the owner can rely on no body running afterwards.
//
// Thread-safe: every public function locks the queue's mutex. Never call
// waitUntilAllOperationsAreFinished() (or destroy the queue) from one of its
// own bodies, nor from the main thread while a body waits for the main thread.
class OperationQueue
{
public:
    // The system's choice: as many bodies at once as the machine has cores.
    static constexpr int kDefaultMaxConcurrentOperationCount = -1;

    explicit OperationQueue(int maxConcurrentOperationCount = kDefaultMaxConcurrentOperationCount);
    ~OperationQueue();
    Q_DISABLE_COPY_MOVE(OperationQueue)

    int maxConcurrentOperationCount() const;
    void setMaxConcurrentOperationCount(int count);
    bool isSuspended() const;
    void setSuspended(bool suspended);

    // Takes a ready operation that belongs to no other queue (asserted).
    void addOperation(std::shared_ptr<MxAsyncOperation> operation);
    // The operations not yet finished, in the order they were added.
    std::vector<std::shared_ptr<MxAsyncOperation>> operations() const;
    qsizetype operationCount() const;

    void cancelAllOperations();
    // Blocks until every operation added so far, and every one added
    // meanwhile, has finished.
    void waitUntilAllOperationsAreFinished();
    // Calls `empty` once the queue holds no operation: at once, on the
    // calling thread, when it holds none now; else on the thread that
    // finished the last one, with no lock held (it must not destroy the
    // queue there); the destructor's wait, too, ends in that call.
    void whenEmpty(std::function<void()> empty);

    // Told of every change of the operation count: `change` is +1 for an
    // operation added, -1 for one that finished and left the queue. Called
    // on the thread that made the change, with no lock held; the two calls of
    // one operation may arrive on different threads, so a count kept from
    // them can briefly run behind. Set it before adding operations.
    using CountObserver = std::function<void(const MxAsyncOperation &operation, int change)>;
    void setCountObserver(CountObserver observer);

private:
    struct Core;

    std::shared_ptr<Core> m_core;
    QThreadPool m_pool; // the bodies run here; destroyed after the wait in ~OperationQueue
};

} // namespace kelvara
