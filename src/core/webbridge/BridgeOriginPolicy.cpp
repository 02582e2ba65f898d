/*
 * Decides by scheme, host and port whether a page gets the bridge and whether a link stays in the
 * web view. Both methods work on the address alone; the bridge check depends on the localhost
 * setting, the navigation check does not.
 */
#include "core/webbridge/BridgeOriginPolicy.h"

namespace kelvara {

bool BridgeOriginPolicy::allowsBridge(const QUrl &pageUrl) const
{
    const QString scheme = pageUrl.scheme().toLower();
    if (scheme == QLatin1String(kAppHttpScheme))
        return true;
    if (!m_useLocalhost)
        return false;
    const QUrl development = developmentUrl();
    return scheme == development.scheme() && pageUrl.host().toLower() == development.host()
        && pageUrl.port(80) == development.port() && pageUrl.userInfo().isEmpty();
}

BridgeOriginPolicy::Navigation BridgeOriginPolicy::navigation(const QUrl &target, const QUrl &startUrl)
{
    const QString scheme = target.scheme().toLower();
    if (target.isEmpty() || scheme.isEmpty() || scheme.startsWith(QLatin1String("app-")))
        return Navigation::allow;
    const QString host = target.host().toLower();
    // The start page's own host stays inside whatever the scheme or port. The empty check keeps
    // two addresses without a host from matching each other.
    if (host == QLatin1String("localhost") || (!host.isEmpty() && host == startUrl.host().toLower()))
        return Navigation::allow;
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        return Navigation::openOutside;
    // Schemes such as "about" or "data" stay with the web view; only web addresses of other hosts
    // go outside.
    return Navigation::allow;
}

} // namespace kelvara
