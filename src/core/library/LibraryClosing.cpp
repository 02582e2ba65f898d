// Closing a library: the window's close check, and the ordered close that
// takes the library apart. Every wait of the close is bounded (the
// services' closeTimings) and logged when it runs out; the close then goes
// on, so it always ends in the state closed.
#include "core/library/Library.h"

#include "core/foundation/logging/MxLogHub.h"
#include "core/foundation/logging/MxLogger.h"
#include "core/foundation/text/Localization.h"
#include "core/foundation/threading/MainThread.h"
#include "core/foundation/threading/OperationQueue.h"
#include "core/library/CurrentLibrarySlot.h"
#include "core/model/Context.h"
#include "core/model/ContextHelpers.h"
#include "core/model/MxCoreDataManager.h"
#include "core/model/MxSafeArrayController.h"
#include "core/model/Store.h"
#include "core/sync/MxSyncManager.h"
#include "core/sync/SyncTriggers.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <chrono>

namespace kelvara {
namespace {

using std::chrono::milliseconds;

// Runs the main thread's event loop in slices until `done` holds or `limit`
// has passed; whether `done` holds. Work queued to the main thread (a sync
// round's hops, an import that finishes there) goes on meanwhile.
bool runEventsUntil(const std::function<bool()> &done, milliseconds limit, milliseconds slice)
{
    const QDeadlineTimer deadline(limit);
    while (!done()) {
        if (deadline.hasExpired())
            return done();
        QEventLoop loop;
        QTimer::singleShot(std::min(slice, milliseconds(std::max<qint64>(1, deadline.remainingTime()))), &loop,
                           &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

// Lets go of an import module once its queue has run dry: destroying the
// queue waits for the operations still running, which must not hold up the
// main thread. Polls on the main thread.
void releaseWhenIdle(std::shared_ptr<LibraryImportModule> module)
{
    if (!module || module->importQueue().operationCount() == 0)
        return;
    auto *poll = new QTimer(QCoreApplication::instance());
    poll->setInterval(100);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, module = std::move(module)]() mutable {
        if (module && module->importQueue().operationCount() == 0) {
            module.reset();
            poll->stop();
            poll->deleteLater();
        }
    });
    poll->start();
}

} // namespace

void Library::canCloseDocument()
{
    log.info(QStringLiteral("#lib ") + logLabel() + QStringLiteral(" canClose() called"));
    saveDocument();
}

void Library::close()
{
    Q_ASSERT_X(isMainThread(), "Library::close", "called off the main thread");
    const QString prefix = QStringLiteral("#lib ") + logLabel();
    if (m_closeStarted) {
        log.info(prefix + QStringLiteral(" close() while closing or closed, ignored"));
        return;
    }
    m_closeStarted = true;
    // The document controller lets go of the library at the end of the close.
    const std::shared_ptr<Library> keepAlive = shared_from_this();

    log.info(prefix + QStringLiteral(" close()"));
    setLibraryState(LibraryState::closing);
    removeSleepWakeObservers();
    settlePendingWork();
    if (std::unique_ptr<LibrarySpotlightController> spotlight = std::move(m_spotlight))
        spotlight->stop();
    stopImportModule();
    stopSyncing();
    for (const std::unique_ptr<LibraryWindowController> &window : m_windowControllers)
        window->prepareClose();
    unbindArrayControllers();
    shutDownDatabase();
    stopWebServer();
    releaseModules();
    if (m_userLogHandler) {
        MxLogHub::shared()->removeHandler(m_userLogHandler);
        m_userLogHandler.reset();
    }
    setLibraryState(LibraryState::closed);

    // The document's own close: its windows, then the document controller.
    for (const std::unique_ptr<LibraryWindowController> &window : m_windowControllers)
        window->closeWindow();
    m_windowControllers.clear();
    if (m_services.removeDocument)
        m_services.removeDocument(*this);
    CurrentLibrarySlot::clear();
    log.info(prefix + QStringLiteral(" did close"));

    const QUrl reopen = m_reopenLibraryAt.mutate([](QUrl &url) { return std::exchange(url, QUrl()); });
    finishSyncClose(reopen, m_services.libraryOpener);
}

void Library::settlePendingWork()
{
    for (const std::unique_ptr<LibraryWindowController> &window : m_windowControllers)
        window->endEditing();
    const LibraryCloseTimings &timings = m_services.closeTimings;
    runEventsUntil([] { return false; }, timings.settle, timings.settleSlice);
    if (const std::shared_ptr<Context> context = moc())
        context->performAndWait([&context] { context->processPendingChanges(); });
}

void Library::stopImportModule()
{
    const std::shared_ptr<LibraryImportModule> module = importModule();
    if (!module)
        return;
    OperationQueue &queue = module->importQueue();
    queue.cancelAllOperations();
    module->detachLibrary();
    const LibraryCloseTimings &timings = m_services.closeTimings;
    if (!runEventsUntil([&queue] { return queue.operationCount() == 0; }, timings.importStop, timings.importSlice)) {
        log.warning(QStringLiteral("#lib ") + logLabel() + QStringLiteral(" ") + QString::number(queue.operationCount())
                    + QStringLiteral(" import operation(s) still running after ")
                    + QString::number(timings.importStop.count()) + QStringLiteral(" ms, left to finish"));
    }
}

void Library::stopSyncing()
{
    m_observesWindows = false;
    std::shared_ptr<MxSyncManager> manager = sync();
    if (!manager)
        return;
    manager->removeObservers();
    manager->syncQueue().cancelAllOperations();
    setSync(nullptr);
    // A round that runs holds the manager, and with it the local folder,
    // until it has ended; a reopening needs the folder.
    const std::weak_ptr<MxSyncManager> released = manager;
    manager.reset();
    const LibraryCloseTimings &timings = m_services.closeTimings;
    if (!runEventsUntil([&released] { return released.expired(); }, timings.syncStop, timings.importSlice)) {
        log.warning(QStringLiteral("#lib ") + logLabel() + QStringLiteral(" sync round still running after ")
                    + QString::number(timings.syncStop.count()) + QStringLiteral(" ms, left to finish"));
    }
}

void Library::unbindArrayControllers()
{
    for (MxSafeArrayController *controller : objectControllers()) {
        controller->cancelScheduledFetch();
        controller->setManagedObjectContext(nullptr);
    }
}

void Library::shutDownDatabase()
{
    const std::shared_ptr<Context> context = moc();
    std::shared_ptr<Store> store;
    if (context) {
        // Lookups through the context find nothing from now on; the save and
        // the detach happen in one perform, so no child's save slips between.
        context->setMxTearingDown(true);
        context->performAndWait([&] {
            mxSaveAndHandleError(*context);
            store = context->persistentStoreCoordinator();
            context->detachFromStore();
        });
    }
    m_observers.removeObservers();
    if (const std::shared_ptr<MxCoreDataManager> manager = core()) {
        manager->setClosed();
        const QDeadlineTimer deadline(m_services.closeTimings.databaseWait);
        while (manager->atomicCounter() > 0 && !deadline.hasExpired())
            QThread::msleep(10);
        if (manager->atomicCounter() > 0) {
            log.warning(QStringLiteral("#lib ") + logLabel() + u' ' + QString::number(manager->atomicCounter())
                        + QStringLiteral(" database operation(s) still running after ")
                        + QString::number(m_services.closeTimings.databaseWait.count())
                        + QStringLiteral(" ms; the store closes under them"));
        }
    }
    clearSettingsCaches();
    m_duplicatesCache.clear();
    m_moc.setValue(nullptr); // the manager stays, closed
    if (store)
        store->detach();
}

void Library::releaseModules()
{
    if (std::unique_ptr<LibrarySourcesModule> sources = std::move(m_sources)) {
        sources->detachLibrary();
        sources->shutdown();
    }
    std::shared_ptr<LibraryImportModule> module = m_import.mutate([](auto &held) { return std::move(held); });
    if (module)
        module->detachLibrary();
    releaseWhenIdle(std::move(module));
    m_report.reset();
    m_exporter.reset();
}

} // namespace kelvara
