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
    if (!path.startsWith(u'/'))
        address += u'/';
    address += path;
    return QUrl(address);
}

bool isBetaBuild()
{
    return mxBundleShortVersion().contains(u'b') || UserDefaults::standard().boolValue(defaultsKey::beta);
}

QString helpURL(const QString &anchor)
{
    const QString page = isBetaBuild() ? QStringLiteral("/help-draft") : QStringLiteral("/help");
    return appWebsiteURL(page + QStringLiteral("?ref=app#") + anchor).toString(QUrl::FullyEncoded);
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
