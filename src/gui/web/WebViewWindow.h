#pragma once

#include <QPointer>
#include <QWidget>

namespace kelvara {

// The child window of its own a web view shows in.
//
// A web view draws through OpenGL. Shown in a window that Qt draws without
// OpenGL, it makes Qt replace that window with a new one of the desktop:
// the window flashes black or shows what it showed before until the new
// one draws, and clicks and keys meanwhile are lost. Windows draw without
// OpenGL so that a program that shows no web view loads none. So a web view
// shows in a child window of its own, made when the view first shows and
// drawn through OpenGL from the start; the window around it stays the
// window it was.
//
// place() makes it and puts it where the view goes; it is deleted with the
// view's owner (WebViewController), never with the window around it. The
// page in it takes the mouse, not the keyboard: the keys stay with the
// window around it (the dashboard and the history have no fields).
//
// Main thread only.
class WebViewWindow : public QWidget
{
    Q_OBJECT

public:
    ~WebViewWindow() override;

    // Puts `view` at the end of `host`'s layout: in a child window of its
    // own (returned), or straight into the layout (nullptr) where `host`'s
    // window draws through OpenGL already or a child window could not draw
    // through it (the offscreen platform, no OpenGL context to share with
    // the web engine).
    static WebViewWindow *place(QWidget *view, QWidget *host);

    // The window `widget` is seen in: the window around its child window
    // where it shows in one, otherwise its own window.
    static QWidget *shownIn(const QWidget *widget);

    // Makes `window`, made for web views alone and not shown yet, draw
    // through OpenGL from its creation where a child window could: its web
    // views then sit in it directly and take the keyboard as any widget
    // (a child window of their own gets none on X).
    static void drawThroughOpenGL(QWidget *window);

private:
    WebViewWindow();

    // The widget that holds this window in the host's layout.
    QPointer<QWidget> m_container;
};

} // namespace kelvara
