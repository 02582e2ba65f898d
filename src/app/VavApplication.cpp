/*
 * Catches exceptions that leave event handlers, logs them and hands them to the crash reporter, so
 * that the event loop goes on. notify() sorts them by event type into two paths, which share the
 * flag m_insideReportException. Exceptions that reach no handler end in the terminate handler,
 * which reports them and ends the process.
 */
#include "app/VavApplication.h"

#include "core/foundation/logging/MxLogger.h"
#include "core/foundation/logging/VarIvo.h"
#include "core/support/ExceptionDescription.h"
#include "core/support/VavManager.h"

#include <cstdlib>

namespace kelvara {
namespace {

bool isDrawing(const QEvent *event)
{
    return event->type() == QEvent::Paint || event->type() == QEvent::UpdateRequest;
}

} // namespace

VavApplication::VavApplication(int &argc, char **argv) : QApplication(argc, argv) {}

bool VavApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        if (isDrawing(event))
            crashOnException(std::current_exception());
        else
            reportException(std::current_exception());
        // The event counts as not handled.
        return false;
    }
}

void VavApplication::reportException(const std::exception_ptr &exception)
{
    log.warning(QStringLiteral("Uncaught exception: %1").arg(describeException(exception).text()));
    // While the flag is set, crashOnException() returns at once, so a drawing error that occurs
    // during a report does not start a second one.
    m_insideReportException.store(true);
    client().captureException(exception);
    m_insideReportException.store(false);
}

void VavApplication::crashOnException(const std::exception_ptr &exception)
{
    if (m_insideReportException.load())
        return;
    log.warning(QStringLiteral("Uncaught exception while drawing: %1").arg(describeException(exception).text()));
    client().captureException(exception);
}

void VavApplication::installTerminateHandler()
{
    std::set_terminate([] {
        // std::terminate() can also be called with no exception in flight; then there is nothing
        // to report.
        if (const std::exception_ptr exception = std::current_exception()) {
            log.error(QStringLiteral("Uncaught exception: %1").arg(describeException(exception).text()));
            client().captureException(exception);
        }
        // abort() runs no destructors, so the log must be flushed before it.
        VarIvo::sharedObject().flush();
        std::abort();
    });
}

CrashReportClient &VavApplication::client()
{
    return VavManager::sharedManager().client();
}

} // namespace kelvara
