#pragma once

#include "core/foundation/threading/MxNotificationObserver.h"
#include "core/foundation/threading/MxThreadSafe.h"
#include "core/library/LibraryLifecycleObserver.h"
#include "core/library/LibraryModules.h"

#include <memory>

namespace kelvara {

class Library;

// The modules of one open library, made through the LibraryServices of its
// owner: the import module, the watched folders, the report and export
// coordinators, the desktop search index and the local web server (made on
// first demand, or when mx_startWebServer is posted). Each is made once
// through its factory (none without one) and kept until the library's close
// lets it go.
//
// Ownership: whoever opens the library makes the registry with attach() and
// holds it (the document controller, LibraryController, while the library is
// open); the library only tells it the steps of its life
// (LibraryLifecycleObserver). Code that has a library finds its registry
// with of(), which never keeps it alive.
//
// The life of the modules, as the library's steps drive it:
//   database open   import (suspended, one at a time; the script imports
//                   that waited for a library handed to it), report,
//                   export and watched folders made;
//   startup done    the import queue runs (4 at a time, the undo stack
//                   cleared), the watched folders and the desktop search
//                   index start;
//   close           the desktop search index stops and goes, the imports
//                   are cancelled and waited for (bounded); at the end the
//                   web server stops, every other module lets go of the
//                   library and is released, an import module whose queue
//                   still holds operations once that queue is empty.
//
// Threads: made, used and released on the main thread, except of(),
// importModule(), heldImportModule(), isImporting(), importQueue() and
// handleData(), which any thread may call.
class LibraryModuleRegistry : public LibraryLifecycleObserver
{
public:
    // A registry for `library`, made through `services`, that hears of the
    // library's life from now on. Main thread.
    static std::shared_ptr<LibraryModuleRegistry> attach(const std::shared_ptr<Library> &library,
                                                         LibraryServices services);
    // The registry attached to `library` while its owner holds it; none
    // otherwise. Any thread.
    static std::shared_ptr<LibraryModuleRegistry> of(const Library &library);

    LibraryModuleRegistry(const std::shared_ptr<Library> &library, LibraryServices services);
    ~LibraryModuleRegistry() override;
    Q_DISABLE_COPY_MOVE(LibraryModuleRegistry)

    void makeImportModule();
    void makeSourcesModule();
    void makeReportModule();
    void makeExportModule();
    void makeSpotlightController();

    // The import module; none once the library's close has begun (imports
    // that arrive then reach no half-closed library).
    std::shared_ptr<LibraryImportModule> importModule() const;
    // The import module until the close releases it, also while closing
    // (the close waits on its queue).
    std::shared_ptr<LibraryImportModule> heldImportModule() const { return m_import.value(); }
    // Whether the import queue holds an operation (an import runs or
    // waits); false once the close has begun.
    bool isImporting() const;
    // Imports image data handed to the library as a new document, on the
    // main thread's next turn. Any thread.
    void handleData(const QByteArray &data);
    LibrarySourcesModule *sources() const { return m_sources.get(); }
    LibraryReportModule *report() const { return m_report.get(); }
    LibraryExportModule *exporter() const { return m_exporter.get(); }
    LibrarySpotlightController *spotlight() const { return m_spotlight.get(); }

    // The port of the local web server, made on first use (0 without one).
    qint64 webServerPort();
    // Stops the web server when it serves, and releases it in any case.
    void stopWebServer();
    LibraryWebServer *webServer() const { return m_webServer.get(); }

    // The close's steps: the desktop search index stops and goes; then every
    // other module lets go of the library (the watched folders stop) and is
    // released, an import module whose queue still holds operations once
    // that queue is empty.
    void stopSpotlight();
    void release();

    // LibraryLifecycleObserver
    void libraryDidOpenDatabase(Library &library) override;
    void libraryDidFinishStartup(Library &library) override;
    std::optional<StepChain::Wait> libraryWillStopWork(Library &library) override;
    void libraryDidDetach(Library &library) override;
    OperationQueue *importQueue() const override;

private:
    // Runs `make` with the library; nothing once it is gone.
    template<typename Module>
    void makeModule(const LibraryServices::Factory<Module> &factory, std::unique_ptr<Module> &module);
    void handOverPendingScriptImports(Library &library);
    void startImportModule(Library &library);
    void startObservedFolders();
    void startSpotlight();
    void observeWebServerRequests();

    const std::weak_ptr<Library> m_library;
    const LibraryServices m_services;
    MxThreadSafe<std::shared_ptr<LibraryImportModule>> m_import{nullptr};
    std::unique_ptr<LibrarySourcesModule> m_sources;
    std::unique_ptr<LibraryReportModule> m_report;
    std::unique_ptr<LibraryExportModule> m_exporter;
    std::unique_ptr<LibrarySpotlightController> m_spotlight;
    std::unique_ptr<LibraryWebServer> m_webServer;
    MxNotificationObserver m_observers{QStringLiteral("library modules")};
};

// The import module of `library`'s registry; none without a registry or
// once the close has begun. Any thread.
std::shared_ptr<LibraryImportModule> importModuleOf(const Library &library);

} // namespace kelvara
