/*
 * Routes the mouse and drag events of the engine's child widgets through the view. Children are
 * watched from the moment they are added; mouse events are only observed, while drag events are
 * taken from the child and sent to the view. The view's drag handlers pass them to the library
 * window when it sits in one. A press in the window's top strip followed by a move with the left
 * button down starts a system window move.
 */
#include "gui/web/DropWebView.h"

#include "core/foundation/logging/MxLogger.h"
#include "gui/web/WebViewWindow.h"

#include <QChildEvent>
#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QMouseEvent>
#include <QWindow>

namespace kelvara {

DropWebView::DropWebView(QWidget *parent) : QWebEngineView(parent)
{
    setAcceptDrops(true);
}

bool DropWebView::event(QEvent *event)
{
    // The engine draws and takes the mouse in a child widget made later:
    // the view watches each child for the title-bar strip.
    if (event->type() == QEvent::ChildAdded) {
        QObject *child = static_cast<QChildEvent *>(event)->child();
        if (child && child->isWidgetType())
            child->installEventFilter(this);
    }
    return QWebEngineView::event(event);
}

bool DropWebView::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseMove:
    case QEvent::MouseButtonRelease:
        // Only observed: the event goes on to the base filter, so the page can still receive the
        // click.
        mouseEvent(event);
        break;
    // The engine's child would take drops for the page: they go to the view's own handling.
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::DragLeave:
    case QEvent::Drop:
        QCoreApplication::sendEvent(this, event);
        // True stops the event here, so the child does not handle the drag a second time.
        return true;
    default:
        break;
    }
    return QWebEngineView::eventFilter(watched, event);
}

void DropWebView::mouseEvent(QEvent *event)
{
    const auto *mouse = static_cast<QMouseEvent *>(event);
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        if (QWidget *window = WebViewWindow::shownIn(this); m_allowsWindowDragInTitlebar && window) {
            // Measured from the window's top, not the view's: in a view that starts 100 pixels
            // down, a press 5 pixels into it counts as 105.
            const QPoint inWindow = window->mapFromGlobal(mouse->globalPosition().toPoint());
            m_dragShouldMoveWindow = inWindow.y() < kTitlebarDragHeight;
        }
        break;
    case QEvent::MouseMove:
        if (QWidget *window = WebViewWindow::shownIn(this);
            m_dragShouldMoveWindow && (mouse->buttons() & Qt::LeftButton) && window && window->windowHandle()) {
            // The window system moves the window from here on and keeps the mouse.
            m_dragShouldMoveWindow = false;
            window->windowHandle()->startSystemMove();
        }
        break;
    // A release ends the gesture, so a later move cannot start dragging the window without a new
    // press in the strip.
    default:
        m_dragShouldMoveWindow = false;
        break;
    }
}

QWidget *DropWebView::libraryWindow() const
{
    QWidget *top = WebViewWindow::shownIn(this);
    // The class is matched by name through the meta-object, which also accepts subclasses; the
    // string must follow any renaming of the class. A view that is its own window does not count.
    return top && top != this && top->inherits("kelvara::MVKelvaraWindow") ? top : nullptr;
}

void DropWebView::dragEnterEvent(QDragEnterEvent *event)
{
    if (QWidget *library = libraryWindow()) {
        QCoreApplication::sendEvent(library, event);
        return;
    }
    // Outside a library window the drag is accepted as a copy while it hovers, although
    // dropEvent() takes nothing.
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void DropWebView::dragMoveEvent(QDragMoveEvent *event)
{
    if (QWidget *library = libraryWindow()) {
        QCoreApplication::sendEvent(library, event);
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void DropWebView::dragLeaveEvent(QDragLeaveEvent *event)
{
    event->accept();
}

void DropWebView::dropEvent(QDropEvent *event)
{
    if (QWidget *library = libraryWindow()) {
        QCoreApplication::sendEvent(library, event);
        return;
    }
    // Left unaccepted, since there is no library window to take the content.
    event->ignore();
}

} // namespace kelvara
