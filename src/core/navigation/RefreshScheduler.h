#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace kelvara {

// The waits and the background runs of the sidebar's refresh
// (SidebarRefresh), kept apart so that tests drive them by hand.
//
// Both calls return at once. A delayed action and the `done` step of a
// background run are called on the main thread (never once the application
// object is gone); `work` runs on some other thread. Nothing is ever cancelled: callers ignore what they no longer want
// (see SidebarRefresh's generations).
//
// Thread-safe.
class RefreshScheduler
{
public:
    using Action = std::function<void()>;

    virtual ~RefreshScheduler() = default;

    // Calls `action` on the main thread once `delay` has passed.
    virtual void runAfter(std::chrono::milliseconds delay, Action action) = 0;
    // Calls `work` off the main thread, then `done` on the main thread.
    virtual void runInBackground(Action work, Action done) = 0;

    // QTimer on the main thread for the waits; QtConcurrent's global pool for
    // the runs, with a queued hop back to the main thread.
    static std::shared_ptr<RefreshScheduler> standard();
};

} // namespace kelvara
