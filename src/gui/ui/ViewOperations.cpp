/*
 * Moves, sizes, stacks, searches and prints widgets by their frames. Position setters end in
 * nearest() and size setters in roundedUp(), so fractions survive in the double arithmetic until
 * the frame is written. The searches share depthFirst(), which tests a view before its subviews,
 * and the stacking functions place subviews in child order.
 */
#include "gui/ui/ViewOperations.h"

#include <QComboBox>
#include <QLineEdit>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <functional>

namespace kelvara {

namespace {

int nearest(double value)
{
    return static_cast<int>(std::round(value)); // halves away from zero
}

// Rounding up keeps a fractional size from cutting its content: 10.2 becomes 11.
int roundedUp(double value)
{
    return static_cast<int>(std::ceil(value));
}

QList<QWidget *> subviewsOf(const QWidget *view)
{
    QList<QWidget *> subviews;
    for (QObject *child : view->children()) {
        if (child->isWidgetType() && !static_cast<QWidget *>(child)->isWindow())
            subviews.append(static_cast<QWidget *>(child));
    }
    return subviews;
}

QWidget *depthFirst(QWidget *view, const std::function<bool(const QWidget *)> &matches)
{
    if (!view)
        return nullptr;
    if (matches(view))
        return view;
    for (QWidget *subview : subviewsOf(view)) {
        if (QWidget *found = depthFirst(subview, matches))
            return found;
    }
    return nullptr;
}

// A class without Q_OBJECT reports the name of its nearest base that has it.
QString className(const QWidget *view)
{
    return QString::fromLatin1(view->metaObject()->className());
}

} // namespace

void setX(QWidget *view, double x)
{
    view->move(nearest(x), view->y());
}

void setLeft(QWidget *view, double left)
{
    setX(view, left);
}

void setY(QWidget *view, double y)
{
    view->move(view->x(), nearest(y));
}

double right(const QWidget *view)
{
    return view->x() + view->width();
}

void setRight(QWidget *view, double right)
{
    setX(view, right - view->width());
}

void setWidth(QWidget *view, double width)
{
    view->resize(roundedUp(width), view->height());
}

void setHeight(QWidget *view, double height)
{
    view->resize(view->width(), roundedUp(height));
}

void setOrigin(QWidget *view, QPointF origin)
{
    view->move(nearest(origin.x()), nearest(origin.y()));
}

void setSize(QWidget *view, QSizeF size)
{
    view->resize(roundedUp(size.width()), roundedUp(size.height()));
}

QPointF center(const QWidget *view)
{
    return QPointF(view->x() + view->width() / 2.0, view->y() + view->height() / 2.0);
}

void setCenter(QWidget *view, QPointF center)
{
    // The origin is rounded, so the centre can land half a pixel off: width 25 around x 50 gives
    // 37.5, placed at 38, and center() then reads 50.5.
    setOrigin(view, QPointF(center.x() - view->width() / 2.0, center.y() - view->height() / 2.0));
}

double centerX(const QWidget *view)
{
    return center(view).x();
}

double centerY(const QWidget *view)
{
    return center(view).y();
}

void setCenterX(QWidget *view, double x)
{
    setCenter(view, QPointF(std::round(x), centerY(view)));
}

void setCenterY(QWidget *view, double y)
{
    setCenter(view, QPointF(centerX(view), std::round(y)));
}

void setSizeWithAspectFit(QWidget *view, QSizeF size)
{
    // An empty view has no aspect to keep, and its zero sides would be divisors below.
    if (view->width() <= 0 || view->height() <= 0)
        return;
    // A 400 by 200 view fitted to 100 by 100 has ratios 0.25 and 0.5; the smaller one makes it 100
    // by 50.
    const double scale = std::min(size.width() / view->width(), size.height() / view->height());
    if (scale < 1)
        setSize(view, QSizeF(view->width() * scale, view->height() * scale));
}

void fitInSize(QWidget *view, QSizeF size)
{
    // Held as QSizeF so that the width step works on the unrounded result of the height step. A
    // 400 by 300 view fitted to 200 by 100 becomes 133.3 by 100, is then narrow enough, and is set
    // to 134 by 100.
    QSizeF current = view->size();
    if (current.height() > size.height() && current.height() > 0)
        current = QSizeF(current.width() * size.height() / current.height(), size.height());
    if (current.width() >= size.width() && current.width() > 0)
        current = QSizeF(size.width(), current.height() * size.width() / current.width());
    setSize(view, current);
}

double packVerticallyWithGap(QWidget *view, double gap, double top, double bottom)
{
    double y = bottom;
    double steps = 0;
    for (QWidget *subview : subviewsOf(view)) {
        // isHidden() rather than isVisible(), so stacking also works before the window is shown.
        if (subview->isHidden())
            continue;
        setY(subview, y);
        const double step = std::round(subview->height() + gap);
        y += step;
        steps += step;
    }
    // The last step includes a gap that no subview follows, so one gap is taken off. Heights 20
    // and 30 with gap 10, top 5 and bottom 5 sit at y 5 and 35; the steps sum to 70, and the
    // height is 5 + 5 + 70 − 10 = 70.
    const double height = std::round(top + bottom + steps - gap);
    // With no visible subview the gap alone can make the sum negative.
    view->resize(view->width(), std::max(0, static_cast<int>(height)));
    return height;
}

double packVertically(QWidget *view)
{
    return packVerticallyWithGap(view, 0, 0, 0);
}

double packHorizontallyWithGap(QWidget *view, double gap, double left)
{
    double x = left;
    for (QWidget *subview : subviewsOf(view)) {
        if (subview->isHidden())
            continue;
        setX(subview, x);
        x += std::round(subview->width() + gap);
    }
    // Widths 20 and 30 with gap 10 and left 5 sit at x 5 and 35; x ends at 75, which is returned,
    // and the view becomes 65 wide.
    view->resize(nearest(std::max(x - gap, 0.0)), view->height());
    return x;
}

double packHorizontally(QWidget *view)
{
    return packHorizontallyWithGap(view, 0, 0);
}

QWidget *descendantOrSelfWithClass(QWidget *view, const QMetaObject &type)
{
    return depthFirst(view, [&type](const QWidget *candidate) { return candidate->metaObject()->inherits(&type); });
}

QWidget *ancestorOrSelfWithClass(QWidget *view, const QMetaObject &type)
{
    // parentWidget() also leads from a dialog to its owner, so the search can leave the view's
    // window.
    for (QWidget *candidate = view; candidate; candidate = candidate->parentWidget()) {
        if (candidate->metaObject()->inherits(&type))
            return candidate;
    }
    return nullptr;
}

QWidget *findSubViewByClassName(QWidget *view, const QString &name)
{
    // Compares the exact name, such as "kelvara::TokenField", so unlike the search by meta-object
    // it does not match subclasses.
    return depthFirst(view, [&name](const QWidget *candidate) { return className(candidate) == name; });
}

void removeAllSubviews(QWidget *view)
{
    // Deleting a child changes children(), so the loop needs this separate list.
    const QList<QWidget *> subviews = subviewsOf(view);
    for (auto it = subviews.crbegin(); it != subviews.crend(); ++it)
        delete *it;
}

bool isFirstResponder(const QWidget *view)
{
    // A window remembers its focus widget while inactive, so this can be true without keyboard
    // focus.
    return view && view->window()->focusWidget() == view;
}

QString showSubviews(const QWidget *view, const QString &tabs)
{
    QString tree = tabs + className(view) + QLatin1Char('\n');
    for (const QWidget *subview : subviewsOf(view))
        tree += showSubviews(subview, tabs + QLatin1Char('\t'));
    return tree;
}

void dumpView(const QWidget *view, int level, QString &into)
{
    // A hidden view at level 2 starts with "****[ 2] "; level 0 has no marker.
    into += QString(view->isHidden() ? QStringLiteral("**") : QStringLiteral("--")).repeated(level);
    const QRect frame = view->geometry();
    into += QString::asprintf("[%2d] ", level) + className(view)
            + QStringLiteral(" {{%1, %2}, {%3, %4}}\n").arg(frame.x()).arg(frame.y()).arg(frame.width()).arg(frame.height());
    for (const QWidget *subview : subviewsOf(view))
        dumpView(subview, level + 1, into);
}

void setDynamicPlaceholderString(QLineEdit *field, const std::optional<QString> &text)
{
    field->setPlaceholderText(text.value_or(QString()));
}

void setDynamicPlaceholderString(QComboBox *comboBox, const std::optional<QString> &text)
{
    comboBox->setPlaceholderText(text.value_or(QString()));
    // An editable combo box shows its text in a line edit, which has a placeholder of its own.
    if (QLineEdit *field = comboBox->lineEdit())
        field->setPlaceholderText(text.value_or(QString()));
}

} // namespace kelvara
