#pragma once

// The scanner's waits, driven by the test.

#include "core/scanner/ScanScheduler.h"

#include <QPointer>

#include <algorithm>
#include <vector>

namespace kelvara::test {

// Time moves only by advance(), which runs the waits that come due in the
// order of their deadlines (a wait whose context is gone is dropped).
// `delays()` lists every wait asked for, in order. Main thread only.
class ManualScanScheduler : public ScanScheduler
{
public:
    void runAfter(std::chrono::milliseconds delay, QObject *context, Action action) override
    {
        m_delays.push_back(delay.count());
        m_timers.push_back(Timer{m_nowMs + delay.count(), m_sequence++, QPointer<QObject>(context), std::move(action)});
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
            Timer timer = std::move(*next);
            m_timers.erase(next);
            if (timer.context)
                timer.action();
        }
        m_nowMs = end;
    }

    const std::vector<qint64> &delays() const { return m_delays; }
    size_t waiting() const { return m_timers.size(); }
    qint64 nowMs() const { return m_nowMs; }

private:
    struct Timer
    {
        qint64 deadline;
        quint64 sequence;
        QPointer<QObject> context;
        Action action;
    };
    std::vector<Timer> m_timers;
    std::vector<qint64> m_delays;
    qint64 m_nowMs = 0;
    quint64 m_sequence = 0;
};

} // namespace kelvara::test
