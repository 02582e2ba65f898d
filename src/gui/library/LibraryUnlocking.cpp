/*
 * Asks for the password of an encrypted library inside its window's loading overlay and passes the
 * answer on to the library. The entry's callbacks hold only weak references, so an open entry
 * keeps neither library nor window alive, and each callback first finds out whether the library
 * still exists. Passwords are checked on a worker thread, so closing the window from there is
 * posted to the main thread.
 */
#include "core/foundation/logging/MxLogger.h"
#include "core/foundation/threading/MainThread.h"
#include "core/library/Library.h"
#include "core/library/LibraryUnlock.h"
#include "gui/library/LibraryOverlayWindowController.h"
#include "gui/library/LibraryOverlays.h"
#include "gui/library/MxUnlockViewController.h"
#include "gui/ui/MxView.h"

#include <QPointer>

namespace kelvara {
namespace {

using WindowControllerRef = QPointer<LibraryOverlayWindowController>;

// Callable from the worker: the window is touched only in the posted call, which tests the pointer
// there because the window may have gone by then.
void closeWindowOnMainThread(const WindowControllerRef &windowController)
{
    mxOnMainAsync([windowController] {
        if (windowController)
            windowController->closeWindow();
    });
}

// The check of one password; runs on a worker thread.
bool checkPassword(const std::weak_ptr<Library> &weakLibrary, const WindowControllerRef &windowController,
                   const QString &password)
{
    // The strong reference keeps the library alive until unlock() has returned, even if its other
    // owners let go meanwhile.
    const std::shared_ptr<Library> library = weakLibrary.lock();
    if (!library) {
        log.error(QStringLiteral("#lib Library released during unlock attempt"));
        closeWindowOnMainThread(windowController);
        return false;
    }
    return unlock(*library, password).ok();
}

void cancelUnlock(const std::weak_ptr<Library> &weakLibrary, const WindowControllerRef &windowController)
{
    if (const std::shared_ptr<Library> library = weakLibrary.lock()) {
        // Qualified to name the library's own function rather than this helper of the same name.
        kelvara::cancelUnlock(*library);
        return;
    }
    LibraryOverlayWindowController::closeLibraryLater(
        weakLibrary, windowController, QStringLiteral("#lib Library released during unlock cancel, closing window"));
}

} // namespace

void unlockLibrary(Library &library)
{
    const QString prefix = QStringLiteral("#lib ") + library.logLabel();
    log.userNote(QStringLiteral("Library is encrypted, requesting password"));
    log.info(prefix + QStringLiteral(" unlock library requested"));
    LibraryOverlayWindowController *windowController = LibraryOverlayWindowController::of(library);
    // Both refusals come before the controller is made, so an early return leaves nothing to clean
    // up.
    if (!windowController || !windowController->loadingOverlay()) {
        log.error(prefix + QStringLiteral(" no window controller for unlock"));
        return;
    }
    if (!library.pendingEncryption()) {
        log.error(prefix + QStringLiteral(" no pending encryption for unlock"));
        return;
    }

    auto *controller = new MxUnlockViewController;
    // Needs a library already owned by a shared_ptr; shared_from_this() throws otherwise.
    const std::weak_ptr<Library> weakLibrary = library.shared_from_this();
    const WindowControllerRef weakWindowController(windowController);
    controller->onUnlock = [weakLibrary, weakWindowController](const QString &password) {
        return checkPassword(weakLibrary, weakWindowController, password);
    };
    controller->onCancel = [weakLibrary, weakWindowController] { cancelUnlock(weakLibrary, weakWindowController); };
    log.info(QStringLiteral("#startup Show password overlay"));
    windowController->loadingOverlay()->setViewController(controller);
}

} // namespace kelvara
