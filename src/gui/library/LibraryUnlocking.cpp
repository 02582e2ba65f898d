#include "core/foundation/logging/MxLogger.h"
#include "core/foundation/threading/MainThread.h"
#include "core/library/DocumentReadError.h"
#include "core/library/ErrorPresentation.h"
#include "core/library/Library.h"
#include "core/storage/MxStorage.h"
#include "gui/library/LibraryOverlayWindowController.h"
#include "gui/library/LibraryOverlays.h"
#include "gui/library/MxUnlockViewController.h"
#include "gui/ui/MxView.h"

#include <QPointer>

namespace kelvara {
namespace {

using WindowControllerRef = QPointer<LibraryOverlayWindowController>;
using ContinueLoad = std::function<void(Library &library)>;

void closeWindowOnMainThread(const WindowControllerRef &windowController)
{
    mxOnMainAsync([windowController] {
        if (windowController)
            windowController->closeWindow();
    });
}

// The check of one password; runs on a worker thread.
bool checkPassword(const std::weak_ptr<Library> &weakLibrary, const WindowControllerRef &windowController,
                   const SyncEncryptionInfo &encryption, const ContinueLoad &continueLoad, const QString &password)
{
    const std::shared_ptr<Library> library = weakLibrary.lock();
    if (!library) {
        log.error(QStringLiteral("#lib Library released during unlock attempt"));
        closeWindowOnMainThread(windowController);
        return false;
    }
    const std::shared_ptr<MxStorage> storage = library->storage();
    if (!storage) {
        log.error(QStringLiteral("#lib ") + library->logLabel() + QStringLiteral(" no storage during unlock"));
        mxOnMainAsync([library] {
            mxPresentError(DocumentReadError(DocumentReadError::Case::internalDatabase));
            library->close();
        });
        return false;
    }
    if (!storage->tryUnlock(password, encryption))
        return false;
    library->setPendingEncryption(std::nullopt);
    mxOnMainAsync([library, continueLoad] {
        // A cancel while the password was being checked closes the library;
        // its load must not go on.
        if (library->isClosing()) {
            log.info(QStringLiteral("#lib ") + library->logLabel()
                     + QStringLiteral(" unlocked after closing began, load not continued"));
            return;
        }
        continueLoad(*library);
    });
    return true;
}

void cancelUnlock(const std::weak_ptr<Library> &weakLibrary, const WindowControllerRef &windowController)
{
    log.userNote(QStringLiteral("Library unlock cancelled by user"));
    log.info(QStringLiteral("#lib unlock cancelled by user"));
    LibraryOverlayWindowController::closeLibraryLater(
        weakLibrary, windowController, QStringLiteral("#lib Library released during unlock cancel, closing window"));
}

} // namespace

void unlockLibrary(Library &library, const LibraryOverlaySettings &settings)
{
    const QString prefix = QStringLiteral("#lib ") + library.logLabel();
    log.userNote(QStringLiteral("Library is encrypted, requesting password"));
    log.info(prefix + QStringLiteral(" unlock library requested"));
    LibraryOverlayWindowController *windowController = LibraryOverlayWindowController::of(library);
    if (!windowController || !windowController->loadingOverlay()) {
        log.error(prefix + QStringLiteral(" no window controller for unlock"));
        return;
    }
    const std::optional<SyncEncryptionInfo> encryption = library.pendingEncryption();
    if (!encryption) {
        log.error(prefix + QStringLiteral(" no pending encryption for unlock"));
        return;
    }

    auto *controller = new MxUnlockViewController;
    const std::weak_ptr<Library> weakLibrary = library.shared_from_this();
    const WindowControllerRef weakWindowController(windowController);
    ContinueLoad continueLoad = settings.continueLoad;
    if (!continueLoad)
        continueLoad = [](Library &unlocked) { unlocked.continueWithFinishRead(); };
    controller->onUnlock = [weakLibrary, weakWindowController, encryption = *encryption,
                            continueLoad](const QString &password) {
        return checkPassword(weakLibrary, weakWindowController, encryption, continueLoad, password);
    };
    controller->onCancel = [weakLibrary, weakWindowController] { cancelUnlock(weakLibrary, weakWindowController); };
    log.info(QStringLiteral("#startup Show password overlay"));
    windowController->loadingOverlay()->setViewController(controller);
}

} // namespace kelvara
