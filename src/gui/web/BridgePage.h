#pragma once

#include <QUrl>
#include <QWebEnginePage>

#include <functional>

namespace kelvara {

// The page of every web view of the application: keeps navigation inside
// the web application and hands links to other web sites to the system's
// default application (through `openOutside`, replaceable for tests).
//
// Main thread only.
class BridgePage : public QWebEnginePage
{
    Q_OBJECT

public:
    using Opener = std::function<void(const QUrl &url)>;

    BridgePage(QWebEngineProfile *profile, QObject *parent = nullptr);

    void setStartUrl(const QUrl &url) { m_startUrl = url; }
    void setOpenOutside(Opener opener) { m_openOutside = std::move(opener); }

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override;
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString &message, int lineNumber,
                                  const QString &sourceID) override;

private:
    QUrl m_startUrl;
    Opener m_openOutside;
};

} // namespace kelvara
