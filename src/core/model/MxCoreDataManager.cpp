#include "core/model/MxCoreDataManager.h"

#include "core/foundation/types/ExceptionBridge.h"

namespace kelvara {

void MxCoreDataManager::waitUntilIdle() const
{
    // The counter is notified each time it drops to 0 (CounterGuard).
    for (qint64 running = m_atomicCounter.load(); running != 0; running = m_atomicCounter.load())
        m_atomicCounter.wait(running);
}

void MxCoreDataManager::whenIdle(std::function<void()> idle)
{
    if (!idle)
        return;
    {
        // Checked under the lock becameIdle() takes after the counter
        // dropped: a callback is either called there or here, never lost.
        std::lock_guard locker(m_idleLock);
        if (m_atomicCounter.load() != 0) {
            m_idleCallbacks.push_back(std::move(idle));
            return;
        }
    }
    idle();
}

void MxCoreDataManager::becameIdle()
{
    m_atomicCounter.notify_all();
    std::vector<std::function<void()>> callbacks;
    {
        std::lock_guard locker(m_idleLock);
        if (m_atomicCounter.load() != 0)
            return; // busy again; a later drop calls them
        callbacks.swap(m_idleCallbacks);
    }
    for (const std::function<void()> &idle : callbacks)
        idle();
}

void MxCoreDataManager::saveOrThrow(Context &context)
{
    if (Result<void> saved = context.save(); !saved)
        throw ContextSaveFailure(saved.error());
}

void MxCoreDataManager::logFailure(const std::exception &error)
{
    QString text;
    if (const auto *thrown = dynamic_cast<const MxThrowException *>(&error))
        text = thrown->message();
    else if (const auto *bridged = dynamic_cast<const BridgedError *>(&error))
        text = bridged->description();
    else
        text = QString::fromUtf8(error.what());
    log.warning(QStringLiteral("CoreData operation failed: ") % text);
}

} // namespace kelvara
