/*
 * Lays out two panes and a draggable divider by hand, without a QLayout. Child events fill
 * m_panes; the panes' own widths or heights are the layout state, and updateSplitview() reads them
 * to compute the final frames. Resizes, drags and setPosition() therefore first write the wanted
 * extents to the panes and then run a layout. Layouts go through layoutAndNotify(), so the
 * subclass hook and the signal follow each of them. Limits apply on resizes and drags, not in
 * setPosition().
 */
#include "gui/ui/MVSplitView.h"

#include "core/foundation/logging/LogAssert.h"
#include "core/foundation/types/LenientConversions.h"
#include "gui/ui/InterfaceKeys.h"
#include "gui/ui/ViewOperations.h"

#include <QChildEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>

#include <algorithm>
#include <cmath>

namespace kelvara {

// The divider: a strip a few pixels wide, centred on the 1-pixel line it
// paints, so that the thin line is easy to grab. It lies over the panes'
// edges and moves the divider while it is dragged.
class SplitViewDivider : public QWidget
{
public:
    // With 2 pixels on either side of the 1-pixel line, the strip is 5 pixels wide.
    static constexpr int kGrabMargin = 2;

    explicit SplitViewDivider(MVSplitView *splitView) : m_splitView(splitView) {}

    void updateCursor(Qt::Orientation orientation)
    {
        setCursor(orientation == Qt::Horizontal ? Qt::SplitHCursor : Qt::SplitVCursor);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        const QRect line = m_splitView->orientation() == Qt::Horizontal
                               ? QRect(kGrabMargin, 0, MVSplitView::kDividerThickness, height())
                               : QRect(0, kGrabMargin, width(), MVSplitView::kDividerThickness);
        painter.fillRect(line, palette().color(QPalette::Mid));
    }

    void mousePressEvent(QMouseEvent *event) override
    {
        if (event->button() != Qt::LeftButton)
            return QWidget::mousePressEvent(event);
        // The distance from the grabbed point to the line, so that the line does not jump to the
        // pointer. With the line at 300 the strip starts at 298; a press at 4 in the strip gives
        // offset 2, and the same point in the parent, 302, less 2 is 300 again.
        m_grabOffset = along(event->position().toPoint()) - kGrabMargin;
    }

    void mouseMoveEvent(QMouseEvent *event) override
    {
        if (!(event->buttons() & Qt::LeftButton))
            return QWidget::mouseMoveEvent(event);
        m_splitView->dragDivider(along(mapToParent(event->position().toPoint())) - m_grabOffset);
    }

private:
    int along(QPoint point) const { return m_splitView->orientation() == Qt::Horizontal ? point.x() : point.y(); }

    MVSplitView *m_splitView;
    int m_grabOffset = 0;
};

MVSplitView::MVSplitView(QWidget *parent) : MVSplitView(Qt::Horizontal, parent) {}

MVSplitView::MVSplitView(Qt::Orientation orientation, QWidget *parent) : QWidget(parent), m_orientation(orientation)
{
    // Made before it becomes a child, so that it is not taken for a pane.
    auto *divider = new SplitViewDivider(this);
    m_divider = divider;
    divider->setObjectName(QStringLiteral("SplitViewDivider"));
    divider->updateCursor(m_orientation);
    divider->setParent(this);
    divider->hide();
}

void MVSplitView::setOrientation(Qt::Orientation orientation)
{
    m_orientation = orientation;
    // The cast holds because the constructor stores nothing but a SplitViewDivider in m_divider.
    static_cast<SplitViewDivider *>(m_divider)->updateCursor(orientation);
    layoutAndNotify([this] { updateSplitview(); });
}

void MVSplitView::addWidget(QWidget *pane)
{
    // Becoming a child makes event() record the pane. setParent() also hides a widget, hence the
    // show() after it. No layout runs here; the next resize or setPosition() places the pane.
    pane->setParent(this);
    pane->show();
}

QList<QWidget *> MVSplitView::panes() const
{
    QList<QWidget *> panes;
    for (const QPointer<QWidget> &pane : m_panes) {
        // An entry whose widget has been destroyed reads null and is passed over, so a pane that
        // came after it moves up one place.
        if (pane)
            panes.append(pane);
    }
    return panes;
}

double MVSplitView::minLeft() const
{
    // With an extent of 500, no minLeft and a maxRight of 200, the first pane must keep at least
    // 300. The result follows the current extent, so it has to be asked for again after a resize.
    return std::max(0.0, m_minLeft != 0 ? m_minLeft : extent() - m_maxRight);
}

double MVSplitView::minRight() const
{
    return std::max(0.0, m_minRight != 0 ? m_minRight : extent() - m_maxLeft);
}

double MVSplitView::maxLeft() const
{
    return std::max(0.0, m_maxLeft != 0 ? m_maxLeft : extent() - m_minRight);
}

double MVSplitView::maxRight() const
{
    return std::max(0.0, m_maxRight != 0 ? m_maxRight : extent() - m_minLeft);
}

void MVSplitView::setValueForUndefinedKey(const QString &key, const QVariant &value)
{
    // The value passes through float before it is widened, so it has float precision. The keys
    // only store fields: new limits show at the next resize or drag, and no layout is started
    // here.
    const auto number = [&value] { return static_cast<double>(toFloat(value)); };
    handleIBKey(key, {
                         {{QStringLiteral("mintop"), QStringLiteral("minleft")}, [&] { m_minLeft = number(); }},
                         {{QStringLiteral("maxtop"), QStringLiteral("maxleft")}, [&] { m_maxLeft = number(); }},
                         {{QStringLiteral("minbottom"), QStringLiteral("minright")}, [&] { m_minRight = number(); }},
                         {{QStringLiteral("maxbottom"), QStringLiteral("maxright")}, [&] { m_maxRight = number(); }},
                         {{QStringLiteral("fixbottom"), QStringLiteral("fixright")}, [&] { m_fixRight = toBool(value); }},
                     });
}

void MVSplitView::awakeFromNib()
{
    checkPaneCount(QStringLiteral("We need exactly 2 subviews, not more not less"), "self.subviews.count == 2");
}

int MVSplitView::extent() const
{
    return m_orientation == Qt::Horizontal ? width() : height();
}

int MVSplitView::dividerPosition() const
{
    const QList<QWidget *> all = panes();
    return all.isEmpty() ? 0 : paneExtent(all.first());
}

void MVSplitView::setPosition(double position)
{
    const QList<QWidget *> all = panes();
    if (all.size() < 2)
        return;
    QWidget *first = all[0];
    QWidget *second = all[1];
    // The divider's own pixel is not available to the panes: in an extent of 500 the first pane
    // can take at most 499, and a position from 499 on counts as the far end.
    const int end = std::max(0, extent() - kDividerThickness);
    layoutAndNotify([&] {
        if (canCollapseSubview(1) && position >= end) {
            // m_secondCollapsed records that the pane was hidden here. Only then is it shown again
            // below, so a pane its owner has hidden stays hidden when the divider moves.
            if (!m_secondCollapsed) {
                m_secondCollapsed = true;
                second->hide();
            }
            setPaneExtent(first, end);
            setPaneExtent(second, 0);
        } else {
            if (m_secondCollapsed) {
                m_secondCollapsed = false;
                second->show();
            }
            // Rounded up to whole pixels, and the second pane gets the remainder. For an extent of
            // 500, position 120.4 gives 121 and 378; with the divider's pixel that is 500 again,
            // so the layout below finds the same place whether it starts from the first pane or,
            // with m_fixRight, from the second.
            const double firstExtent = std::ceil(std::clamp(position, 0.0, static_cast<double>(end)));
            setPaneExtent(first, firstExtent);
            setPaneExtent(second, end - firstExtent);
        }
        // The panes as placed, not a subclass's layout for a resize.
        MVSplitView::updateSplitview();
    });
}

bool MVSplitView::canCollapseSubview(int index) const
{
    (void)index;
    return false;
}

bool MVSplitView::isSubviewCollapsed(int index) const
{
    return index == 1 && m_secondCollapsed;
}

bool MVSplitView::event(QEvent *event)
{
    switch (event->type()) {
    case QEvent::ChildAdded: {
        QObject *child = static_cast<QChildEvent *>(event)->child();
        // Dialogs and menus parented to the split view are windows and do not become panes, nor
        // does the divider. The order of these events decides which pane is first.
        if (child->isWidgetType() && child != m_divider && !static_cast<QWidget *>(child)->isWindow()
            && !m_panes.contains(child))
            m_panes.append(static_cast<QWidget *>(child));
        break;
    }
    case QEvent::ChildRemoved:
        m_panes.removeAll(static_cast<QChildEvent *>(event)->child());
        break;
    case QEvent::ParentChange:
        checkPaneCount(QStringLiteral("An important assertion did fail. Please send this error."),
                       "!!(self.subviews.count == 2)");
        break;
    case QEvent::DynamicPropertyChange:
        // Removing a dynamic property sends this event too, with an invalid value; the field then
        // keeps what it had.
        if (const auto key = interfaceKeyOfEvent(this, event); key && key->value.isValid())
            setValueForUndefinedKey(key->key, key->value);
        break;
    default:
        break;
    }
    // The base class still handles every event, including those acted on above.
    return QWidget::event(event);
}

void MVSplitView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutAndNotify([this, event] { resizeSubviewsWithOldSize(event->oldSize()); });
}

void MVSplitView::resizeSubviewsWithOldSize(QSize oldSize)
{
    (void)oldSize;
    const QList<QWidget *> all = panes();
    if (all.size() >= 2) {
        // The inner min applies the upper limit and the outer max the lower one, so the lower
        // limit wins if they conflict. The two panes are clamped independently and need not add up
        // to the extent; updateSplitview() settles that.
        setPaneExtent(all[0], std::max(std::min<double>(paneExtent(all[0]), maxLeft()), minLeft()));
        setPaneExtent(all[1], std::max(std::min<double>(paneExtent(all[1]), maxRight()), minRight()));
    }
    updateSplitview();
}

void MVSplitView::updateSplitview()
{
    const QList<QWidget *> all = panes();
    if (all.isEmpty())
        return;
    if (all.size() == 1) {
        all.first()->setGeometry(rect());
        m_divider->hide();
        return;
    }
    QWidget *first = all[0];
    QWidget *second = all[1];
    const int total = extent();
    const int t = kDividerThickness;
    // Normally the first pane keeps its extent and the second absorbs the change; with m_fixRight
    // it is the other way round. In an extent of 400 a fixed second pane of 150 leaves 400 - 150 -
    // 1 = 249 for the first. In an extent of 100 the first pane drops to 0 and the second gets 99.
    const int firstExtent = std::max(0, m_fixRight ? total - paneExtent(second) - t
                                                   : std::min(paneExtent(first), total - t));
    const int secondExtent = std::max(0, total - (firstExtent + t));
    if (m_orientation == Qt::Horizontal) {
        first->setGeometry(first->x(), first->y(), firstExtent, height());
        second->setGeometry(firstExtent + t, second->y(), secondExtent, height());
    } else {
        first->setGeometry(first->x(), first->y(), width(), firstExtent);
        second->setGeometry(second->x(), firstExtent + t, width(), secondExtent);
    }
    placeDivider(firstExtent);
}

int MVSplitView::paneExtent(const QWidget *pane) const
{
    return m_orientation == Qt::Horizontal ? pane->width() : pane->height();
}

void MVSplitView::setPaneExtent(QWidget *pane, double extent)
{
    if (m_orientation == Qt::Horizontal)
        setWidth(pane, std::max(0.0, extent));
    else
        setHeight(pane, std::max(0.0, extent));
}

void MVSplitView::placeDivider(int position)
{
    // The strip reaches over both panes' edges: at position 100 it covers pixels 98 to 102.
    const int margin = SplitViewDivider::kGrabMargin;
    const int strip = kDividerThickness + 2 * margin;
    if (m_orientation == Qt::Horizontal)
        m_divider->setGeometry(position - margin, 0, strip, height());
    else
        m_divider->setGeometry(0, position - margin, width(), strip);
    m_divider->show();
    // Raised at each placement, since a pane added or raised later would otherwise cover the strip
    // and take its mouse events.
    m_divider->raise();
}

void MVSplitView::dragDivider(int proposed)
{
    if (panes().size() < 2)
        return;
    const double end = extent() - kDividerThickness;
    // For a collapsible second pane, an extent of 501 and a maxLeft() of 300 put the far edge at
    // 500 and the threshold at 300 + 200 / 2 = 400. A drag to 399 stays at 300, one to 400
    // collapses the pane.
    const double largest = maxLeft();
    // As with the platform's split views, a drag that goes more than halfway
    // from the limit towards the far edge collapses a collapsible pane.
    if (canCollapseSubview(1) && largest < end && proposed >= largest + (end - largest) / 2) {
        setPosition(extent());
        return;
    }
    double position = std::max<double>(proposed, minLeft());
    position = std::min(position, largest);
    setPosition(position);
}

void MVSplitView::layoutAndNotify(const std::function<void()> &layout)
{
    // The hook runs before the signal, so a subclass can bring its state up to date before
    // listeners read it.
    layout();
    splitViewDidResizeSubviews();
    Q_EMIT didResizeSubviews();
}

void MVSplitView::checkPaneCount(const QString &message, const char *expression)
{
    // The source location is the one of this function, whoever called it; the message and
    // expression tell the callers apart.
    if (panes().size() != 2)
        logAssertionFailed(message, expression, std::source_location::current());
}

} // namespace kelvara
