/*
 * Builds the modules of one library from the owner's factories and moves them through start, stop
 * and release as the library reports its steps. Control comes in through the lifecycle callbacks,
 * through direct calls, and through a notification that starts the web server. The import module
 * sits behind a lock because other threads ask for it; the other modules are plain pointers for
 * the main thread. Closing takes two steps: the first cancels the imports and returns a bounded
 * wait, the second drops whatever is still held.
 */
#include "core/library/LibraryModuleRegistry.h"

#include "core/foundation/logging/MxLogger.h"
#include "core/foundation/threading/MainThread.h"
#include "core/foundation/threading/Notifications.h"
#include "core/foundation/threading/OperationQueue.h"
#include "core/library/Library.h"
#include "core/library/PendingScriptImports.h"
#include "core/model/Context.h"
#include "core/model/MVUndoManager.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace kelvara {
namespace {

// Lets go of an import module once its queue has run dry: destroying the
// queue waits for the operations still running, which must not hold up the
// main thread. The queue tells when it is empty, on the thread of its last
// operation; the module goes on the main thread.
void releaseWhenIdle(std::shared_ptr<LibraryImportModule> module)
{
    // An idle module needs no detour: the parameter goes out of scope here, and with it this
    // reference.
    if (!module || module->importQueue().operationCount() == 0)
        return;
    // Taken before the move below, which leaves `module` null.
    OperationQueue &queue = module->importQueue();
    // The box: the queue keeps its callback until it fires, and the module
    // in the callback would keep the queue.
    auto held = std::make_shared<std::shared_ptr<LibraryImportModule>>(std::move(module));
    // Moving the module out of the box leaves the queue's callback with an empty one. The empty
    // lambda only carries the module to the main thread, where destroying the lambda drops the
    // reference.
    queue.whenEmpty([held] {
        QMetaObject::invokeMethod(QCoreApplication::instance(), [module = std::move(*held)] {}, Qt::QueuedConnection);
    });
}

} // namespace

// The caller must keep the result: the library refers to it weakly, so a dropped registry is gone
// at once and of() then finds none.
std::shared_ptr<LibraryModuleRegistry> LibraryModuleRegistry::attach(const std::shared_ptr<Library> &library,
                                                                     LibraryServices services)
{
    auto registry = std::make_shared<LibraryModuleRegistry>(library, std::move(services));
    library->setLifecycleObserver(registry);
    registry->observeWebServerRequests();
    return registry;
}

std::shared_ptr<LibraryModuleRegistry> LibraryModuleRegistry::of(const Library &library)
{
    // Null both when no observer is attached and when the observer is of another type.
    return std::dynamic_pointer_cast<LibraryModuleRegistry>(library.lifecycleObserver());
}

LibraryModuleRegistry::LibraryModuleRegistry(const std::shared_ptr<Library> &library, LibraryServices services)
    : m_library(library),
      m_services(std::move(services))
{
}

LibraryModuleRegistry::~LibraryModuleRegistry() = default;

// Leaves `module` as it was without a factory or a library; otherwise the new module replaces, and
// so destroys, the one held before.
template<typename Module>
void LibraryModuleRegistry::makeModule(const LibraryServices::Factory<Module> &factory, std::unique_ptr<Module> &module)
{
    const std::shared_ptr<Library> library = m_library.lock();
    if (factory && library)
        module = factory(*library);
}

void LibraryModuleRegistry::makeImportModule()
{
    const std::shared_ptr<Library> library = m_library.lock();
    if (!m_services.makeImportModule || !library)
        return;
    // Stored through the lock, since importModule() and heldImportModule() may read it on another
    // thread at this moment.
    m_import.setValue(m_services.makeImportModule(*library));
}

void LibraryModuleRegistry::makeSourcesModule()
{
    makeModule(m_services.makeSourcesModule, m_sources);
}

void LibraryModuleRegistry::makeReportModule()
{
    makeModule(m_services.makeReportModule, m_report);
}

void LibraryModuleRegistry::makeExportModule()
{
    makeModule(m_services.makeExportModule, m_exporter);
}

void LibraryModuleRegistry::makeSpotlightController()
{
    makeModule(m_services.makeSpotlightController, m_spotlight);
}

std::shared_ptr<LibraryImportModule> LibraryModuleRegistry::importModule() const
{
    const std::shared_ptr<Library> library = m_library.lock();
    if (!library || library->isClosing())
        return nullptr;
    return m_import.value();
}

bool LibraryModuleRegistry::isImporting() const
{
    const std::shared_ptr<LibraryImportModule> module = importModule();
    return module && module->importQueue().operationCount() > 0;
}

void LibraryModuleRegistry::handleData(const QByteArray &data)
{
    // Captures the library weakly and not the registry, as both may be gone by the time this runs.
    // The module is looked up only then, so data that arrives just before a close is dropped.
    mxOnMainAsync([weak = m_library, data] {
        const std::shared_ptr<Library> library = weak.lock();
        if (const std::shared_ptr<LibraryImportModule> module = library ? importModuleOf(*library) : nullptr)
            module->addImport(data, QStringLiteral("public.png"));
    });
}

qint64 LibraryModuleRegistry::webServerPort()
{
    // Without a factory or a living library nothing is kept and the answer is 0, so a later call
    // tries again.
    if (!m_webServer && m_services.makeWebServer) {
        if (const std::shared_ptr<Library> library = m_library.lock())
            m_webServer = m_services.makeWebServer(*library);
    }
    return m_webServer ? m_webServer->port() : 0;
}

void LibraryModuleRegistry::stopWebServer()
{
    if (m_webServer && m_webServer->port() > 0)
        m_webServer->stop();
    m_webServer.reset();
}

void LibraryModuleRegistry::stopSpotlight()
{
    // Moving the pointer out first makes spotlight() answer none while stop() runs, and a second
    // call finds nothing to do. The controller is destroyed at the end of this block.
    if (std::unique_ptr<LibrarySpotlightController> spotlight = std::move(m_spotlight))
        spotlight->stop();
}

void LibraryModuleRegistry::release()
{
    if (std::unique_ptr<LibrarySourcesModule> sources = std::move(m_sources)) {
        // Detached before the shutdown, so the module has already let go of the library while its
        // watches end.
        sources->detachLibrary();
        sources->shutdown();
    }
    // Taken out under the lock: from here on other threads get null, while a caller that already
    // holds the module keeps it alive.
    std::shared_ptr<LibraryImportModule> module = m_import.mutate([](auto &held) { return std::move(held); });
    if (module)
        module->detachLibrary();
    releaseWhenIdle(std::move(module));
    m_report.reset();
    m_exporter.reset();
}

// --- The library's life ---------------------------------------------------------------

void LibraryModuleRegistry::libraryDidOpenDatabase(Library &library)
{
    makeImportModule();
    if (const std::shared_ptr<LibraryImportModule> module = importModule()) {
        // Nothing runs before the first round has brought the database up
        // to date (libraryDidFinishStartup() resumes the queue).
        OperationQueue &queue = module->importQueue();
        queue.setSuspended(true);
        // startImportModule() raises this to 4 once the first round has ended.
        queue.setMaxConcurrentOperationCount(1);
        log.info(QStringLiteral("#startup Import module initialized"));
        // Comes after the suspension, so that operations these imports add to the queue wait for
        // the first round too.
        handOverPendingScriptImports(library);
    }
    makeReportModule();
    if (m_report)
        log.info(QStringLiteral("#startup Report module initialized"));
    makeExportModule();
    makeSourcesModule();
    if (m_sources)
        log.info(QStringLiteral("#startup Sources module initialized (not yet started)"));
}

void LibraryModuleRegistry::handOverPendingScriptImports(Library &library)
{
    const std::shared_ptr<LibraryImportModule> module = importModule();
    // Checked before takeAll(), so that imports which cannot be run here are not taken from the
    // waiting list.
    if (!module || !m_services.runScriptImport || PendingScriptImports::count() == 0)
        return;
    const QList<QVariantMap> pending = PendingScriptImports::takeAll();
    log.info(QStringLiteral("Script commands: Processing ") + QString::number(pending.size())
             + QStringLiteral(" pending import(s)"));
    for (const QVariantMap &arguments : pending)
        m_services.runScriptImport(library, *module, arguments);
}

void LibraryModuleRegistry::libraryDidFinishStartup(Library &library)
{
    startImportModule(library);
    startObservedFolders();
    startSpotlight();
}

void LibraryModuleRegistry::startImportModule(Library &library)
{
    const std::shared_ptr<LibraryImportModule> module = importModule();
    if (!module) {
        log.warning(QStringLiteral("#startup Import module not available"));
        return;
    }
    log.info(QStringLiteral("#startup Starting import module"));
    OperationQueue &queue = module->importQueue();
    queue.setSuspended(false);
    // Clears what the load left on the undo stack, so that the user cannot undo back past the
    // start.
    if (const std::shared_ptr<Context> context = library.moc(); context && context->undoManager())
        context->undoManager()->removeAllActions();
    queue.setMaxConcurrentOperationCount(4);
    log.info(QStringLiteral("#startup Import module started, maxConcurrent=")
             + QString::number(queue.maxConcurrentOperationCount()));
}

void LibraryModuleRegistry::startObservedFolders()
{
    if (!m_sources) {
        log.warning(QStringLiteral("#startup Sources module not available"));
        return;
    }
    log.info(QStringLiteral("#startup Starting observed folders"));
    m_sources->startAll();
    log.info(QStringLiteral("#startup Observed folders started"));
}

void LibraryModuleRegistry::startSpotlight()
{
    // A controller that exists is already started; this keeps it from being replaced and started
    // twice.
    if (m_spotlight)
        return;
    makeSpotlightController();
    if (m_spotlight)
        m_spotlight->start();
}

std::optional<StepChain::Wait> LibraryModuleRegistry::libraryWillStopWork(Library &library)
{
    stopSpotlight();

    // importModule() answers none once the library is closing, so the held module is used.
    const std::shared_ptr<LibraryImportModule> module = heldImportModule();
    if (!module)
        return std::nullopt;
    OperationQueue &queue = module->importQueue();
    queue.cancelAllOperations();
    module->detachLibrary();
    const std::chrono::milliseconds limit = m_services.closeTimings.importStop;
    // The wait's functions capture the queue by reference; the module captured by the message
    // function keeps that queue alive along with them. With the default limit and 3 operations
    // left, the message says "3 import operation(s) still running after 2000 ms, left to finish".
    return StepChain::Wait{
        limit,
        [&queue](const StepChain::Arrived &arrived) {
            // An empty queue needs no wait; otherwise the queue itself reports through `arrived`
            // when it runs dry.
            if (queue.operationCount() == 0)
                return true;
            queue.whenEmpty(arrived);
            return false;
        },
        [label = library.logLabel(), module, limit]() -> QString {
            return QStringLiteral("#lib ") + label + QStringLiteral(" ")
                   + QString::number(module->importQueue().operationCount())
                   + QStringLiteral(" import operation(s) still running after ") + QString::number(limit.count())
                   + QStringLiteral(" ms, left to finish");
        },
    };
}

void LibraryModuleRegistry::libraryDidDetach(Library &)
{
    // Goes first: a mx_startWebServer handled after stopWebServer() could otherwise make a new
    // server for a library that is being let go.
    m_observers.removeObservers();
    stopWebServer();
    release();
}

OperationQueue *LibraryModuleRegistry::importQueue() const
{
    // Not through importModule(): the close waits on the queue after that
    // answers none.
    const std::shared_ptr<LibraryImportModule> module = heldImportModule();
    // The local reference ends with this call, so the pointer is good only while the registry or
    // another holder keeps the module.
    return module ? &module->importQueue() : nullptr;
}

void LibraryModuleRegistry::observeWebServerRequests()
{
    const std::weak_ptr<Library> weak = m_library;
    // The handler does not look at the sender, so one post reaches every registry that observes
    // it. It goes through the library to find the registry instead of capturing `this`.
    m_observers.addObserver(QString(mx_startWebServer), NotificationCenter::Delivery::Main, [weak](const Notification &) {
        const std::shared_ptr<Library> library = weak.lock();
        const std::shared_ptr<LibraryModuleRegistry> registry = library ? of(*library) : nullptr;
        // A server that was already made is left alone, so repeated posts change nothing.
        if (registry && !registry->webServer())
            registry->webServerPort();
    });
}

std::shared_ptr<LibraryImportModule> importModuleOf(const Library &library)
{
    const std::shared_ptr<LibraryModuleRegistry> registry = LibraryModuleRegistry::of(library);
    // Callers cannot tell a missing registry from a closing library; both give null.
    return registry ? registry->importModule() : nullptr;
}

} // namespace kelvara
