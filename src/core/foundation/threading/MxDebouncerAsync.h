#pragma once

#include <QtGlobal>

#include <functional>
#include <memory>

namespace kelvara {

// The debouncer for work that runs off the main thread: a burst of requests
// gives one run of the newest action on the global QThreadPool, `interval`
// seconds after the last request (trailing edge only; an interval of 0 still
// hands the action to a pool thread rather than running it in the caller).
//
// It keeps the rules of MxDebouncer: a request while an action runs only
// stores its action, and when the run ends the newest stored action runs one
// full interval later (never lost); a run in progress always completes;
// after dispose() or destruction nothing more starts. runNow() runs an action
// at once, dropping a waiting one; it does not wait for a running action, so
// the two may overlap.
//
// The state lives in a shared object that the timer and the running action
// keep alive, so destroying the debouncer never waits for a running action
// (which must therefore not rely on its owner still existing) and never
// blocks. The interval is measured on std::chrono::steady_clock, which stands
// still while the computer sleeps.
//
// Thread-safe: every public function locks the state's mutex and returns
// without waiting for any action. Actions must not throw.
class MxDebouncerAsync
{
public:
    using Action = std::function<void()>;

    explicit MxDebouncerAsync(double intervalSeconds);
    ~MxDebouncerAsync();
    Q_DISABLE_COPY_MOVE(MxDebouncerAsync)

    void debounce(Action action);
    void runNow(Action action);
    void dispose();

    class State;

private:
    std::shared_ptr<State> m_state;
};

} // namespace kelvara
