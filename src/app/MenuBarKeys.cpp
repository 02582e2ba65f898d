#include "app/MenuBarKeys.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QMenuBar>

namespace kelvara {

MenuBarKeys::MenuBarKeys(QMenuBar *menuBar) : QObject(menuBar), m_menuBar(menuBar)
{
    qApp->installEventFilter(this);
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) {
        if (now && now != m_menuBar && !now->isWindow() && now->window() == m_menuBar->window())
            m_lastFocus = now;
    });
    // Before the chosen item's command runs, which asks the focus widget
    // first and may end its editing.
    connect(m_menuBar, &QMenuBar::triggered, this, &MenuBarKeys::giveFocusBack);
}

MenuBarKeys::~MenuBarKeys()
{
    qApp->removeEventFilter(this);
}

bool MenuBarKeys::isInMenuBarsWindow(QObject *watched) const
{
    auto *widget = qobject_cast<QWidget *>(watched);
    return widget && widget->window() == m_menuBar->window();
}

bool MenuBarKeys::openFirstMenu()
{
    if (m_menuBar->isNativeMenuBar() || !m_menuBar->isVisible())
        return false;
    for (QAction *menu : m_menuBar->actions()) {
        if (menu->isVisible() && menu->isEnabled() && menu->menu()) {
            m_menuBar->setActiveAction(menu);
            return true;
        }
    }
    return false;
}

void MenuBarKeys::giveFocusBack()
{
    QWidget *window = m_menuBar->window();
    if (window->focusWidget() != m_menuBar || m_menuBar->activeAction() || !m_lastFocus)
        return;
    // A control hidden meanwhile (a button its own click replaced) hands on
    // to the next one, as Qt does when it hides the focus widget.
    QWidget *control = m_lastFocus;
    while (!(control->isVisible() && control->isEnabled() && (control->focusPolicy() & Qt::TabFocus))) {
        control = control->nextInFocusChain();
        if (control == m_lastFocus)
            return;
    }
    control->setFocus(Qt::OtherFocusReason);
}

bool MenuBarKeys::eventFilter(QObject *watched, QEvent *event)
{
    // A key the focus widget ignores is offered to its parents too, and this
    // filter sees it once for each of them: every step below may repeat.
    switch (event->type()) {
    case QEvent::ShortcutOverride:
    case QEvent::KeyPress: {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Alt) {
            if (!key->isAutoRepeat() && event->type() == QEvent::KeyPress && isInMenuBarsWindow(watched))
                m_altAlone = (key->modifiers() & ~Qt::KeyboardModifiers(Qt::AltModifier | Qt::KeypadModifier))
                             == Qt::NoModifier;
            break;
        }
        m_altAlone = false;
        if (event->type() == QEvent::KeyPress && key->key() == Qt::Key_F10 && key->modifiers() == Qt::NoModifier
            && isInMenuBarsWindow(watched) && openFirstMenu())
            return true;
        break;
    }
    case QEvent::KeyRelease: {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() != Qt::Key_Alt || key->isAutoRepeat() || !m_altAlone || !isInMenuBarsWindow(watched))
            break;
        m_altAlone = false;
        openFirstMenu();
        break;
    }
    case QEvent::MouseButtonPress:
    case QEvent::Wheel:
    case QEvent::WindowDeactivate:
        m_altAlone = false;
        break;
    case QEvent::FocusIn:
        // Going from menu to menu, the bar takes the window's focus for a
        // moment; the window, active again once the menus or the dialog of
        // their command have closed, hands its focus to the bar. Only the
        // bar's own keyboard mode (Escape in a menu) keeps it.
        if (watched == m_menuBar && static_cast<QFocusEvent *>(event)->reason() != Qt::MenuBarFocusReason
            && !m_menuBar->activeAction())
            QMetaObject::invokeMethod(this, &MenuBarKeys::giveFocusBack, Qt::QueuedConnection);
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace kelvara
