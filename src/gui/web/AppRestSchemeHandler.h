#pragma once

#include <QWebEngineUrlSchemeHandler>

namespace kelvara {

class AppRESTHandler;

// Answers "app-rest" addresses the page names as subresources (an image's
// source, say), which never pass through its fetch(): GET only, since the
// web engine's jobs carry no body, and a success only as its body with its
// content type; any failure is a failed load. The page's fetch() calls go
// over the web channel instead (AppRESTChannel), with status and headers.
//
// Main thread only; answers made on other threads come back to it.
class AppRestSchemeHandler : public QWebEngineUrlSchemeHandler
{
    Q_OBJECT

public:
    // `routes` must outlive the handler.
    explicit AppRestSchemeHandler(AppRESTHandler &routes, QObject *parent = nullptr);

    void requestStarted(QWebEngineUrlRequestJob *job) override;

private:
    AppRESTHandler &m_routes;
};

} // namespace kelvara
