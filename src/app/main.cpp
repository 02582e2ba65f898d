// The Kelvara program: the application object, the delegate and the launch.
#include "app/AppDelegate.h"
#include "app/InstallHelpers.h"
#include "app/LaunchArguments.h"
#include "app/QuitSignals.h"
#include "app/VavApplication.h"
#include "core/foundation/environment/Version.h"
#include "core/foundation/logging/MxLogger.h"
#include "core/foundation/logging/QtMessageRouting.h"
#include "core/support/VavManager.h"

#include <QDir>
#include <QTimer>

int main(int argc, char **argv)
{
    // With these names Qt's own per-application paths agree with ours: a
    // plain QSettings is "$XDG_CONFIG_HOME/kelvara/kelvara.conf", the user
    // defaults file.
    QCoreApplication::setOrganizationName(QStringLiteral("kelvara"));
    QCoreApplication::setApplicationName(QStringLiteral("kelvara"));
    QCoreApplication::setApplicationVersion(QStringLiteral(KELVARA_VERSION));
    kelvara::VavApplication application(argc, argv);
    kelvara::installQtMessageRouting();
    kelvara::VavApplication::installTerminateHandler();
    const kelvara::LaunchArguments arguments =
        kelvara::LaunchArguments::parse(QCoreApplication::arguments(), QDir::currentPath());

    // Before anything can take long: a quit request of the desktop then
    // takes the application's own road.
    kelvara::QuitSignals quitSignals;
    kelvara::AppDelegateEnvironment environment;
    kelvara::connectInstallHelpers(environment);
    kelvara::AppDelegate delegate(std::move(environment));
    QObject::connect(&quitSignals, &kelvara::QuitSignals::quitRequested, &delegate, &kelvara::AppDelegate::terminate);
    if (arguments.testCrash)
        QTimer::singleShot(0, [] { kelvara::VavManager::sharedManager().crash(); });
    if (arguments.testResignActive)
        delegate.runWhenLibraryReady([&delegate] { delegate.applicationWillResignActive(); });

    // The launch finishes before the event loop runs what was queued
    // meanwhile (a problem alert of the crash reporter among it).
    delegate.applicationWillFinishLaunching();
    delegate.openLaunchItems(arguments.items);
    delegate.applicationDidFinishLaunching();
    return application.exec();
}
