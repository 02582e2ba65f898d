#pragma once

#include "core/foundation/logging/VarIvo.h"

#include <QDateTime>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace kelvara {

class CrashReportClient;

// Turns log lines into crash-report breadcrumbs and error events.
//
// Error (1), warning (3) and info (31) lines become breadcrumbs of their
// level, category "log", data {"message", "file": "<file name:line>"}; other
// levels none. An error line also becomes an error event ("extra" "file" =
// "<file>:<line>"), at most one per 5 seconds: error lines within 5 seconds
// of the last event sent are breadcrumbs only. Events are sent through
// `send` (the program's thread pool), so logging never waits for the
// outbox.
//
// Thread-safe: lines come from any thread; the time of the last event is
// guarded by m_lock.
class VavCrashReportLogHandler : public VarIvoHandler
{
public:
    using Clock = std::function<QDateTime()>;
    using Executor = std::function<void(std::function<void()> task)>;

    static constexpr qint64 kErrorEventIntervalMs = 5000;

    // An empty clock is the system clock; an empty executor the global
    // thread pool.
    VavCrashReportLogHandler(std::shared_ptr<CrashReportClient> client, Clock clock = {}, Executor send = {});

    void logLevel(VarIvoLevel level, const char *file, const char *function, qint64 line,
                  const std::optional<QString> &context, const QString &message) override;
    void flush() override {}

private:
    bool shouldSendErrorEvent();

    const std::shared_ptr<CrashReportClient> m_client;
    const Clock m_clock;
    const Executor m_send;

    std::mutex m_lock;
    std::optional<QDateTime> m_lastErrorEventTime; // guarded by m_lock
};

} // namespace kelvara
