#pragma once

// The scanner's waits, driven by the test.

#include "core/scanner/ScanScheduler.h"
#include "support/ManualTimers.h"

#include <QPointer>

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
        m_timers.runAfter(delay.count(), [context = QPointer<QObject>(context), action = std::move(action)] {
            if (context)
                action();
        });
    }

    void advance(qint64 ms) { m_timers.advance(ms); }

    const std::vector<qint64> &delays() const { return m_delays; }
    size_t waiting() const { return m_timers.waiting(); }
    qint64 nowMs() const { return m_timers.nowMs(); }

private:
    ManualTimers m_timers;
    std::vector<qint64> m_delays;
};

} // namespace kelvara::test
