#pragma once

#include <QObject>
#include <QPointer>

class QMenuBar;
class QWidget;

namespace kelvara {

// Opens a window's menu bar from the keyboard: F10, or Alt pressed and
// released with no other key, mouse button or leaving of the window in
// between, opens the bar's first menu while a widget of its window has the
// focus; the arrow keys go on from there and Escape closes it. A native
// menu bar (a desktop that shows the menus itself) and a hidden one are left
// to the desktop.
//
// Going from menu to menu, the bar takes its window's focus, and the window
// may hand it back to the bar once it is active again. The control that had
// the keyboard before the menus gets it back: before the command of the
// chosen item runs (it asks the focus widget first and may end its editing),
// and whenever the window gives the bar the focus. Only the bar's own
// keyboard mode (after Escape in a menu) keeps it on the bar.
//
// Made by the menu bar's filling and owned by the bar. Key events go to the
// focus widget, so it listens on the application (an event filter) while it
// lives. Main thread only.
class MenuBarKeys : public QObject
{
    Q_OBJECT

public:
    explicit MenuBarKeys(QMenuBar *menuBar);
    ~MenuBarKeys() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool isInMenuBarsWindow(QObject *watched) const;
    // Whether there was a menu to open.
    bool openFirstMenu();
    void giveFocusBack();

    QMenuBar *m_menuBar;
    // The control of the window that last had the keyboard, the bar aside.
    QPointer<QWidget> m_lastFocus;
    // Alt is down and nothing else has happened since it went down.
    bool m_altAlone = false;
};

} // namespace kelvara
