// The Kelvara program. For now it starts, sets up logging and reports its
// version; the application grows around this entry point.
#include "core/foundation/logging/MxLogger.h"
#include "core/foundation/logging/QtMessageRouting.h"
#include "core/foundation/environment/Version.h"

#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // With these names Qt's own per-application paths agree with ours: a
    // plain QSettings is "$XDG_CONFIG_HOME/kelvara/kelvara.conf", the user
    // defaults file.
    QCoreApplication::setOrganizationName(QStringLiteral("kelvara"));
    QCoreApplication::setApplicationName(QStringLiteral("kelvara"));
    QCoreApplication::setApplicationVersion(QStringLiteral(KELVARA_VERSION));

    kelvara::installQtMessageRouting();
    kelvara::log.info(QStringLiteral("#app Kelvara %1 started").arg(QCoreApplication::applicationVersion()));

    QTextStream(stdout) << "Kelvara " << QCoreApplication::applicationVersion() << '\n';
    return 0;
}
