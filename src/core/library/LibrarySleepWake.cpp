// Sleep and wake of the computer while a library is open, and the windows
// becoming active: both only act on a ready library.
#include "core/library/Library.h"

#include "core/foundation/logging/MxLogger.h"
#include "core/library/LibraryWindows.h"
#include "core/library/SleepWakeNotifier.h"
#include "core/model/MxSafeArrayController.h"
#include "core/sync/MxSyncManager.h"

namespace kelvara {

void Library::registerSleepWakeObservers()
{
    // Either handle being set stops a second registration, which would otherwise run each handler
    // twice per signal.
    if (m_willSleepObserver || m_didWakeObserver)
        return;
    SleepWakeNotifier &notifier = SleepWakeNotifier::shared();
    m_willSleepObserver = connect(&notifier, &SleepWakeNotifier::willSleep, this, &Library::handleWillSleep);
    m_didWakeObserver = connect(&notifier, &SleepWakeNotifier::didWake, this, &Library::handleDidWake);
    log.info(QStringLiteral("#lib ") + logLabel() + QStringLiteral(" sleep/wake observers registered"));
}

void Library::removeSleepWakeObservers()
{
    // Disconnecting an empty handle does nothing, so this may run for a library that was not
    // registered. The handles are emptied afterwards so that registerSleepWakeObservers() can
    // connect again.
    disconnect(m_willSleepObserver);
    disconnect(m_didWakeObserver);
    m_willSleepObserver = {};
    m_didWakeObserver = {};
}

// Cancels the fetches the array controllers have scheduled; handleDidWake() only logs and does not
// schedule them again. Without windows the list is empty and the log line reports 0 controllers.
void Library::handleWillSleep()
{
    if (!isReady())
        return;
    const std::shared_ptr<LibraryWindows> open = windows();
    const QList<MxSafeArrayController *> controllers = open ? open->arrayControllers() : QList<MxSafeArrayController *>();
    for (MxSafeArrayController *controller : controllers)
        controller->cancelScheduledFetch();
    log.info(QStringLiteral("#lib ") + logLabel() + QStringLiteral(" willSleep: cancelled delayed performs on ")
             + QString::number(controllers.size()) + QStringLiteral(" controllers"));
}

void Library::handleDidWake()
{
    if (isReady())
        log.info(QStringLiteral("#lib ") + logLabel() + QStringLiteral(" didWake"));
}

void Library::triggerSyncWindowActive()
{
    // The condition here is m_observesWindows, not isReady() as in the sleep and wake handlers. A
    // library without a sync manager ignores the call.
    if (!m_observesWindows)
        return;
    if (const std::shared_ptr<MxSyncManager> manager = sync())
        manager->triggerSyncWindowActive(logLabel());
}

} // namespace kelvara
