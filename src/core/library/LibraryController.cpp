/*
 * Takes a folder from a request to an open library with modules and windows, replacing the one
 * open before. openLibraryWhenValid() checks the folder and hands over to openDocument(), which
 * counts the request in, waits for closeAllDocuments() and goes on in didCloseAll();
 * finishOpening() counts it out and reports the result. The steps run on separate turns of the
 * event loop, so the request travels by value in the closures. An end of close reaches the
 * controller by two ways, the removeDocument service and the closeDidEnd signal, and both lead to
 * forgetDocument().
 */
#include "core/library/LibraryController.h"

#include "core/foundation/environment/ApplicationFolders.h"
#include "core/foundation/environment/UserDefaults.h"
#include "core/foundation/logging/MxLogger.h"
#include "core/library/Library.h"
#include "core/library/LibraryModuleRegistry.h"
#include "core/library/LibraryWindows.h"
#include "core/library/RecentLibraries.h"
#include "core/sync/SyncTriggers.h"

#include <QFileInfo>
#include <QPointer>
#include <QTimer>

#include <algorithm>

namespace kelvara {
namespace {

const QString kLastOpenDocumentKey = QStringLiteral("MVPrefLastOpenDocumentURL");

// Opens again through the controller (a forced reopen after a full sync);
// a failure is shown as the controller shows failed openings.
class ControllerOpener : public LibraryOpener
{
public:
    // The pointer is guarded because the opener is shared with the libraries' services, and a copy
    // held there can outlast the controller.
    explicit ControllerOpener(LibraryController *controller) : m_controller(controller) {}

    void openLibrary(const QUrl &url) override
    {
        if (!m_controller)
            return;
        m_controller->openDocument(url, true,
                                   [controller = m_controller](const std::shared_ptr<Library> &, bool,
                                                               const std::optional<PresentableError> &error) {
                                       // The closure takes its own copy of the guarded pointer
                                       // instead of the opener, so it stays valid if the opener is
                                       // gone when the read ends.
                                       if (error && controller)
                                           controller->presentError(*error);
                                   });
    }

private:
    QPointer<LibraryController> m_controller;
};

} // namespace

bool isLibraryLocation(const QUrl &url)
{
    if (!url.isLocalFile())
        return false;
    const QFileInfo folder(url.toLocalFile());
    if (!folder.isDir())
        return false;
    // The name alone is enough here, even for an empty folder. Other folders need one of the three
    // entries below: a folder "Taxes" with just ".info.json" passes, one with a plain file called
    // "transactions" does not.
    if (folder.fileName().endsWith(QLatin1String(".kelvara-space")))
        return true;
    const QString path = folder.absoluteFilePath() + u'/';
    const QFileInfo info(path + QStringLiteral("info.json"));
    const QFileInfo backup(path + QStringLiteral(".info.json"));
    const QFileInfo transactions(path + QStringLiteral("transactions"));
    return info.isFile() || backup.isFile() || transactions.isDir();
}

LibraryController::LibraryController(LibraryServices services, QObject *parent)
    : QObject(parent), m_services(std::move(services)), m_opener(std::make_shared<ControllerOpener>(this))
{
}

LibraryController::~LibraryController() = default;

void LibraryController::setOrderOutFirstLaunchWindow(std::function<void()> orderOut)
{
    m_orderOutFirstLaunchWindow = std::move(orderOut);
}

void LibraryController::openDocument(const QUrl &url, bool display, OpenCompletion completion)
{
    log.info(QStringLiteral("#open Open document ") + url.toString());
    if (m_currentlyOpening >= 1) {
        log.warning(QStringLiteral("#open Cannot open ") + url.toString()
                    + QStringLiteral(" because another opening process is currently happening."));
        return;
    }
    // From here each path has to reach finishOpening(), the one place that lowers the count; a
    // path that skipped it would leave the count at 1 and have later requests refused.
    ++m_currentlyOpening;
    UserDefaults::standard().setValue(kLastOpenDocumentKey, url.toString(QUrl::FullyEncoded));
    if (m_orderOutFirstLaunchWindow)
        m_orderOutFirstLaunchWindow();
    // The open library closes first, on a later turn, as the caller's own
    // work of this turn may still use it; the next one is read once that
    // close has ended (it frees the package's local folder).
    QTimer::singleShot(0, this, [this, request = OpenRequest{url, display, std::move(completion)}] {
        closeAllDocuments([this, request] { didCloseAll(request); });
    });
}

void LibraryController::closeAllDocuments(std::function<void()> then)
{
    // This local pointer keeps the library alive through close() below, even if removeDocument()
    // drops the controller's own pointer meanwhile.
    const std::shared_ptr<Library> open = m_document;
    if (!open || open->libraryState() == LibraryState::closed) {
        forgetDocument();
        if (then)
            then();
        return;
    }
    // Connected before close() is called, so an end signalled during that call is not missed. Each
    // caller gets its own single-shot connection, so several can wait for the same close and each
    // `then` runs once.
    connect(
        open.get(), &Library::closeDidEnd, this,
        [this, closed = open.get(), then = std::move(then)] {
            // `closed` is a bare address used for comparison and not dereferenced. A shared
            // pointer stored in a connection of the library itself would keep that library alive.
            if (m_document.get() == closed)
                forgetDocument(); // also when its close did not end in removeDocument()
            if (then)
                then();
        },
        Qt::SingleShotConnection);
    // A library that closes already (a full sync, a cancelled password) is
    // only waited for.
    if (!open->isClosing()) {
        // The document's close check: its pending changes are saved.
        log.info(QStringLiteral("#lib ") + open->logLabel() + QStringLiteral(" canClose() called"));
        open->saveDocument();
        open->close();
    }
}

void LibraryController::didCloseAll(const OpenRequest &request)
{
    log.info(QStringLiteral("#open Did close previous document"));
    LibraryServices services = servicesForLibrary();
    // Created while `services` is still whole, as the next step moves it away.
    std::shared_ptr<Library> library = Library::create(services);
    // The modules are made as the load goes on, so they are attached first.
    std::shared_ptr<LibraryModuleRegistry> modules = LibraryModuleRegistry::attach(library, std::move(services));
    if (std::optional<PresentableError> error = library->readFromURL(request.url, QLatin1String(kLibraryDocumentType))) {
        // The refused library is dropped unread; its load never starts.
        modules.reset();
        library.reset();
        finishOpening(request, nullptr, error);
        return;
    }
    // Set before the windows are made, so currentDocument() and modules() already answer with the
    // new library during that work.
    m_document = library;
    m_modules = std::move(modules);
    RecentLibraries(UserDefaults::standard()).note(request.url);
    m_windows = LibraryWindows::attach(*library);
    m_windows->makeWindowControllers();
    if (request.display) {
        for (const std::unique_ptr<LibraryWindowController> &window : m_windows->windowControllers())
            window->showWindow();
    }
    finishOpening(request, library, std::nullopt);
}

void LibraryController::finishOpening(const OpenRequest &request, const std::shared_ptr<Library> &library,
                                      const std::optional<PresentableError> &error)
{
    // Lowered before the completion runs, so the completion may itself call openDocument() and be
    // accepted: the count goes from 1 to 0 first.
    m_currentlyOpening = std::max(0, m_currentlyOpening - 1);
    if (request.completion)
        request.completion(library, false, error);
}

LibraryServices LibraryController::servicesForLibrary()
{
    LibraryServices services = m_services;
    services.libraryOpener = m_opener;
    services.removeDocument = [controller = QPointer<LibraryController>(this)](Library &library) {
        if (controller)
            controller->removeDocument(library);
    };
    return services;
}

void LibraryController::removeDocument(Library &library)
{
    // The address is compared so that a late report from an earlier library leaves the one now
    // open in place.
    if (m_document.get() == &library)
        forgetDocument();
}

void LibraryController::forgetDocument()
{
    // Windows and modules are let go before the library they were attached to.
    m_windows.reset();
    m_modules.reset();
    m_document.reset();
}

PresentableError LibraryController::openUntitledDocumentAndDisplay(bool)
{
    // Domain and code must match the test in presentError(), which keeps this error from the user.
    return presentableError(Error{appFolderName(), 1, QStringLiteral("Message")});
}

bool LibraryController::presentError(const PresentableError &error)
{
    if (isUserCancelled(error))
        return false;
    // Only the refusal of untitled documents is kept from the user; other
    // errors of code 1 (a denied file access, a database error) are shown.
    if (error.code == 1 && error.domain == appFolderName())
        return false;
    log.warning(QStringLiteral("Library Error ") + error.debugText);
    mxPresentError(error);
    return true;
}

void LibraryController::doOpenDocument()
{
    if (LibraryWindowController *window = m_windows ? m_windows->firstWindow() : nullptr)
        window->endEditing();
    if (!m_services.dialogs) {
        log.warning(QStringLiteral("#open No open dialog available"));
        return;
    }
    const std::optional<QUrl> chosen = m_services.dialogs->chooseLibrary(mxDocumentsFolder());
    if (!chosen)
        return;
    // Runs again when openDocument() accepts the request, so the function has to bear repeated
    // calls.
    if (m_orderOutFirstLaunchWindow)
        m_orderOutFirstLaunchWindow();
    openLibraryWhenValid(*chosen);
}

void LibraryController::openLibraryWhenValid(const QUrl &url, std::function<void()> opened)
{
    if (!isLibraryLocation(url)) {
        log.warning(QStringLiteral("#open Not a library: ") + url.toString());
        return;
    }
    QTimer::singleShot(0, this, [this, url, opened = std::move(opened)] {
        openDocument(url, true,
                     [this, opened](const std::shared_ptr<Library> &, bool, const std::optional<PresentableError> &error) {
                         if (error) {
                             presentError(*error);
                             return;
                         }
                         if (opened)
                             opened();
                     });
    });
}

} // namespace kelvara
