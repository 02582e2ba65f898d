#include "core/analysis/TesseractEnginePool.h"

#include "core/analysis/TesseractLibrary.h"

#include <QThread>

#include <algorithm>
#include <atomic>
#include <cstdlib>

namespace kelvara {

namespace {

std::atomic<bool> exiting{false};

} // namespace

TesseractEnginePool &TesseractEnginePool::shared()
{
    static TesseractEnginePool *pool = [] {
        // Loaded here, on the caller's thread, and not by the first job: a
        // library still loading on a worker while the process exits runs its
        // initialisers against its own exit handlers. Loaded first, its
        // objects are destroyed after the exit handler below has joined
        // every recognition that uses them.
        TesseractLibrary::shared();
        auto *made = new TesseractEnginePool(QThread::idealThreadCount());
        std::atexit([] {
            exiting.store(true);
            shared().stop();
        });
        return made;
    }();
    return *pool;
}

bool TesseractEnginePool::stopsAtExit()
{
    return exiting.load();
}

TesseractEnginePool::TesseractEnginePool(int threadCount) : m_threadCount(std::max(1, threadCount)) {}

TesseractEnginePool::~TesseractEnginePool()
{
    stop();
}

void TesseractEnginePool::stop()
{
    std::vector<std::thread> threads;
    std::deque<std::function<void()>> dropped; // destroyed after the lock is released
    {
        const std::lock_guard locker(m_mutex);
        m_stopping = true;
        threads.swap(m_threads);
        dropped.swap(m_jobs);
    }
    m_jobAdded.notify_all();
    for (std::thread &thread : threads)
        thread.join();
}

TesseractEnginePool::Lease::~Lease()
{
    if (m_engine)
        m_pool->giveBack(std::move(m_engine));
}

Result<TesseractEnginePool::Lease> TesseractEnginePool::acquire(const TesseractEngine::Setup &setup)
{
    {
        const std::lock_guard locker(m_mutex);
        const auto idle = std::find_if(m_idle.begin(), m_idle.end(),
                                       [&](const std::unique_ptr<TesseractEngine> &engine) { return engine->setup() == setup; });
        if (idle != m_idle.end()) {
            std::unique_ptr<TesseractEngine> engine = std::move(*idle);
            m_idle.erase(idle);
            return Lease(*this, std::move(engine));
        }
    }
    // Started outside the lock: other threads go on taking idle engines.
    Result<std::unique_ptr<TesseractEngine>> created = TesseractEngine::create(setup);
    if (!created)
        return created.error();
    return Lease(*this, std::move(created).value());
}

void TesseractEnginePool::giveBack(std::unique_ptr<TesseractEngine> engine)
{
    std::unique_ptr<TesseractEngine> surplus;
    const std::lock_guard locker(m_mutex);
    const auto sameSetup = std::count_if(m_idle.begin(), m_idle.end(), [&](const std::unique_ptr<TesseractEngine> &idle) {
        return idle->setup() == engine->setup();
    });
    if (sameSetup >= m_threadCount) {
        surplus = std::move(engine); // stopped after the lock is released
        return;
    }
    m_idle.push_back(std::move(engine));
}

void TesseractEnginePool::start(std::function<void()> job)
{
    {
        const std::lock_guard locker(m_mutex);
        if (m_stopping)
            return; // the process exits: nobody waits for the answer
        m_jobs.push_back(std::move(job));
        if (m_waitingThreads < qsizetype(m_jobs.size()) && int(m_threads.size()) < m_threadCount)
            m_threads.emplace_back([this] { work(); });
    }
    m_jobAdded.notify_one();
}

void TesseractEnginePool::work()
{
    std::unique_lock locker(m_mutex);
    for (;;) {
        ++m_waitingThreads;
        m_jobAdded.wait(locker, [this] { return m_stopping || !m_jobs.empty(); });
        --m_waitingThreads;
        if (m_jobs.empty())
            return; // stopping
        std::function<void()> job = std::move(m_jobs.front());
        m_jobs.pop_front();
        locker.unlock();
        job();
        job = nullptr; // what it captured goes before the lock is taken again
        locker.lock();
    }
}

int TesseractEnginePool::idleEngineCount() const
{
    const std::lock_guard locker(m_mutex);
    return int(m_idle.size());
}

} // namespace kelvara
