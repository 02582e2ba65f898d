// Closing a library: the window's close check, and the ordered close that
// takes the library apart as a chain of steps (StepChain) on the main
// thread. A step that must wait for other threads waits for their sign (the
// import queue empty, the sync manager released, the database operations
// ended), each announced as a queued call, or for its deadline (the
// services' closeTimings), whichever comes first; a deadline that ends a
// wait is logged and the close goes on, so it always ends in the state
// closed. Nothing on the way runs a nested event loop or sleeps.
#include "core/library/Library.h"

#include "core/foundation/logging/MxLogHub.h"
#include "core/foundation/logging/MxLogger.h"
#include "core/foundation/text/Localization.h"
#include "core/foundation/threading/MainThread.h"
#include "core/foundation/threading/OperationQueue.h"
#include "core/library/CurrentLibrarySlot.h"
#include "core/library/LibraryWindows.h"
#include "core/model/Context.h"
#include "core/model/ContextHelpers.h"
#include "core/model/MxCoreDataManager.h"
#include "core/model/MxSafeArrayController.h"
#include "core/model/Store.h"
#include "core/sync/MxSyncManager.h"
#include "core/sync/SyncTriggers.h"

#include <QCoreApplication>
#include <QTimer>

namespace kelvara {

void Library::close()
{
    Q_ASSERT_X(isMainThread(), "Library::close", "called off the main thread");
    const QString prefix = QStringLiteral("#lib ") + logLabel();
    if (m_closeChain) {
        log.info(prefix + QStringLiteral(" close() while closing or closed, ignored"));
        return;
    }
    // The document controller lets go of the library at the end of the
    // close; it stays until the chain has returned from its last step.
    auto chain = std::make_unique<StepChain>();
    chain->addStep([this] { return std::optional(settlePendingWork()); });
    chain->addStep([this] { return stopModules(); });
    chain->addStep([this] { return stopSyncing(); });
    chain->addStep([this] { return detachDatabase(); });
    chain->addStep([this, keepAlive = shared_from_this()]() -> std::optional<StepChain::Wait> {
        releaseDatabase();
        finishClose();
        QMetaObject::invokeMethod(QCoreApplication::instance(), [keepAlive] {}, Qt::QueuedConnection);
        return std::nullopt;
    });
    m_closeChain = std::move(chain);

    log.info(prefix + QStringLiteral(" close()"));
    setLibraryState(LibraryState::closing);
    removeSleepWakeObservers();
    m_closeChain->start();
}

StepChain::Wait Library::settlePendingWork()
{
    if (const std::shared_ptr<LibraryWindows> open = windows())
        open->endEditing();
    // Pending work of the main thread (edits committed, queued calls) runs meanwhile.
    return StepChain::Wait{m_services.closeTimings.settle, {}, {}};
}

std::optional<StepChain::Wait> Library::stopModules()
{
    if (const std::shared_ptr<Context> context = moc())
        context->performAndWait([&context] { context->processPendingChanges(); });
    const std::shared_ptr<LibraryLifecycleObserver> observer = lifecycleObserver();
    return observer ? observer->libraryWillStopWork(*this) : std::nullopt;
}

std::optional<StepChain::Wait> Library::stopSyncing()
{
    m_observesWindows = false;
    std::shared_ptr<MxSyncManager> manager = sync();
    if (!manager)
        return std::nullopt;
    manager->removeObservers();
    manager->syncQueue().cancelAllOperations();
    setSync(nullptr);
    // A round that runs holds the manager, and with it the local folder,
    // until it has ended; a reopening needs the folder. The release is
    // watched before this reference goes, which may be the last.
    const std::weak_ptr<MxSyncManager> released = manager;
    auto arrivedBox = std::make_shared<StepChain::Arrived>();
    manager->whenReleased([arrivedBox] {
        if (*arrivedBox)
            (*arrivedBox)();
    });
    manager.reset();
    const std::chrono::milliseconds limit = m_services.closeTimings.syncStop;
    return StepChain::Wait{
        limit,
        [released, arrivedBox](const StepChain::Arrived &arrived) {
            if (released.expired())
                return true;
            *arrivedBox = arrived;
            return false;
        },
        [label = logLabel(), limit]() -> QString {
            return QStringLiteral("#lib ") + label + QStringLiteral(" sync round still running after ")
                   + QString::number(limit.count()) + QStringLiteral(" ms, left to finish");
        },
    };
}

void Library::unbindArrayControllers()
{
    const std::shared_ptr<LibraryWindows> open = windows();
    if (!open)
        return;
    for (MxSafeArrayController *controller : open->arrayControllers()) {
        controller->cancelScheduledFetch();
        controller->setManagedObjectContext(nullptr);
    }
}

std::optional<StepChain::Wait> Library::detachDatabase()
{
    if (const std::shared_ptr<LibraryWindows> open = windows())
        open->prepareClose();
    unbindArrayControllers();

    const std::shared_ptr<Context> context = moc();
    if (context) {
        // Lookups through the context find nothing from now on; the save and
        // the detach happen in one perform, so no child's save slips between.
        context->setMxTearingDown(true);
        context->performAndWait([&] {
            mxSaveAndHandleError(*context);
            m_closingStore = context->persistentStoreCoordinator();
            context->detachFromStore();
        });
    }
    m_observers.removeObservers();
    const std::shared_ptr<MxCoreDataManager> manager = core();
    if (!manager)
        return std::nullopt;
    manager->setClosed();
    const std::chrono::milliseconds limit = m_services.closeTimings.databaseWait;
    return StepChain::Wait{
        limit,
        [manager](const StepChain::Arrived &arrived) {
            if (manager->atomicCounter() == 0)
                return true;
            manager->whenIdle(arrived);
            return false;
        },
        [label = logLabel(), manager, limit]() -> QString {
            return QStringLiteral("#lib ") + label + u' ' + QString::number(manager->atomicCounter())
                   + QStringLiteral(" database operation(s) still running after ") + QString::number(limit.count())
                   + QStringLiteral(" ms; the store closes under them");
        },
    };
}

void Library::releaseDatabase()
{
    clearSettingsCaches();
    m_duplicatesCache.clear();
    m_moc.setValue(nullptr); // the manager stays, closed
    if (const std::shared_ptr<Store> store = std::exchange(m_closingStore, nullptr))
        store->detach();
}

void Library::finishClose()
{
    const QString prefix = QStringLiteral("#lib ") + logLabel();
    if (const std::shared_ptr<LibraryLifecycleObserver> observer = lifecycleObserver())
        observer->libraryDidDetach(*this);
    if (m_userLogHandler) {
        MxLogHub::shared()->removeHandler(m_userLogHandler);
        m_userLogHandler.reset();
    }
    setLibraryState(LibraryState::closed);

    // The document's own close: its windows, then the document controller.
    if (const std::shared_ptr<LibraryWindows> open = windows())
        open->closeWindows();
    if (m_services.removeDocument)
        m_services.removeDocument(*this);
    CurrentLibrarySlot::clear();
    log.info(prefix + QStringLiteral(" did close"));

    const QUrl reopen = m_reopenLibraryAt.mutate([](QUrl &url) { return std::exchange(url, QUrl()); });
    finishSyncClose(reopen, m_services.libraryOpener);
    Q_EMIT closeDidEnd();
}

} // namespace kelvara
