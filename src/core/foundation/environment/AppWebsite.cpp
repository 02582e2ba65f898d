/*
 * Puts together addresses on the web site from a base, an optional language segment and a path.
 * The help links all run through helpPagePath, which picks the draft or the public page by
 * isBetaBuild, and then through appWebsiteURL.
 */
#include "core/foundation/environment/AppWebsite.h"

#include "core/foundation/environment/BundleInfo.h"
#include "core/foundation/environment/DefaultsKeys.h"
#include "core/foundation/text/Localization.h"
#include "core/foundation/environment/UserDefaults.h"

namespace kelvara {

QUrl appWebsiteURL(const QString &path)
{
    QString address = QLatin1String(kAppWebsiteBase);
    const QString language = lcd(QStringLiteral("url.lang"), QString());
    if (!language.isEmpty())
        address += u'/' + language;
    // With language "de", the paths "help" and "/help" both end in "/de/help".
    if (!path.startsWith(u'/'))
        address += u'/';
    address += path;
    return QUrl(address);
}

namespace {

QString helpPagePath()
{
    // The query stands here because helpURL adds the fragment, and a query after "#" would be part
    // of it.
    return (isBetaBuild() ? QStringLiteral("/help-draft") : QStringLiteral("/help")) + QStringLiteral("?ref=app");
}

} // namespace

bool isBetaBuild()
{
    return mxBundleShortVersion().contains(u'b') || UserDefaults::standard().boolValue(defaultsKey::beta);
}

QString helpURL(const QString &anchor)
{
    return appWebsiteURL(helpPagePath() + QStringLiteral("#") + anchor).toString(QUrl::FullyEncoded);
}

QString helpPageURL()
{
    return appWebsiteURL(helpPagePath()).toString(QUrl::FullyEncoded);
}

QString exportHelpURL()
{
    return helpURL(QStringLiteral("export"));
}

QString observeHelpURL()
{
    return helpURL(QStringLiteral("observe"));
}

QString importHelpURL()
{
    return helpURL(QStringLiteral("import"));
}

QString bankingHelpURL()
{
    return helpURL(QStringLiteral("banking"));
}

} // namespace kelvara
