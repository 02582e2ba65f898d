/*
 * Keeps an image and its row's state, and decides at each paint between the image and its
 * silhouette. The setters only store values and schedule a repaint.
 */
#include "gui/ui/MVImageView.h"

#include "gui/ui/ImageDrawing.h"

#include <QPainter>

namespace kelvara {

MVImageView::MVImageView(QWidget *parent) : QWidget(parent)
{
    setAcceptDrops(false);
}

void MVImageView::setImage(const QImage &image, const QString &name)
{
    m_image = image;
    m_imageName = name;
    update();
}

void MVImageView::setBackgroundStyle(int style)
{
    m_backgroundStyle = style;
    update();
}

void MVImageView::setDropTarget(bool dropTarget)
{
    m_dropTarget = dropTarget;
    update();
}

void MVImageView::paintEvent(QPaintEvent *)
{
    if (m_image.isNull())
        return;
    QPainter painter(this);
    // The silhouette is a separate image, so m_image keeps its colours for the return to Normal.
    const QImage shown = drawsSilhouette() ? imageWithColor(m_image, Qt::white, m_imageName) : m_image;
    drawProportionalInRect(painter, shown, rect(), QPainter::CompositionMode_SourceOver, false);
}

} // namespace kelvara
