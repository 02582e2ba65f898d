#pragma once

#include "core/foundation/threading/MxThreadSafe.h"
#include "core/library/LibraryModules.h"

#include <memory>

namespace kelvara {

class Library;

// The modules one open library made through its LibraryServices: the import
// module, the watched folders, the report and export coordinators, the
// desktop search index and the local web server (made on first demand).
// Each is made once through its factory (none without one) and kept until
// the library's close lets it go; the library owns the registry and hands
// it out as Library::modules().
//
// Threads: made, used and released on the main thread, except
// importModule(), heldImportModule(), isImporting() and handleData(), which
// any thread may call.
class LibraryModuleRegistry
{
public:
    LibraryModuleRegistry(Library &library, const LibraryServices &services);
    ~LibraryModuleRegistry();
    Q_DISABLE_COPY_MOVE(LibraryModuleRegistry)

    // The factories and hooks the library was made with.
    const LibraryServices &services() const { return m_services; }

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

private:
    Library &m_library;
    const LibraryServices &m_services;
    MxThreadSafe<std::shared_ptr<LibraryImportModule>> m_import{nullptr};
    std::unique_ptr<LibrarySourcesModule> m_sources;
    std::unique_ptr<LibraryReportModule> m_report;
    std::unique_ptr<LibraryExportModule> m_exporter;
    std::unique_ptr<LibrarySpotlightController> m_spotlight;
    std::unique_ptr<LibraryWebServer> m_webServer;
};

} // namespace kelvara
