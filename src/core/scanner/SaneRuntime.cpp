#include "core/scanner/SaneRuntime.h"

#include "core/foundation/logging/MxLogger.h"

#include <sane/sane.h>

#include <csignal>

namespace kelvara {

namespace {

// The signals the program quits on. Some backends set their own handlers
// for them while they read (SANE's test backend resets SIGTERM's), which
// would end the program at once instead of closing it.
constexpr int kKeptSignals[] = {SIGTERM, SIGINT, SIGHUP};

// Runs `job`, then puts back the handlers of the kept signals if it changed them.
void runKeepingSignalHandlers(const std::function<void()> &job)
{
    struct sigaction before[std::size(kKeptSignals)];
    for (size_t i = 0; i < std::size(kKeptSignals); ++i)
        ::sigaction(kKeptSignals[i], nullptr, &before[i]);
    job();
    for (size_t i = 0; i < std::size(kKeptSignals); ++i) {
        struct sigaction after{};
        ::sigaction(kKeptSignals[i], nullptr, &after);
        if (after.sa_handler != before[i].sa_handler)
            ::sigaction(kKeptSignals[i], &before[i], nullptr);
    }
}

} // namespace

SaneRuntime &SaneRuntime::shared()
{
    static SaneRuntime runtime;
    return runtime;
}

SaneRuntime::SaneRuntime() : m_thread([this] { run(); }) {}

SaneRuntime::~SaneRuntime()
{
    {
        std::lock_guard lock(m_lock);
        m_stopping = true;
    }
    m_wake.notify_one();
    m_thread.join();
}

void SaneRuntime::post(std::function<void()> job)
{
    {
        std::lock_guard lock(m_lock);
        m_jobs.push_back(std::move(job));
    }
    m_wake.notify_one();
}

void SaneRuntime::run()
{
    SANE_Int version = 0;
    const SANE_Status status = sane_init(&version, nullptr);
    if (status != SANE_STATUS_GOOD)
        log.warning(QStringLiteral("Scan: the scanner library did not start: ") + QString::fromUtf8(sane_strstatus(status)));
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(m_lock);
            m_wake.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
            if (m_jobs.empty())
                break;
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        runKeepingSignalHandlers(job);
    }
    // No sane_exit(): it unloads the backends, while the reader thread a
    // cancelled read leaves behind in some of them may still be ending.
    // The process ends right after this.
}

} // namespace kelvara
