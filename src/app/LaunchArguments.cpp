#include "app/LaunchArguments.h"

#include <QDir>

namespace kelvara {
namespace {

QUrl itemURL(const QString &text, const QString &workingFolder)
{
    const QUrl url(text, QUrl::StrictMode);
    // "C:..." or a path with a colon is no URL; a scheme has two letters or more.
    if (url.isValid() && url.scheme().size() >= 2 && !text.startsWith(u'/'))
        return url;
    return QUrl::fromLocalFile(QDir::cleanPath(QDir(workingFolder).absoluteFilePath(text)));
}

} // namespace

LaunchArguments LaunchArguments::parse(const QStringList &arguments, const QString &workingFolder)
{
    LaunchArguments parsed;
    bool onlyItems = false;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        if (!onlyItems && argument == QLatin1String("--")) {
            onlyItems = true;
        } else if (!onlyItems && argument == QLatin1String("--test-crash")) {
            parsed.testCrash = true;
        } else if (!onlyItems && argument == QLatin1String("--test-resign-active")) {
            parsed.testResignActive = true;
        } else if (!onlyItems && argument.startsWith(u'-')) {
            parsed.ignored.append(argument);
        } else if (!argument.isEmpty()) {
            parsed.items.append(itemURL(argument, workingFolder));
        }
    }
    return parsed;
}

} // namespace kelvara
