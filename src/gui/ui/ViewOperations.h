#pragma once

#include <QMetaObject>
#include <QPointF>
#include <QSizeF>
#include <QString>

#include <optional>

class QComboBox;
class QLineEdit;
class QWidget;

namespace kelvara {

// Frame arithmetic, simple stacking, searching and dumping of widgets. A
// widget's frame is its geometry in its parent's coordinates (y grows
// downward); its subviews are its child widgets that are not windows, in the
// order they were added. Frames hold whole pixels: where a value is set
// "unrounded", it is rounded to the nearest pixel as QWidget requires. Every
// setter changes the frame and leaves the rest alone. Main thread only.

// The origin's x (and left) and y set to the value rounded to the nearest
// whole point, halves away from zero (10.5 -> 11, -10.5 -> -11).
void setX(QWidget *view, double x);
void setLeft(QWidget *view, double left);
void setY(QWidget *view, double y);
// x + width; setting it moves the origin to round(value − width).
double right(const QWidget *view);
void setRight(QWidget *view, double right);
// The size set to the value rounded up to a whole point (10.2 -> 11).
void setWidth(QWidget *view, double width);
void setHeight(QWidget *view, double height);
void setOrigin(QWidget *view, QPointF origin);
void setSize(QWidget *view, QSizeF size); // both dimensions rounded up
// The frame's midpoint; setting it places the frame around the point.
QPointF center(const QWidget *view);
void setCenter(QWidget *view, QPointF center);
double centerX(const QWidget *view);
double centerY(const QWidget *view);
// setCenter() with that component rounded and the other kept.
void setCenterX(QWidget *view, double x);
void setCenterY(QWidget *view, double y);

// Shrinks the view to fit `size`, keeping its aspect: both dimensions are
// multiplied by the smaller of the two ratios size ÷ current size when that
// is below 1. The view never grows.
void setSizeWithAspectFit(QWidget *view, QSizeF size);
// When the height exceeds the given height the size is scaled down to it,
// proportionally; then, when the width is at least the given width, scaled
// proportionally to that width. The origin stays.
void fitInSize(QWidget *view, QSizeF size);

// Stacks the visible subviews downward: the first at y = `bottom`, each next
// one after its predecessor's height plus `gap` (that step rounded to a
// whole point); the view's height becomes round(top + bottom + the steps −
// gap). Returns the new height.
double packVerticallyWithGap(QWidget *view, double gap, double top, double bottom = 0);
double packVertically(QWidget *view);
// Places the visible subviews left to right, the first at x = `left`, each
// next one after its predecessor's width plus `gap` (rounded); the view's
// width becomes max(x − gap, 0), rounded. Returns x after the last subview,
// the trailing gap included.
double packHorizontallyWithGap(QWidget *view, double gap, double left);
double packHorizontally(QWidget *view);

// The view itself when it is of the class (or a subclass), else the first
// such subview found depth first in subview order; null when there is none.
QWidget *descendantOrSelfWithClass(QWidget *view, const QMetaObject &type);
template<typename T>
T *descendantOrSelfWithClass(QWidget *view)
{
    return static_cast<T *>(descendantOrSelfWithClass(view, T::staticMetaObject));
}
// The view itself or its nearest ancestor of the class; null when none is.
QWidget *ancestorOrSelfWithClass(QWidget *view, const QMetaObject &type);
template<typename T>
T *ancestorOrSelfWithClass(QWidget *view)
{
    return static_cast<T *>(ancestorOrSelfWithClass(view, T::staticMetaObject));
}
// The view itself or its first descendant, depth first, whose class name
// (as the meta-object writes it, namespace included) equals `className`.
QWidget *findSubViewByClassName(QWidget *view, const QString &className);

// Destroys the subviews one by one, the last first.
void removeAllSubviews(QWidget *view);

// Whether the view is its window's focus widget.
bool isFirstResponder(const QWidget *view);

// A text tree for debugging: "<indent><class>\n" for the view, then the same
// for each subview with one more tab of indent.
QString showSubviews(const QWidget *view, const QString &tabs = QString());
// Appends, for the view and recursively for its subviews at level + 1, the
// marker "**" (hidden view) or "--" repeated `level` times, then
// "[<level, 2 wide>] <class> {{x, y}, {w, h}}\n".
void dumpView(const QWidget *view, int level, QString &into);

// Sets the field's placeholder text; none counts as "". For placeholders
// that change while the user edits, such as a contact's IBAN shown until
// the document has its own (MVIBANTextField puts its own back afterwards).
void setDynamicPlaceholderString(QLineEdit *field, const std::optional<QString> &text);
void setDynamicPlaceholderString(QComboBox *comboBox, const std::optional<QString> &text);

} // namespace kelvara
