/*
 * Registers the two URL schemes the pages use for their files and their data, both marked secure
 * and open to cross-origin requests.
 */
#include "gui/web/WebBridgeSchemes.h"

#include "core/webbridge/BridgeOriginPolicy.h"

#include <QWebEngineUrlScheme>

namespace kelvara {

void WebBridgeSchemes::registerSchemes()
{
    // An unknown scheme comes back with an empty name, so a match means an earlier call has
    // registered both.
    if (QWebEngineUrlScheme::schemeByName(BridgeOriginPolicy::kAppHttpScheme).name() == BridgeOriginPolicy::kAppHttpScheme)
        return;
    QWebEngineUrlScheme files(BridgeOriginPolicy::kAppHttpScheme);
    files.setSyntax(QWebEngineUrlScheme::Syntax::HostAndPort);
    files.setDefaultPort(8080);
    files.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::CorsEnabled);
    QWebEngineUrlScheme::registerScheme(files);

    QWebEngineUrlScheme rest(BridgeOriginPolicy::kAppRestScheme);
    rest.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    rest.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::CorsEnabled);
    QWebEngineUrlScheme::registerScheme(rest);
}

} // namespace kelvara
