#include "core/foundation/threading/MxDebouncer.h"

#include "core/foundation/threading/MainThread.h"
#include "core/foundation/logging/MxLogger.h"

#include <QPointer>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <utility>

namespace kelvara {

MxDebouncer::MxDebouncer(double intervalSeconds, QObject *parent)
    : QObject(parent)
    , m_interval(intervalSeconds)
{
    Q_ASSERT_X(isMainThread(), "MxDebouncer", "must be created on the main thread");
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer); // the interval is given without a tolerance
    m_timer.setInterval(std::chrono::milliseconds(std::llround(std::max(0.0, intervalSeconds) * 1000.0)));
    connect(&m_timer, &QTimer::timeout, this, [this] { fire(std::nullopt); });
}

MxDebouncer::MxDebouncer(double intervalSeconds, Scheduler scheduler, QObject *parent)
    : MxDebouncer(intervalSeconds, parent)
{
    m_scheduler = std::move(scheduler);
}

void MxDebouncer::setScheduler(Scheduler scheduler)
{
    Q_ASSERT_X(isMainThread(), "MxDebouncer", "the scheduler is set on the main thread");
    std::lock_guard locker(m_lock);
    stopTimerLocked();
    m_lastAction = nullptr;
    m_scheduler = std::move(scheduler);
}

MxDebouncer::~MxDebouncer()
{
    log.debug(QStringLiteral("#deinit mxDebouncer"));
    std::lock_guard locker(m_lock);
    stopTimerLocked();
    m_lastAction = nullptr;
    m_isDisposed = true;
}

void MxDebouncer::debounce(Action action)
{
    std::lock_guard locker(m_lock);
    if (m_isDisposed)
        return;
    m_lastAction = std::move(action); // an older action still waiting never runs
    if (m_isRunning)
        return; // picked up when the running action ends
    startTimerLocked();
}

bool MxDebouncer::isPending() const
{
    std::lock_guard locker(m_lock);
    return m_lastAction != nullptr;
}

void MxDebouncer::cancel()
{
    std::lock_guard locker(m_lock);
    stopTimerLocked();
    m_lastAction = nullptr;
}

void MxDebouncer::dispose()
{
    std::lock_guard locker(m_lock);
    m_isDisposed = true;
    stopTimerLocked();
    m_lastAction = nullptr;
}

// (Re)starts the interval. QTimer may only be started on its own thread, so
// a request from elsewhere hops to the main thread; the generation makes a
// hop that arrives after a later start or stop do nothing.
void MxDebouncer::startTimerLocked()
{
    const quint64 generation = ++m_timerGeneration;
    if (QThread::currentThread() == thread()) {
        armLocked(generation);
        return;
    }
    QMetaObject::invokeMethod(
        this,
        [this, generation] {
            std::lock_guard locker(m_lock);
            if (generation != m_timerGeneration || m_isDisposed)
                return;
            armLocked(generation);
        },
        Qt::QueuedConnection);
}

// On the debouncer's own thread.
void MxDebouncer::armLocked(quint64 generation)
{
    m_armedGeneration = generation;
    if (!m_scheduler) {
        m_timer.start();
        return;
    }
    m_timer.stop();
    m_scheduler(m_timer.intervalAsDuration(), [self = QPointer<MxDebouncer>(this), generation] {
        if (self)
            self->fire(generation);
    });
}

// Off the main thread the timer itself cannot be stopped; bumping the
// generation makes its timeout, should it come, do nothing.
void MxDebouncer::stopTimerLocked()
{
    ++m_timerGeneration;
    if (QThread::currentThread() == thread())
        m_timer.stop();
}

void MxDebouncer::fire(std::optional<quint64> scheduledGeneration)
{
    Action action;
    {
        std::lock_guard locker(m_lock);
        if (m_armedGeneration != m_timerGeneration)
            return; // stopped or restarted since this timeout was armed
        if (scheduledGeneration.value_or(m_armedGeneration) != m_armedGeneration)
            return; // a scheduled wait of an earlier request
        if (m_isDisposed || !m_lastAction)
            return;
        action = std::exchange(m_lastAction, nullptr);
        m_isRunning = true;
    }

    // The action may destroy its own debouncer; then there is nothing left to do.
    const QPointer<MxDebouncer> self(this);
    action();
    if (!self)
        return;

    std::lock_guard locker(m_lock);
    m_isRunning = false;
    // A request that came in during the run starts its full interval now.
    if (m_lastAction && !m_isDisposed)
        startTimerLocked();
}

} // namespace kelvara
