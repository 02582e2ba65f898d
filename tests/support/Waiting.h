#pragma once

// Waiting on a condition, never for a fixed time: a test that expects
// nothing to happen waits for a sign that it would have happened by now.

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QThread>

#include <functional>

namespace kelvara::test {

// How long a wait on a condition may take before the test fails: generous,
// so that a slow or loaded machine never fails a sound test; a sound run
// meets the condition long before.
inline constexpr int kGenerousDeadlineMs = 60000;

// Runs the main thread's events until `done` holds or `deadlineMs` pass;
// whether `done` holds. Call it on the main thread.
inline bool processEventsUntil(const std::function<bool()> &done, int deadlineMs = kGenerousDeadlineMs)
{
    const QDeadlineTimer deadline(deadlineMs);
    while (!done()) {
        if (deadline.hasExpired())
            return done();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

// Waits, without running events, until `done` holds or `deadlineMs` pass;
// whether `done` holds. For conditions that other threads fulfil.
inline bool waitUntil(const std::function<bool()> &done, int deadlineMs = kGenerousDeadlineMs)
{
    const QDeadlineTimer deadline(deadlineMs);
    while (!done()) {
        if (deadline.hasExpired())
            return done();
        QThread::msleep(1);
    }
    return true;
}

// Delivers the events posted so far (and those they post in turn).
inline void processPostedEvents()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

} // namespace kelvara::test
