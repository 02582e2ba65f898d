/*
 * Finds the program's desktop entry from the share program's own id and starts its Exec line with
 * the package. open() runs the chain: id, entry, command, start. A step that yields nothing hands
 * on an empty value, which open() logs and reports as false.
 */
#include "share/AppOpener.h"

#include "core/support/DesktopEntry.h"
#include "share/MxLog.h"

#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

namespace kelvara {

QString AppOpener::appIdentifier(const QString &ownIdentifier)
{
    QStringList parts = ownIdentifier.split(u'.');
    // split() returns at least one part, so this is valid even for an empty id. An id without a
    // dot leaves nothing, and open() then ends with "app not found".
    parts.removeLast();
    return parts.join(u'.');
}

QString AppOpener::findDesktopEntry(const QString &appIdentifier)
{
    if (appIdentifier.isEmpty())
        return {};
    return QStandardPaths::locate(QStandardPaths::ApplicationsLocation, appIdentifier + QLatin1String(".desktop"));
}

bool AppOpener::open(const QString &package, const QString &ownIdentifier, const Start &start)
{
    const QString identifier = appIdentifier(ownIdentifier);
    const QString entryPath = findDesktopEntry(identifier);
    const QString exec = entryPath.isEmpty()
                             ? QString()
                             : DesktopEntry::read(entryPath).value(DesktopEntry::kMainGroup, QStringLiteral("Exec"));
    if (exec.isEmpty()) {
        MxLog::logger().error(QStringLiteral("ShareExtension: app not found for bundle ID '") + identifier + u'\'');
        return false;
    }
    const bool wantsPath = exec.contains(QLatin1String("%f")) || exec.contains(QLatin1String("%F"));
    const QStringList command =
        DesktopEntry::execArguments(exec, wantsPath ? package : QUrl::fromLocalFile(package).toString());
    QString error;
    const Start starter = start ? start : [](const QString &program, const QStringList &arguments, QString *why) {
        QProcess process;
        process.setProgram(program);
        process.setArguments(arguments);
        if (process.startDetached())
            return true;
        *why = process.errorString();
        return false;
    };
    // Checked first because command.first() needs an element.
    if (command.isEmpty()) {
        error = QStringLiteral("the entry %1 has no program to run").arg(entryPath);
    } else if (starter(command.first(), command.mid(1), &error)) {
        return true;
    }
    MxLog::logger().error(QStringLiteral("ShareExtension: open failed: ") + error);
    return false;
}

} // namespace kelvara
