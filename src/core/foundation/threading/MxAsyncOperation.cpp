/*
 * Drives an operation from ready to finished and tells listeners when its readiness may have
 * changed. start() leads either straight to finish() or to a pool task that runs the body and then
 * calls finish(). Dependents hook in as listeners of what they wait for, so one operation's finish
 * prompts a fresh look at the next. State, dependencies, listeners and completion block share one
 * lock, released before callbacks run so that these may call back into the operation.
 */
#include "core/foundation/threading/MxAsyncOperation.h"

#include <QThreadPool>

#include <utility>

namespace kelvara {

namespace {

std::atomic<int> underway{0};

} // namespace

QString MxAsyncOperation::rawValue(State state)
{
    switch (state) {
    case State::ready:
        return QStringLiteral("ready");
    case State::executing:
        return QStringLiteral("executing");
    case State::finished:
        return QStringLiteral("finished");
    }
    Q_UNREACHABLE();
    return QString();
}

QString MxAsyncOperation::observedKey(State state)
{
    const QString raw = rawValue(state);
    // For executing this joins "is", "E" and "xecuting" to "isExecuting".
    return QStringLiteral("is") % raw.left(1).toUpper() % raw.mid(1);
}

std::optional<MxAsyncOperation::State> MxAsyncOperation::stateFromRawValue(const QString &text)
{
    for (const State state : {State::ready, State::executing, State::finished}) {
        if (text == rawValue(state))
            return state;
    }
    return std::nullopt;
}

MxAsyncOperation::State MxAsyncOperation::state() const
{
    std::lock_guard locker(m_stateLock);
    return m_state;
}

bool MxAsyncOperation::isReady() const
{
    std::vector<std::shared_ptr<MxAsyncOperation>> dependencies;
    {
        std::lock_guard locker(m_stateLock);
        if (m_state != State::ready)
            return false;
        // Copied so that isFinished() below takes each dependency's lock with this one released;
        // the locks of two operations are not nested.
        dependencies = m_dependencies;
    }
    if (isCancelled())
        return true;
    for (const auto &dependency : dependencies) {
        if (!dependency->isFinished())
            return false;
    }
    return true;
}

void MxAsyncOperation::addDependency(std::shared_ptr<MxAsyncOperation> operation)
{
    Q_ASSERT_X(operation && operation.get() != this, "MxAsyncOperation::addDependency", "invalid dependency");
    {
        std::lock_guard locker(m_stateLock);
        Q_ASSERT_X(m_state == State::ready, "MxAsyncOperation::addDependency", "operation already started");
        m_dependencies.push_back(operation);
    }
    // When the dependency finishes, this operation may have become ready.
    operation->addListener([weakSelf = weak_from_this()] {
        if (const auto self = weakSelf.lock())
            self->notifyListeners();
    });
}

std::vector<std::shared_ptr<MxAsyncOperation>> MxAsyncOperation::dependencies() const
{
    std::lock_guard locker(m_stateLock);
    return m_dependencies;
}

QString MxAsyncOperation::name() const
{
    std::lock_guard locker(m_stateLock);
    return m_name;
}

void MxAsyncOperation::setName(const QString &name)
{
    std::lock_guard locker(m_stateLock);
    m_name = name;
}

void MxAsyncOperation::setCompletionBlock(std::function<void()> block)
{
    std::lock_guard locker(m_stateLock);
    m_completionBlock = std::move(block);
}

void MxAsyncOperation::start(QThreadPool *pool)
{
    Q_ASSERT_X(state() == State::ready, "MxAsyncOperation::start", "operation started twice");
    // A cancelled operation finishes on the calling thread, so its completion block and listeners
    // run before start() returns.
    if (isCancelled()) {
        finish();
        return;
    }
    setState(State::executing);
    if (!pool)
        pool = QThreadPool::globalInstance();
    // Counted before the hand-over, so that the task's decrement cannot come first.
    underway.fetch_add(1);
    pool->start([weakSelf = weak_from_this()] {
        const auto self = weakSelf.lock();
        if (self) {
            // Asked again because cancel() may have come while the task waited in the pool;
            // finish() follows either way, so dependents are still told.
            if (!self->isCancelled())
                self->mainAsync();
            self->finish();
        }
        underway.fetch_sub(1);
    });
}

int MxAsyncOperation::bodiesUnderway()
{
    return underway.load();
}

void MxAsyncOperation::cancel()
{
    m_cancelled.store(true);
    // A cancelled operation is ready whatever its dependencies say.
    notifyListeners();
}

void MxAsyncOperation::addListener(Listener listener)
{
    std::lock_guard locker(m_stateLock);
    // After finish() has taken the list nobody would call a late listener, so it is dropped; a
    // dependent added that late sees the finished state through isReady().
    if (m_state != State::finished)
        m_listeners.push_back(std::move(listener));
}

void MxAsyncOperation::setState(State state)
{
    std::lock_guard locker(m_stateLock);
    m_state = state;
}

void MxAsyncOperation::finish()
{
    std::function<void()> completion;
    std::vector<Listener> listeners;
    {
        std::lock_guard locker(m_stateLock);
        // The state changes in the same locked section that empties the list, so a listener added
        // concurrently is either taken here or turned away by addListener().
        m_state = State::finished;
        completion = std::exchange(m_completionBlock, nullptr);
        listeners = std::exchange(m_listeners, {});
    }
    if (completion)
        completion();
    for (const Listener &listener : listeners)
        listener();
}

void MxAsyncOperation::notifyListeners()
{
    std::vector<Listener> listeners;
    {
        std::lock_guard locker(m_stateLock);
        // Copied, not taken as in finish(): the listeners stay registered for later notices, and
        // one that adds another does not disturb the loop.
        listeners = m_listeners;
    }
    for (const Listener &listener : listeners)
        listener();
}

} // namespace kelvara
