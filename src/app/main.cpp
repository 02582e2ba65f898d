// The Kelvara program: the application object, the delegate and the launch.
#include "app/AppDelegate.h"
#include "app/DesktopIntegration.h"
#include "app/LauncherEntryBadge.h"
#include "app/inbound/ApplicationBus.h"
#include "app/inbound/ScriptCommandLine.h"
#include "app/InstallHelpers.h"
#include "app/LaunchArguments.h"
#include "app/ProgramUpdates.h"
#include "app/QuitSignals.h"
#include "app/UpdateDialogs.h"
#include "app/VavApplication.h"
#include "core/analysis/PageFeatureParser.h"
#include "core/exporter/SharedPrintSettings.h"
#include "core/foundation/environment/UserDefaults.h"
#include "core/foundation/environment/Version.h"
#include "core/foundation/logging/MxLogger.h"
#include "core/foundation/logging/QtMessageRouting.h"
#include "core/foundation/threading/ProcessEnd.h"
#include "core/image/ImageReading.h"
#include "core/mcp/ActionServicesFileReplacer.h"
#include "core/mcp/MxWebServer.h"
#include "core/pasteboard/PasteboardHelper.h"
#include "core/pdf/SmartPDFPage.h"
#include "core/pdf/web2pdf/WebEngineStartup.h"
#include "core/support/VavManager.h"
#include "gui/library/ErrorAlertView.h"
#include "gui/viewer/MVPDFController.h"
#include "gui/window/DirectSaveReceiver.h"

#include <QDBusConnection>
#include <QDir>
#include <QFile>
#include <QMimeData>
#include <QPrinterInfo>
#include <QScopeGuard>
#include <QTimer>

#include <cstdio>

#if defined(KELVARA_ADDRESS_SANITIZER)
// LeakSanitizer's suppressions in a sanitizer build of the program: what the
// web engine (Chromium, which renders imported HTML) and fontconfig, which
// it starts, still hold at exit, what QtPdf loses of a document it could
// not read (the viewer and the recognition open imported PDFs), and the read
// buffer SANE's test scanner drops at the end of a scan.
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libQt6WebEngineCore.so\nleak:libfontconfig.so\nleak:libQt6Pdf.so\nleak:libsane-test.so\nleak:libdbus-1.so\n";
}
#endif

namespace {

// The program with its windows, from the application object to the end of
// its event loop.
int launch(int argc, char **argv, const kelvara::LaunchArguments &arguments)
{
    // The web engine reads whether its sandbox is off when it starts, and
    // ends the program where it cannot run (as root with its sandbox,
    // without a usable sandbox or without its helper): decided before the
    // application object, from the environment alone. The engine itself is
    // loaded with the web views' module, when the first web page is needed
    // (AppDelegate, WebViewsModule).
    kelvara::WebEngineStartup::prepareProcess();
    kelvara::VavApplication application(argc, argv);
    // The desktop finds the entry (and so the icon) of the program's windows by this name.
    QGuiApplication::setDesktopFileName(QStringLiteral("de.morvane.Kelvara"));
    QApplication::setWindowIcon(kelvara::DesktopIntegration::programIcon());
    kelvara::installQtMessageRouting();
    kelvara::VavApplication::installTerminateHandler();
    // The library's errors (a library that cannot be opened among them) are
    // shown, not only logged.
    kelvara::ErrorAlertView::install();

    // One running instance: a second start hands its files and links over.
    kelvara::ApplicationBus bus(QDBusConnection::sessionBus());
    if (bus.claim() == kelvara::ApplicationBus::Role::secondary)
        return kelvara::ApplicationBus::forward(bus.connection(), arguments.items) ? 0 : 1;
    kelvara::WebEngineStartup::logPreparedPlan();

    // Before anything can take long: a quit request of the desktop then
    // takes the application's own road.
    kelvara::QuitSignals quitSignals;
    // Formatted PDFs and printouts use the default printer's paper until the
    // user chooses one (without a printer: the locale's).
    kelvara::SharedPrintSettings::setSystemDefaultPaper(QPrinterInfo::defaultPrinter().defaultPageSize());
    // The viewer finds the values on a shown page with the feature script.
    // The parser goes once the delegate (and every viewer with it) is gone.
    kelvara::MVPDFController::setDefaultFeatureParser(
        kelvara::MVPDFController::featureScriptParser(std::make_shared<kelvara::PageFeatureParser>()));
    const auto dropFeatureParser = qScopeGuard([] { kelvara::MVPDFController::setDefaultFeatureParser({}); });
    kelvara::AppDelegateEnvironment environment;
    kelvara::connectInstallHelpers(environment);
    // Each library's web server for the links to its documents' files.
    environment.libraryServices.makeWebServer = [](kelvara::Library &library) {
        return std::make_unique<kelvara::MxWebServer>(library);
    };
    // Files that X11 drag sources write on request (a mail program's
    // attachments, an archive's members) come as promises of the legacy kind.
    const std::shared_ptr<kelvara::DirectSaveReceiver> directSave = kelvara::DirectSaveReceiver::make();
    kelvara::PasteboardHelper::shared().setPromiseReceivers(directSave);
    const auto dropDirectSave = qScopeGuard([] { kelvara::PasteboardHelper::shared().setPromiseReceivers(nullptr); });
    environment.readPasteboard = [](const QMimeData &pasteboard, const std::shared_ptr<kelvara::Library> &library) {
        kelvara::PasteboardHelper::shared().read(pasteboard, library, std::nullopt, false, QStringLiteral("service"));
    };
    environment.dragPasteboard = [] { return kelvara::PasteboardHelper::shared().lastDrag(); };
    // The replace-file script command gives a document its new file through
    // the assistant's document service.
    environment.receiptFileReplacer = std::make_shared<kelvara::ActionServicesFileReplacer>();
    if (arguments.testShortWatchDelay)
        environment.watchedFolderDelay = std::chrono::seconds(1);
    // Software updates: made when the launch has finished, checked from the
    // menu and the settings; a self-contained copy run from elsewhere is
    // offered a move into an applications folder first.
    kelvara::UpdateDialogs updateDialogs;
    std::unique_ptr<kelvara::Updater> updater;
    const auto quitForUpdate = [] {
        if (kelvara::AppDelegate *delegate = kelvara::AppDelegate::instance())
            delegate->terminate();
    };
    environment.createUpdater = [&updater, &updateDialogs, quitForUpdate] {
        updater = kelvara::makeProgramUpdater(kelvara::UserDefaults::standard(), kelvara::VavManager::sharedManager(),
                                              updateDialogs, quitForUpdate);
        updater->start();
    };
    environment.checkForUpdates = [&updater](bool beta) {
        if (updater)
            updater->check(beta);
    };
    std::unique_ptr<kelvara::AppMover> mover;
    environment.moveToApplicationsFolder = [&mover, quitForUpdate](std::function<void(kelvara::MoveOutcome)> then) {
        mover = std::make_unique<kelvara::AppMover>(kelvara::programMoverEnvironment(quitForUpdate));
        mover->moveToApplicationsFolderIfNeeded(std::move(then));
    };
    kelvara::AppDelegate delegate(std::move(environment));
    QObject::connect(&quitSignals, &kelvara::QuitSignals::quitRequested, &delegate, &kelvara::AppDelegate::terminate);
    bus.setHooks(delegate.applicationBusHooks());
    kelvara::DesktopIntegration::installForUser();
    kelvara::LauncherEntryBadge launcherBadge;
    if (arguments.testCrash)
        QTimer::singleShot(0, [] { kelvara::VavManager::sharedManager().crash(); });
    if (arguments.testResignActive)
        delegate.runWhenLibraryReady([&delegate] { delegate.applicationWillResignActive(); });

    // The launch finishes before the event loop runs what was queued
    // meanwhile (a problem alert of the crash reporter among it).
    delegate.applicationWillFinishLaunching();
    delegate.openLaunchItems(arguments.items);
    delegate.applicationDidFinishLaunching();
    const int exitCode = application.exec();
    // The run ended as it should: the next start reports no crash of it.
    kelvara::VavManager::sharedManager().client().endRun();
    // Work left running (see endProcess()) could use the objects above.
    return kelvara::endProcess(exitCode);
}

} // namespace

int main(int argc, char **argv)
{
    // With these names Qt's own per-application paths agree with ours: a
    // plain QSettings is "$XDG_CONFIG_HOME/kelvara/kelvara.conf", the user
    // defaults file.
    QCoreApplication::setOrganizationName(QStringLiteral("kelvara"));
    QCoreApplication::setApplicationName(QStringLiteral("kelvara"));
    QCoreApplication::setApplicationVersion(QStringLiteral(KELVARA_VERSION));
    // Read before any application object exists: --help and --version need
    // no display and no session bus, a wrong switch is refused before
    // anything starts.
    QStringList argumentList;
    for (int i = 0; i < argc; ++i)
        argumentList.append(QString::fromLocal8Bit(argv[i]));
    const kelvara::LaunchArguments arguments = kelvara::LaunchArguments::parse(argumentList, QDir::currentPath());
    switch (arguments.request) {
    case kelvara::LaunchArguments::Request::help:
        std::fputs(qPrintable(kelvara::LaunchArguments::helpText() + u'\n'), stdout);
        return 0;
    case kelvara::LaunchArguments::Request::version:
        std::fputs(qPrintable(kelvara::LaunchArguments::versionText() + u'\n'), stdout);
        return 0;
    case kelvara::LaunchArguments::Request::usageError:
        std::fputs(qPrintable(QStringLiteral("kelvara: unknown option %1\n%2\n")
                                  .arg(arguments.unknownSwitch, kelvara::LaunchArguments::usageLine())),
                   stderr);
        return 2;
    case kelvara::LaunchArguments::Request::script: {
        // A script command from a shell (or a mail filter) needs no display.
        QCoreApplication application(argc, argv);
        return kelvara::ScriptCommandLine::run(argc, argv, QDBusConnection::sessionBus(), [] {
            return kelvara::ScriptCommandLine::readStandardInput(stdin);
        });
    }
    case kelvara::LaunchArguments::Request::launch:
        break;
    }
    // Scans as large as the pages the program renders are read, from the
    // import's threads: the limit is raised before any thread starts.
    kelvara::allowImagesUpTo(kelvara::SmartPDFPage::kMaxRenderPixels);
    // Nor the static objects, should the objects of the launch have left
    // work running as they went.
    return kelvara::endProcess(launch(argc, argv, arguments));
}
