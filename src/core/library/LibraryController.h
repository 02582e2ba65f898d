#pragma once

#include "core/library/ErrorPresentation.h"
#include "core/library/LibraryModules.h"

#include <QObject>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace kelvara {

class Library;
class LibraryModuleRegistry;
class LibraryWindows;

// The type name a library is read with.
inline constexpr char kLibraryDocumentType[] = "de.morvane.kelvara.library";

// Whether `url` names a library on disk: an existing folder named
// "*.kelvara-space", or one that holds "info.json", ".info.json" or a folder
// "transactions". Only a first look: reading the package checks its files
// (and follows no link inside it). Any thread.
bool isLibraryLocation(const QUrl &url);

// The application's document controller: one library open at a time.
// Every opening goes through it (the launch, the Open command, opened
// files, a forced reopen after a full sync).
//
// An accepted request first closes the open library (on a later turn of
// the main thread), and once that close has ended makes a new Library with
// the controller's services and reads the package; a request that arrives while another
// opening is under way is refused and its completion never runs.
// currentlyOpening() is 1 from the acceptance until the read has ended and
// the completion is about to run, else 0. The user default
// "MVPrefLastOpenDocumentURL" holds the URL of the last accepted request;
// a library that was read goes first in RecentLibraries.
//
// Ownership: holds the open library (the one shared pointer), its modules
// (a LibraryModuleRegistry made through the controller's services, attached
// before the read) and its windows (LibraryWindows, made once the read was
// accepted); the library tells the controller when its close has ended
// (removeDocument), and the controller lets go of all three then.
//
// Main thread only.
class LibraryController : public QObject
{
    Q_OBJECT

public:
    // The opened library (none on failure), whether it was open already
    // (never: the open one is closed first), and the error of a failed read.
    using OpenCompletion = std::function<void(const std::shared_ptr<Library> &library, bool alreadyOpen,
                                              const std::optional<PresentableError> &error)>;

    explicit LibraryController(LibraryServices services, QObject *parent = nullptr);
    ~LibraryController() override;
    Q_DISABLE_COPY_MOVE(LibraryController)

    // `openDocument(withContentsOf:display:completionHandler:)`.
    void openDocument(const QUrl &url, bool display, OpenCompletion completion = {});
    int currentlyOpening() const { return m_currentlyOpening; }
    // The open library, also while it closes; none before the first opening
    // and once its close has ended.
    std::shared_ptr<Library> currentDocument() const { return m_document; }
    // The modules of the open library, as long as the controller holds it.
    std::shared_ptr<LibraryModuleRegistry> modules() const { return m_modules; }
    // The windows of the open library, as long as the controller holds it.
    std::shared_ptr<LibraryWindows> windows() const { return m_windows; }

    // `openUntitledDocumentAndDisplay(_:)`: there are no untitled libraries;
    // always this error (domain the bundle identifier, code 1, "Message"),
    // which presentError() never shows.
    static PresentableError openUntitledDocumentAndDisplay(bool display);
    // Shows an error of an opening: the user-cancelled error and the
    // untitled refusal are not shown (false); anything else is logged
    // ("Library Error <error>") and shown through mxPresentError() (true).
    bool presentError(const PresentableError &error);

    // The Open command: the open dialog (library packages and folders,
    // starting in the documents folder), then openLibraryWhenValid().
    void doOpenDocument();
    // Opens `url` on a later turn of the main thread when it names a library
    // (isLibraryLocation()); otherwise logs and does nothing. `opened`, when
    // given, runs once the library's windows show (not after a failure).
    void openLibraryWhenValid(const QUrl &url, std::function<void()> opened = {});
    // Saves and closes the open library (the application quits), or waits
    // for the close it is in; `then` runs once the close has ended, at once
    // when no library is open.
    void closeAllDocuments(std::function<void()> then = {});

    // The first-launch window goes away when an opening is accepted.
    void setOrderOutFirstLaunchWindow(std::function<void()> orderOut);

private:
    struct OpenRequest
    {
        QUrl url;
        bool display = false;
        OpenCompletion completion;
    };

    void didCloseAll(const OpenRequest &request);
    void finishOpening(const OpenRequest &request, const std::shared_ptr<Library> &library,
                       const std::optional<PresentableError> &error);
    LibraryServices servicesForLibrary();
    void removeDocument(Library &library);
    void forgetDocument();

    const LibraryServices m_services;
    std::shared_ptr<LibraryOpener> m_opener;
    std::function<void()> m_orderOutFirstLaunchWindow;
    int m_currentlyOpening = 0;
    std::shared_ptr<Library> m_document;
    std::shared_ptr<LibraryModuleRegistry> m_modules;
    std::shared_ptr<LibraryWindows> m_windows;
};

} // namespace kelvara
