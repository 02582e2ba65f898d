/*
 * Ties the program together: the constructor fills the gaps in the library services, builds the
 * library controller, the inbound requests and the notification client on them, and the launch
 * methods then open a library. Menus, the bus, notifications, scans and the desktop's search
 * mostly end in openDefaultDocumentAndDisplay(), which opens the last library or brings the open
 * one forward and runs a block once there is a library to work on. Quitting runs in steps through
 * terminate(), with m_terminating keeping it to one run and m_quitting letting the final quit
 * event pass. Much of the work finishes in callbacks, so these hold a QPointer, a weak pointer or
 * a removable observer token.
 */
#include "app/AppDelegate.h"

#include "app/AboutWindow.h"
#include "app/AppDefaults.h"
#include "app/AppSupportForm.h"
#include "app/FirstLaunchWindow.h"
#include "app/inbound/ScriptSearchCommands.h"
#include "core/desktopsearch/DesktopSearchQueue.h"
#include "core/desktopsearch/DesktopSearchResults.h"
#include "core/desktopsearch/SpotlightIntents.h"
#include "core/desktopsearch/SpotlightLibraryController.h"
#include "app/LaunchTransformerServices.h"
#include "app/MenuLinks.h"
#include "app/ProblemAlertView.h"
#include "app/ServicePasteboard.h"
#include "app/WebViewsModule.h"
#include "app/inbound/ImportModuleFactory.h"
#include "app/inbound/InboundRequests.h"
#include "app/inbound/ScriptExportCommand.h"
#include "app/inbound/ScriptImportCommand.h"
#include "app/inbound/ScriptRecordJSON.h"
#include "app/inbound/ScriptReplaceFileCommand.h"
#include "core/analysis/mxVisionOCR.h"
#include "core/create/SampleLibrary.h"
#include "core/foundation/environment/UserDefaults.h"
#include "core/foundation/files/PrivateTemporaryFolder.h"
#include "core/foundation/logging/MxLogger.h"
#include "core/foundation/text/Localization.h"
#include "core/foundation/threading/NotificationCenter.h"
#include "core/foundation/threading/Notifications.h"
#include "core/model/DocumentSchema.h"
#include "core/model/MxTemplateTokenTransformer.h"
#include "core/exporter/FormattedPdf.h"
#include "core/foundation/types/MVDateTransformers.h"
#include "core/foundation/types/ValueTransformerRegistry.h"
#include "core/library/CurrentLibrarySlot.h"
#include "core/library/Library.h"
#include "core/library/LibraryModuleRegistry.h"
#include "core/library/LibraryController.h"
#include "core/library/LibraryWindows.h"
#include "core/library/MVImportSession.h"
#include "core/mcp/McpServerController.h"
#include "core/mcp/MxMcpServer.h"
#include "core/payments/DocumentExchangeRateUpdater.h"
#include "core/settings/MxDefaults.h"
#include "gui/scanner/mxScannerV2WindowController.h"
#include "gui/scanner/mxScannerWindowController.h"
#include "gui/settings/SettingsWindow.h"
#include "gui/settings/library/LogSettingsView.h"
#include "core/scanner/mxScannerDelegate.h"
#include "core/documents/MxTagsTransformer.h"
#include "core/library/RecentLibraries.h"
#include "core/library/UserLogStore.h"
#include "core/pdf/web2pdf/mxWebToPDF.h"
#include "core/foundation/environment/AppWebsite.h"
#include "core/storage/ICloudLibraryContainer.h"
#include "core/support/DesktopNotifications.h"
#include "core/support/VavManager.h"
#include "core/create/SettingsMigration.h"
#include "gui/create/CreateFlows.h"
#include "core/exporter/TemplateTokens.h"
#include "core/exporter/TokenEditing.h"
#include "gui/exporter/ExportModule.h"
#include "gui/exporter/MVReport.h"
#include "gui/library/ImportQuestionsView.h"
#include "gui/library/SourcesQuestionsView.h"
#include "gui/library/WatchFolderQuestionView.h"
#include "gui/library/ImportsCutShortAlert.h"
#include "gui/library/LibraryDialogsView.h"
#include "gui/ui/WebViews.h"
#include "gui/library/LibraryOverlayWindowController.h"
#include "gui/ui/MxViewControllerBase.h"
#include "gui/library/LibraryOverlays.h"
#include "gui/ui/AlertFunctions.h"
#include "gui/window/CommandRouter.h"
#include "gui/window/MVKelvaraWindow.h"
#include "gui/list/DocumentListRegistration.h"
#include "gui/settings/library/LibrarySettingsRegistration.h"
#include "gui/window/MVKelvaraWindowController.h"
#include "gui/viewer/MVPDFView.h"
#include "core/pdf/web2pdf/WebEngineStartup.h"

#include <QApplication>
#include <QMainWindow>
#include <QMenuBar>
#include <QPointer>
#include <QClipboard>
#include <QEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMainWindow>
#include <QMenuBar>
#include <QMimeData>
#include <QThreadPool>
#include <QTimer>
#include <QWindow>

#include <exception>

namespace kelvara {
namespace {

// Set by the constructor and cleared by the destructor only while it still points at the object
// being destroyed, so the end of an older delegate does not wipe out a newer one.
AppDelegate *g_instance = nullptr;

// A library opens with nothing selected, so its dashboard (a web view)
// shows as soon as its list holds documents. Once `library` holds any, the
// web views' module is loaded: the count is known before the list shows,
// so the module loads while the window shows the library loading, not when
// the list has shown and the user may be at work in it. An empty library
// loads nothing until its first document arrives.
void loadWebViewsOnceFilled(Library &library, QWidget *window)
{
    if (library.documentCount() > 0) {
        WebViewsModule::load();
        return;
    }
    // The observer has to remove itself, but its token exists only once addObserver() has
    // returned. Both lambdas therefore share a box that is filled afterwards.
    auto token = std::make_shared<NotificationToken>();
    *token = NotificationCenter::defaultCenter().addObserver(
        QString(mx_didChangeDocumentCount), &library, NotificationCenter::Delivery::Main,
        [token](const Notification &notification) {
            // A notification without a "count" reads as 0 and is passed over like an empty
            // library; the observer stays until a count of 1 or more arrives.
            if (notification.userInfo.value(QStringLiteral("count")).toLongLong() <= 0)
                return;
            NotificationCenter::defaultCenter().removeObserver(*token);
            WebViewsModule::load();
        });
    // A window destroyed while its library is still empty takes the observer with it. Otherwise
    // the registration would outlast the window it was made for.
    QObject::connect(window, &QObject::destroyed, [token] { NotificationCenter::defaultCenter().removeObserver(*token); });
}

// Read by lastLibraryURL() only when the list of recent libraries is empty.
const QString kLastOpenDocumentKey = QStringLiteral("MVPrefLastOpenDocumentURL");
// The tree node selected when a clicked notification carries no document uid.
const QString kRecentImportsNode = QStringLiteral("filter/recent");
// The program's desktop file, without ".desktop".
const QString kDesktopEntry = QStringLiteral("de.morvane.Kelvara");

QString trueOrFalse(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

// Runs an install helper; what it throws is logged and goes no further, so
// the next one runs.
void runGuarded(const char *name, const std::function<void()> &installer)
{
    if (!installer)
        return;
    try {
        installer();
    } catch (const std::exception &error) {
        log.warning(QStringLiteral("#install %1 failed: %2").arg(QLatin1String(name), QString::fromLocal8Bit(error.what())));
    } catch (...) {
        log.warning(QStringLiteral("#install %1 failed: an unknown exception").arg(QLatin1String(name)));
    }
}

} // namespace

// The later initialisers read m_environment, not the argument, which has been moved from by then.
// Members are initialised in the order of their declaration, so m_environment has to stay declared
// ahead of m_defaults, m_crashReporter and m_mcpEndpoint. A null pointer in the environment
// selects the shared object of the program; a given one replaces it.
AppDelegate::AppDelegate(AppDelegateEnvironment environment, QObject *parent)
    : VavAppDelegate(parent),
      m_environment(std::move(environment)),
      m_defaults(m_environment.defaults ? *m_environment.defaults : UserDefaults::standard()),
      m_crashReporter(m_environment.crashReporter ? *m_environment.crashReporter : VavManager::sharedManager()),
      m_desktopSearches(std::make_unique<DesktopSearchQueue>()),
      m_mcpEndpoint(std::make_unique<McpServerController>(
          m_environment.mcpServer ? *m_environment.mcpServer : MxMcpServer::shared(), &m_defaults))
{
    g_instance = this;
    // Registered before anything below reads a setting, so a key the user has not set already
    // answers with its default.
    registerAppDefaults(m_defaults, isBetaBuild());
    startCrashReporting(m_crashReporter);
    // Creates m_supportForm. This has to precede the inbound hooks further down, because their
    // lambda copies the pointer at that moment; copied earlier it would stay null and links to the
    // support form would do nothing.
    registerWithCrashReporter();

    // A working copy whose empty slots are filled below. What the environment supplies is kept, so
    // a caller can replace single services and still get the standard ones for the rest. The
    // finished set goes to the library controller, so a slot filled after that point would not
    // reach it through this copy.
    LibraryServices services = m_environment.libraryServices;
    if (!services.dialogs)
        services.dialogs = std::make_shared<LibraryDialogsView>();
    if (!services.makeUserLogHandler)
        services.makeUserLogHandler = [](Library &library) {
            return std::make_shared<UserLogHandler>(library.userLog());
        };
    if (!services.makeImportModule)
        services.makeImportModule = [this](Library &library) {
            ImportModuleHooks hooks;
            // m_notifications is created near the end of the constructor, so the pointer is tested
            // at the time of the call. The answer true means only that the notification was handed
            // over; a failure to send it comes later, in the callback, and is logged there.
            hooks.deliverNotification = [this](const ImportNotificationContent &content, QString *) {
                if (!m_notifications)
                    return false;
                DesktopNotification notification;
                notification.title = content.title;
                // Trimming removes the line break that an empty part leaves behind: the subtitle
                // "3 documents" with an empty body gives "3 documents\n" and then "3 documents",
                // while two filled parts stay on two lines.
                notification.body = QStringList{content.subtitle, content.body}.join(u'\n').trimmed();
                notification.icon = content.attachmentPath.isEmpty()
                                        ? QString()
                                        : QUrl::fromLocalFile(content.attachmentPath).toString();
                notification.userInfo = content.userInfo;
                m_notifications->notify(notification, [](const Result<quint32> &sent) {
                    if (!sent)
                        log.warning(QStringLiteral("Failed to deliver notification: ") + sent.error().message);
                });
                return true;
            };
            // The library controller is built from these very services, so it does not exist yet
            // when this hook is made. It is looked up when the hook runs.
            hooks.openLibrary = [this](const QUrl &url) {
                if (m_libraryController)
                    m_libraryController->openLibraryWhenValid(url);
            };
            // The report comes at the end of a run, whenever that is: the
            // alert shows without an event loop of its own.
            hooks.showImportErrors = [](const QString &message, const QString &informativeText) {
                postErrorAlert(message + QStringLiteral("\n\n") + informativeText);
            };
            // Application-modal: the module is made before the library's window.
            hooks.questions = std::make_shared<ImportQuestionsView>();
            // The hook holds the library weakly, so a pending question does not keep a closed
            // library alive. The inner function looks the sources module up when it is called and
            // answers null if the library or its modules have gone by then. The question view is
            // static, so the offers of all libraries share one.
            hooks.offerToWatchFolder = [this, owner = library.weak_from_this()](const QUrl &folder) {
                static WatchFolderQuestionView question;
                offerToWatchFolder(folder, m_defaults, question, [owner]() -> LibrarySourcesModule * {
                    const std::shared_ptr<Library> alive = owner.lock();
                    const std::shared_ptr<LibraryModuleRegistry> modules = alive ? LibraryModuleRegistry::of(*alive) : nullptr;
                    return modules ? modules->sources() : nullptr;
                });
            };
            return makeImportModule(library, hooks);
        };
    if (!services.makeSpotlightController)
        services.makeSpotlightController = [](Library &library) -> std::unique_ptr<LibrarySpotlightController> {
            return SpotlightLibraryController::create(library, SpotlightEnvironment::standard());
        };
    if (!services.makeSourcesModule)
        services.makeSourcesModule = [this](Library &library) -> std::unique_ptr<LibrarySourcesModule> {
            SourcesServices sources;
            // Evaluated when a library gets its sources module, not here in the constructor.
            // setupApplication() stores the state of the Shift key before it opens the library,
            // and so a start with Shift held makes a module that does not observe its folders.
            sources.shouldObserve = !m_shiftKeyMode;
            sources.importDelay = m_environment.watchedFolderDelay;
            sources.questions = std::make_shared<SourcesQuestionsView>();
            return std::make_unique<MVSources>(library, std::move(sources));
        };
    // Widgets need a QApplication. Under a plain QCoreApplication or QGuiApplication the cast
    // gives null and this slot stays as the caller left it; the export, report and window
    // factories below are guarded in the same way.
    if (!services.reportImportsCutShort && qobject_cast<QApplication *>(QCoreApplication::instance()))
        services.reportImportsCutShort = [](Library &library, const QStringList &names) {
            const std::shared_ptr<LibraryWindows> windows = LibraryWindows::of(library);
            // The import may be reported before the library has a window. The alert is then given
            // a null parent instead of the library's window.
            LibraryWindowController *controller = windows ? windows->firstWindow() : nullptr;
            showImportsCutShort(controller ? qobject_cast<QWidget *>(controller->windowObject()) : nullptr, names);
        };
    if (!services.runScriptImport)
        services.runScriptImport = [](Library &library, LibraryImportModule &module, const QVariantMap &arguments) {
            ScriptImportCommand::runPendingImport(library, module, arguments);
        };
    if (!services.unlockLibrary)
        installLibraryOverlays(services);
    if (!services.rescueLibrary)
        services.rescueLibrary = [this](const QUrl &package) { mxOfferLibraryRescue(package, createFlowUi()); };
    if (!services.enqueueFakePdfOperations)
        services.enqueueFakePdfOperations = [](Library &library) { enqueueFakePdfOperations(library); };
    if (!services.migrateSettings)
        services.migrateSettings = [this](Library &library) { migrateSettings(library, m_defaults); };
    if (!services.migrateEarlierLibrary)
        // The read fails right after the offer: the question comes on a later turn.
        services.migrateEarlierLibrary = [this](const QUrl &package) {
            QMetaObject::invokeMethod(
                this, [this, package] { migrationKelvara1(package, createFlowUi()); }, Qt::QueuedConnection);
        };
    installExportNameTemplates();
    if (!services.expandTemplate)
        services.expandTemplate = [](const QString &templateText, const QVariantMap &values) {
            return stringForObject(TemplateObject{nullptr, values}, templateText);
        };
    if (!services.makeExportModule && qobject_cast<QApplication *>(QCoreApplication::instance()))
        services.makeExportModule = [](Library &library) { return std::make_unique<ExportModule>(library); };
    if (!services.makeReportModule && qobject_cast<QApplication *>(QCoreApplication::instance()))
        services.makeReportModule = [](Library &library) {
            // The "formatted" attachments: numbered pages with the library's
            // stamps, a blank page for a document without a file.
            auto formatted = [weak = library.weak_from_this()](const QList<DocumentSchema *> &documents,
                                                               const QString &path) {
                // The report module keeps this function, so it holds the library weakly. Once the
                // library has gone the lock fails and the answer is false, without a PDF being
                // attempted; otherwise the answer tells whether pdfForPositions() gave a result.
                const std::shared_ptr<Library> owner = weak.lock();
                return owner && pdfForPositions(documents, false, true, true, path, owner->settingsShare()).has_value();
            };
            return std::make_unique<MVReport>(library, std::move(formatted));
        };
    if (!services.makeWindowController && qobject_cast<QApplication *>(QCoreApplication::instance())) {
        registerDocumentLists();
        // The web engine ends the whole process at its first page where it
        // cannot start (no helper program, no sandbox): there the dashboard
        // stays the native summary. Elsewhere the web views come from their
        // module, loaded once the library holds documents or when the first
        // of them is about to show; each shows in a child window of its own,
        // so the library window is never made anew for one.
        const std::optional<WebEngineStartup::Plan> engine = WebEngineStartup::preparedPlan();
        // No prepared plan counts as able to start; only a plan whose canStart is false turns this
        // off. The flag governs both the web dashboard's registration and the loading of the
        // module for a filled library, while the module itself is installed either way.
        const bool webViews = !engine || engine->canStart;
        WebViewsModule::install();
        if (webViews)
            registerWebDashboard();
        registerLibrarySettings();
        // The classic window, or the web application alone when "ReplaceClassic" is on.
        services.makeWindowController = [this, webViews](Library &library,
                                               LibraryWindowKind kind) -> std::unique_ptr<LibraryWindowController> {
            // Where the web engine cannot start, the classic window stands in
            // for the web application's.
            if (WebViews *views = kind == LibraryWindowKind::web ? WebViews::get() : nullptr) {
                // The factory may answer null, or a window that is no QMainWindow. Both cases give
                // a null pointer in the cast below, so the menus are skipped and the result is
                // passed on unchanged.
                std::unique_ptr<LibraryWindowController> web = views->makeWebAppWindow(library.shared_from_this());
                // The program's menus and their shortcuts (Settings, Quit, ...)
                // in the web application's window too.
                if (auto *window = qobject_cast<QMainWindow *>(web ? web->windowObject() : nullptr))
                    ApplicationMenu::fill(window->menuBar(), menuActions(), recentLibrariesMenu());
                return web;
            }
            auto controller = std::make_unique<MVKelvaraWindowController>(library.shared_from_this());
            if (webViews)
                loadWebViewsOnceFilled(library, controller->kelvaraWindow());
            ApplicationMenu::fill(controller->kelvaraWindow()->menuBar(), menuActions(), recentLibrariesMenu(),
                                  ApplicationMenu::MenuScope::libraryWindow);
            return controller;
        };
    }
    // Built only after the services are complete, and before InboundRequests, which is given a
    // reference to the controller and so depends on it existing.
    m_libraryController = std::make_unique<LibraryController>(services);
    m_libraryController->setOrderOutFirstLaunchWindow([this] { orderOutFirstLaunchWindow(); });
    InboundRequests::Hooks inboundHooks;
    inboundHooks.openDefaultDocumentAndDisplay = [this](bool display, std::function<void()> block) {
        openDefaultDocumentAndDisplay(display, std::move(block));
    };
    inboundHooks.currentLibrary = [] { return CurrentLibrarySlot::current(); };
    inboundHooks.showSupportForm = [form = QPointer<AppSupportForm>(m_supportForm)](const SupportFormRequest &request) {
        if (form)
            form->showSupportFormForLink(request.body, request.includePreferences, request.threadId);
    };
    // A failed link or file brings up the first-launch window only when nothing is open and
    // nothing is still opening. With a library at hand the user keeps that window, and with
    // another one on its way the outcome of that opening decides.
    inboundHooks.libraryOpenFailed = [this] {
        if (!m_libraryController->currentDocument() && m_libraryController->currentlyOpening() == 0)
            showFirstLaunchWindow();
    };
    m_inbound = std::make_unique<InboundRequests>(*m_libraryController, std::move(inboundHooks));

    ensureInstallationId(m_defaults);
    m_transformerServices = new LaunchTransformerServices({}, this);
    m_transformerServices->install();
    // Interface bindings find these by name; the named ones come first.
    MxTagsTransformer::registerShared();
    ValueTransformerRegistry::shared().setValueTransformer(std::make_shared<MxTemplateTokenTransformer>(),
                                                           QString::fromLatin1(MxTemplateTokenTransformer::kName));
    ValueTransformerRegistry::shared().setValueTransformer(std::make_shared<MxDateTimeTransformer>(),
                                                           QString::fromLatin1(MxDateTimeTransformer::kName));
    ValueTransformerRegistry::shared().registerLaunchTransformers();
    registerTokenTransformers();
    // Documents in a foreign currency get their rate once it is at hand.
    DocumentExchangeRateUpdater::shared()->install();
    // Shift or Ctrl held while files come in renders mail messages whole.
    MVImportSession::setAltModeProbe([] {
        return bool(QGuiApplication::queryKeyboardModifiers() & (Qt::ShiftModifier | Qt::ControlModifier));
    });
    // The document viewer answers the library window's menu commands.
    MVPDFView::setWindowTargets([](QWidget *window, QObject *target, bool add) {
        // Viewers also sit in windows of other kinds, which have no supplemental targets; for
        // those the call does nothing. The flag tells adding from removing, so one function serves
        // both ends of a viewer's stay in a window.
        auto *libraryWindow = qobject_cast<MVKelvaraWindow *>(window);
        if (!libraryWindow)
            return;
        if (add)
            libraryWindow->addSupplementalTarget(target);
        else
            libraryWindow->removeSupplementalTarget(target);
    });
    // Commands that no window answers end with the delegate.
    CommandRouter::setApplicationTarget(new ApplicationMenu::CommandTable(menuActions(), recentLibrariesMenu(), this));

    // Until this line m_notifications is null, which the import hook above allows for. The web
    // views receive the bare pointer next, and the destructor takes it back before the client is
    // destroyed.
    m_notifications = std::make_unique<DesktopNotificationClient>(
        m_environment.sessionBus.value_or(QDBusConnection::sessionBus()), QStringLiteral("Kelvara"),
        kDesktopEntry);
    // The web pages' notifications go through the program's client.
    WebViews::setDesktopNotifications(m_notifications.get());
    makeFirstLaunchWindow();
}

// The order matters. Handlers and observers that hold this object or the notification client are
// withdrawn first, so none can run during the teardown. The windows follow while the members they
// point to still exist: the settings window has the defaults and the MCP endpoint, the scanner
// windows the scanner delegate. The first-launch window has no parent and is deleted by hand.
AppDelegate::~AppDelegate()
{
    WebViews::setDesktopNotifications(nullptr);
    mxWebToPDF::setFallbackHandler({});
    for (const NotificationToken &token : std::as_const(m_readyWaiters))
        NotificationCenter::defaultCenter().removeObserver(token);
    delete m_fleWindow;
    m_settingsWindow.reset();
    m_scannerWindowController.reset();
    m_legacyScannerWindowController.reset();
    if (g_instance == this)
        g_instance = nullptr;
}

AppDelegate *AppDelegate::instance() { return g_instance; }

// The reporting service's project key address and the project's issues; the
// service belongs to the deployment. Reports stay in the outbox here.
QString AppDelegate::crashReporterDSN() const
{
    return QStringLiteral("https://5b0f9e27a1d84c6397be40fa2c81d5e6@reports.morvane.de/2");
}

QString AppDelegate::crashReporterURL() const
{
    return QStringLiteral("https://reports.morvane.de/organizations/morvane/issues/?project=2");
}

void AppDelegate::registerWithCrashReporter()
{
    m_supportForm = new AppSupportForm(m_crashReporter, this);
    // Set before the check for a QApplication below, so the log settings reach the form in either
    // case. The QPointer turns the call into nothing once the form has been deleted with its
    // parent.
    LogSettingsView::setSupportForm([form = QPointer<AppSupportForm>(m_supportForm)](
                                         const QString &body, const QString &hint, const QString &category,
                                         bool includePreferences, const std::optional<QString> &threadId) {
        if (form)
            form->showSupportForm(body, hint, category, includePreferences, threadId);
    });
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        return;
    // The alert blocks no window: the quit key quits from it as from the menus.
    m_crashReporter.setProblemAlertPresenter(std::make_shared<ProblemAlertView>([self = QPointer<AppDelegate>(this)] {
        if (self)
            self->doQuit();
    }));
    const QPointer<AppSupportForm> form(m_supportForm);
    m_crashReporter.setSupportFormActions(
        [form] {
            if (form)
                form->doShowSupportFormAfterCrash();
        },
        [form] {
            if (form)
                form->doShowSupportForm();
        });
}

namespace {

// After a move the program restarts from the new place, and a failed
// privileged move quits it: the launch ends there.
bool launchGoesOnAfter(MoveOutcome outcome)
{
    switch (outcome) {
    case MoveOutcome::nothingToDo:
    case MoveOutcome::declined:
    case MoveOutcome::broughtForward:
    case MoveOutcome::failed:
        return true;
    case MoveOutcome::relaunching:
    case MoveOutcome::terminated:
        return false;
    }
    // Reached only by a value outside the enumerators. The switch has no default branch, so a
    // compiler can warn when an outcome is added without a decision here; until then such a value
    // lets the launch go on.
    return true;
}

} // namespace

// --- Launch ---------------------------------------------------------------------------------

void AppDelegate::applicationWillFinishLaunching()
{
    observeApplication();
    // Each fallback of the HTML renderer to its legacy engine becomes a
    // crash-reporter signal (reported once per distinct message).
    mxWebToPDF::setFallbackHandler([this](const mxWebToPDFFallbackReport &report) {
        reportWebToPDFFallback(report.reason, report.legacySucceeded, report.fields());
    });
}

void AppDelegate::observeApplication()
{
    auto *application = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
    if (!application)
        return;
    // Taken before the signal is connected, so the first change is compared with the real state
    // and not with an initial value.
    m_applicationState = application->applicationState();
    connect(application, &QGuiApplication::focusWindowChanged, this, &AppDelegate::handleWindowDidBecomeKey);
    connect(application, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        // Only the step away from the active state counts. Going from active to inactive and then
        // to hidden calls applicationWillResignActive() once, at the first step, because the
        // second one finds inactive as the previous state.
        const Qt::ApplicationState previous = std::exchange(m_applicationState, state);
        if (previous == Qt::ApplicationActive && state != Qt::ApplicationActive)
            applicationWillResignActive();
    });
    // Closing the last window leaves the program running.
    application->setQuitOnLastWindowClosed(false);
    // A request to quit from elsewhere (the desktop's, a quit() call) takes
    // the quit road too: the library's close needs the event loop running.
    application->installEventFilter(this);
    // Covers an end of the event loop that did not come through terminate(). With m_terminating
    // already set the steps have been started and are not repeated. Here there is nothing to
    // continue with, so the closing is started with an empty function and the MCP endpoint ended
    // right after.
    connect(application, &QCoreApplication::aboutToQuit, this, [this] {
        if (!m_terminating) {
            m_terminating = true;
            handleApplicationShouldTerminate({});
            applicationWillTerminate();
        }
    });
}

// Turns the first quit event into terminate() and swallows it, so the event loop keeps running
// while the library closes. Further quit events during the closing are swallowed too, and
// terminate() returns at once for them. When the closing is done, terminate() sets m_quitting and
// calls quit() itself, and that event passes through to Qt.
bool AppDelegate::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Quit && watched == QCoreApplication::instance() && !m_quitting) {
        terminate();
        return true;
    }
    return VavAppDelegate::eventFilter(watched, event);
}

void AppDelegate::openLaunchItems(const QList<QUrl> &items)
{
    // An empty list is dropped here, since the launch opens the default library on its own. The
    // bus's open hook treats an empty list differently: it brings the program forward.
    if (!items.isEmpty())
        m_inbound->openURLs(items);
}

void AppDelegate::applicationDidFinishLaunching()
{
    // Runs killed or crashed before their clean-up left their temporary
    // folders; running ones hold theirs locked.
    QThreadPool::globalInstance()->start([] { PrivateTemporaryFolder::removeAbandoned(); });
    if (m_environment.createUpdater)
        m_environment.createUpdater();
    const QString firstLaunchCheck = QStringLiteral("FirstLaunchCheck");
    // Stored at most once, and not in a run that follows a crash: after a crash the key is left as
    // it is, and the next launch without one before it sets it.
    if (!m_crashReporter.didCrashLastTime() && !m_defaults.boolValue(firstLaunchCheck))
        m_defaults.setValue(firstLaunchCheck, true);
    continueAppLaunch();
    // Reached as soon as continueAppLaunch() returns, even if the question about moving the
    // program is still unanswered. The text recognition warms up with the user's two language
    // settings as they are at this moment, or with the registered defaults.
    const bool correction = MxDefaults::readBool(m_defaults, defaultsKey::visionLangCorrection);
    const bool detection = MxDefaults::readBool(m_defaults, defaultsKey::visionGuessLanguage);
    if (m_environment.warmUpOCR)
        m_environment.warmUpOCR(correction, detection);
    else
        mxVisionOCR::warmup(correction, detection);
}

// Without a move function the launch finishes at once. With one it waits for the outcome, which
// may arrive after this method has returned; the QPointer then covers a delegate that has gone in
// the meantime. An outcome that restarts or ends the program stops here, so no library is opened
// in a process about to leave.
void AppDelegate::continueAppLaunch()
{
    if (!m_environment.moveToApplicationsFolder) {
        finishAppLaunch();
        return;
    }
    m_environment.moveToApplicationsFolder([self = QPointer<AppDelegate>(this)](MoveOutcome outcome) {
        if (self && launchGoesOnAfter(outcome))
            self->finishAppLaunch();
    });
}

void AppDelegate::finishAppLaunch()
{
    for (QWidget *window : QApplication::topLevelWidgets()) {
        // The check of menuWidget() is needed because QMainWindow::menuBar() creates an empty bar
        // when there is none. Without it, asking would give a menu bar to windows meant to have
        // none.
        if (auto *mainWindow = qobject_cast<QMainWindow *>(window); mainWindow && mainWindow->menuWidget())
            ApplicationMenu::hideHiddenItems(mainWindow->menuBar());
    }
    setupApplication();
    log.info(QStringLiteral("applicationDidFinishLaunching"));
    ICloudLibraryContainer::prewarmICloudContainer();
    // Started here, after the move question is settled and the setup is done. Its counterpart is
    // end(), called from applicationWillTerminate().
    m_mcpEndpoint->follow();
}

void AppDelegate::setupApplication()
{
    log.info(QStringLiteral("setupApplication"));
    // From now on applicationShouldOpenUntitledFile() may open the default library. Before this,
    // such a request is ignored, because the setup below opens the library itself.
    m_setupDone = true;
    // Qt has no shared URL cache: each network access manager keeps its own.
    connect(m_notifications.get(), &DesktopNotificationClient::actionInvoked, this,
            &AppDelegate::didReceiveNotificationResponse, Qt::UniqueConnection);
    // The answer itself is not used; only a failure is logged, and the launch does not wait for
    // it.
    m_notifications->capabilities([](const Result<QStringList> &answer) {
        if (!answer)
            log.info(QStringLiteral("Error requesting notification authorization: ") + answer.error().message);
    });
    const Qt::KeyboardModifiers modifiers = m_environment.keyboardModifiers ? m_environment.keyboardModifiers()
                                                                            : QGuiApplication::queryKeyboardModifiers();
    // Has to be stored before the library is opened below, since the sources module reads it when
    // it is made.
    m_shiftKeyMode = modifiers.testFlag(Qt::ShiftModifier);
    m_optionKeyPressedAtStartup = modifiers.testFlag(Qt::AltModifier);
    // With Alt held at the start the user picks the library. The dialog is put off to a later turn
    // of the event loop, so the installers and the rest of the launch run before it shows.
    if (m_optionKeyPressedAtStartup)
        QTimer::singleShot(0, this, &AppDelegate::doOpenDocument);
    else
        openDefaultDocumentAndDisplay(true, nullptr);
    // The installers come last, after the opening has been started or queued, so a slow or failing
    // helper does not stand in front of it.
    runInstallers();
}

void AppDelegate::runInstallers()
{
    runGuarded("reminders", m_environment.installReminders);
    runGuarded("printer shortcut", m_environment.installPrinterShortcut);
    runGuarded("mail rule", m_environment.installMailRule);
    runGuarded("search runner", m_environment.installSearchRunner);
}

// The common way to a library. If one is open or opening, its window is brought forward as wanted
// and the block waits for it to be ready. Otherwise the last library is opened and the block runs
// after that succeeded. With no library to open, or a failed opening, the first-launch window
// appears and the block is dropped, so a caller must not count on it running.
void AppDelegate::openDefaultDocumentAndDisplay(bool display, std::function<void()> block)
{
    log.info(QStringLiteral("#open openDefaultDocumentAndDisplay"));
    const bool hasVisible = visibleLibraryWindow() != nullptr;
    // A request without display is honoured only while a library window can be seen. With display
    // false and the one window minimised, hasVisible is false and effectiveDisplay becomes true,
    // so the window is restored below.
    const bool effectiveDisplay = display || !hasVisible;
    log.info(QStringLiteral("#open effectiveDisplay=%1 (requested=%2, hasVisible=%3)")
                 .arg(trueOrFalse(effectiveDisplay), trueOrFalse(display), trueOrFalse(hasVisible)));

    LibraryController &controller = *m_libraryController;
    if (controller.currentDocument() || controller.currentlyOpening() > 0) {
        if (effectiveDisplay) {
            // value(0) gives null for an empty list, which is the case while a library is still
            // opening and has no window yet.
            if (QWidget *window = libraryWindows().value(0)) {
                if (window->isMinimized())
                    window->showNormal();
                window->raise();
                window->activateWindow();
            }
        }
        runWhenLibraryReady(std::move(block));
        return;
    }
    const std::optional<QUrl> url = lastLibraryURL();
    if (!url) {
        log.info(QStringLiteral("#open No library to open: the first-launch window"));
        showFirstLaunchWindow();
        return;
    }
    // The completion may come after the delegate has gone, hence the QPointer. An error is shown
    // before the first-launch window appears, so the user learns why it did. On success that
    // window is hidden, and the block is run on a later turn, once this callback has returned.
    controller.openDocument(*url, effectiveDisplay,
                            [self = QPointer<AppDelegate>(this), block = std::move(block)](
                                const std::shared_ptr<Library> &library, bool, const std::optional<PresentableError> &error) {
                                if (!self)
                                    return;
                                if (!library) {
                                    if (error)
                                        self->m_libraryController->presentError(*error);
                                    self->showFirstLaunchWindow();
                                    return;
                                }
                                self->orderOutFirstLaunchWindow();
                                if (block)
                                    QTimer::singleShot(0, self.data(), block);
                            });
}

std::optional<QUrl> AppDelegate::lastLibraryURL() const
{
    if (const QList<QUrl> recent = RecentLibraries(m_defaults).urls(); !recent.isEmpty())
        return recent.first();
    const QString text = m_defaults.value(kLastOpenDocumentKey).toString();
    const QUrl url(text, QUrl::StrictMode);
    if (text.isEmpty() || !url.isValid() || url.isRelative()) {
        if (!text.isEmpty())
            log.warning(QStringLiteral("Last URL: ") + text);
        return std::nullopt;
    }
    return url;
}

// Runs the block at once when the current library is ready and has its import module; otherwise it
// waits for a state change to ready. The observer is registered for no particular sender, because
// the library that will become ready may not exist yet.
void AppDelegate::runWhenLibraryReady(std::function<void()> block)
{
    if (!block)
        return;
    const std::shared_ptr<Library> current = CurrentLibrarySlot::current();
    if (current && current->libraryState() == LibraryState::ready && importModuleOf(*current)) {
        block();
        return;
    }
    // The box: the observer removes itself when it fires.
    auto token = std::make_shared<NotificationToken>();
    *token = NotificationCenter::defaultCenter().addObserver(
        QString(MVLibraryStateDidChange), nullptr, NotificationCenter::Delivery::Main,
        [this, token, block = std::move(block)](const Notification &notification) {
            if (notification.userInfo.value(QString(kLibraryStateKey)).toInt() != int(LibraryState::ready))
                return;
            // The observer is removed and its token taken off the list before the block runs, so a
            // state change caused by the block cannot run it a second time.
            NotificationCenter::defaultCenter().removeObserver(*token);
            m_readyWaiters.removeOne(*token);
            block();
        });
    // Kept so that the destructor and the termination can withdraw waiters whose library has not
    // become ready. Their lambdas hold this object directly.
    m_readyWaiters.append(*token);
}

// The answer is false in either case, as the delegate takes care of the opening itself. The Alt
// flag is used up by the first call: that one does nothing, and a later one opens the default
// library in the usual way.
bool AppDelegate::applicationShouldOpenUntitledFile()
{
    if (m_optionKeyPressedAtStartup)
        m_optionKeyPressedAtStartup = false; // the open dialog is showing already
    else if (m_setupDone)
        openDefaultDocumentAndDisplay(true, nullptr);
    return false;
}

// --- First-launch window --------------------------------------------------------------------

void AppDelegate::makeFirstLaunchWindow()
{
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        return;
    // Made without a parent and so deleted in the destructor. It is built hidden;
    // showFirstLaunchWindow() and orderOutFirstLaunchWindow() only show and hide this one window,
    // and do nothing when it was not made.
    m_fleWindow = new FirstLaunchWindow;
    ApplicationMenu::fill(m_fleWindow->menuBar(), menuActions(), recentLibrariesMenu());
    connect(m_fleWindow, &FirstLaunchWindow::openLibraryRequested, this, &AppDelegate::doOpenDocument);
    connect(m_fleWindow, &FirstLaunchWindow::newLibraryRequested, this, [this] { doCreateNewDocument(false); });
}

void AppDelegate::showFirstLaunchWindow()
{
    if (!m_fleWindow)
        return;
    m_fleWindow->show();
    m_fleWindow->raise();
    m_fleWindow->activateWindow();
}

void AppDelegate::orderOutFirstLaunchWindow()
{
    if (m_fleWindow)
        m_fleWindow->hide();
}

// --- Termination ----------------------------------------------------------------------------

void AppDelegate::terminate()
{
    if (m_terminating)
        return;
    // Set before the closing starts, since that finishes later: another quit request in between
    // returns above. The callback first ends the MCP endpoint and then sets m_quitting ahead of
    // quit(); in the other order the event filter would swallow the event and the program would
    // stay.
    m_terminating = true;
    handleApplicationShouldTerminate([self = QPointer<AppDelegate>(this)] {
        if (!self)
            return;
        self->applicationWillTerminate();
        self->m_quitting = true;
        QCoreApplication::quit();
    });
}

// Waiting blocks are withdrawn first, so a library that becomes ready now does not start new work.
// Focus changes are disconnected as well, because closing windows moves the focus and each such
// change could start a sync on the library being closed. The clean-up and the continuation run
// only when the documents have been closed.
void AppDelegate::handleApplicationShouldTerminate(std::function<void()> then)
{
    log.info(QStringLiteral("handleApplicationShouldTerminate: Starting termination process"));
    for (const NotificationToken &token : std::as_const(m_readyWaiters))
        NotificationCenter::defaultCenter().removeObserver(token);
    m_readyWaiters.clear();
    if (auto *application = qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        disconnect(application, &QGuiApplication::focusWindowChanged, this, nullptr);
    closeAllDocumentsSynchronously([self = QPointer<AppDelegate>(this), then = std::move(then)] {
        if (!self)
            return;
        self->performTerminationCleanup();
        log.info(QStringLiteral("handleApplicationShouldTerminate: Termination process completed"));
        if (then)
            then();
    });
}

// The end is told through the continuation, which runs from the controller's own callback; this
// method itself may return earlier. What follows the closing therefore belongs in that function
// and not after the call.
void AppDelegate::closeAllDocumentsSynchronously(std::function<void()> then)
{
    const std::shared_ptr<Library> open = m_libraryController->currentDocument();
    log.info(QStringLiteral("closeAllDocumentsSynchronously: Closing %1 document(s)").arg(open ? 1 : 0));
    // A library already closing is not saved again from here, and one without changes needs no
    // save.
    if (open && open->isDocumentEdited() && !open->isClosing()) {
        log.info(QStringLiteral("closeAllDocumentsSynchronously: Saving document with unsaved changes"));
        open->saveDocument();
    }
    m_libraryController->closeAllDocuments([then = std::move(then)] {
        log.info(QStringLiteral("closeAllDocumentsSynchronously: All documents closed"));
        if (then)
            then();
    });
}

void AppDelegate::performTerminationCleanup()
{
    TerminationCleanup(m_defaults, m_environment.folders.value_or(TerminationCleanup::defaultFolders()))
        .performTerminationCleanup();
}

void AppDelegate::applicationWillTerminate()
{
    m_mcpEndpoint->end();
}

// Reached from the state handler when the program stops being the active one. The notification
// asks for a save at that point, so changes do not wait for the program's end.
void AppDelegate::applicationWillResignActive()
{
    log.debug(QStringLiteral("applicationWillResignActive"));
    NotificationCenter::defaultCenter().post(QString(mx_shouldSaveDocument));
}

bool AppDelegate::applicationShouldHandleReopen()
{
    // A minimised window does not count as visible, so calling the program up again restores it.
    // With a library window in sight nothing is done.
    if (!visibleLibraryWindow())
        openDefaultDocumentAndDisplay(true, nullptr);
    return true;
}

// The windows in the order of their controllers. Controllers whose window object is no widget are
// left out, so the list can be shorter than the number of controllers, or empty while a library is
// open.
QList<QWidget *> AppDelegate::libraryWindows() const
{
    QList<QWidget *> windows;
    if (const std::shared_ptr<LibraryWindows> open = m_libraryController->windows()) {
        for (const std::unique_ptr<LibraryWindowController> &controller : open->windowControllers()) {
            if (auto *window = qobject_cast<QWidget *>(controller->windowObject()))
                windows.append(window);
        }
    }
    return windows;
}

QWidget *AppDelegate::visibleLibraryWindow() const
{
    for (QWidget *window : libraryWindows()) {
        if (window->isVisible() && !window->isMinimized())
            return window;
    }
    return nullptr;
}

// --- Services -------------------------------------------------------------------------------

std::shared_ptr<Library> AppDelegate::activeLibrary() const
{
    if (std::shared_ptr<Library> current = m_libraryController->currentDocument())
        return current;
    // The fallback is held weakly. It was noted when a library window last got the focus, and
    // gives null once that library has been destroyed.
    return m_lastActiveDocument.lock();
}

// Stricter than activeLibrary(): the library must be ready and have its import module. The scan
// handlers take null as the sign to open or wait for a library.
std::shared_ptr<Library> AppDelegate::libraryTakingImports() const
{
    const std::shared_ptr<Library> library = activeLibrary();
    return library && library->isReady() && importModuleOf(*library) ? library : nullptr;
}

// A null window means the focus has left the program, and nothing is synced then. Any other window
// triggers the sync, but only a library window changes m_lastActiveDocument, so the settings or
// scanner window coming forward leaves it alone.
void AppDelegate::handleWindowDidBecomeKey(QWindow *window)
{
    if (!window)
        return;
    // Any window of the program coming to the front is a moment the user
    // expects the other devices' changes: the open library may sync.
    if (const std::shared_ptr<Library> library = m_libraryController->currentDocument())
        library->triggerSyncWindowActive();
    for (QWidget *libraryWindow : libraryWindows()) {
        if (libraryWindow->windowHandle() == window) {
            m_lastActiveDocument = m_libraryController->currentDocument();
            return;
        }
    }
}

void AppDelegate::openService(const QString &userData)
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    const QMimeData *service = clipboard ? clipboard->mimeData(QClipboard::Clipboard) : nullptr;
    log.info(QStringLiteral("#openService serviceBoard=%1 userData=%2")
                 .arg(describeMimeData(service), userData.isNull() ? QStringLiteral("nil") : userData));
    const QMimeData *drag = m_environment.dragPasteboard ? m_environment.dragPasteboard() : nullptr;
    const QMimeData *chosen = chooseServicePasteboard(service, drag) == ServicePasteboardChoice::drag ? drag : service;
    // The clipboard may change before the library is ready: hand over a copy.
    std::shared_ptr<QMimeData> board = copyMimeData(chosen);
    // Whether a pasteboard reader exists is tested inside the block, so the library is opened and
    // shown even where nothing can take the data. The shared pointer keeps the copied data alive
    // until the block has run.
    openDefaultDocumentAndDisplay(true, [this, board] {
        if (!m_environment.readPasteboard) {
            log.warning(QStringLiteral("#openService Nothing here reads the pasteboard"));
            return;
        }
        m_environment.readPasteboard(*board, CurrentLibrarySlot::current());
    });
}

// The notification's id and the action chosen play no part; only the "uid" in its data counts.
// With one, that document is selected, without one the node of recent imports. The work is put off
// to a later turn, and the selection waits for the library, since a click can arrive when none is
// open.
void AppDelegate::didReceiveNotificationResponse(quint32, const QString &, const QVariantMap &userInfo)
{
    const QVariant uid = userInfo.value(QStringLiteral("uid"));
    QTimer::singleShot(0, this, [this, uid] {
        openDefaultDocumentAndDisplay(true, [uid] {
            if (uid.isValid()) {
                NotificationCenter::defaultCenter().post(QString(mx_shouldSelectDocumentByUID), nullptr,
                                                         {{QStringLiteral("uid"), uid}});
            } else {
                NotificationCenter::defaultCenter().post(QString(mx_shouldSelectTreeNode), nullptr,
                                                         {{QStringLiteral("node"), kRecentImportsNode}});
            }
        });
    });
}

// An error is shown only when no library came of it. Unlike the opening of the default library, a
// failure here does not bring up the first-launch window.
void AppDelegate::openLibrary(const QUrl &url)
{
    m_libraryController->openDocument(
        url, true,
        [self = QPointer<AppDelegate>(this)](const std::shared_ptr<Library> &library, bool,
                                             const std::optional<PresentableError> &error) {
            if (self && !library && error)
                self->m_libraryController->presentError(*error);
        });
}

void AppDelegate::handleScanData(const QByteArray &data)
{
    // A library that closes or still loads has no import to take the image:
    // it waits until a library is ready.
    if (const std::shared_ptr<Library> library = libraryTakingImports()) {
        if (const std::shared_ptr<LibraryModuleRegistry> modules = LibraryModuleRegistry::of(*library))
            modules->handleData(data);
        return;
    }
    // The image is captured by value, because the caller's data may be gone when the block runs.
    // The library is looked up again at that point, as the one that becomes ready need not be the
    // one seen above.
    openDefaultDocumentAndDisplay(true, [data] {
        const std::shared_ptr<Library> library = CurrentLibrarySlot::current();
        if (const std::shared_ptr<LibraryModuleRegistry> modules = library ? LibraryModuleRegistry::of(*library) : nullptr)
            modules->handleData(data);
    });
}

// Follows handleScanData(): import at once if a library can take the pages, otherwise keep a copy
// of the pages and the destination until one can. If no library gets opened, the block does not
// run and the pages are not imported.
void AppDelegate::handleScannedPages(const QList<QByteArray> &pages, ScanDestination destination)
{
    if (const std::shared_ptr<Library> library = libraryTakingImports()) {
        ScannedPagesImport::importScannedPages(*library, pages, destination);
        return;
    }
    openDefaultDocumentAndDisplay(true, [pages, destination] {
        if (const std::shared_ptr<Library> library = CurrentLibrarySlot::current())
            ScannedPagesImport::importScannedPages(*library, pages, destination);
    });
}

namespace {

// The application delegate as the scanner window's owner.
class ScannerOwner final : public mxScannerDelegate
{
public:
    // Holds the delegate by reference, so it must not outlive it. The delegate owns this object
    // through m_scannerDelegate and releases the scanner windows that point to it first.
    explicit ScannerOwner(AppDelegate &app) : m_app(app) {}

    void handleScanData(const QByteArray &data) override { m_app.handleScanData(data); }
    std::optional<QUrl> scanSnapHelpURL() override { return AppDelegate::scanSnapHelpURL(); }
    bool handleScannedPages(const QList<QByteArray> &pages, ScanDestination destination) override
    {
        m_app.handleScannedPages(pages, destination);
        // Says that the pages were taken over, not that they are imported: they may still be
        // waiting for a library.
        return true;
    }
    std::optional<bool> scannerCanAppendToCurrentDocument() override { return m_app.scannerCanAppendToCurrentDocument(); }
    std::optional<QUrl> scannerCompanionAppURL() override { return AppDelegate::scannerCompanionAppURL(); }

private:
    AppDelegate &m_app;
};

} // namespace

// At most one of the two scanner windows exists in a run, since either is made only while both are
// missing. The first call thus decides the kind: if the setting is changed afterwards, the window
// already made is shown again.
void AppDelegate::showScannerWindow(bool fileMode)
{
    if (!m_scannerDelegate)
        m_scannerDelegate = std::make_unique<ScannerOwner>(*this);
    if (MxDefaults::readBool(m_defaults, defaultsKey::useLegacyScannerDialog)) {
        const QString fileModeKey = QStringLiteral("ScannerShowFileType");
        const bool storedFileMode = m_defaults.boolValue(fileModeKey);
        // A window that is open in the other mode is closed first, and the new mode is stored
        // before showWindow() is called below. With the mode unchanged the window stays open and
        // is only shown again.
        if (m_legacyScannerWindowController && m_legacyScannerWindowController->isVisible() && storedFileMode != fileMode)
            m_legacyScannerWindowController->close();
        m_defaults.setValue(fileModeKey, fileMode);
        if (!m_scannerWindowController && !m_legacyScannerWindowController) {
            m_legacyScannerWindowController = std::make_unique<mxScannerWindowController>();
            m_legacyScannerWindowController->setScannerDelegate(m_scannerDelegate.get());
        }
    } else if (!m_scannerWindowController && !m_legacyScannerWindowController) {
        m_scannerWindowController = std::make_unique<mxScannerV2WindowController>();
        m_scannerWindowController->delegate = m_scannerDelegate.get();
    }
    if (m_legacyScannerWindowController)
        m_legacyScannerWindowController->showWindow();
    else
        m_scannerWindowController->showWindow();
}

// False without a library or without a selected document, because appending needs a target.
bool AppDelegate::scannerCanAppendToCurrentDocument()
{
    const std::shared_ptr<Library> library = activeLibrary();
    return library && ScannedPagesImport::selectedDocumentUID(*library).has_value();
}

// Connects the commands that reach the program over the bus with the methods here. Many of the
// hooks hold this object directly, so the bus they are given to must not call them after the
// delegate has gone. The current library is fetched inside the hooks at each call, because it can
// change between two commands.
ApplicationBus::Hooks AppDelegate::applicationBusHooks()
{
    ApplicationBus::Hooks hooks;
    hooks.activate = [this] { applicationShouldHandleReopen(); };
    hooks.open = [this](const QList<QUrl> &items) {
        // An open request without items is a plain call to come forward, so it is treated like a
        // reopen.
        if (items.isEmpty())
            applicationShouldHandleReopen();
        else
            m_inbound->openURLs(items);
    };
    hooks.exportRecords = [](const QVariantMap &arguments, const QString &sender,
                             std::function<void(const ScriptReply &)> done) {
        ScriptExportCommand::Environment environment;
        // Gives null while the library is closing, so an export does not start on data about to go
        // away.
        environment.context = [] {
            const std::shared_ptr<Library> library = CurrentLibrarySlot::current();
            return library && !library->isClosing() ? library->moc() : nullptr;
        };
        // Names a library only while it is initialising. performWhenLoaded() can thus tell a
        // library that is still on its way from one that is missing.
        environment.loadingLibrary = []() -> std::shared_ptr<Library> {
            const std::shared_ptr<Library> library = CurrentLibrarySlot::current();
            return library && library->libraryState() == LibraryState::initializing ? library : nullptr;
        };
        // Commands may arrive in floods: the reply never waits for the alert.
        environment.showErrorAlert = [](const QString &message) { postErrorAlert(message); };
        environment.startWebServer = [] { NotificationCenter::defaultCenter().post(QString(mx_startWebServer)); };
        environment.recordJSON = &scriptRecordJSONObject;
        ScriptExportCommand::performWhenLoaded(arguments, sender, environment, std::move(done));
    };
    // This variant returns its reply directly, whereas the next one receives a function and
    // replies through it once the import has got that far. Both open the default library by the
    // same route and without a block.
    hooks.importValue = [this](const QVariantMap &arguments, const QString &sender) {
        ScriptImportCommand::Environment environment;
        environment.currentLibrary = [] { return CurrentLibrarySlot::current(); };
        environment.openDefaultLibrary = [this] { openDefaultDocumentAndDisplay(true, nullptr); };
        return ScriptImportCommand::perform(arguments, sender, environment);
    };
    hooks.importValueAndWait = [this](const QVariantMap &arguments, const QString &sender,
                                      std::function<void(const ScriptReply &)> done) {
        ScriptImportCommand::Environment environment;
        environment.currentLibrary = [] { return CurrentLibrarySlot::current(); };
        environment.openDefaultLibrary = [this] { openDefaultDocumentAndDisplay(true, nullptr); };
        ScriptImportCommand::performWaiting(arguments, sender, environment, std::move(done));
    };
    hooks.replaceFile = [this](const QVariantMap &arguments, const QString &sender,
                               std::function<void(const ScriptReply &)> done) {
        ScriptReplaceFileCommand::perform(arguments, sender, m_environment.receiptFileReplacer.get(), std::move(done));
    };
    hooks.findDocuments = [](const QVariantMap &arguments) { return ScriptSearchCommands::find(arguments); };
    hooks.sumDocuments = [](const QVariantMap &arguments) { return ScriptSearchCommands::sum(arguments); };
    // The answers come on the queue's thread and go straight to the bus.
    const auto answering = [](ApplicationBus::SearchDone done) {
        // Turns an answer of the queue into the bus's own form. A failed search gives the refusal
        // text and an empty list of documents, a search without hits an empty list and no refusal,
        // so the two can be told apart. The function runs off the main thread and therefore
        // touches nothing of the delegate.
        return [done = std::move(done)](const DesktopSearchQueue::Answer &answer) {
            ApplicationBus::SearchAnswer reply;
            if (!answer.ok())
                reply.refusal = answer.error().message;
            for (const DesktopSearchResults::Meta &meta : answer.valueOr({}))
                reply.documents.append({meta.id, meta.name, meta.description});
            done(reply);
        };
    };
    hooks.searchDocuments = [this, answering](const QStringList &terms, bool withMetas,
                                              ApplicationBus::SearchDone done) {
        m_desktopSearches->search(terms, withMetas, answering(std::move(done)));
    };
    hooks.documentMetas = [this, answering](const QStringList &ids, ApplicationBus::SearchDone done) {
        m_desktopSearches->metas(ids, answering(std::move(done)));
    };
    hooks.openDocument = [this](const QString &id) { openSpotlightDocument(id); };
    hooks.runShortcut = [this](const QString &action) { runSearchShortcut(action); };
    // Answers nothing when no library is current.
    hooks.workspaceId = []() -> std::optional<QString> {
        const std::shared_ptr<Library> library = CurrentLibrarySlot::current();
        return library ? scriptWorkspaceId(*library) : std::nullopt;
    };
    return hooks;
}

void AppDelegate::openSpotlightDocument(const QString &id)
{
    // A result of the desktop's search names its library too; the document
    // is looked for in the current library all the same.
    const qsizetype slash = id.indexOf(u'/');
    // Only the first slash separates the library from the document: "lib/42" gives "42", a plain
    // "42" stays as it is, and "lib/4/2" gives "4/2". With "lib/" the rest is empty and the
    // request is dropped below.
    const QString uid = slash < 0 ? id : id.mid(slash + 1);
    if (uid.isEmpty())
        return;
    log.info(QStringLiteral("#spotlight opening document ") + uid);
    openDefaultDocumentAndDisplay(true, [uid] { showSpotlightDocument(uid); });
}

// "find-receipts" lists the receipts and every other action text adds them up. The result comes
// back as a desktop notification; a failure takes the same way, with the error's message as the
// body, so the user gets an answer in both cases.
void AppDelegate::runSearchShortcut(const QString &action)
{
    const bool find = action == QLatin1String("find-receipts");
    QString answer;
    if (find) {
        const Result<FindReceiptsResult> found = SpotlightIntents::findReceipts({});
        answer = found.ok() ? found.value().dialog : found.error().message;
    } else {
        const Result<SumReceiptsResult> sum = SpotlightIntents::sumReceipts({});
        answer = sum.ok() ? sum.value().dialog : sum.error().message;
    }
    log.info(QStringLiteral("#spotlight %1: %2").arg(action, answer));
    DesktopNotification notification;
    notification.title = lc(find ? QStringLiteral("Find Receipts") : QStringLiteral("Sum Receipts"));
    notification.body = answer;
    notifications().notify(notification);
}

void AppDelegate::showSpotlightDocument(const QString &uid)
{
    const std::shared_ptr<Library> library = CurrentLibrarySlot::current();
    const std::shared_ptr<Context> moc = library ? library->moc() : nullptr;
    if (!moc)
        return;
    // The record is looked up first, because a search result can name a document that is in
    // another library or has been deleted. The user is then told so, instead of a selection being
    // posted for a document that is not there.
    if (!DocumentSchema::mxGetRecord(moc.get(), uid)) {
        log.userWarning(lc(QStringLiteral("spotlight.notFound")));
        return;
    }
    NotificationCenter::defaultCenter().post(QString(mx_shouldSelectDocumentByUID), library.get(),
                                             {{QStringLiteral("uid"), uid}});
}

QUrl AppDelegate::scanSnapHelpURL()
{
    return QUrl(helpURL(QStringLiteral("scansnap")));
}

QUrl AppDelegate::scannerCompanionAppURL()
{
    return appWebsiteURL(QStringLiteral("/ios?ref=scanner"));
}

const QSet<QString> &AppDelegate::ownURLSchemes()
{
    return kelvara::ownURLSchemes();
}

void AppDelegate::reportWebToPDFFallback(const QString &reason, bool legacySucceeded,
                                         const QMap<QString, QString> &fields)
{
    // The reason and the outcome become part of the message: the reason "timeout" with a working
    // legacy engine gives "Web2PDF fallback: timeout, legacy ok". As reports are counted by
    // distinct message, a reason is reported separately for success and failure, while details
    // that vary belong in the fields.
    m_crashReporter.captureSignal(QStringLiteral("web2pdf-fallback"),
                                  QStringLiteral("Web2PDF fallback: %1, legacy %2")
                                      .arg(reason, legacySucceeded ? QStringLiteral("ok") : QStringLiteral("failed")),
                                  fields);
}

// --- Menu actions ---------------------------------------------------------------------------

void AppDelegate::doOpenDocument() { m_libraryController->doOpenDocument(); }
void AppDelegate::doOpenDefaultDocument() { openDefaultDocumentAndDisplay(true, nullptr); }
void AppDelegate::doCreateNewDocument(bool isFolder) { mxLibraryCreateNewDocument(isFolder, createFlowUi()); }
void AppDelegate::doGenerateFakeData(bool isFolder) { mxLibraryGenerateFakeData(isFolder, createFlowUi()); }
void AppDelegate::doSaveCopyTo(bool isFolder) { mxSaveCopyAs(activeLibrary(), isFolder, createFlowUi()); }

// Made anew for each call and tied to the library controller, so the create, copy, rescue and
// migration dialogs share one source that the environment can replace.
CreateFlowUi AppDelegate::createFlowUi()
{
    return m_environment.createFlowUi ? m_environment.createFlowUi(*m_libraryController)
                                      : CreateFlowUi::standard(*m_libraryController);
}
void AppDelegate::doShowAboutWindow() { AboutWindow::showAboutWindow(); }

void AppDelegate::doShowAppSettings()
{
    // Made on first use and then kept, so the options are read only once. They contain plain
    // pointers to the defaults and the MCP endpoint, which is why the destructor releases the
    // window before those members go.
    if (!m_settingsWindow) {
        SettingsWindow::Options options;
        options.defaults = &m_defaults;
        options.mcpEndpoint = m_mcpEndpoint.get();
        // Read once: a language installed later is offered after a restart.
        options.languages = m_environment.ocrLanguages ? m_environment.ocrLanguages()
                                                       : mxVisionOCR::availableLanguages();
        // Without an update function in the environment the option stays empty, just as the two
        // update commands are missing from the menus.
        if (m_environment.checkForUpdates)
            options.checkForUpdates = [this] { m_environment.checkForUpdates(false); };
        m_settingsWindow = std::make_unique<SettingsWindow>(std::move(options));
        // The settings window has no menus: the keys that quit elsewhere
        // quit there too.
        ApplicationMenu::addQuitShortcut(m_settingsWindow.get(), menuActions());
    }
    m_settingsWindow->showSettings();
}

// The way out for the menus and the quit keys. It goes straight to terminate() unless an import is
// running; then the user is asked, and the program quits only on a yes. If the library has no
// dialogs to ask with, the quit is cancelled, so the import is not cut short without consent.
void AppDelegate::doQuit()
{
    // A running import would be cut short: the user decides first.
    const std::shared_ptr<Library> library = m_libraryController->currentDocument();
    const std::shared_ptr<LibraryModuleRegistry> modules = library ? m_libraryController->modules() : nullptr;
    if (modules && modules->isImporting()) {
        const std::shared_ptr<LibraryDialogs> dialogs = library->services().dialogs;
        if (m_askingToQuit)
            return; // the question is up already
        log.info(QStringLiteral("#quit Asking before quitting while documents are being imported"));
        if (!dialogs) {
            log.info(QStringLiteral("#quit Quit cancelled while documents are being imported"));
            return;
        }
        // The question returns at once and is answered later, so a second press of the quit key
        // could put up another. The flag blocks that, and the callback clears it on either answer,
        // so that after a no the user can be asked again.
        m_askingToQuit = true;
        dialogs->confirmQuitWhileImporting([self = QPointer<AppDelegate>(this)](bool quit) {
            if (!self)
                return;
            self->m_askingToQuit = false;
            if (!quit) {
                log.info(QStringLiteral("#quit Quit cancelled while documents are being imported"));
                return;
            }
            log.info(QStringLiteral("#quit Quit while documents are being imported"));
            self->terminate();
        });
        return;
    }
    terminate();
}

// The recent list is built from the defaults at each call, not kept, so menus filled at different
// times show what is stored at the moment. Opening goes through openLibraryWhenValid(), since an
// entry may point to a library that has been moved or deleted.
ApplicationMenu::RecentLibraries AppDelegate::recentLibrariesMenu()
{
    return {
        [this] { return RecentLibraries(m_defaults).shown(); },
        [this](const QUrl &url) { m_libraryController->openLibraryWhenValid(url); },
        [this] { RecentLibraries(m_defaults).clear(); },
    };
}

// The table behind the menus of every window and behind the application target that takes commands
// no window answers. It is made anew for each of them, and its functions refer to this object, so
// they see the current state when they are called and not that of the time the menu was filled.
ApplicationMenu::Actions AppDelegate::menuActions()
{
    ApplicationMenu::Actions actions{
        {Command::ShowAboutWindow, [this] { doShowAboutWindow(); }},
        {Command::ShowAppSettings, [this] { doShowAppSettings(); }},
        {Command::ShowSupportForm, [this] { m_supportForm->doShowSupportForm(); }},
        {Command::Quit, [this] { doQuit(); }},
        {Command::OpenDocument, [this] { doOpenDocument(); }},
        {Command::OpenDefaultDocument, [this] { doOpenDefaultDocument(); }},
        {Command::CreateNewDocument, [this] { doCreateNewDocument(false); }},
        {Command::CreateNewDocumentFolder, [this] { doCreateNewDocument(true); }},
        {Command::GenerateFakeData, [this] { doGenerateFakeData(false); }},
        {Command::GenerateFakeDataFolder, [this] { doGenerateFakeData(true); }},
        {Command::SaveCopyTo, [this] { doSaveCopyTo(false); }},
        {Command::SaveCopyToFolder, [this] { doSaveCopyTo(true); }},
        {Command::OpenService, [this] { openService(); }},
        {Command::ImportFromScanner, [this] { showScannerWindow(false); }},
        {Command::ImportFromScannerWithFileMode, [this] { showScannerWindow(true); }},
        {Command::OpenLogFile, [this] { doOpenLogFile(); }},
        {Command::Error, [this] { doError(); }},
        {Command::Crash, [this] { doCrash(); }},
    };
    // Where the program cannot update itself the two commands get no entry at all. The argument
    // tells them apart: false for the ordinary check, true for the one that includes beta
    // versions.
    if (m_environment.checkForUpdates) {
        actions.insert(Command::CheckForUpdates, [this] { m_environment.checkForUpdates(false); });
        actions.insert(Command::CheckForBetaUpdates, [this] { m_environment.checkForUpdates(true); });
    }
    const std::pair<Command, MenuLink> links[] = {
        {Command::ShowHelp, MenuLink::help},           {Command::ShowRevisionHelp, MenuLink::revisionHelp},
        {Command::ShowIOSApp, MenuLink::iosApp},       {Command::ShowNewsletter, MenuLink::newsletter},
        {Command::ShowVideos, MenuLink::videos},       {Command::ShowTwitter, MenuLink::twitter},
        {Command::ShowMastodon, MenuLink::mastodon},   {Command::ShowFacebook, MenuLink::facebook},
        {Command::WriteAppStoreReview, MenuLink::storeReview},
        {Command::ShowBillvane, MenuLink::billvane},   {Command::ShowFlatpage, MenuLink::flatpage},
    };
    // The link is copied into the function, since the array is local and gone when the menu is
    // used. The copy is spelt out because C++17 does not allow a lambda to capture a structured
    // binding by its name alone.
    for (const auto &[command, link] : links)
        actions.insert(command, [link = link] { openMenuLink(link); });
    return actions;
}

} // namespace kelvara
