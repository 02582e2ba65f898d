/*
 * Shows the wait for a library's missing files in its window's loading overlay and routes the
 * outcome back to the library. showICloudDownloadDialog() puts a download controller into the
 * overlay and starts it; the controller's callbacks lead to downloadComplete() or
 * downloadCancelled(). Both first try to lock the library, since it may have been released during
 * the download.
 */
#include "core/foundation/logging/MxLogger.h"
#include "core/library/Library.h"
#include "core/foundation/environment/AppWebsite.h"
#include "core/library/LibraryUnlock.h"
#include "gui/library/LibraryOverlayWindowController.h"
#include "gui/library/LibraryOverlays.h"
#include "gui/library/MxICloudDownloadViewController.h"
#include "gui/ui/MxView.h"

#include <QPointer>

namespace kelvara {
namespace {

using WindowControllerRef = QPointer<LibraryOverlayWindowController>;

void downloadComplete(const std::weak_ptr<Library> &weakLibrary, const WindowControllerRef &windowController)
{
    // The library's window takes the overlay away when it hears that the
    // load went on (mx_didFinishStartupSync).
    if (const std::shared_ptr<Library> library = weakLibrary.lock()) {
        packageFilesArrived(*library);
        return;
    }
    log.warning(QStringLiteral("#lib Library released during sync folder download, removing overlay"));
    if (windowController)
        windowController->finishLoading();
    log.info(QStringLiteral("#lib Sync folder download ended for a released library, nothing to finish"));
}

void downloadCancelled(const std::weak_ptr<Library> &weakLibrary, const WindowControllerRef &windowController)
{
    if (const std::shared_ptr<Library> library = weakLibrary.lock()) {
        cancelPackageFilesWait(*library);
        return;
    }
    // With the library gone there is no wait left to cancel, so closing the window is what
    // remains, on a later turn of the event loop.
    LibraryOverlayWindowController::closeLibraryLater(
        weakLibrary, windowController,
        QStringLiteral("#lib Library released during sync folder download cancel, closing window"));
}

} // namespace

bool showICloudDownloadDialog(Library &library, const PackageFilesWait::Settings &settings)
{
    const QUrl fileURL = library.fileURL();
    LibraryOverlayWindowController *windowController = LibraryOverlayWindowController::of(library);
    // Checked before anything is created, so returning false leaves the window as it was.
    if (fileURL.isEmpty() || !windowController || !windowController->loadingOverlay()) {
        log.error(QStringLiteral("#lib ") + library.logLabel() + QStringLiteral(" no window controller for sync folder download"));
        return false;
    }
    log.userNote(QStringLiteral("Downloading files of the sync folder for library"),
                 QVariant(QUrl(helpURL(QStringLiteral("icloud")))));

    auto *controller = new MxICloudDownloadViewController(settings);
    // Weak references keep a pending download from prolonging the library's life or reaching a
    // deleted window controller. shared_from_this() needs the library to be owned by a shared_ptr.
    const std::weak_ptr<Library> weakLibrary = library.shared_from_this();
    const WindowControllerRef weakWindowController(windowController);
    controller->onComplete = [weakLibrary, weakWindowController] { downloadComplete(weakLibrary, weakWindowController); };
    controller->onCancel = [weakLibrary, weakWindowController] { downloadCancelled(weakLibrary, weakWindowController); };
    log.info(QStringLiteral("#startup Show download overlay"));
    windowController->loadingOverlay()->setViewController(controller);
    // Started last, so an outcome that arrives right away finds both callbacks set. The true
    // returned below means that the wait has begun, not that the files are there.
    controller->startDownload(fileURL);
    return true;
}

} // namespace kelvara
