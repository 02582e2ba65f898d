/*
 * Draws the overview image with the scan area over it and turns left-button drags into new areas,
 * leaving the geometry to ScanAreaGeometry. The mouse handlers pass each result to write(), which
 * stores it, repaints and tells the owner; setSelection() stores and repaints only, so setting the
 * area back does not call the owner again. m_press is set from press to release and marks a
 * running drag.
 */
#include "gui/scanner/ScanPreviewView.h"

#include <QMouseEvent>
#include <QPainter>

namespace kelvara {

ScanPreviewView::ScanPreviewView(QWidget *parent) : QWidget(parent)
{
    setMinimumSize(120, 120);
    setCursor(Qt::CrossCursor);
}

void ScanPreviewView::setImage(const QImage &image)
{
    m_image = image;
    update();
}

void ScanPreviewView::setSelection(const std::optional<QRectF> &selection)
{
    m_selection = selection;
    update();
}

QRectF ScanPreviewView::currentImageRect() const
{
    // The image's size in points is its own size.
    const QSizeF points = m_image.isNull() ? QSizeF() : QSizeF(m_image.size()) / m_image.devicePixelRatio();
    // Without an image the size is empty, and the area is then measured against the whole view.
    return ScanAreaGeometry::imageRect(QSizeF(size()), points);
}

void ScanPreviewView::write(const std::optional<QRectF> &selection)
{
    m_selection = selection;
    update();
    // Called last, so an owner that calls setSelection() from inside it replaces the value stored
    // above.
    if (onSelectionChange)
        onSelectionChange(selection);
}

void ScanPreviewView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0, 0, 0, qRound(0.04 * 255)));
    const QRectF image = currentImageRect();
    if (!m_image.isNull())
        painter.drawImage(image, m_image);
    if (!m_selection)
        return;
    const QColor accent = palette().color(QPalette::Highlight);
    const QRectF area = ScanAreaGeometry::selectionViewRect(*m_selection, image);
    QColor fill = accent;
    fill.setAlphaF(0.12f);
    painter.fillRect(area, fill);
    QPen outline(accent, 1.5, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    painter.setPen(outline);
    // Half the 1.5 pen width on each side.
    painter.drawRect(area.adjusted(0.75, 0.75, -0.75, -0.75)); // inside its bounds
    painter.setPen(QPen(Qt::white, 1));
    for (const QPointF &point : ScanAreaGeometry::handlePoints(area)) {
        const QRectF handle(point.x() - handleSize / 2, point.y() - handleSize / 2, handleSize, handleSize);
        painter.fillRect(handle, accent);
        painter.drawRect(handle.adjusted(0.5, 0.5, -0.5, -0.5));
    }
}

void ScanPreviewView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    m_press = event->position();
    // A press without movement is a change of the drag too.
    write(ScanAreaGeometry::dragChanged(m_active, m_selection, currentImageRect(), handleTolerance, *m_press, *m_press));
}

void ScanPreviewView::mouseMoveEvent(QMouseEvent *event)
{
    // Moves with another button held also arrive here, but have no press to start from.
    if (!m_press)
        return;
    write(ScanAreaGeometry::dragChanged(m_active, m_selection, currentImageRect(), handleTolerance, *m_press, event->position()));
}

void ScanPreviewView::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !m_press)
        return;
    // Cleared before write(), so the drag is over by the time the owner is called.
    m_press.reset();
    write(ScanAreaGeometry::dragEnded(m_active, m_selection));
}

} // namespace kelvara
