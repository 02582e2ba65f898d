#pragma once

#include <QtGlobal>

#include <algorithm>
#include <functional>
#include <vector>

namespace kelvara::test {

// Waits on a clock that moves only by advance(), which runs the waits that
// come due in the order of their deadlines (equal deadlines in the order
// they were asked for). The fake schedulers of the suites are built on it.
// Main thread only.
class ManualTimers
{
public:
    void runAfter(qint64 delayMs, std::function<void()> action)
    {
        m_timers.push_back(Timer{m_nowMs + delayMs, m_nextSequence++, std::move(action)});
    }

    void advance(qint64 ms)
    {
        const qint64 end = m_nowMs + ms;
        for (;;) {
            auto next = std::min_element(m_timers.begin(), m_timers.end(), [](const Timer &a, const Timer &b) {
                return a.deadline != b.deadline ? a.deadline < b.deadline : a.sequence < b.sequence;
            });
            if (next == m_timers.end() || next->deadline > end)
                break;
            m_nowMs = next->deadline;
            std::function<void()> action = std::move(next->action);
            m_timers.erase(next);
            action();
        }
        m_nowMs = end;
    }

    qint64 nowMs() const { return m_nowMs; }
    // Waits not yet due.
    size_t waiting() const { return m_timers.size(); }

private:
    struct Timer
    {
        qint64 deadline;
        quint64 sequence;
        std::function<void()> action;
    };

    qint64 m_nowMs = 0;
    quint64 m_nextSequence = 0;
    std::vector<Timer> m_timers;
};

} // namespace kelvara::test
