#pragma once

#include <QList>
#include <QPointer>
#include <QVariant>
#include <QWidget>

#include <functional>

namespace kelvara {

// A view split into two panes by a divider 1 pixel thick, whose limits come
// from interface keys: the smallest and largest extent of each pane, and
// whether the second pane keeps its extent when the view is resized.
//
// The panes are the first two child widgets, in the order they became
// children (addWidget() or construction with the split view as parent);
// further children are left alone. Qt::Horizontal puts the panes side by
// side (first left), Qt::Vertical stacks them (first on top). The extent S
// is the view's width side by side and its height when stacked.
//
// Limits are sizes in pixels, 0 meaning "not set". The effective limits
// fall back on the other pane's field: minLeft() is the field minLeft, else
// S − the field maxRight; minRight() likewise with maxLeft; maxLeft() is the
// field maxLeft, else S − the field minRight; maxRight() likewise with
// minLeft; never below 0.
//
// Layout: a resize clamps the first pane's extent to [minLeft(), maxLeft()]
// and the second's to [minRight(), maxRight()] (the lower limit winning),
// then updateSplitview() lays them out. A drag of the divider is held
// between minLeft() and maxLeft(). After every layout
// splitViewDidResizeSubviews() runs and didResizeSubviews() is emitted.
//
// Build the panes before the split view goes into its parent: a split view
// that does not have exactly two panes when it is loaded or moved into
// another parent logs an assertion report (and lays out what it has: one
// pane fills the view).
//
// Main thread only. The split view owns its panes as their parent.
class MVSplitView : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kDividerThickness = 1;

    explicit MVSplitView(QWidget *parent = nullptr);
    explicit MVSplitView(Qt::Orientation orientation, QWidget *parent = nullptr);

    Qt::Orientation orientation() const { return m_orientation; }
    void setOrientation(Qt::Orientation orientation);

    // Makes `pane` a child of the split view (the next pane).
    void addWidget(QWidget *pane);
    QList<QWidget *> panes() const;

    // The effective limits.
    double minLeft() const;
    double minRight() const;
    double maxLeft() const;
    double maxRight() const;
    bool fixRight() const { return m_fixRight; }

    // The fields as an interface description sets them.
    void setMinLeft(double value) { m_minLeft = value; }
    void setMinRight(double value) { m_minRight = value; }
    void setMaxLeft(double value) { m_maxLeft = value; }
    void setMaxRight(double value) { m_maxRight = value; }
    void setFixRight(bool value) { m_fixRight = value; }

    // Interface keys, matched after dropping "IB" and "$" and in any letter
    // case: "mintop"/"minleft", "maxtop"/"maxleft", "minbottom"/"minright",
    // "maxbottom"/"maxright" (numbers), "fixbottom"/"fixright" (flags). Other
    // keys are ignored. Dynamic properties of these names arrive here too.
    void setValueForUndefinedKey(const QString &key, const QVariant &value);

    // Once the interface description is loaded: checks the pane count.
    void awakeFromNib();

    // The extent along the split (S) and the first pane's extent.
    int extent() const;
    int dividerPosition() const;

    // Moves the divider: the first pane takes `position` (held within
    // 0 ... S − the divider), the second the rest; a position at the far
    // end collapses the second pane when canCollapseSubview(1) allows it.
    // No limits apply: this is the call for code, drags are limited.
    void setPosition(double position);

    virtual bool canCollapseSubview(int index) const;
    bool isSubviewCollapsed(int index) const;

Q_SIGNALS:
    void didResizeSubviews();

protected:
    bool event(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

    // Clamps both panes to their limits, then lays them out.
    virtual void resizeSubviewsWithOldSize(QSize oldSize);
    // Lays the panes out from their current frames (see the class comment).
    virtual void updateSplitview();
    // Runs after every layout, before didResizeSubviews() is emitted.
    virtual void splitViewDidResizeSubviews() {}

    // The extent of a pane along the split, and setting it (rounded up).
    int paneExtent(const QWidget *pane) const;
    void setPaneExtent(QWidget *pane, double extent);
    // Places the divider after the first `position` pixels.
    void placeDivider(int position);

private:
    friend class SplitViewDivider;

    void dragDivider(int proposed);
    void layoutAndNotify(const std::function<void()> &layout);
    void checkPaneCount(const QString &message, const char *expression);

    Qt::Orientation m_orientation = Qt::Horizontal;
    QList<QPointer<QWidget>> m_panes;
    QWidget *m_divider = nullptr;
    bool m_secondCollapsed = false;

    double m_minLeft = 0;
    double m_minRight = 0;
    double m_maxLeft = 0;
    double m_maxRight = 0;
    bool m_fixRight = false;
};

} // namespace kelvara
