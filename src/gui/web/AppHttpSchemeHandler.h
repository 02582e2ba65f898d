#pragma once

#include "core/webbridge/AppHttpFiles.h"

#include <QWebEngineUrlSchemeHandler>

namespace kelvara {

// Answers the "app-http" scheme with the files of one folder (the bundled
// web application): the whole file with its content type, or a failed load
// (not found for a missing file or an address that leaves the folder).
//
// Main thread only (the web engine calls it there).
class AppHttpSchemeHandler : public QWebEngineUrlSchemeHandler
{
    Q_OBJECT

public:
    explicit AppHttpSchemeHandler(QString folder, QObject *parent = nullptr);

    void requestStarted(QWebEngineUrlRequestJob *job) override;

private:
    AppHttpFiles m_files;
};

} // namespace kelvara
