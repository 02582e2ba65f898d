#pragma once

#include "app/ApplicationMenu.h"
#include "app/inbound/ApplicationBus.h"
#include "app/inbound/CustomURLRequest.h"
#include "app/inbound/ScannedPagesImport.h"
#include "app/FirstLaunchWindow.h"
#include "app/TerminationCleanup.h"
#include "app/VavAppDelegate.h"
#include "core/foundation/threading/NotificationCenter.h"
#include "core/library/LibraryModules.h"
#include "core/update/AppMover.h"
#include "gui/create/CreateFlows.h"

#include <QDBusConnection>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>

class QMimeData;
class QWindow;

namespace kelvara {

class AppSupportForm;
class DesktopNotificationClient;
class DesktopSearchQueue;
class InboundRequests;
class LaunchTransformerServices;
class Library;
class ReceiptFileReplacer;
class LibraryController;
class McpServerController;
class MxMcpServer;
class SettingsWindow;
class UserDefaults;
class VavManager;

// What the application delegate is made with: the program's own parts by
// default; tests give their own. The hooks stand for parts of the program
// that other areas supply (the updater, the MCP server, the install
// helpers, the pasteboard reader, the document service);
// an empty hook does nothing.
struct AppDelegateEnvironment
{
    UserDefaults *defaults = nullptr; // nullptr: UserDefaults::standard()
    VavManager *crashReporter = nullptr; // nullptr: VavManager::sharedManager()
    // The services of the libraries the delegate opens; without dialogs the
    // library dialogs of the user interface are used.
    LibraryServices libraryServices;
    // The wait between a change in a watched folder and its import.
    std::chrono::milliseconds watchedFolderDelay{10000};
    // The modifier keys held now; empty: asked of the window system.
    std::function<Qt::KeyboardModifiers()> keyboardModifiers;
    // The folders tidied at quit; empty: TerminationCleanup::defaultFolders().
    std::optional<TerminationCleanup::Folders> folders;
    // The bus of the desktop notifications; empty: the session bus.
    std::optional<QDBusConnection> sessionBus;
    // The OCR warm-up (language correction, language detection); empty: the
    // text recognition's own.
    std::function<void(bool, bool)> warmUpOCR;

    // The recognition languages the OCR settings offer; empty: the text
    // recognition's installed ones.
    std::function<QStringList()> ocrLanguages;
    // The assistant endpoint, which follows its settings from the end of the
    // launch until the quit; nullptr: MxMcpServer::shared().
    MxMcpServer *mcpServer = nullptr;

    std::function<void()> createUpdater;
    std::function<void(bool beta)> checkForUpdates;
    // Offers to move a self-contained program folder into an applications
    // folder at launch (core/update's AppMover), without waiting for the
    // answer; `then` gets the offer's outcome, at once when there is
    // nothing to move.
    std::function<void(std::function<void(MoveOutcome outcome)> then)> moveToApplicationsFolder;
    std::function<void()> installReminders;
    std::function<void()> installPrinterShortcut;
    std::function<void()> installMailRule;
    std::function<void()> installSearchRunner;
    // Imports a pasteboard into the library (none: the current library is missing).
    std::function<void(const QMimeData &pasteboard, const std::shared_ptr<Library> &library)> readPasteboard;
    // Replaces a document's file for the replace-file script command.
    std::shared_ptr<ReceiptFileReplacer> receiptFileReplacer;
    // The content of the last drag the program received; none before one.
    std::function<const QMimeData *()> dragPasteboard;
    // What the creation commands show and open with; empty: the program's own
    // screens and the document controller.
    std::function<CreateFlowUi(LibraryController &controller)> createFlowUi;
};

// The application delegate (`MVAppDelegate`): it starts the program, opens
// the last library or shows the first-launch window, answers the requests
// that belong to no window (the clipboard import, a clicked notification,
// the menus), and ends the program in order.
//
// Launch, in this order: the constructor (registered defaults, crash
// reporting, the document controller, the installation id, the value
// transformers), applicationWillFinishLaunching(), the files and links of
// the command line (openLaunchItems()), applicationDidFinishLaunching().
//
// Quit goes through terminate() (the Quit command, SIGTERM, a quit request
// of the desktop): every library closed, the clipboard and the temporary
// folders tidied, then the event loop ends. An event loop ended otherwise
// (QCoreApplication::exit()) only starts that road.
//
// One instance per program; main thread only.
class mxScannerDelegate;
class mxScannerV2WindowController;
class mxScannerWindowController;

class AppDelegate : public VavAppDelegate
{
    Q_OBJECT

public:
    explicit AppDelegate(AppDelegateEnvironment environment = {}, QObject *parent = nullptr);
    ~AppDelegate() override;

    // The program's delegate; none before it is made.
    static AppDelegate *instance();

    QString crashReporterDSN() const override;
    QString crashReporterURL() const override;

    // --- Launch -------------------------------------------------------------------------

    void applicationWillFinishLaunching();
    // Opens the files and links of the command line (inbound()); before
    // the launch finishes, so that the launch does not open the last
    // library over them.
    void openLaunchItems(const QList<QUrl> &items);
    void applicationDidFinishLaunching();
    // The second half of the launch: the offer to move the program, then
    // the rest once the offer ended, unless the program restarts from the
    // new place or quits.
    void continueAppLaunch();
    void setupApplication();

    // Makes sure a library is open (the last one, else the first-launch
    // window) and then runs `block` (once that library is ready).
    void openDefaultDocumentAndDisplay(bool display, std::function<void()> block);
    // A result of the desktop's search ("<workspace id>/<uid>", or a bare
    // uid) picked: the library opened when none is, then the document
    // selected, or the user warning "spotlight.notFound".
    void openSpotlightDocument(const QString &id);
    static void showSpotlightDocument(const QString &uid);
    // The desktop entry's shortcuts "find-receipts" and "sum-receipts": the
    // command with its defaults, its answer as a desktop notification.
    void runSearchShortcut(const QString &action);
    // Runs `block` now when the current library is ready, else once a library
    // reports ready.
    void runWhenLibraryReady(std::function<void()> block);
    // There are no untitled libraries: always false.
    bool applicationShouldOpenUntitledFile();

    bool setupDone() const { return m_setupDone; }
    // Shift was held when the launch set up the application: watched
    // folders are not observed during this run.
    bool shiftKeyMode() const { return m_shiftKeyMode; }
    bool optionKeyPressedAtStartup() const { return m_optionKeyPressedAtStartup; }

    // --- Termination, deactivation, reopening --------------------------------------------

    // `terminate:`: the quit road (once); the event loop ends once the open
    // library's close has ended and the folders are tidied.
    void terminate();
    // Each runs `then` once its work has ended (the library's close takes
    // later turns of the event loop).
    void handleApplicationShouldTerminate(std::function<void()> then);
    void closeAllDocumentsSynchronously(std::function<void()> then);
    void performTerminationCleanup();
    void applicationWillTerminate();
    // Every open library saves.
    void applicationWillResignActive();
    // Brings the library back (or opens the default one); always true.
    bool applicationShouldHandleReopen();

    // --- Services -----------------------------------------------------------------------

    // The library the user works in: the document controller's, else the
    // one whose window was active last (while it exists).
    std::shared_ptr<Library> activeLibrary() const;
    // The active library when it is ready and has its import module, else null.
    std::shared_ptr<Library> libraryTakingImports() const;
    // `handleWindowDidBecomeKey:`: lets the open library sync and remembers
    // the library of that window.
    void handleWindowDidBecomeKey(QWindow *window);
    // The Services entry: imports the clipboard (or the last drag) into the
    // library, opening the default library first.
    void openService(const QString &userData = QString());
    // A notification the user clicked (or one of its actions): opens the
    // default library and selects the notification's document ("uid" of its
    // user info), else the recent imports.
    void didReceiveNotificationResponse(quint32 id, const QString &actionKey, const QVariantMap &userInfo);
    void openLibrary(const QUrl &url);
    // `handleScanData:` of the scanner window: one scanned image goes to the
    // active library, else (none, or it closes) to the default library once
    // it is open.
    void handleScanData(const QByteArray &data);
    // `handleScannedPages:destination:`: the pages go to the active library,
    // else (none, or it closes) to the default library once it is open.
    void handleScannedPages(const QList<QByteArray> &pages, ScanDestination destination);
    // Whether the active library has a selected document to append to.
    bool scannerCanAppendToCurrentDocument();
    // `showScannerWindow(fileMode:)`: the scanner window, made on first use
    // and kept for the rest of the run: the older scanner dialog when
    // "UseLegacyScannerDialog" is on then, else the scanner window (the
    // kind made first stays). For the older dialog the file mode is stored
    // as "ScannerShowFileType"; its window closes first when on screen in
    // the other mode.
    void showScannerWindow(bool fileMode);
    mxScannerV2WindowController *scannerWindowController() const { return m_scannerWindowController.get(); }
    mxScannerWindowController *legacyScannerWindowController() const { return m_legacyScannerWindowController.get(); }
    // The scanner window's help page for ScanSnap scanners and the page of
    // the companion app for phones.
    static QUrl scanSnapHelpURL();
    static QUrl scannerCompanionAppURL();
    // The application's own URL schemes: "kelvara", "kelvara-space",
    // "kelvara2", "kelvara-sync".
    static const QSet<QString> &ownURLSchemes();
    // The handler the web-to-PDF renderer calls after each fallback to its
    // legacy engine: a "web2pdf-fallback" problem signal.
    void reportWebToPDFFallback(const QString &reason, bool legacySucceeded, const QMap<QString, QString> &fields);

    // --- Menu actions -------------------------------------------------------------------

    void doOpenDocument();
    void doOpenDefaultDocument();
    // `doCreateNewDocument:` (a package) and `doCreateNewDocumentFolder:`.
    void doCreateNewDocument(bool isFolder);
    // `doGenerateFakeData:` (a package) and `doGenerateFakeDataFolder:`.
    void doGenerateFakeData(bool isFolder);
    // `doSaveCopyTo:` and `doSaveCopyToFolder:` on the active library.
    void doSaveCopyTo(bool isFolder);
    void doShowAboutWindow();
    // `doShowAppSettings:`: the settings window, made on first use and kept
    // for the rest of the run.
    void doShowAppSettings();
    // The Quit command: while the open library imports, only once the user
    // confirms it (its dialogs' confirmQuitWhileImporting(), asked once at a
    // time; the program goes on while it is asked).
    void doQuit();
    // The actions of the application's menus, by command.
    ApplicationMenu::Actions menuActions();
    // File ▸ Open Recent: RecentLibraries, opened through the controller.
    ApplicationMenu::RecentLibraries recentLibrariesMenu();

    LibraryController &libraryController() { return *m_libraryController; }
    // Links and files handed to the program.
    InboundRequests &inbound() { return *m_inbound; }
    // What the application's object on the session bus does: a second start
    // and the desktop open links and files or bring the library back; the
    // script commands run on the current library.
    ApplicationBus::Hooks applicationBusHooks();
    FirstLaunchWindow *fleWindow() const { return m_fleWindow; }
    // The settings window; nullptr before the settings were first opened.
    SettingsWindow *settingsWindow() const { return m_settingsWindow.get(); }
    DesktopNotificationClient &notifications() { return *m_notifications; }
    // The support form's roads (`showSupportForm`, `doShowSupportForm:`, after a crash).
    AppSupportForm &supportForm() { return *m_supportForm; }

private:
    void finishAppLaunch();
    void registerWithCrashReporter();
    void makeFirstLaunchWindow();
    void showFirstLaunchWindow();
    void orderOutFirstLaunchWindow();
    void observeApplication();
    void runInstallers();
    // The windows of the open library, and the first of them that is
    // visible and not minimised.
    QList<QWidget *> libraryWindows() const;
    QWidget *visibleLibraryWindow() const;
    std::optional<QUrl> lastLibraryURL() const;
    CreateFlowUi createFlowUi();

    AppDelegateEnvironment m_environment;
    UserDefaults &m_defaults;
    VavManager &m_crashReporter;
    std::unique_ptr<LibraryController> m_libraryController;
    std::unique_ptr<InboundRequests> m_inbound;
    std::unique_ptr<DesktopNotificationClient> m_notifications;
    std::unique_ptr<DesktopSearchQueue> m_desktopSearches; // the desktop's searches, away from the window's thread
    AppSupportForm *m_supportForm = nullptr; // a child
    LaunchTransformerServices *m_transformerServices = nullptr; // a child
    QPointer<FirstLaunchWindow> m_fleWindow;
    std::unique_ptr<SettingsWindow> m_settingsWindow;
    // Starts and stops the assistant endpoint as its settings say.
    std::unique_ptr<McpServerController> m_mcpEndpoint;
    // What the scanner window hands its pages to: this delegate's services.
    std::unique_ptr<mxScannerDelegate> m_scannerDelegate;
    std::unique_ptr<mxScannerV2WindowController> m_scannerWindowController;
    std::unique_ptr<mxScannerWindowController> m_legacyScannerWindowController;
    std::weak_ptr<Library> m_lastActiveDocument;
    QList<NotificationToken> m_readyWaiters;
    Qt::ApplicationState m_applicationState = Qt::ApplicationInactive;
    bool m_setupDone = false;
    bool m_shiftKeyMode = false;
    bool m_optionKeyPressedAtStartup = false;
    bool m_terminating = false;
    bool m_quitting = false; // the quit road has ended: the event loop may end
    bool m_askingToQuit = false; // the question of quitting during an import is up

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
};

} // namespace kelvara
