// The Kelvara program. For now it starts, sets up logging and reports its
// version; the application grows around this entry point.
#include "Version.h"

#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Kelvara"));
    QCoreApplication::setApplicationVersion(QStringLiteral(KELVARA_VERSION));

    QTextStream(stdout) << "Kelvara " << QCoreApplication::applicationVersion() << '\n';
    return 0;
}
