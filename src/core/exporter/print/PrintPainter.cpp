#include "core/exporter/print/PrintPainter.h"

#include "core/exporter/print/PrintPage.h"
#include "core/exporter/print/PrintTextLayouts.h"

#include <QImage>
#include <QPainter>
#include <QTextLayout>
#include <QThread>

#include <cmath>

namespace kelvara {
namespace {

// Edges moved inwards to whole points.
QRectF integralInwards(const QRectF &rect)
{
    const double left = std::ceil(rect.left());
    const double top = std::ceil(rect.top());
    const double right = std::floor(rect.right());
    const double bottom = std::floor(rect.bottom());
    return QRectF(left, top, std::max(0.0, right - left), std::max(0.0, bottom - top));
}

// Whether every cell of `row` lies within `bounds` (row coordinates); a
// text is drawn a point above its frame.
bool cellsWithin(const PrintRow &row, const QRectF &bounds)
{
    for (const PrintCell &cell : row.cells) {
        if (!bounds.contains(cell.image ? cell.frame : cell.frame.translated(0, -1)))
            return false;
    }
    return true;
}

} // namespace

QPaintDevice &printReferenceDevice()
{
    static QImage device = [] {
        QImage image(1, 1, QImage::Format_ARGB32_Premultiplied);
        image.setDotsPerMeterX(2835); // 72 dpi
        image.setDotsPerMeterY(2835);
        return image;
    }();
    return device;
}

QTextOption printTextOption(int alignment)
{
    Qt::Alignment flags = Qt::AlignLeft;
    switch (alignment) {
    case 1:
        flags = Qt::AlignRight;
        break;
    case 2:
        flags = Qt::AlignHCenter;
        break;
    case 3:
        flags = Qt::AlignJustify;
        break;
    default:
        break;
    }
    QTextOption option(flags | Qt::AlignTop);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    return option;
}

namespace {

// What the cells of one page share while they are painted.
struct CellPainting
{
    QThread *thread = QThread::currentThread();
    // Setting a colour would make a pen for every cell: one is kept, and
    // the painter's own is left alone while it is the same.
    QPen textPen;
};

void paintCell(QPainter &painter, const PrintCell &cell, QPointF origin, CellPainting &painting)
{
    if (cell.image) {
        if (cell.image->isNull())
            return;
        QSizeF size = QSizeF(cell.image->size()).scaled(cell.frame.size(), Qt::KeepAspectRatio);
        const QPointF corner(cell.frame.x() + (cell.frame.width() - size.width()) / 2,
                             cell.frame.y() + (cell.frame.height() - size.height()) / 2);
        painter.drawImage(QRectF(corner + origin, size), *cell.image);
        return;
    }
    // The layout the page measured the cell with, unless the cell was
    // changed since (or is painted on another thread).
    const PrintTextLayout *kept = cell.textLayout.get();
    const QTextLayout &layout =
        kept && kept->thread == painting.thread
                && kept->isLayoutOf(cell.text, cell.font, cell.alignment, cell.frame.width())
            ? kept->layout
            : PrintTextLayouts::forThisThread().layout(cell.text, cell.font, cell.alignment, cell.frame.width());
    const QColor color = cell.textColor.isValid() ? cell.textColor : QColor(Qt::black);
    if (painting.textPen.color() != color)
        painting.textPen = QPen(color);
    painter.setPen(painting.textPen);
    layout.draw(&painter, QPointF(cell.frame.x(), cell.frame.y() - 1) + origin);
}

} // namespace

void paintPrintCell(QPainter &painter, const PrintCell &cell, QPointF origin)
{
    CellPainting painting;
    paintCell(painter, cell, origin, painting);
}

void paintPrintPage(QPainter &painter, const PrintPage &page)
{
    CellPainting painting;
    painter.save();
    painter.fillRect(QRectF(QPointF(0, 0), page.size()), Qt::white);
    for (const PrintRow &row : page.rows()) {
        if (row.backgroundColor)
            painter.fillRect(integralInwards(row.frame), *row.backgroundColor);
        const QRectF bounds(QPointF(0, -1), row.frame.size() + QSizeF(0, 1));
        if (cellsWithin(row, bounds)) {
            // Nothing to cut: drawn in place, without a clip and a moved
            // origin, which a PDF writes out anew with every row.
            for (const PrintCell &cell : row.cells)
                paintCell(painter, cell, row.frame.topLeft(), painting);
            continue;
        }
        painter.save();
        painter.translate(row.frame.topLeft());
        // Content a section cut short stays inside its row.
        painter.setClipRect(bounds);
        for (const PrintCell &cell : row.cells)
            paintCell(painter, cell, QPointF(), painting);
        painter.restore();
    }
    for (const PrintCell &cell : page.cells())
        paintCell(painter, cell, QPointF(), painting);
    for (const PrintFrame &frame : page.frames()) {
        if (frame.frame.height() < 1 || frame.frame.width() < 1) {
            // A hairline rule: whole points inwards would leave nothing.
            painter.fillRect(frame.frame, frame.frameColor);
            continue;
        }
        QPen pen(frame.frameColor, frame.lineWidth);
        pen.setCapStyle(Qt::FlatCap);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        const double half = frame.lineWidth / 2;
        painter.drawRect(integralInwards(frame.frame).adjusted(half, half, -half, -half));
    }
    painter.restore();
}

} // namespace kelvara
