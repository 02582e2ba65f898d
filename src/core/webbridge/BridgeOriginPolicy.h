#pragma once

#include <QUrl>

namespace kelvara {

// Which pages may talk to native code, and where a page's links go.
//
// Only the bundled web application may use the bridge: pages loaded from the
// "app-http" scheme, and, while the development setting "WebappUseLocalhost"
// is on, pages of the one development address's origin
// (http://localhost:8080). No other origin ever gets the bridge, whatever it
// navigates to.
//
// A plain value; any thread.
class BridgeOriginPolicy
{
public:
    static constexpr char kAppHttpScheme[] = "app-http";
    static constexpr char kAppRestScheme[] = "app-rest";
    // The development server's page.
    static QUrl developmentUrl() { return QUrl(QStringLiteral("http://localhost:8080/index.html")); }
    // The bundled application's start page.
    static QUrl appStartUrl() { return QUrl(QStringLiteral("app-http://localhost:8080/index.html")); }

    explicit BridgeOriginPolicy(bool useLocalhost = false) : m_useLocalhost(useLocalhost) {}

    bool allowsBridge(const QUrl &pageUrl) const;

    enum class Navigation {
        allow,        // the web view goes there
        openOutside,  // the system's default application opens it; the web view stays
    };
    // Where a link of a page whose start address is `startUrl` goes.
    static Navigation navigation(const QUrl &target, const QUrl &startUrl);

private:
    bool m_useLocalhost;
};

} // namespace kelvara
