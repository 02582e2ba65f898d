/*
 * Builds website addresses with an optional language segment, and tells whether the build counts
 * as beta.
 */
#include "AppWebsite.h"

#include "BundleInfo.h"
#include "Localization.h"
#include "UserDefaults.h"

namespace kelvara {

QUrl appWebsiteURL(const QString &path)
{
    QString address = QLatin1String(kAppWebsiteBase);
    const QString language = lcd(QStringLiteral("url.lang"), QString());
    if (!language.isEmpty())
        address += u'/' + language;
    // "help" and "/help" give the same address.
    if (!path.startsWith(u'/'))
        address += u'/';
    address += path;
    return QUrl(address);
}

bool isBetaBuild()
{
    // Either a "b" in the version, as in "2.0b3", or the setting suffices.
    return mxBundleShortVersion().contains(u'b') || UserDefaults::standard().boolValue(QStringLiteral("Beta"));
}

} // namespace kelvara
