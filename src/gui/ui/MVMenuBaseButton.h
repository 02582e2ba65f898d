#pragma once

#include <QMenu>
#include <QPointer>
#include <QPushButton>



namespace kelvara {

// A button that pops up its menu on a plain click: an enabled button with a
// popup menu shows itself pressed, opens the menu below its left edge
// (6 pixels under its bottom edge) and is released when the menu has
// closed. A disabled button, or one without a menu, is a plain button.
//
// The menu stays its owner's (observed with QPointer); it is not
// QPushButton's own menu, whose pop-up rules differ. Main thread only.
class MVMenuBaseButton : public QPushButton
{
    Q_OBJECT

public:
    static constexpr int kMenuGap = 6;

    explicit MVMenuBaseButton(QWidget *parent = nullptr);

    QMenu *popupMenu() const { return m_popupMenu; }
    void setPopupMenu(QMenu *menu) { m_popupMenu = menu; }

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

    // Runs when the menu popped up by a click has closed.
    virtual void menuDidClose() {}

private:
    bool popsUpMenu() const { return isEnabled() && m_popupMenu; }

    QPointer<QMenu> m_popupMenu;
};

// The library window's flag that lets it take pictures and documents from
// another device (the window's Q_PROPERTY "allowContinuity"; only windows
// that declare it are touched).
void setAllowContinuity(QWidget *window, bool allow);

// A menu button that clears the window's continuity flag before its menu
// opens, so that its menu offers no items for inserting from another device.
class MVMenuButton : public MVMenuBaseButton
{
    Q_OBJECT

public:
    using MVMenuBaseButton::MVMenuBaseButton;

protected:
    void mousePressEvent(QMouseEvent *event) override;
};

// A menu button that sets the window's continuity flag while its menu is
// open and clears it once the menu has closed, whatever it was before.
class MVMenuContinuityButton : public MVMenuBaseButton
{
    Q_OBJECT

public:
    using MVMenuBaseButton::MVMenuBaseButton;

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void menuDidClose() override;
};

} // namespace kelvara
