/*
 * Asks the origin policy about each navigation, judged against the start address, and forwards the
 * page's console lines to the application log.
 */
#include "gui/web/BridgePage.h"

#include "core/foundation/logging/MxLogger.h"
#include "core/webbridge/BridgeOriginPolicy.h"

#include <QDesktopServices>

namespace kelvara {

BridgePage::BridgePage(QWebEngineProfile *profile, QObject *parent)
    : QWebEnginePage(profile, parent), m_openOutside([](const QUrl &url) { QDesktopServices::openUrl(url); })
{
}

bool BridgePage::acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame)
{
    switch (BridgeOriginPolicy::navigation(url, m_startUrl)) {
    case BridgeOriginPolicy::Navigation::allow:
        return QWebEnginePage::acceptNavigationRequest(url, type, isMainFrame);
    case BridgeOriginPolicy::Navigation::openOutside:
        // An empty opener drops the link; the view stays where it is either way.
        if (m_openOutside)
            m_openOutside(url);
        return false;
    }
    // A policy value outside the two cases blocks the navigation.
    return false;
}

void BridgePage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString &message, int lineNumber,
                                          const QString &sourceID)
{
    const QString line = QStringLiteral("#web %1:%2 %3").arg(sourceID).arg(lineNumber).arg(message);
    // Only the page's errors become warnings in the log; its own warnings and infos go to debug.
    if (level == ErrorMessageLevel)
        log.warning(line);
    else
        log.debug(line);
}

} // namespace kelvara
