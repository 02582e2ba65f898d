/*
 * Covers a library's window with an overlay while the library loads and swaps it for the main
 * screen once. The constructor builds the overlay and subscribes to the end of the start-up, which
 * leads to finishLoading(). The window's event filter keeps the overlay at the window's size for
 * as long as it is in there. The library is held weakly, so code that runs later checks whether it
 * still exists.
 */
#include "gui/library/LibraryOverlayWindowController.h"

#include "core/foundation/logging/MxLogger.h"
#include "core/foundation/threading/Notifications.h"
#include "core/library/Library.h"
#include "core/library/LibraryWindows.h"
#include "gui/library/MxOverlayViewController.h"
#include "gui/ui/MxView.h"
#include "gui/ui/WindowEditing.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QWidget>

namespace kelvara {

LibraryOverlayWindowController::LibraryOverlayWindowController(const std::shared_ptr<Library> &library,
                                                               QWidget *window)
    : MVWindowController(window), m_commands(*library, this)
{
    setLibrary(library);
    m_loadingOverlay = new MxView(window);
    m_loadingOverlay->setBackgroundColor(window->palette().color(QPalette::Window));
    m_loadingOverlay->setGeometry(window->rect());
    m_loadingOverlay->raise();
    m_loadingOverlay->setViewController(new MxOverlayViewController);
    window->installEventFilter(this);

    // Kept only to compare addresses and not dereferenced, so it neither extends the library's
    // life nor needs the library to be alive.
    const Library *sender = library.get();
    m_observers.addObserver(QString(mx_didFinishStartupSync), NotificationCenter::Delivery::Main,
                            [this, sender](const Notification &notification) {
                                if (!notification.sender || notification.sender == sender)
                                    finishLoading();
                            });
}

LibraryOverlayWindowController::~LibraryOverlayWindowController()
{
    // The observer's callback captures this controller, so it goes before anything else is torn
    // down.
    m_observers.removeObservers();
    // Once taken out of the window the overlay is ours alone.
    if (m_loadingOverlay && !m_loadingOverlay->parent())
        delete m_loadingOverlay.data();
}

LibraryOverlayWindowController *LibraryOverlayWindowController::of(const Library &library)
{
    const std::shared_ptr<LibraryWindows> windows = LibraryWindows::of(library);
    return windows ? dynamic_cast<LibraryOverlayWindowController *>(windows->firstWindow()) : nullptr;
}

void LibraryOverlayWindowController::closeLibraryLater(const std::weak_ptr<Library> &library,
                                                       const QPointer<LibraryOverlayWindowController> &windowController,
                                                       const QString &releasedWarning)
{
    // Queued on the application object, so it runs from the main thread's event loop whichever
    // thread asks. The library is locked then, not now, so a release in between is noticed.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [library, windowController, releasedWarning] {
            if (const std::shared_ptr<Library> open = library.lock()) {
                open->close();
                return;
            }
            if (!windowController)
                return;
            log.warning(releasedWarning);
            windowController->closeWindow();
        },
        Qt::QueuedConnection);
}

void LibraryOverlayWindowController::finishLoading()
{
    // When the line logs "false", the overlay was not finished before but the library is gone.
    if (m_loaded || !library()) {
        log.info(QStringLiteral("#win finish loading (already loaded: ") + (m_loaded ? QStringLiteral("true")
                                                                                    : QStringLiteral("false"))
                 + u')');
        return;
    }
    log.info(QStringLiteral("#startup #win Finished loading"));
    // Set before the main screen is installed, so a second call made during installMainView()
    // returns early instead of installing it twice.
    m_loaded = true;
    installMainView();
    log.info(QStringLiteral("#startup Remove overlay"));
    if (m_loadingOverlay) {
        // Removed after the main screen is in, so the window is not left bare in between. Without
        // a parent it no longer dies with the window, and the destructor has to delete it.
        m_loadingOverlay->hide();
        m_loadingOverlay->setParent(nullptr);
    }
}

void LibraryOverlayWindowController::prepareClose()
{
    // An end of the start-up posted after this point no longer installs a main screen into a
    // closing window.
    m_observers.removeObservers();
    log.info(QStringLiteral("#win prepareClose"));
}

void LibraryOverlayWindowController::endEditing()
{
    QWidget *shown = window();
    if (!shown)
        return;
    // Committing takes the keyboard from the control; keys typed next
    // belong to it still (an import that ends while the user types saves).
    const QPointer<QWidget> editor = shown->focusWidget();
    mxEndEditing(shown);
    // Committing may delete or hide the control, so the focus returns only to one that still
    // exists and is visible. The window itself is left out, as it is no control being edited.
    if (editor && editor != shown && editor->isVisibleTo(shown))
        editor->setFocus(Qt::OtherFocusReason);
}

void LibraryOverlayWindowController::showWindow()
{
    if (QWidget *shown = window())
        shown->show();
}

void LibraryOverlayWindowController::closeWindow()
{
    if (QWidget *closing = window())
        closing->close();
}

bool LibraryOverlayWindowController::eventFilter(QObject *watched, QEvent *event)
{
    // Once finishLoading() has unparented the overlay, the parent check fails and resizes leave it
    // alone.
    if (watched == window() && event->type() == QEvent::Resize && m_loadingOverlay
        && m_loadingOverlay->parent() == watched)
        m_loadingOverlay->setGeometry(window()->rect());
    return MVWindowController::eventFilter(watched, event);
}

} // namespace kelvara
