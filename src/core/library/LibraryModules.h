#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariant>
#include <QVariantMap>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace kelvara {

class AppWorkspace;
class Context;
class DocumentSchema;
class Library;
class LibraryOpener;
class MxLogHandler;
class MxSafeArrayController;
class MxAsyncOperation;
struct MVImportSession;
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
//
// The calls with a session queue their operations for that run (see
// MVImportSession); a uid names an existing document that receives the
// bytes instead of a new one.
class LibraryImportModule
{
public:
    using Session = std::shared_ptr<MVImportSession>;

    virtual ~LibraryImportModule() = default;
    virtual OperationQueue &importQueue() = 0;
    // Imports the files and folders the user chose, without a session.
    virtual void addImport(const QList<QUrl> & /*urls*/) {}
    // Imports `data` of the type `uti` as a new document.
    virtual void addImport(const QByteArray & /*data*/, const QString & /*uti*/) {}
    // One operation per file (folders expanded, library packages refused),
    // then the session's completion operation.
    virtual void addImportURLs(const QList<QUrl> & /*urls*/, const Session & /*session*/) {}
    // One operation for the bytes of the type identifier `uti`.
    virtual void addImportData(const QByteArray & /*data*/, const QString & /*uti*/, const Session & /*session*/,
                               const std::optional<QString> & /*existingObjectUID*/)
    {
    }
    // One file or folder (recursively; a ".json" file as document JSON).
    virtual void addImportURL(const QUrl & /*url*/, const Session & /*session*/,
                              const std::optional<QString> & /*existingObjectUID*/)
    {
    }
    // One file or web address ("import.url"), with the address it came
    // from and a suggested title.
    virtual void addImportItem(const QUrl & /*url*/, const Session & /*session*/,
                               const std::optional<QString> & /*sourceURLString*/,
                               const std::optional<QString> & /*suggestedTitle*/)
    {
    }
    // Document JSON: one record or a list of them.
    virtual void addImportWithJson(const QVariant & /*json*/, const Session & /*session*/,
                                   const std::optional<QString> & /*via*/, const std::optional<QUrl> & /*baseURL*/)
    {
    }
    // The invoices of a GrandTotal export (a property-list array).
    virtual void importFromGrandTotal(const QVariantList & /*invoices*/) {}
    // Shows the recent imports: the one place every import road asks for
    // it. Here mx_shouldSelectTreeNode for "filter/recent" on the default
    // notification centre.
    virtual void selectRecentImports();
    // The end-of-session work of a run (a notification when documents came
    // in, a report of failed entries, a save), as an operation for the
    // import queue; none when the module has no such work.
    virtual std::shared_ptr<MxAsyncOperation> makeImportCompletionOperation(const Session & /*session*/)
    {
        return nullptr;
    }
    // Recognises the document again (its PDF anew with `forceOCR`) and
    // searches its payment codes and features; the found values are written
    // only with `applyValues`. Any thread.
    virtual void reprocess(const QString & /*documentUID*/, bool /*forceOCR*/, bool /*applyValues*/) {}
    // `reprocessDocuments(uids:forceOCR:applyValues:)`: the documents
    // recognised again by one queued run (empty uids dropped). Here one
    // reprocess() per document.
    virtual void reprocessDocuments(const QStringList &uids, bool forceOCR, bool applyValues)
    {
        for (const QString &uid : uids) {
            if (!uid.isEmpty())
                reprocess(uid, forceOCR, applyValues);
        }
    }
    // Lets go of the library: work of the module that still runs finds none.
    virtual void detachLibrary() {}
};

// The watched folders of the library.
class LibrarySourcesModule
{
public:
    virtual ~LibrarySourcesModule() = default;
    // The unique normalised paths of the library's active watched folders.
    virtual QStringList getSourceFilePaths() const = 0;
    // Starts watching the active watched folders of this device; false when
    // the library is not ready for it.
    virtual bool startAll() { return false; }
    // Stops every watch and lets go of the folders (the library closes).
    virtual void shutdown() {}
    // Lets go of the library.
    virtual void detachLibrary() {}
    // Watches the folder from now on (`via` names who asked: "settings",
    // "import") and imports its content.
    virtual void addTrackedFolder(const QUrl & /*url*/, bool /*sync*/, const QString & /*via*/) {}
};

// The report and export coordinators; their operations are their dialogs'.
class LibraryReportModule
{
public:
    virtual ~LibraryReportModule() = default;
    // The report of these documents on the library window.
    virtual void showReport(const QList<DocumentSchema *> & /*documents*/) {}
};

class LibraryExportModule
{
public:
    virtual ~LibraryExportModule() = default;
    // The export dialog for these documents on the library window.
    virtual void showExportDialog(const QList<DocumentSchema *> & /*documents*/) {}
    // `pdf(forPositions:duplex:numbers:createPlaceholder:fileURL:)`: the
    // formatted PDF of the documents (on the shared paper, with the blank
    // pages for two-sided printing when `duplex`, stamped page numbers when
    // `numbers`, a placeholder page for a document without a file when
    // `createPlaceholder`) written to `file`. The written file, or nothing.
    // Synchronous; main thread.
    virtual std::optional<QUrl> pdfForPositions(const QList<DocumentSchema *> & /*documents*/, bool /*duplex*/,
                                                bool /*numbers*/, bool /*createPlaceholder*/, const QUrl & /*file*/)
    {
        return std::nullopt;
    }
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
    // Shows the window (an opening that displays its library).
    virtual void showWindow() {}
    // The window itself (a QWidget of the user interface), for the
    // application to tell whether it is visible and to bring it to the
    // front; none without one.
    virtual QObject *windowObject() const { return nullptr; }
    // The window's own part of a close: its observers stop, its views let go
    // of their controllers, the window forgets its delegate.
    virtual void prepareClose() {}
    // Closes the window; the last step of the library's close.
    virtual void closeWindow() {}
    // The array controllers the window, its view controllers and its views
    // hold or are bound to, each once. Closing detaches them from the
    // library's context; going to sleep cancels their delayed work.
    virtual QList<MxSafeArrayController *> arrayControllers() const { return {}; }
    // Pops up the window's import menu.
    virtual void popUpImportMenu() {}
    // The uid of the document selected in the window's list; none without
    // a selection, or in a window that has no list.
    virtual std::optional<QString> selectedDocumentUID() const { return std::nullopt; }
    // Prints what the window shows; false when nothing in it prints.
    virtual bool printDocument() { return false; }
};

// The dialogs of opening a library and of the library's actions, drawn by
// the user interface (gui/library); core code and its tests reach them only
// through this interface. Main thread only; every call but the question of
// quitting returns once the user has answered.
class LibraryDialogs
{
public:
    virtual ~LibraryDialogs() = default;
    // The Open command: one library package or library folder, starting in
    // `startFolder`; nothing when the user cancels.
    virtual std::optional<QUrl> chooseLibrary(const QUrl &startFolder) = 0;
    // The files and folders to import, starting in `startFolder`; empty when
    // the user cancels.
    virtual QList<QUrl> chooseFilesToImport(const QUrl &startFolder) = 0;
    // Asks whether to delete every document in the trash for good.
    virtual bool confirmEmptyTrash() = 0;
    // Asks whether to quit although documents are still being imported and
    // returns at once; `answer` gets the user's answer later, exactly once
    // (false when the question goes away unanswered).
    virtual void confirmQuitWhileImporting(std::function<void(bool quit)> answer) = 0;
    // Offers a repaired copy of a package whose info file cannot be read;
    // true when the user wants it made.
    virtual bool offerLibraryRescue(const QUrl &package) = 0;
    // The application's error alert with a plain message.
    virtual void showErrorAlert(const QString &message) = 0;
    // Opens a web page in the user's browser.
    virtual void openLink(const QUrl &url) = 0;
};

// How long the waits of a library's close may last. A wait ends early on
// the sign it waits for; one that runs out is logged, and the close goes on.
struct LibraryCloseTimings
{
    // Pending work of the main thread settles (edits committed, queued
    // calls run): a pause that always lasts this long.
    std::chrono::milliseconds settle{100};
    // Cancelled imports stop; a late one is left to end on its own.
    std::chrono::milliseconds importStop{2000};
    // A sync round that runs ends and lets go of the sync manager.
    std::chrono::milliseconds syncStop{10000};
    // Operations on the library's context end.
    std::chrono::milliseconds databaseWait{10000};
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

    // The overlay that waits for package files not yet delivered; it ends
    // with packageFilesArrived() or cancelPackageFilesWait() (LibraryUnlock.h), and
    // answers false when it cannot be shown. Default: a log line.
    std::function<bool(Library &library)> showICloudDownloadDialog;
    // Tells the user, once, after the load, which files the imports of an
    // earlier run (cut short by a crash or a quit) did not bring in, by the
    // names they were imported under, so that they can be imported again.
    // Main thread; returns at once. Default: the user note in the log alone.
    std::function<void(Library &library, const QStringList &names)> reportImportsCutShort;
    // The one-time import of old settings at the first set-up. Default: a log line.
    std::function<void(Library &library)> migrateSettings;
    // The step that asks for the password of an encrypted library: reading
    // queues it on the main thread, with the record in pendingEncryption();
    // it ends with unlock() (LibraryUnlock.h) accepting a password, or with
    // cancelUnlock(). Default: an error line, and the library stays
    // initializing.
    std::function<void(Library &library)> unlockLibrary;
    // How the load goes on once a password was accepted (main thread).
    // Default: Library::continueWithFinishRead().
    std::function<void(Library &library)> continueAfterUnlock;

    // The time of day for reference numbers. Default: the system clock.
    std::function<QDateTime()> now;

    // --- Opening and closing ---------------------------------------------------------

    // The dialogs; without them every question is answered "no" (logged).
    std::shared_ptr<LibraryDialogs> dialogs;
    // Offers the migration of a library of the earlier product (its package
    // holds "Database.sqlite"). Default: a log line.
    std::function<void(const QUrl &package)> migrateEarlierLibrary;
    // Makes a repaired copy of a package whose info file cannot be read,
    // once the user asked for it. Default: a log line.
    std::function<void(const QUrl &package)> rescueLibrary;
    // Queues the sample documents of a new sample library. Default: nothing.
    std::function<void(Library &library)> enqueueFakePdfOperations;
    // Runs one script import that waited for a library (its arguments) on
    // the library's import module. Without it the waiting imports stay where
    // they are.
    std::function<void(Library &library, LibraryImportModule &module, const QVariantMap &arguments)> runScriptImport;
    // Hands the context to the database browser (debug mode only). Default: nothing.
    std::function<void(Library &library, const std::shared_ptr<Context> &context)> showDatabaseBrowser;
    // Opens the local database. Default: the record store's
    // mxSetupCoreDataStack() with the library singletons.
    std::function<std::shared_ptr<Context>(const QUrl &sqliteUrl, std::shared_ptr<AppWorkspace> workspace)>
        setupCoreDataStack;
    // Opens a library again after a close that asked for it (a full sync).
    std::shared_ptr<LibraryOpener> libraryOpener;
    // The document controller forgets the library; called once, when its
    // close has ended.
    std::function<void(Library &library)> removeDocument;
    LibraryCloseTimings closeTimings;
};

} // namespace kelvara
