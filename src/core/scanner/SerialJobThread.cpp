/*
 * Feeds posted callables through a mutex-guarded queue to one worker thread, which the destructor
 * joins.
 */
#include "core/scanner/SerialJobThread.h"

namespace kelvara {

// m_thread is declared last, so the other members exist before loop() touches them.
SerialJobThread::SerialJobThread(std::function<void()> start, std::function<void(const Job &)> run)
    : m_start(std::move(start)), m_run(std::move(run)), m_thread([this] { loop(); })
{
}

SerialJobThread::~SerialJobThread()
{
    {
        std::lock_guard lock(m_lock);
        m_stopping = true;
    }
    m_wake.notify_one();
    m_thread.join();
}

void SerialJobThread::post(Job job)
{
    {
        std::lock_guard lock(m_lock);
        m_jobs.push_back(std::move(job));
    }
    m_wake.notify_one();
}

void SerialJobThread::loop()
{
    if (m_start)
        m_start();
    for (;;) {
        Job job;
        {
            std::unique_lock lock(m_lock);
            m_wake.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
            // An empty queue here means stopping; jobs still waiting run first.
            if (m_jobs.empty())
                break;
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        // Runs without the lock, so a job may post another.
        m_run(job);
    }
}

} // namespace kelvara
