#pragma once

// The sidebar refresh's waits and background runs, driven by the test.

#include "core/navigation/RefreshScheduler.h"
#include "support/ManualTimers.h"

#include <QtGlobal>

#include <algorithm>
#include <chrono>
#include <utility>
#include <vector>

namespace kelvara::test {

// Time moves only by advance(), which calls the waits that come due, in the
// order of their deadlines. Background runs wait in a queue until
// finishBackground() runs them (work, then done), unless runsInline() is set:
// then they run at once, inside the call that started them. Main thread
// only.
class ManualScheduler : public RefreshScheduler
{
public:
    void runAfter(std::chrono::milliseconds delay, Action action) override
    {
        m_timers.runAfter(delay.count(), std::move(action));
    }
    void runInBackground(Action work, Action done) override
    {
        if (m_runsInline) {
            work();
            done();
            return;
        }
        m_background.emplace_back(std::move(work), std::move(done));
    }

    void setRunsInline(bool runsInline) { m_runsInline = runsInline; }

    qint64 nowMs() const { return m_timers.nowMs(); }
    void advance(qint64 ms) { m_timers.advance(ms); }
    // Waits not yet due (also those the code no longer wants).
    size_t waitingTimers() const { return m_timers.waiting(); }

    size_t queuedRuns() const { return m_background.size(); }
    // Runs the queued background runs, and those they queue in turn.
    void finishBackground()
    {
        while (!m_background.empty()) {
            auto [work, done] = std::move(m_background.front());
            m_background.erase(m_background.begin());
            work();
            done();
        }
    }

private:
    bool m_runsInline = false;
    ManualTimers m_timers;
    std::vector<std::pair<Action, Action>> m_background;
};

} // namespace kelvara::test
