/*
 * Adds a collapsed state to the split view and keeps a toggle button and a group of controls in
 * step with it. Toggling only moves the divider; the state is not set there but worked out from
 * the resulting geometry in splitViewDidResizeSubviews(). The didResizeSubviews() signal comes
 * after that hook, so the controls are updated from the new state.
 */
#include "gui/ui/MVSplitViewCollapsable.h"

#include <algorithm>

namespace kelvara {

MVSplitViewCollapsable::MVSplitViewCollapsable(QWidget *parent) : MVSplitView(Qt::Horizontal, parent)
{
    connect(this, &MVSplitView::didResizeSubviews, this, &MVSplitViewCollapsable::updateToggleControls);
}

void MVSplitViewCollapsable::setToggleButton(QAbstractButton *button)
{
    m_toggleButton = button;
    if (button) {
        button->setCheckable(true);
        // Setting the same button again must not connect it twice, or one click would collapse and
        // expand at once.
        connect(button, &QAbstractButton::clicked, this, &MVSplitViewCollapsable::doToggleCollapse,
                Qt::UniqueConnection);
    }
    updateToggleControls();
}

void MVSplitViewCollapsable::setToggleGroupView(QWidget *group)
{
    m_toggleGroupView = group;
    updateToggleControls();
}

bool MVSplitViewCollapsable::canCollapseSubview(int index) const
{
    return index == 1 && panes().size() >= 2;
}

void MVSplitViewCollapsable::doToggleCollapse()
{
    const QList<QWidget *> all = panes();
    if (all.isEmpty())
        return;
    if (m_isCollapsed) {
        // With an extent of 800 and a minRight() of 200, a remembered 650 is held to 600, while
        // 450 is used as it is.
        const double largest = extent() - minRight();
        if (m_lastDividerPosition < 1)
            m_lastDividerPosition = largest;
        setPosition(std::min(largest, m_lastDividerPosition));
    } else {
        m_lastDividerPosition = paneExtent(all.first());
        setPosition(extent());
    }
}

void MVSplitViewCollapsable::updateSplitview()
{
    const QList<QWidget *> all = panes();
    if (all.isEmpty())
        return;
    // While collapsed, the first pane fills the view and the divider stays at the edge, where it
    // can be grabbed. setPosition() bypasses this override; otherwise expanding would end here, as
    // m_isCollapsed is still true at that point.
    if (!m_isCollapsed)
        return MVSplitView::updateSplitview();
    all.first()->setGeometry(rect());
    placeDivider(extent() - kDividerThickness);
}

void MVSplitViewCollapsable::splitViewDidResizeSubviews()
{
    updateCollapsedFromGeometry();
}

void MVSplitViewCollapsable::paintEvent(QPaintEvent *event)
{
    updateCollapsedFromGeometry();
    updateToggleControls();
    MVSplitView::paintEvent(event);
}

void MVSplitViewCollapsable::updateCollapsedFromGeometry()
{
    const QList<QWidget *> all = panes();
    if (all.size() < 2)
        return;
    // Both tests are needed: setPosition() collapses with the first pane 1 pixel short of the
    // extent, 799 of 800, which the width comparison alone would miss.
    const bool collapsed = isSubviewCollapsed(1) || extent() == paneExtent(all.first());
    if (collapsed == m_isCollapsed)
        return;
    m_isCollapsed = collapsed;
    Q_EMIT isCollapsedChanged(collapsed);
}

void MVSplitViewCollapsable::updateToggleControls()
{
    // setChecked() does not emit clicked(), so this cannot start another toggle.
    if (m_toggleButton)
        m_toggleButton->setChecked(m_isCollapsed);
    if (m_toggleGroupView)
        m_toggleGroupView->setHidden(!m_isCollapsed);
}

} // namespace kelvara
