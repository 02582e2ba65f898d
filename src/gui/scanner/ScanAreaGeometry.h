#pragma once

#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <array>
#include <optional>

namespace kelvara {

// The geometry of the scan preview: where the overview image sits in the
// view, where the area lies on it, and what a drag does to the area. View
// points have their origin at the view's top-left corner, y down; the area
// is in fractions of the image (none: the whole bed).
//
// Rectangles follow the rules of the original drawing code, not QRectF's:
// an intersection of rectangles that only touch is a zero-width rectangle,
// not empty, and a rectangle is standardised before use.
//
// A drag: the first change decides its mode (a new area, moving it, or
// moving the edges within `tolerance` of the press), which stays until the
// end; every change gives the new area; the end drops an area under 2 % of
// the image in either direction.
class ScanAreaGeometry
{
public:
    struct Anchor
    {
        bool left = false;
        bool right = false;
        bool top = false;
        bool bottom = false;
        friend bool operator==(const Anchor &, const Anchor &) = default;
    };
    enum class Mode { resize, create, move };
    struct ActiveDrag
    {
        Mode mode = Mode::create;
        Anchor anchor;
        QRectF startSelectionView; // the zero rectangle for a new area
    };

    static constexpr double kSmallestShare = 0.02;

    // The image fitted whole and centred in the view; the whole view when
    // the image has no size.
    static QRectF imageRect(const QSizeF &view, const QSizeF &image);
    static QRectF selectionViewRect(const QRectF &selection, const QRectF &imageRect);
    static std::array<QPointF, 8> handlePoints(const QRectF &rect);
    static std::optional<Anchor> hitTestEdges(const QPointF &press, const QRectF &area, double tolerance);
    // N cut to the image, in fractions of it; the zero rectangle when they do not meet.
    static QRectF normalizedSelection(const QRectF &viewRect, const QRectF &imageRect);

    // One change of a drag from `press` to `pointer`: decides the drag on
    // its first change (in `active`) and returns the new area.
    static QRectF dragChanged(std::optional<ActiveDrag> &active, const std::optional<QRectF> &selection,
                              const QRectF &imageRect, double tolerance, const QPointF &press, const QPointF &pointer);
    // The area once the drag has ended (`active` cleared).
    static std::optional<QRectF> dragEnded(std::optional<ActiveDrag> &active, const std::optional<QRectF> &selection);
};

} // namespace kelvara
