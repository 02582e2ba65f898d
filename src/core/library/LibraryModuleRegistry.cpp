#include "core/library/LibraryModuleRegistry.h"

#include "core/foundation/threading/MainThread.h"
#include "core/foundation/threading/OperationQueue.h"
#include "core/library/Library.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace kelvara {
namespace {

// Makes a module through its factory; nothing without one.
template<typename Module>
void makeModule(const LibraryServices::Factory<Module> &factory, Library &library, std::unique_ptr<Module> &module)
{
    if (factory)
        module = factory(library);
}

// Lets go of an import module once its queue has run dry: destroying the
// queue waits for the operations still running, which must not hold up the
// main thread. The queue tells when it is empty, on the thread of its last
// operation; the module goes on the main thread.
void releaseWhenIdle(std::shared_ptr<LibraryImportModule> module)
{
    if (!module || module->importQueue().operationCount() == 0)
        return;
    OperationQueue &queue = module->importQueue();
    // The box: the queue keeps its callback until it fires, and the module
    // in the callback would keep the queue.
    auto held = std::make_shared<std::shared_ptr<LibraryImportModule>>(std::move(module));
    queue.whenEmpty([held] {
        QMetaObject::invokeMethod(QCoreApplication::instance(), [module = std::move(*held)] {}, Qt::QueuedConnection);
    });
}

} // namespace

LibraryModuleRegistry::LibraryModuleRegistry(Library &library, const LibraryServices &services)
    : m_library(library),
      m_services(services)
{
}

LibraryModuleRegistry::~LibraryModuleRegistry() = default;

void LibraryModuleRegistry::makeImportModule()
{
    if (!m_services.makeImportModule)
        return;
    m_import.setValue(m_services.makeImportModule(m_library));
}

void LibraryModuleRegistry::makeSourcesModule()
{
    makeModule(m_services.makeSourcesModule, m_library, m_sources);
}

void LibraryModuleRegistry::makeReportModule()
{
    makeModule(m_services.makeReportModule, m_library, m_report);
}

void LibraryModuleRegistry::makeExportModule()
{
    makeModule(m_services.makeExportModule, m_library, m_exporter);
}

void LibraryModuleRegistry::makeSpotlightController()
{
    makeModule(m_services.makeSpotlightController, m_library, m_spotlight);
}

std::shared_ptr<LibraryImportModule> LibraryModuleRegistry::importModule() const
{
    if (m_library.isClosing())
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
    mxOnMainAsync([weak = m_library.weak_from_this(), data] {
        const std::shared_ptr<Library> library = weak.lock();
        if (const std::shared_ptr<LibraryImportModule> module = library ? library->modules().importModule() : nullptr)
            module->addImport(data, QStringLiteral("public.png"));
    });
}

qint64 LibraryModuleRegistry::webServerPort()
{
    if (!m_webServer && m_services.makeWebServer)
        m_webServer = m_services.makeWebServer(m_library);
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
    if (std::unique_ptr<LibrarySpotlightController> spotlight = std::move(m_spotlight))
        spotlight->stop();
}

void LibraryModuleRegistry::release()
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
