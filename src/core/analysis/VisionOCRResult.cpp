/*
 * Hands one outcome from a recognising thread to a waiting one, with flag and value changed
 * together under one lock.
 */
#include "core/analysis/VisionOCRResult.h"

#include <algorithm>
#include <chrono>

namespace kelvara {

void VisionOCRResult::set(OCROutcome outcome)
{
    {
        const std::lock_guard locker(m_lock);
        if (m_isDone)
            return;
        m_isDone = true;
        m_value = std::move(outcome);
    }
    m_signal.notify_all();
}

bool VisionOCRResult::waitUntil(qint64 deadlineMs, const std::function<qint64()> &clock)
{
    std::unique_lock locker(m_lock);
    // The flag is tested before the clock, so a stored outcome wins even past the deadline. With
    // 120 ms left and no signal, the waits are about 50, 50 and 20 ms.
    while (!m_isDone) {
        const qint64 remaining = deadlineMs - clock();
        if (remaining <= 0)
            return false;
        m_signal.wait_for(locker, std::chrono::milliseconds(std::min(remaining, kClockPollMs)));
    }
    return true;
}

bool VisionOCRResult::isDone() const
{
    const std::lock_guard locker(m_lock);
    return m_isDone;
}

OCROutcome VisionOCRResult::value() const
{
    const std::lock_guard locker(m_lock);
    return m_value;
}

} // namespace kelvara
