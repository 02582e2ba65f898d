#pragma once

#include <QWebEngineView>

namespace kelvara {

// The web view of every page of the application. Files, links and
// documents dragged onto it go to the library window it sits in, which
// imports them as if they were dropped on the window itself; the page never
// receives a drop. In other windows a drag shows the copy action and the
// drop is refused. When asked, the top strip of the view (52 points)
// moves the window, for a page that fills a window without a title bar.
//
// Main thread only.
class DropWebView : public QWebEngineView
{
    Q_OBJECT

public:
    static constexpr int kTitlebarDragHeight = 52;

    explicit DropWebView(QWidget *parent = nullptr);

    bool allowsWindowDragInTitlebar() const { return m_allowsWindowDragInTitlebar; }
    void setAllowsWindowDragInTitlebar(bool allows) { m_allowsWindowDragInTitlebar = allows; }
    // Whether the current mouse drag began in the top strip.
    bool dragShouldMoveWindow() const { return m_dragShouldMoveWindow; }

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    // The library window the view is seen in, or null.
    QWidget *libraryWindow() const;
    void mouseEvent(QEvent *event);

    bool m_allowsWindowDragInTitlebar = false;
    bool m_dragShouldMoveWindow = false;
};

} // namespace kelvara
