#pragma once

#include <QObject>

#include <chrono>
#include <functional>
#include <memory>

namespace kelvara {

// The waits of the scanner (the pauses between open attempts, the return
// from the warm-up text, the open time-out), kept apart so that tests move
// time by hand.
//
// Main thread only.
class ScanScheduler
{
public:
    using Action = std::function<void()>;

    virtual ~ScanScheduler() = default;

    // Calls `action` on the main thread once `delay` has passed, unless
    // `context` is gone by then.
    virtual void runAfter(std::chrono::milliseconds delay, QObject *context, Action action) = 0;

    // A single-shot QTimer.
    static std::shared_ptr<ScanScheduler> standard();
};

} // namespace kelvara
