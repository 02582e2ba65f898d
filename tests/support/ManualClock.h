#pragma once

// The one clock that tests hand to the code under test instead of the real
// one.

#include <QDateTime>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

namespace kelvara::test {

// A clock that moves only when told: by advance(), or by a fixed step at
// every reading (setStepPerReading(), for code that reads the clock before
// and after the work it times). Its time is milliseconds since the Unix
// epoch.
//
// The readers hand out functions in the forms the code under test takes
// (milliseconds, whole seconds, QDateTime, std::chrono::system_clock); they
// share the clock's state, so they stay valid after the clock is gone, and
// advancing the clock moves every one of them. Thread-safe.
class ManualClock
{
public:
    explicit ManualClock(qint64 startMs = 0) : m_state(std::make_shared<State>(startMs)) {}
    explicit ManualClock(const QDateTime &start) : ManualClock(start.toMSecsSinceEpoch()) {}

    void advance(qint64 ms) { m_state->now += ms; }
    void advanceSeconds(qint64 seconds) { advance(seconds * 1000); }
    void setStepPerReading(qint64 ms) { m_state->step = ms; }

    // One reading (which moves the clock on by the step, if one is set).
    qint64 nowMs() const { return read(*m_state); }

    std::function<qint64()> milliseconds() const
    {
        return [state = m_state] { return read(*state); };
    }
    std::function<qint64()> seconds() const
    {
        return [state = m_state] { return read(*state) / 1000; };
    }
    std::function<QDateTime()> dateTime() const
    {
        return [state = m_state] { return QDateTime::fromMSecsSinceEpoch(read(*state), Qt::UTC); };
    }
    std::function<std::chrono::system_clock::time_point()> systemTime() const
    {
        return [state = m_state] { return std::chrono::system_clock::time_point(std::chrono::milliseconds(read(*state))); };
    }

private:
    struct State
    {
        explicit State(qint64 start) : now(start) {}
        std::atomic<qint64> now;
        std::atomic<qint64> step{0};
    };
    static qint64 read(State &state) { return state.now.fetch_add(state.step.load()); }

    std::shared_ptr<State> m_state;
};

} // namespace kelvara::test
