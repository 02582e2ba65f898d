/*
 * Opens a button's menu on mouse press and keeps the window's continuity flag in step with it. The
 * base class shows the menu and calls menuDidClose() when it hides. The subclasses set the flag
 * before passing the press on, so it already holds when the menu opens.
 */
#include "gui/ui/MVMenuBaseButton.h"

#include <QMenu>
#include <QMouseEvent>

namespace kelvara {

MVMenuBaseButton::MVMenuBaseButton(QWidget *parent) : QPushButton(parent) {}

void MVMenuBaseButton::mousePressEvent(QMouseEvent *event)
{
    if (!popsUpMenu())
        return QPushButton::mousePressEvent(event);
    setDown(true);
    QMenu *menu = m_popupMenu;
    // Connected anew for each press and dropped after firing once; otherwise a reused menu would
    // report one closing several times.
    connect(
        menu, &QMenu::aboutToHide, this,
        [this] {
            setDown(false);
            menuDidClose();
        },
        Qt::SingleShotConnection);
    menu->popup(mapToGlobal(QPoint(0, height() + kMenuGap)));
    event->accept();
}

void MVMenuBaseButton::mouseReleaseEvent(QMouseEvent *event)
{
    if (!popsUpMenu())
        return QPushButton::mouseReleaseEvent(event);
    setDown(false);
    event->accept();
}

void setAllowContinuity(QWidget *window, bool allow)
{
    if (window && window->metaObject()->indexOfProperty("allowContinuity") >= 0)
        window->setProperty("allowContinuity", allow);
}

void MVMenuButton::mousePressEvent(QMouseEvent *event)
{
    setAllowContinuity(window(), false);
    MVMenuBaseButton::mousePressEvent(event);
}

void MVMenuContinuityButton::mousePressEvent(QMouseEvent *event)
{
    setAllowContinuity(window(), true);
    MVMenuBaseButton::mousePressEvent(event);
    // No menu was opened, so menuDidClose() will not come to clear the flag.
    if (!popupMenu() || !isEnabled())
        setAllowContinuity(window(), false);
}

void MVMenuContinuityButton::menuDidClose()
{
    setAllowContinuity(window(), false);
}

} // namespace kelvara
