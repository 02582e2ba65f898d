#include "core/foundation/threading/StepChain.h"

#include "core/foundation/logging/MxLogger.h"

#include <mutex>

namespace kelvara {

// The way in for signs from other threads: the chain is reached only under
// the lock, and the chain's destructor takes the lock before it goes, so no
// call is posted to a chain being destroyed.
struct StepChain::Relay
{
    void announce(quint64 wait)
    {
        std::lock_guard locker(lock);
        if (chain) {
            QMetaObject::invokeMethod(
                chain, [chain = chain, wait] { chain->endWait(wait, false); }, Qt::QueuedConnection);
        }
    }

    std::mutex lock;
    StepChain *chain = nullptr; // guarded by lock; none once the chain is going
};

StepChain::StepChain(QObject *parent) : QObject(parent), m_relay(std::make_shared<Relay>()), m_deadline(this)
{
    m_relay->chain = this;
    m_deadline.setSingleShot(true);
    connect(&m_deadline, &QTimer::timeout, this, [this] { endWait(m_wait, true); });
}

StepChain::~StepChain()
{
    std::lock_guard locker(m_relay->lock);
    m_relay->chain = nullptr;
}

void StepChain::addStep(Step step)
{
    Q_ASSERT_X(!m_started, "StepChain::addStep", "the chain has started");
    m_steps.push_back(std::move(step));
}

void StepChain::start()
{
    Q_ASSERT_X(!m_started, "StepChain::start", "started twice");
    m_started = true;
    runSteps();
}

void StepChain::runSteps()
{
    while (!m_steps.empty()) {
        const Step step = std::move(m_steps.front());
        m_steps.pop_front();
        std::optional<Wait> wait = step();
        if (!wait)
            continue;
        const quint64 number = ++m_wait;
        if (wait->watch) {
            const std::shared_ptr<Relay> relay = m_relay;
            if (wait->watch([relay, number] { relay->announce(number); }))
                continue;
            m_deadlineWarning = std::move(wait->deadlineWarning);
        } else {
            m_deadlineWarning = nullptr;
        }
        m_waiting = true;
        m_deadline.start(wait->deadline);
        return;
    }
    m_finished = true;
    Q_EMIT finished();
}

void StepChain::endWait(quint64 wait, bool byDeadline)
{
    if (!m_waiting || wait != m_wait)
        return;
    m_waiting = false;
    m_deadline.stop();
    if (byDeadline && m_deadlineWarning)
        log.warning(m_deadlineWarning());
    m_deadlineWarning = nullptr;
    runSteps();
}

} // namespace kelvara
