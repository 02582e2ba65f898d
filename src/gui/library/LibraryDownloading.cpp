#include "core/foundation/logging/MxLogger.h"
#include "core/foundation/threading/MainThread.h"
#include "core/foundation/threading/NotificationCenter.h"
#include "core/foundation/threading/Notifications.h"
#include "core/library/DocumentReadError.h"
#include "core/library/ErrorPresentation.h"
#include "core/library/Library.h"
#include "core/foundation/environment/AppWebsite.h"
#include "gui/library/LibraryOverlayWindowController.h"
#include "gui/library/LibraryOverlays.h"
#include "gui/library/MxICloudDownloadViewController.h"
#include "gui/ui/MxView.h"

#include <QPointer>

namespace kelvara {
namespace {

using WindowControllerRef = QPointer<LibraryOverlayWindowController>;

QVariant icloudHelpLink()
{
    return QVariant(QUrl(helpURL(QStringLiteral("icloud"))));
}

void downloadComplete(const std::weak_ptr<Library> &weakLibrary, const WindowControllerRef &capturedWindowController)
{
    log.info(QStringLiteral("#lib Sync folder download complete, finishing library load"));
    mxOnMainAsync([weakLibrary, capturedWindowController] {
        const std::shared_ptr<Library> library = weakLibrary.lock();
        if (LibraryOverlayWindowController *windowController = library ? LibraryOverlayWindowController::of(*library)
                                                                       : nullptr) {
            windowController->finishLoading();
        } else if (capturedWindowController) {
            log.warning(QStringLiteral("#lib Library released during sync folder download, removing overlay"));
            capturedWindowController->finishLoading();
        }
        // The notification tells a library that its first sync is done; one
        // that is gone has no load to go on, and another library must not
        // take it for its own.
        if (!library) {
            log.info(QStringLiteral("#lib Sync folder download ended for a released library, nothing to finish"));
            return;
        }
        NotificationCenter::defaultCenter().post(QString(mx_didFinishStartupSync), library.get());
    });
}

void downloadCancelled(const std::weak_ptr<Library> &weakLibrary, const WindowControllerRef &windowController)
{
    log.userNote(QStringLiteral("Sync folder download cancelled, closing library"), icloudHelpLink());
    log.info(QStringLiteral("#lib Sync folder download cancelled by user"));
    LibraryOverlayWindowController::closeLibraryLater(
        weakLibrary, windowController,
        QStringLiteral("#lib Library released during sync folder download cancel, closing window"));
}

} // namespace

void showICloudDownloadDialog(Library &library, const PackageDownload::Settings &settings)
{
    const QUrl fileURL = library.fileURL();
    LibraryOverlayWindowController *windowController = LibraryOverlayWindowController::of(library);
    if (fileURL.isEmpty() || !windowController || !windowController->loadingOverlay()) {
        log.error(QStringLiteral("#lib ") + library.logLabel() + QStringLiteral(" no window controller for sync folder download"));
        mxPresentError(DocumentReadError(DocumentReadError::Case::internalDatabase));
        // Later: the sync round that asks for the wait waits for the main thread.
        LibraryOverlayWindowController::closeLibraryLater(library.shared_from_this(), nullptr, QString());
        return;
    }
    log.userNote(QStringLiteral("Downloading files of the sync folder for library"), icloudHelpLink());

    auto *controller = new MxICloudDownloadViewController(settings);
    const std::weak_ptr<Library> weakLibrary = library.shared_from_this();
    const WindowControllerRef weakWindowController(windowController);
    controller->onComplete = [weakLibrary, weakWindowController] { downloadComplete(weakLibrary, weakWindowController); };
    controller->onCancel = [weakLibrary, weakWindowController] { downloadCancelled(weakLibrary, weakWindowController); };
    log.info(QStringLiteral("#startup Show download overlay"));
    windowController->loadingOverlay()->setViewController(controller);
    controller->startDownload(fileURL);
}

} // namespace kelvara
