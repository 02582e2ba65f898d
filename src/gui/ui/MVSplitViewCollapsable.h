#pragma once

#include "gui/ui/MVSplitView.h"

#include <QAbstractButton>
#include <QPointer>

namespace kelvara {

// A side-by-side split view whose second (right-hand) pane can be collapsed
// and expanded: with a toggle button (doToggleCollapse()) and by dragging
// the divider to the right-hand edge. It remembers where the divider stood
// before the pane collapsed and returns there, as far as the pane's minimum
// (minRight()) allows.
//
// isCollapsed is always derived from the geometry, after every layout and
// before every paint: the pane counts as collapsed when it was collapsed by
// the divider reaching the edge, or when the first pane is as wide as the
// view. isCollapsedChanged() is emitted once per change. The toggle button
// (checkable) is checked while collapsed; the toggle group (controls
// meant for the collapsed state) is shown only then.
//
// The owner sets the toggle button and group; the split view observes them
// (QPointer) and does not own them. Main thread only.
class MVSplitViewCollapsable : public MVSplitView
{
    Q_OBJECT
    Q_PROPERTY(bool isCollapsed READ isCollapsed NOTIFY isCollapsedChanged)

public:
    explicit MVSplitViewCollapsable(QWidget *parent = nullptr);

    QAbstractButton *toggleButton() const { return m_toggleButton; }
    void setToggleButton(QAbstractButton *button);
    QWidget *toggleGroupView() const { return m_toggleGroupView; }
    void setToggleGroupView(QWidget *group);

    double lastDividerPosition() const { return m_lastDividerPosition; }
    bool isCollapsed() const { return m_isCollapsed; }

    // Only the second pane, and only when there are two.
    bool canCollapseSubview(int index) const override;

public Q_SLOTS:
    // Expands a collapsed pane to the remembered divider position (held to
    // leave minRight() for the pane; the minimum itself when nothing is
    // remembered), or collapses an expanded one, remembering the divider.
    void doToggleCollapse();

Q_SIGNALS:
    void isCollapsedChanged(bool isCollapsed);

protected:
    void updateSplitview() override;
    void splitViewDidResizeSubviews() override;
    void paintEvent(QPaintEvent *event) override;

    void updateCollapsedFromGeometry();
    void updateToggleControls();

private:
    QPointer<QAbstractButton> m_toggleButton;
    QPointer<QWidget> m_toggleGroupView;
    double m_lastDividerPosition = 0;
    bool m_isCollapsed = false;
};

} // namespace kelvara
