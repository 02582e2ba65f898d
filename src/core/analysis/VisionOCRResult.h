#pragma once

#include "core/foundation/types/Result.h"
#include "core/pdf/FoundContent.h"

#include <QtGlobal>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>

namespace kelvara {

// The outcome of one recognition as its completion reports it: a page, an
// error, or (seldom) neither.
struct OCROutcome
{
    std::optional<SmartFoundPage> page;
    std::optional<Error> error;
};

// The outcome of one waited-for recognition, set once: the first outcome
// wins and later ones (a late answer after the deadline, the second report
// of a failed retry) are dropped.
//
// Thread-safe: set() from the recognising threads, waitUntil() and the
// readers from the waiting one.
class VisionOCRResult
{
public:
    // Stores the outcome and wakes the waiter, unless one was stored before.
    void set(OCROutcome outcome);

    // Waits until an outcome is stored or `clock` (milliseconds) reaches
    // `deadlineMs`; whether an outcome was stored. The clock is read at
    // least every kClockPollMs, so a clock that tests move by hand ends the
    // wait soon after it passes the deadline.
    bool waitUntil(qint64 deadlineMs, const std::function<qint64()> &clock);

    bool isDone() const;
    OCROutcome value() const;

    static constexpr qint64 kClockPollMs = 50;

private:
    mutable std::mutex m_lock;
    std::condition_variable m_signal;
    OCROutcome m_value; // guarded by m_lock
    bool m_isDone = false;    // guarded by m_lock
};

} // namespace kelvara
