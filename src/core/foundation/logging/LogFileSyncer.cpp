/*
 * Runs fsync on a worker thread, which request() and the destructor steer through flags under one
 * lock and a condition variable.
 */
#include "core/foundation/logging/LogFileSyncer.h"

#include <unistd.h>

namespace kelvara {

LogFileSyncer::LogFileSyncer(int fd) : m_fd(fd) {}

LogFileSyncer::~LogFileSyncer()
{
    {
        std::lock_guard locker(m_lock);
        m_stopping = true;
    }
    m_wake.notify_one();
    if (m_thread.joinable())
        m_thread.join();
}

void LogFileSyncer::request()
{
    bool wake = false;
    {
        std::lock_guard locker(m_lock);
        if (m_stopping)
            return;
        m_wanted = true;
        if (!m_thread.joinable())
            m_thread = std::thread([this] { run(); });
        // False while the worker syncs or gathers; it then finds m_wanted at its next loop test
        // without a notify.
        wake = m_asleep;
    }
    if (wake)
        m_wake.notify_one();
}

void LogFileSyncer::run()
{
    std::unique_lock locker(m_lock);
    for (;;) {
        m_asleep = true;
        m_wake.wait(locker, [this] { return m_wanted || m_stopping; });
        m_asleep = false;
        while (m_wanted) {
            // Cleared before the sync, so a request made while it runs sets the flag again and
            // gets another pass.
            m_wanted = false;
            locker.unlock();
            ::fsync(m_fd);
            locker.lock();
            // What comes in the next moments is synced together, at its end
            // (at once when stopping).
            m_wake.wait_for(locker, kGathering, [this] { return m_stopping; });
        }
        // m_wanted is false here, so stopping leaves no request unserved.
        if (m_stopping)
            return;
    }
}

} // namespace kelvara
