#include "core/foundation/threading/MxDebouncerAsync.h"

#include "core/foundation/logging/MxLogger.h"

#include <QThreadPool>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <utility>

namespace kelvara {

namespace {

using Clock = std::chrono::steady_clock;

// One thread that waits for the deadlines of every async debouncer and tells
// each state when its deadline has passed. Each state has at most one entry;
// scheduling again replaces it. Entries hold their state weakly, so a state
// that is gone is simply skipped.
//
// Lock order: a state's lock, then the clock's. The clock calls states with
// its own lock released.
class DebounceClock
{
public:
    static DebounceClock &shared()
    {
        static DebounceClock clock;
        return clock;
    }

    ~DebounceClock()
    {
        {
            std::lock_guard locker(m_mutex);
            m_stopping = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }

    void schedule(const MxDebouncerAsync::State *key, Clock::time_point deadline,
                  std::weak_ptr<MxDebouncerAsync::State> state, quint64 generation)
    {
        {
            std::lock_guard locker(m_mutex);
            m_entries[key] = Entry{deadline, std::move(state), generation};
        }
        m_wake.notify_all();
    }

    void unschedule(const MxDebouncerAsync::State *key)
    {
        std::lock_guard locker(m_mutex);
        m_entries.erase(key); // a wake-up for nothing is harmless, so no notify
    }

private:
    struct Entry
    {
        Clock::time_point deadline;
        std::weak_ptr<MxDebouncerAsync::State> state;
        quint64 generation = 0;
    };

    DebounceClock() : m_thread([this] { run(); }) {}

    void run();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stopping = false;                                             // guarded by m_mutex
    std::unordered_map<const MxDebouncerAsync::State *, Entry> m_entries; // guarded by m_mutex
    std::thread m_thread; // last: started once the members above exist
};

} // namespace

// Every field is guarded by `m_lock`, which is never held while an action
// runs. The timer is "armed" while the clock holds an entry of the current
// generation; stopping it bumps the generation, so an entry that fires late
// does nothing.
class MxDebouncerAsync::State : public std::enable_shared_from_this<MxDebouncerAsync::State>
{
public:
    explicit State(double intervalSeconds)
        : m_interval(std::chrono::microseconds(std::llround(std::max(0.0, intervalSeconds) * 1e6)))
    {
    }

    void debounce(Action action)
    {
        std::lock_guard locker(m_lock);
        if (m_isDisposed)
            return;
        m_lastAction = std::move(action);
        if (!m_isRunning)
            startTimerLocked();
    }

    void runNow(Action action)
    {
        std::lock_guard locker(m_lock);
        if (m_isDisposed)
            return;
        m_lastAction = std::move(action);
        if (!m_isRunning)
            stopTimerLocked();
        fireLocked();
    }

    void dispose()
    {
        std::lock_guard locker(m_lock);
        m_isDisposed = true;
        stopTimerLocked();
        m_lastAction = nullptr;
    }

    // Called by the clock, without its lock, once the deadline has passed.
    void timerFired(quint64 generation)
    {
        std::lock_guard locker(m_lock);
        if (generation != m_timerGeneration || !m_timerArmed)
            return;
        m_timerArmed = false;
        fireLocked();
    }

private:
    void startTimerLocked()
    {
        m_timerArmed = true;
        DebounceClock::shared().schedule(this, Clock::now() + m_interval, weak_from_this(), ++m_timerGeneration);
    }

    void stopTimerLocked()
    {
        ++m_timerGeneration;
        if (std::exchange(m_timerArmed, false))
            DebounceClock::shared().unschedule(this);
    }

    // Takes the stored action and hands it to a pool thread.
    void fireLocked()
    {
        if (m_isDisposed || !m_lastAction)
            return;
        QThreadPool *pool = QThreadPool::globalInstance();
        if (!pool)
            return; // the process is ending
        m_isRunning = true;
        pool->start([self = shared_from_this(), action = std::exchange(m_lastAction, nullptr)] {
            action();
            self->runEnded();
        });
    }

    void runEnded()
    {
        std::lock_guard locker(m_lock);
        m_isRunning = false;
        // A request that came in during the run starts its full interval now.
        if (m_lastAction && !m_isDisposed)
            startTimerLocked();
    }

    const Clock::duration m_interval;
    std::mutex m_lock;
    Action m_lastAction;
    bool m_isRunning = false;
    bool m_isDisposed = false;
    bool m_timerArmed = false;
    quint64 m_timerGeneration = 0;
};

void DebounceClock::run()
{
    std::unique_lock locker(m_mutex);
    while (!m_stopping) {
        if (m_entries.empty()) {
            m_wake.wait(locker);
            continue;
        }
        const auto earliest = std::min_element(m_entries.begin(), m_entries.end(), [](const auto &a, const auto &b) {
            return a.second.deadline < b.second.deadline;
        });
        // A copy: the wait releases the lock, and the entry may be erased or
        // replaced meanwhile (wait_until holds its deadline by reference).
        const Clock::time_point deadline = earliest->second.deadline;
        if (Clock::now() < deadline) {
            m_wake.wait_until(locker, deadline);
            continue;
        }
        const Entry due = std::move(earliest->second);
        m_entries.erase(earliest);
        locker.unlock();
        if (const auto state = due.state.lock())
            state->timerFired(due.generation);
        locker.lock();
    }
}

MxDebouncerAsync::MxDebouncerAsync(double intervalSeconds)
    : m_state(std::make_shared<State>(intervalSeconds))
{
}

MxDebouncerAsync::~MxDebouncerAsync()
{
    log.debug(QStringLiteral("#deinit mxDebouncer"));
    m_state->dispose();
}

void MxDebouncerAsync::debounce(Action action)
{
    m_state->debounce(std::move(action));
}

void MxDebouncerAsync::runNow(Action action)
{
    m_state->runNow(std::move(action));
}

void MxDebouncerAsync::dispose()
{
    m_state->dispose();
}

} // namespace kelvara
