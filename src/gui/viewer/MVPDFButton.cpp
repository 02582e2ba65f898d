/*
 * Draws a rounded, tinted box and passes pointer entry, exit and clicks to the detail pane
 * together with the carried element. Nothing is reported unless both element and delegate are set.
 * The context menu is not the button's own: it is fetched from the page view, which is reached
 * through the delegate's PDF controller.
 */
#include "gui/viewer/MVPDFButton.h"

#include "core/documents/MVFoundElement.h"
#include "gui/viewer/MVPDFController.h"
#include "gui/viewer/MVPDFDetailViewController.h"
#include "gui/viewer/MVPDFView.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>

namespace kelvara {

MVPDFButton::MVPDFButton(QWidget *parent) : QAbstractButton(parent)
{
    setCursor(Qt::PointingHandCursor);
    // A click on a value leaves the keyboard focus where it was.
    setFocusPolicy(Qt::NoFocus);
    connect(this, &QAbstractButton::clicked, this, &MVPDFButton::handleClick);
}

MVPDFDetailViewController *MVPDFButton::delegate() const { return m_delegate; }

void MVPDFButton::setDelegate(MVPDFDetailViewController *delegate) { m_delegate = delegate; }

void MVPDFButton::setLook(const QColor &border, const QColor &background, double borderWidth)
{
    m_borderColor = border;
    m_backgroundColor = background;
    m_borderWidth = borderWidth;
    update();
}

void MVPDFButton::handleClick()
{
    if (m_element && m_delegate)
        m_delegate->didClick(m_element);
}

void MVPDFButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A pen is centred on its path, so the path moves in by half the width. With width 1 the inset
    // is 0.5 and the stroke covers the outermost pixel instead of being cut in half by the
    // widget's edge.
    const double inset = m_borderWidth / 2;
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), 3.0, 3.0);
    if (m_backgroundColor.isValid())
        painter.fillPath(path, m_backgroundColor);
    if (m_borderWidth > 0 && m_borderColor.isValid())
        painter.strokePath(path, QPen(m_borderColor, m_borderWidth));
}

void MVPDFButton::enterEvent(QEnterEvent *event)
{
    QAbstractButton::enterEvent(event);
    if (m_element && m_delegate)
        m_delegate->didMouseEnter(m_element);
}

void MVPDFButton::leaveEvent(QEvent *event)
{
    QAbstractButton::leaveEvent(event);
    if (m_element && m_delegate)
        m_delegate->didMouseExit(m_element);
}

void MVPDFButton::contextMenuEvent(QContextMenuEvent *event)
{
    if (!m_delegate || !m_delegate->pdfController())
        return;
    MVPDFView *view = m_delegate->pdfController()->pdfView();
    // The event's position is relative to this button, so it goes through global coordinates to
    // reach those of the viewport.
    QMenu *menu = view->menuForEvent(view->viewport()->mapFromGlobal(event->globalPos()), view);
    if (!menu)
        return;
    // popup() returns while the menu is still open, so the menu must delete itself on closing.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

} // namespace kelvara
