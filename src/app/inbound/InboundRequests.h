#pragma once

#include "app/inbound/CustomURLRequest.h"

#include <QList>
#include <QObject>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>

namespace kelvara {

class Library;
class LibraryController;

// The roads by which the desktop and other programs hand the application
// links and files (`application(_:open:)`, `application(_:openFiles:)` and
// their kin of the application delegate): a link of the application's own
// schemes is dispatched by its host, files are sorted into libraries (opened
// through the document controller) and files to import (imported into the
// current library once it is ready).
//
// Main thread only.
class InboundRequests : public QObject
{
    Q_OBJECT

public:
    struct Hooks
    {
        // Makes sure a library is open and runs `block` once it is ready
        // (the application delegate's openDefaultDocumentAndDisplay()).
        std::function<void(bool display, std::function<void()> block)> openDefaultDocumentAndDisplay;
        // The library files are imported into.
        std::function<std::shared_ptr<Library>()> currentLibrary;
        // The support form. Empty: a log line.
        std::function<void(const SupportFormRequest &request)> showSupportForm;
        // A library handed over alone could not be opened (its error is
        // presented already): the first-launch window, so that the program
        // still shows a window of its own. Empty: nothing.
        std::function<void()> libraryOpenFailed;
    };

    InboundRequests(LibraryController &controller, Hooks hooks, QObject *parent = nullptr);

    // `application(_:open:)`: the first link of an own scheme is handled and
    // the rest of the call dropped; otherwise the file URLs are opened.
    void openURLs(const QList<QUrl> &urls);
    void handleCustomURLScheme(const QUrl &url);
    // `application(_:openFiles:)`: the one entry of every file path.
    void openFiles(const QStringList &paths);
    // `application(_:openFile:)`: always true.
    bool openFile(const QString &path);
    // `application(_:openFileWithoutUI:)`: only the application itself may
    // ask (`fromApplication`); whether the path was passed on.
    bool openFileWithoutUI(const QString &path, bool fromApplication);

private:
    void handleImportHost(const ImportContentRequest &request);
    void handleSupportHost(const SupportFormRequest &request);

    LibraryController &m_controller;
    Hooks m_hooks;
};

} // namespace kelvara
