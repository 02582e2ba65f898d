#include "gui/web/WebViewWindow.h"

#include <QEvent>
#include <QGuiApplication>
#include <QOpenGLContext>
#include <QOpenGLWidget>
#include <QVBoxLayout>
#include <QWindow>

namespace kelvara {

namespace {

bool drawsThroughOpenGL(const QWidget *window)
{
    const QWindow *handle = window->windowHandle();
    return handle && handle->surfaceType() == QSurface::OpenGLSurface;
}

// Whether a window can draw through OpenGL here: the web engine's shared
// OpenGL context is there (an X server without GLX has none), and the
// platform composes windows through OpenGL (the offscreen one does not).
bool openGLWindowsDraw()
{
    return QOpenGLContext::globalShareContext() && QGuiApplication::platformName() != QLatin1String("offscreen");
}

// Keeps the child window as large as the widget that holds it: the child
// window takes the size it last had as it first shows.
class FollowSize : public QObject
{
public:
    FollowSize(QWidget *container, QWidget *window) : QObject(container), m_window(window) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if ((event->type() == QEvent::Resize || event->type() == QEvent::Show) && m_window) {
            const QSize size = static_cast<QWidget *>(watched)->size();
            if (m_window->size() != size)
                m_window->resize(size);
        }
        return false;
    }

private:
    QPointer<QWidget> m_window;
};

} // namespace

// A tool window: showing it closes no open menu, as showing a window would
// (the dashboard shows as the library's list does, when the user may be
// opening a menu), and it keeps no program running once the others close.
WebViewWindow::WebViewWindow() : QWidget(nullptr, Qt::Tool)
{
    setObjectName(QStringLiteral("webViewWindow"));
    // Never seen; without a title of its own Qt would give the desktop the
    // program's name for it, as if it were one of the program's windows.
    setWindowTitle(QStringLiteral("Web view"));
    // The keyboard stays with the window around it: a child window that
    // took it would close that window's open menu.
    setWindowFlag(Qt::WindowDoesNotAcceptFocus);
    setAttribute(Qt::WA_ShowWithoutActivating);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    drawThroughOpenGL(this);
}

WebViewWindow::~WebViewWindow()
{
    // The container would delete this window's native window with itself:
    // it is taken back first, and the container goes.
    if (QWindow *handle = windowHandle(); handle && m_container) {
        hide();
        handle->setParent(nullptr);
    }
    delete m_container.data();
}

WebViewWindow *WebViewWindow::place(QWidget *view, QWidget *host)
{
    QLayout *layout = host->layout();
    Q_ASSERT_X(layout, "WebViewWindow::place", "the host has no layout");
    if (drawsThroughOpenGL(host->window()) || !openGLWindowsDraw()) {
        layout->addWidget(view);
        return nullptr;
    }
    auto *window = new WebViewWindow;
    window->layout()->addWidget(view);
    window->resize(host->size());
    // Its native window, an OpenGL one, before the container takes it.
    window->winId();
    QWidget *container = QWidget::createWindowContainer(window->windowHandle(), host);
    container->setObjectName(QStringLiteral("webViewWindowContainer"));
    // Drags over the view go to the widgets around it, up to the library
    // window, which takes dropped files; handed into the child window they
    // could come back to the container without end.
    container->setAcceptDrops(false);
    container->installEventFilter(new FollowSize(container, window));
    window->m_container = container;
    layout->addWidget(container);
    return window;
}

QWidget *WebViewWindow::shownIn(const QWidget *widget)
{
    QWidget *window = widget->window();
    const auto *own = qobject_cast<const WebViewWindow *>(window);
    if (!own)
        return window;
    return own->m_container ? own->m_container->window() : nullptr;
}

void WebViewWindow::drawThroughOpenGL(QWidget *window)
{
    Q_ASSERT_X(!window->windowHandle(), "WebViewWindow::drawThroughOpenGL", "the window was made already");
    // A hidden OpenGL child makes the window an OpenGL one from its creation.
    if (openGLWindowsDraw())
        (new QOpenGLWidget(window))->hide();
}

} // namespace kelvara
