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

void ignorePipeSignal(int) {}

// A write into a pipe whose reader has gone raises SIGPIPE, which ends the
// process unless it is ignored. SANE's reader threads ignore it while they
// write and put the default back when they are joined, for the whole
// process and whoever else writes into a pipe then (a child process's
// input, another reader thread of SANE's that is being cancelled). A
// handler that does nothing is left alone by them, and the write fails with
// EPIPE as it does when the signal is ignored.
void keepPipeSignalHarmless()
{
    struct sigaction current{};
    if (::sigaction(SIGPIPE, nullptr, &current) != 0)
        return;
    if (current.sa_handler != SIG_DFL && current.sa_handler != SIG_IGN)
        return;
    struct sigaction harmless{};
    harmless.sa_handler = &ignorePipeSignal;
    sigemptyset(&harmless.sa_mask);
    harmless.sa_flags = SA_RESTART;
    ::sigaction(SIGPIPE, &harmless, nullptr);
}

} // namespace

SaneRuntime &SaneRuntime::shared()
{
    static SaneRuntime runtime;
    return runtime;
}

// No sane_exit() at the end: it unloads the backends, while the reader
// thread a cancelled read leaves behind in some of them may still be ending.
// The process ends right after the thread.
SaneRuntime::SaneRuntime()
    : m_thread(
          [] {
              keepPipeSignalHarmless();
              SANE_Int version = 0;
              const SANE_Status status = sane_init(&version, nullptr);
              if (status != SANE_STATUS_GOOD)
                  log.warning(QStringLiteral("Scan: the scanner library did not start: ")
                              + QString::fromUtf8(sane_strstatus(status)));
          },
          &runKeepingSignalHandlers)
{
}

void SaneRuntime::post(std::function<void()> job)
{
    m_thread.post(std::move(job));
}

} // namespace kelvara
