/*
 * Paints the background as an antialiased rounded rectangle when the radius is positive, otherwise
 * as a plain fill.
 */
#include "gui/ui/VavNSView.h"

#include <QPainter>

namespace kelvara {

VavNSView::VavNSView(QWidget *parent) : QWidget(parent) {}

void VavNSView::paintEvent(QPaintEvent *event)
{
    Q_UNUSED(event)
    if (!m_backgroundColor.isValid())
        return;
    QPainter painter(this);
    if (m_cornerRadius && *m_cornerRadius > 0) {
        painter.setRenderHint(QPainter::Antialiasing);
        // The default pen would draw an outline around the shape.
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_backgroundColor);
        painter.drawRoundedRect(QRectF(rect()), *m_cornerRadius, *m_cornerRadius);
        return;
    }
    painter.fillRect(rect(), m_backgroundColor);
}

} // namespace kelvara
