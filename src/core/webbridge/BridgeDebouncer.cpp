/*
 * Delays an action until no newer one has arrived for the interval. Scheduled waits are never
 * taken back; each remembers the generation it was made in and does nothing if debounce() or
 * cancel() has raised the number since. The waits hold the shared state only weakly, so they may
 * come due after the debouncer is gone.
 */
#include "core/webbridge/BridgeDebouncer.h"

#include <QCoreApplication>
#include <QTimer>

namespace kelvara {

BridgeDebouncer::BridgeDebouncer(Scheduler scheduler, std::chrono::milliseconds interval)
    : m_scheduler(scheduler ? std::move(scheduler) : timerScheduler())
    , m_interval(interval)
{
}

BridgeDebouncer::~BridgeDebouncer()
{
    cancel();
}

void BridgeDebouncer::setScheduler(Scheduler scheduler)
{
    cancel();
    m_scheduler = scheduler ? std::move(scheduler) : timerScheduler();
}

BridgeDebouncer::Scheduler BridgeDebouncer::timerScheduler()
{
    return [](std::chrono::milliseconds delay, Action action) {
        QTimer::singleShot(delay, QCoreApplication::instance(), std::move(action));
    };
}

void BridgeDebouncer::debounce(Action action)
{
    // Two calls in a row make generations 1 and 2: the first wait finds 2 and returns, the second
    // runs the newest action.
    const quint64 generation = ++m_state->generation;
    m_state->action = std::move(action);
    m_scheduler(m_interval, [weak = std::weak_ptr<State>(m_state), generation] {
        const std::shared_ptr<State> state = weak.lock();
        if (!state || state->generation != generation || !state->action)
            return;
        // The action is taken out before it runs, so it may call debounce() itself without its new
        // action being cleared afterwards.
        Action due = std::move(state->action);
        state->action = nullptr;
        due();
    });
}

void BridgeDebouncer::cancel()
{
    ++m_state->generation;
    m_state->action = nullptr;
}

bool BridgeDebouncer::isPending() const
{
    return bool(m_state->action);
}

} // namespace kelvara
