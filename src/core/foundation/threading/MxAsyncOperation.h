#pragma once

#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class QThreadPool;

namespace kelvara {

// The base of work items whose body runs on a worker thread and that an
// OperationQueue schedules (the sync engine's operations, filling a sample
// library). Subclasses implement mainAsync(); they are made with
// std::make_shared, since the queue and dependents share them.
//
// Life: ready -> executing -> finished, or ready -> finished when the
// operation was cancelled before its body began. No transition leads back;
// an operation that is never started stays ready, even when cancelled.
//  1. The body never runs for an operation cancelled before it began.
//  2. cancel() never finishes an executing operation: the body sees
//     isCancelled(), should return early, and the operation is finished only
//     once the body has returned.
//  3. isReady() is true only while the state is ready and every dependency
//     has finished (or the operation is cancelled).
//  4. On finishing, the completion block runs first, then the queue and the
//     dependents are told; all on the finishing thread, with no lock held.
//
// Thread-safe: the state and the cancellation flag may be read from any
// thread; every public function locks `m_stateLock` where it touches state.
class MxAsyncOperation : public std::enable_shared_from_this<MxAsyncOperation>
{
public:
    enum class State { ready, executing, finished };

    // "ready", "executing", "finished".
    static QString rawValue(State state);
    // The observed key of a state: "is" and the raw value with its first
    // letter in upper case ("isReady").
    static QString observedKey(State state);
    // Accepts exactly the three raw values.
    static std::optional<State> stateFromRawValue(const QString &text);

    MxAsyncOperation() = default;
    virtual ~MxAsyncOperation() = default;
    Q_DISABLE_COPY_MOVE(MxAsyncOperation)

    State state() const;
    bool isReady() const;
    bool isExecuting() const { return state() == State::executing; }
    bool isFinished() const { return state() == State::finished; }
    bool isCancelled() const { return m_cancelled.load(); }

    // This operation becomes ready only once `operation` has finished. Add
    // dependencies before the operation is started; a cycle is a programmer
    // error that leaves every operation in it waiting for ever.
    void addDependency(std::shared_ptr<MxAsyncOperation> operation);
    std::vector<std::shared_ptr<MxAsyncOperation>> dependencies() const;

    // Runs once the operation has finished, however it finished.
    void setCompletionBlock(std::function<void()> block);
    // A name for logs and for finding operations in a queue
    // ("import.completion"); empty until set.
    QString name() const;
    void setName(const QString &name);

    // Starts the operation: a cancelled one finishes at once, any other
    // becomes executing and its body is handed to `pool` (the global pool when
    // nullptr). The task holds the operation weakly: if nobody holds it any
    // more when the task begins, nothing runs. Normally the queue calls this;
    // starting an operation twice is a programmer error (asserted).
    void start(QThreadPool *pool = nullptr);
    // Bodies of the whole process handed to a pool that have not yet
    // returned (a body cancelled before it began counts until its task ends).
    static int bodiesUnderway();

    // Sets isCancelled(); the state is not changed. The body is expected to
    // look at isCancelled() and return early.
    void cancel();

protected:
    // The body, run on a worker thread. It reports no error through the
    // operation: it must handle its failures itself and must not throw.
    virtual void mainAsync() = 0;

private:
    friend class OperationQueue;
    using Listener = std::function<void()>;

    // `listener` runs when the operation finishes and whenever it may have
    // become ready (a dependency finished, or it was cancelled). Listeners are
    // dropped once the operation has finished.
    void addListener(Listener listener);
    void setState(State state);
    void finish();
    void notifyListeners();

    mutable std::mutex m_stateLock;
    State m_state = State::ready;                                // guarded by m_stateLock
    std::vector<std::shared_ptr<MxAsyncOperation>> m_dependencies; // guarded by m_stateLock
    std::vector<Listener> m_listeners;                           // guarded by m_stateLock
    std::function<void()> m_completionBlock;                     // guarded by m_stateLock
    QString m_name;                                              // guarded by m_stateLock
    std::atomic<bool> m_cancelled{false};
    std::atomic<bool> m_enqueued{false}; // set by the one queue that may hold it
};

// An operation whose body is a block (`NSBlockOperation`).
class BlockOperation final : public MxAsyncOperation
{
public:
    explicit BlockOperation(std::function<void()> block, const QString &name = QString())
        : m_block(std::move(block))
    {
        if (!name.isEmpty())
            setName(name);
    }

protected:
    void mainAsync() override
    {
        if (m_block)
            m_block();
    }

private:
    const std::function<void()> m_block;
};

} // namespace kelvara
