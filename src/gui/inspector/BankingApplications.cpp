/*
 * Finds installed banking programs through their desktop entries and starts one with a URL. The
 * lookup turns an id into a BankingApplication, or into nothing when the entry is unusable, and
 * the launch takes that value back. Nothing is cached between calls, so each lookup reads the
 * entry afresh.
 */
#include "gui/inspector/BankingApplications.h"

#include "core/support/DesktopEntry.h"

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

namespace kelvara {

const QStringList &bankingApplicationIDs()
{
    static const QStringList ids{QStringLiteral("com.moneymoney-app.retail"),
                                 QStringLiteral("com.syniumsoftware.ifinance4"),
                                 QStringLiteral("com.syniumsoftware.ifinance5"), QStringLiteral("de.ash.bankx")};
    return ids;
}

std::optional<BankingApplication> locateBankingApplication(const QString &id)
{
    const QString path = QStandardPaths::locate(QStandardPaths::ApplicationsLocation, id + QStringLiteral(".desktop"));
    if (path.isEmpty())
        return std::nullopt;
    const DesktopEntry entry = DesktopEntry::read(path);
    const QString exec = entry.value(DesktopEntry::kMainGroup, QStringLiteral("Exec"));
    // An Exec value that names no program could not be launched, so the entry counts as absent.
    if (DesktopEntry::execProgram(exec).isEmpty())
        return std::nullopt;
    BankingApplication application;
    application.id = id;
    application.exec = exec;
    const QString name = entry.value(DesktopEntry::kMainGroup, QStringLiteral("Name"));
    application.name = name.isEmpty() ? id : name;
    const QString icon = entry.value(DesktopEntry::kMainGroup, QStringLiteral("Icon"));
    // An absolute Icon value is loaded as a file; any other value is looked up by name in the icon
    // theme.
    if (!icon.isEmpty())
        application.icon = QFileInfo(icon).isAbsolute() ? QIcon(icon) : QIcon::fromTheme(icon);
    return application;
}

bool openURLWithApplication(const BankingApplication &application, const QString &url)
{
    QStringList arguments = DesktopEntry::execArguments(application.exec, url);
    if (arguments.isEmpty())
        return false;
    // The first element is the program itself and must come off before the rest is passed as its
    // arguments.
    const QString program = arguments.takeFirst();
    return QProcess::startDetached(program, arguments);
}

} // namespace kelvara
