#pragma once

#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>

namespace kelvara {

// Collapses a burst of requests into one run, on the main thread, of the
// newest action, `interval` seconds after the last request (trailing edge
// only; an interval of 0 still waits for a later turn of the event loop).
//
// States: idle, waiting (timer armed, action stored), running (an action is
// executing; a request meanwhile only stores its action), disposed.
//  1. A request while waiting replaces the action and restarts the interval.
//  2. A request while running is never lost: when the run ends, the newest
//     such action runs one full interval later. Several requests during a
//     run give one follow-up run, of the newest.
//  3. A run in progress always completes; cancel() and dispose() forget only
//     what waits. After dispose() (or destruction) nothing runs any more.
//  4. The lock is never held while an action runs, so an action may call
//     debounce(), cancel() or dispose() on its own debouncer, or destroy it.
//     An action must not throw.
//
// The interval is measured by QTimer on the monotonic clock, which stands
// still while the computer sleeps; a wait that spans a suspend ends that
// much later in wall-clock time.
//
// The waits go to a scheduler the owner may give instead of the timer (tests
// move time by hand); a scheduled wait that comes due after a newer request,
// a cancel(), a dispose() or the debouncer's destruction does nothing.
//
// Threading: create and destroy it on the main thread; debounce(), cancel()
// and dispose() may be called from any thread (every one locks `m_lock`).
// A request from another thread arms the timer (or asks the scheduler)
// through a queued call.
class MxDebouncer : public QObject
{
    Q_OBJECT

public:
    using Action = std::function<void()>;
    // Calls `action` once, `delay` from now, on the main thread; never
    // before it has returned. Called on the main thread.
    using Scheduler = std::function<void(std::chrono::milliseconds delay, Action action)>;

    explicit MxDebouncer(double intervalSeconds, QObject *parent = nullptr);
    MxDebouncer(double intervalSeconds, Scheduler scheduler, QObject *parent = nullptr);
    ~MxDebouncer() override;

    double interval() const { return m_interval; }
    // Where the waits go from now on (none: the timer); forgets what waits.
    // Main thread.
    void setScheduler(Scheduler scheduler);
    // Whether an action waits for its run (its interval, or the end of the
    // run in progress).
    bool isPending() const;

    void debounce(Action action);
    void cancel();
    void dispose();

private:
    void startTimerLocked();
    void armLocked(quint64 generation);
    void stopTimerLocked();
    // A wait came due: the timer's (the one armed last) or a scheduled one.
    void fire(std::optional<quint64> scheduledGeneration);

    const double m_interval;
    QTimer m_timer;        // touched on the main thread only
    Scheduler m_scheduler; // main thread only; none: the timer

    mutable std::mutex m_lock;
    Action m_lastAction;           // guarded by m_lock; the action that runs next
    bool m_isRunning = false;      // guarded by m_lock
    bool m_isDisposed = false;     // guarded by m_lock
    quint64 m_timerGeneration = 0; // guarded by m_lock; bumped by every start or stop of the timer
    quint64 m_armedGeneration = 0; // guarded by m_lock; the generation m_timer was last started for
};

} // namespace kelvara
