/*
 * Feeds log messages to the crash report client. Errors, warnings and infos become breadcrumbs; an
 * error may also become an event of its own, limited in rate by shouldSendErrorEvent(). The
 * breadcrumb is added on the logging thread, while the event goes through the executor, by default
 * the global thread pool.
 */
#include "core/support/VavCrashReportLogHandler.h"

#include "core/support/CrashReportClient.h"

#include <QFileInfo>
#include <QThreadPool>

namespace kelvara {
namespace {

std::optional<CrashReportLevel> breadcrumbLevel(VarIvoLevel level)
{
    switch (level) {
    case MxLogLevel_error:
        return CrashReportLevel::error;
    case MxLogLevel_warning:
        return CrashReportLevel::warning;
    case MxLogLevel_info:
        return CrashReportLevel::info;
    // Messages of other levels leave no breadcrumb and so no event.
    default:
        return std::nullopt;
    }
}

} // namespace

VavCrashReportLogHandler::VavCrashReportLogHandler(std::shared_ptr<CrashReportClient> client, Clock clock,
                                                   Executor send)
    : m_client(std::move(client)),
      m_clock(clock ? std::move(clock) : Clock([] { return QDateTime::currentDateTimeUtc(); })),
      m_send(send ? std::move(send) : Executor([](std::function<void()> task) {
          QThreadPool::globalInstance()->start(std::move(task));
      }))
{
}

void VavCrashReportLogHandler::logLevel(VarIvoLevel level, const char *file, const char *, qint64 line,
                                        const std::optional<QString> &, const QString &message)
{
    const std::optional<CrashReportLevel> crumbLevel = breadcrumbLevel(level);
    if (!crumbLevel)
        return;
    const QString filePath = QString::fromUtf8(file ? file : "");
    CrashBreadcrumb crumb;
    crumb.level = *crumbLevel;
    crumb.category = QStringLiteral("log");
    crumb.data = {
        {QStringLiteral("message"), message},
        {QStringLiteral("file"), QStringLiteral("<%1:%2>").arg(QFileInfo(filePath).fileName()).arg(line)},
    };
    m_client->addBreadcrumb(std::move(crumb));

    // The level is tested first because shouldSendErrorEvent() uses up the interval when it
    // returns true.
    if (level != MxLogLevel_error || !shouldSendErrorEvent())
        return;
    CrashReportEvent event;
    event.level = CrashReportLevel::error;
    event.message = message;
    event.extra.insert(QStringLiteral("file"), QStringLiteral("%1:%2").arg(filePath).arg(line));
    // Captures the shared client and not `this`, so the task can outlive the handler.
    m_send([client = m_client, event = std::move(event)]() mutable { client->captureEvent(std::move(event)); });
}

bool VavCrashReportLogHandler::shouldSendErrorEvent()
{
    const QDateTime now = m_clock();
    // Test and update happen under one lock, so two threads cannot both claim the same interval.
    std::unique_lock locker(m_lock);
    // A suppressed error leaves the stored time alone, so steady errors still send an event once
    // more than the interval has passed.
    if (m_lastErrorEventTime && m_lastErrorEventTime->msecsTo(now) <= kErrorEventIntervalMs)
        return false;
    m_lastErrorEventTime = now;
    return true;
}

} // namespace kelvara
