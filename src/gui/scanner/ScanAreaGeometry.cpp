/*
 * Converts a selection between shares of the image (0 to 1) and view coordinates, and turns a drag
 * into a new selection. The first dragChanged() of a drag picks the mode and stores the starting
 * rectangle in the caller's ActiveDrag. Later calls work from that start and the whole distance
 * dragged, so rounding does not add up. dragEnded() clears it, without which the next drag would
 * go on in the old mode.
 */
#include "gui/scanner/ScanAreaGeometry.h"

#include <algorithm>
#include <cmath>

namespace kelvara {

QRectF ScanAreaGeometry::imageRect(const QSizeF &view, const QSizeF &image)
{
    if (image.width() <= 0 || image.height() <= 0)
        return QRectF(QPointF(0, 0), view);
    // The smaller scale makes the whole image fit, centred. An image of 1000 by 500 in a view of
    // 400 by 300 has scales 0.4 and 0.6, so it becomes 400 by 200 at (0, 50).
    const double scale = std::min(view.width() / image.width(), view.height() / image.height());
    const QSizeF size(image.width() * scale, image.height() * scale);
    return QRectF(QPointF((view.width() - size.width()) * 0.5, (view.height() - size.height()) * 0.5), size);
}

QRectF ScanAreaGeometry::selectionViewRect(const QRectF &selection, const QRectF &image)
{
    // In an image rectangle of 400 by 200 at (0, 50), the selection (0.25, 0.5, 0.5, 0.25) becomes
    // 200 by 50 at (100, 150).
    const QRectF s = selection.normalized();
    return QRectF(image.left() + s.left() * image.width(), image.top() + s.top() * image.height(), s.width() * image.width(),
                  s.height() * image.height());
}

std::array<QPointF, 8> ScanAreaGeometry::handlePoints(const QRectF &r)
{
    const double midX = r.center().x();
    const double midY = r.center().y();
    // Row by row from the top left to the bottom right, without the centre.
    return {QPointF(r.left(), r.top()), QPointF(midX, r.top()), QPointF(r.right(), r.top()), QPointF(r.left(), midY),
            QPointF(r.right(), midY), QPointF(r.left(), r.bottom()), QPointF(midX, r.bottom()), QPointF(r.right(), r.bottom())};
}

std::optional<ScanAreaGeometry::Anchor> ScanAreaGeometry::hitTestEdges(const QPointF &p, const QRectF &r, double t)
{
    // An edge is hit only along its own length, extended by t at both ends. Near a corner two
    // edges match: for x 100 to 300, y 150 to 200 and t = 8, the point (105, 195) gives left and
    // bottom.
    const bool inX = r.left() - t <= p.x() && p.x() <= r.right() + t;
    const bool inY = r.top() - t <= p.y() && p.y() <= r.bottom() + t;
    const Anchor anchor{inY && std::abs(p.x() - r.left()) <= t, inY && std::abs(p.x() - r.right()) <= t,
                        inX && std::abs(p.y() - r.top()) <= t, inX && std::abs(p.y() - r.bottom()) <= t};
    if (!anchor.left && !anchor.right && !anchor.top && !anchor.bottom)
        return std::nullopt;
    return anchor;
}

QRectF ScanAreaGeometry::normalizedSelection(const QRectF &viewRect, const QRectF &image)
{
    const QRectF n = viewRect.normalized();
    // The intersection, kept when the two only touch.
    const double left = std::max(n.left(), image.left());
    const double top = std::max(n.top(), image.top());
    const double right = std::min(n.right(), image.right());
    const double bottom = std::min(n.bottom(), image.bottom());
    // The size test also guards the divisions below. Rectangles that do not meet give an empty
    // selection at the origin, while touching ones keep their position with zero width or height.
    if (image.width() <= 0 || image.height() <= 0 || right < left || bottom < top)
        return QRectF(0, 0, 0, 0);
    return QRectF((left - image.left()) / image.width(), (top - image.top()) / image.height(), (right - left) / image.width(),
                  (bottom - top) / image.height());
}

QRectF ScanAreaGeometry::dragChanged(std::optional<ActiveDrag> &active, const std::optional<QRectF> &selection,
                                     const QRectF &image, double tolerance, const QPointF &p, const QPointF &q)
{
    if (!active) {
        if (!selection) {
            active = ActiveDrag{Mode::create, {}, QRectF(0, 0, 0, 0)};
        } else {
            const QRectF area = selectionViewRect(*selection, image);
            // Edges are tested before the inside, so a press just within the border resizes and
            // does not move.
            if (const std::optional<Anchor> anchor = hitTestEdges(p, area, tolerance)) {
                active = ActiveDrag{Mode::resize, *anchor, area};
            } else {
                const QRectF grown = area.adjusted(-tolerance, -tolerance, tolerance, tolerance);
                const bool inside = grown.left() <= p.x() && p.x() < grown.right() && grown.top() <= p.y() && p.y() < grown.bottom();
                active = inside ? ActiveDrag{Mode::move, {}, area} : ActiveDrag{Mode::create, {}, QRectF(0, 0, 0, 0)};
            }
        }
    }
    const QPointF d = q - p;
    const QRectF a = active->startSelectionView;
    QRectF n;
    switch (active->mode) {
    case Mode::create:
        n = QRectF(std::min(p.x(), q.x()), std::min(p.y(), q.y()), std::abs(p.x() - q.x()), std::abs(p.y() - q.y()));
        break;
    case Mode::move: {
        const QRectF b = a.translated(d);
        // Shifts the rectangle back into the image without changing its size. In an image from 0
        // to 400, an area 200 wide at 100 dragged by 150 would start at 250 and is held at 200.
        n = QRectF(std::min(std::max(b.left(), image.left()), image.right() - b.width()),
                   std::min(std::max(b.top(), image.top()), image.bottom() - b.height()), a.width(), a.height());
        break;
    }
    case Mode::resize: {
        double x = a.x(), y = a.y(), w = a.width(), h = a.height();
        const Anchor &anchor = active->anchor;
        if (anchor.left) {
            x += d.x();
            w -= d.x();
        }
        if (anchor.right)
            w += d.x();
        if (anchor.top) {
            y += d.y();
            h -= d.y();
        }
        if (anchor.bottom)
            h += d.y();
        // Dragging an edge past the opposite one makes the size negative, and normalizing flips
        // it: left 100 and width 200, with the left edge dragged by 250, give x 350 and width -50,
        // hence x 300 and width 50.
        n = QRectF(x, y, w, h).normalized();
        break;
    }
    }
    return normalizedSelection(n, image);
}

std::optional<QRectF> ScanAreaGeometry::dragEnded(std::optional<ActiveDrag> &active, const std::optional<QRectF> &selection)
{
    active.reset();
    // One side below the limit is enough to drop the selection; a side exactly at it is kept.
    if (selection && (selection->width() < kSmallestShare || selection->height() < kSmallestShare))
        return std::nullopt;
    return selection;
}

} // namespace kelvara
