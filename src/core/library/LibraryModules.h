#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

namespace kelvara {

class Library;
class MxLogHandler;
class OperationQueue;

// The parts of an open library that other subsystems build (the import
// pipeline, the watched folders, reports and exports, the local web server,
// the desktop search index, the windows, the activity log, the token
// templates), as the library sees them. The library owns each module it
// made and releases it when it closes; a module holds the library weakly.
// The program installs the real subsystems through LibraryServices; tests
// install fakes.
//
// Threads: modules are made, used and released on the main thread, except
// where a function says otherwise.

// The import module: the queue its import operations run on (one at a time
// while the library loads, more once it is ready). The queue may be reached
// from any thread and outlives every operation added to it.
class LibraryImportModule
{
public:
    virtual ~LibraryImportModule() = default;
    virtual OperationQueue &importQueue() = 0;
};

// The watched folders of the library.
class LibrarySourcesModule
{
public:
    virtual ~LibrarySourcesModule() = default;
    // The unique normalised paths of the library's active watched folders.
    virtual QStringList getSourceFilePaths() const = 0;
};

// The report and export coordinators; their operations are their dialogs'.
class LibraryReportModule
{
public:
    virtual ~LibraryReportModule() = default;
};

class LibraryExportModule
{
public:
    virtual ~LibraryExportModule() = default;
};

// The library's local web server, made on first demand.
class LibraryWebServer
{
public:
    virtual ~LibraryWebServer() = default;
    // The port it serves on; above 0 once it has started.
    virtual qint64 port() const = 0;
    // Ends serving.
    virtual void stop() = 0;
};

// The library's side of the desktop search index.
class LibrarySpotlightController
{
public:
    virtual ~LibrarySpotlightController() = default;
    virtual void start() = 0;
    virtual void stop() = 0;
};

// Which library window an opening shows: the classic one, or the web-based
// one when the user default "ReplaceClassic" is on.
enum class LibraryWindowKind {
    classic,
    web,
};

// A window of the library, as the library uses it.
class LibraryWindowController
{
public:
    virtual ~LibraryWindowController() = default;
    // Ends the field editing in the window, so that the edited value
    // reaches its record (before a save).
    virtual void endEditing() = 0;
};

// The factories and hooks the library is made with. A factory left empty
// makes nothing (the library then has no such module); a hook left empty
// does its default (below).
struct LibraryServices
{
    template<typename Module>
    using Factory = std::function<std::unique_ptr<Module>(Library &library)>;

    Factory<LibraryImportModule> makeImportModule;
    Factory<LibrarySourcesModule> makeSourcesModule;
    Factory<LibraryReportModule> makeReportModule;
    Factory<LibraryExportModule> makeExportModule;
    Factory<LibraryWebServer> makeWebServer;
    // May answer null: a library without workspace id is not indexed.
    Factory<LibrarySpotlightController> makeSpotlightController;
    std::function<std::unique_ptr<LibraryWindowController>(Library &library, LibraryWindowKind kind)>
        makeWindowController;
    // The handler that feeds the library's activity log (the user-facing log
    // levels); added to the log hub while the library lives.
    std::function<std::shared_ptr<MxLogHandler>(Library &library)> makeUserLogHandler;

    // Expands a token template in its stored text form for `values` (keys
    // "counter" and "today" for reference numbers); nothing when the text
    // cannot be read or the expansion is empty. Default: nothing.
    std::function<std::optional<QString>(const QString &templateText, const QVariantMap &values)> expandTemplate;

    // The overlay that downloads package files not yet delivered, and the
    // one-time import of old settings at the first set-up. Default: a log line.
    std::function<void(Library &library)> showICloudDownloadDialog;
    std::function<void(Library &library)> migrateSettings;
    // Asks for the password of an encrypted library in its window.
    std::function<void(Library &library)> unlockLibrary;

    // The time of day for reference numbers. Default: the system clock.
    std::function<QDateTime()> now;
};

} // namespace kelvara
