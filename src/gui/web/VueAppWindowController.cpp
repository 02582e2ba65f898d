/*
 * Builds a main window that first shows a waiting label and swaps in the library's web view when
 * the startup sync notification arrives on the main thread. Window, label and web view are held by
 * guarded pointers and the library only weakly, so the methods check what still exists before they
 * use it. A close by the user is held back and becomes a queued request to close the library.
 * closeWindow() marks the close as wanted, so the event filter lets it through.
 */
#include "gui/web/VueAppWindowController.h"

#include "core/foundation/logging/MxLogger.h"
#include "core/foundation/text/Localization.h"
#include "core/foundation/threading/Notifications.h"
#include "core/library/Library.h"
#include "core/library/LibraryInfo.h"
#include "gui/web/DropWebView.h"
#include "gui/web/WebViewWindow.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QLabel>
#include <QMainWindow>

namespace kelvara {

VueViewController::VueViewController(QWidget *parent) : VueBaseViewController(QString::fromLatin1(kWebContentApp), parent) {}

void VueViewController::setupWebView()
{
    VueBaseViewController::setupWebView();
    // The view exists only after the base has run, so the base call has to come first.
    if (DropWebView *view = webView())
        view->setAllowsWindowDragInTitlebar(true);
}

VueAppWindowController::VueAppWindowController(const std::shared_ptr<Library> &library) : m_library(library)
{
    m_window = new QMainWindow;
    m_window->setObjectName(QStringLiteral("vueAppWindow"));
    // Its page takes the keyboard (the import field, the search): it sits
    // in the window itself, not in a child window of its own.
    WebViewWindow::drawThroughOpenGL(m_window);
    m_window->setWindowTitle(library ? libraryDisplayName(*library) : QString());
    m_window->resize(1100, 720);
    m_pleaseWait = new QLabel(lc(QStringLiteral("overlay.loading")));
    m_pleaseWait->setObjectName(QStringLiteral("pleaseWait"));
    m_pleaseWait->setAlignment(Qt::AlignCenter);
    m_window->setCentralWidget(m_pleaseWait);
    m_window->installEventFilter(this);
    // The callback holds a bare this, so the observer has to be removed before the controller
    // goes; the destructor and prepareClose() both do it.
    n.addObserver(QString(mx_didFinishStartupSync), NotificationCenter::Delivery::Main, [this](const Notification &) {
        didFinishStartupSync();
    });
}

VueAppWindowController::~VueAppWindowController()
{
    log.info(QStringLiteral("#vue-win #deinit"));
    n.removeObservers();
    if (m_window) {
        // Taken off first, so that the window's last events do not reach a controller that is
        // being destroyed.
        m_window->removeEventFilter(this);
        delete m_window.data();
    }
}

void VueAppWindowController::didFinishStartupSync()
{
    if (!m_window || !m_pleaseWait)
        return;
    m_pleaseWait->hide();
    const std::shared_ptr<Library> library = m_library.lock();
    // The weak pointer is empty when the library was destroyed or none was given; this is the case
    // the message reports.
    if (!library) {
        log.error(QStringLiteral("VueAppWindowController: library is not MVKelvaraLibrary"));
        return;
    }
    auto *vue = new VueViewController;
    vue->setLibrary(library);
    // Taken out first: the window would delete its old content itself, the
    // waiting view included, which stays the window's, hidden.
    QWidget *previous = m_window->takeCentralWidget();
    // In the first round the old content is the waiting label, which is kept; in a later one it is
    // the previous web view, deleted once control is back in the event loop.
    if (previous && previous != m_pleaseWait)
        previous->deleteLater();
    m_pleaseWait->setParent(m_window);
    m_pleaseWait->hide();
    m_window->setCentralWidget(vue);
    m_vueViewController = vue;
    // A window already on screen loads at once, a hidden one when it is shown. loadView() acts
    // only once, so a show event that follows does no harm.
    if (m_window->isVisible())
        vue->loadView();
}

void VueAppWindowController::showWindow()
{
    if (!m_window)
        return;
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

QObject *VueAppWindowController::windowObject() const
{
    return m_window.data();
}

void VueAppWindowController::prepareClose()
{
    log.info(QStringLiteral("#vue-win prepareClose"));
    // Without observers a late notification cannot build a new web view. The present one is
    // deleted directly below, so its cleanup has run before this returns.
    n.removeObservers();
    if (m_window) {
        QWidget *content = m_window->takeCentralWidget();
        if (content && content != m_pleaseWait)
            delete content;
    }
    m_vueViewController = nullptr;
}

void VueAppWindowController::closeWindow()
{
    // Set before close(), which sends the close event through eventFilter() while it runs.
    m_closing = true;
    if (m_window)
        m_window->close();
}

bool VueAppWindowController::eventFilter(QObject *watched, QEvent *event)
{
    // The user closes the window: the library closes, and closes it.
    if (watched == m_window && event->type() == QEvent::Close && !m_closing) {
        if (const std::shared_ptr<Library> library = m_library.lock(); library && !library->isClosing()) {
            event->ignore();
            // Queued, so the library closes after this event has been handled, as closing it may
            // take the window down. The call carries the weak pointer and not this, so it does
            // nothing if the library has gone by then.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [weak = m_library] {
                    if (const std::shared_ptr<Library> open = weak.lock())
                        open->close();
                },
                Qt::QueuedConnection);
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

} // namespace kelvara
