#pragma once

#include <QtGlobal>

#include <chrono>
#include <functional>
#include <memory>

namespace kelvara {

// Collapses a burst of requests into one run of the newest action, one
// interval after the last request (trailing edge only). The waits go through
// a scheduler the owner may give (tests move time by hand); by default a
// single-shot timer of the main thread's event loop. A wait that comes due
// after a newer request, a cancel() or the debouncer's destruction does
// nothing.
//
// Main thread only.
class BridgeDebouncer
{
public:
    using Action = std::function<void()>;
    // Runs `action` once, `delay` from now, on the main thread.
    using Scheduler = std::function<void(std::chrono::milliseconds delay, Action action)>;

    static constexpr std::chrono::milliseconds kInterval{100};

    explicit BridgeDebouncer(Scheduler scheduler = {}, std::chrono::milliseconds interval = kInterval);
    ~BridgeDebouncer();
    BridgeDebouncer(const BridgeDebouncer &) = delete;
    BridgeDebouncer &operator=(const BridgeDebouncer &) = delete;

    void setScheduler(Scheduler scheduler);
    void debounce(Action action);
    // Forgets the waiting action.
    void cancel();
    bool isPending() const;

    // The default scheduler: a timer of the application's event loop.
    static Scheduler timerScheduler();

private:
    struct State
    {
        quint64 generation = 0;
        Action action;
    };

    Scheduler m_scheduler;
    std::chrono::milliseconds m_interval;
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

} // namespace kelvara
