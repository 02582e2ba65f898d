/*
 * Walks and replaces the child widgets of a view. The functions work on a list copied from
 * children(), so detaching a widget does not disturb the loop that is running over it.
 */
#include "gui/ui/ViewHelpers.h"

#include "gui/ui/MxSystemColors.h"

#include <QLayout>
#include <QVBoxLayout>
#include <QWidget>

namespace kelvara {

namespace {

QList<QWidget *> subviews(const QWidget *view)
{
    QList<QWidget *> result;
    for (QObject *child : view->children()) {
        auto *widget = qobject_cast<QWidget *>(child);
        if (widget && !widget->isWindow())
            result.append(widget);
    }
    return result;
}

} // namespace

QWidget *visitSubviewsAndPerformBlock(QWidget *view, const std::function<bool(QWidget *)> &block)
{
    if (!view)
        return nullptr;
    const QList<QWidget *> children = subviews(view);
    for (auto it = children.crbegin(); it != children.crend(); ++it) {
        if (block(*it))
            return *it;
        // The deeper match serves only as a yes: if A holds B and B matches, a search from A's
        // parent returns A.
        if (visitSubviewsAndPerformBlock(*it, block))
            return *it;
    }
    return nullptr;
}

void setContainedView(QWidget *container, QWidget *view)
{
    if (!container)
        return;
    const QList<QWidget *> children = subviews(container);
    for (auto it = children.crbegin(); it != children.crend(); ++it) {
        // Skipping `view` lets a widget that is already installed keep its parent and its place in
        // the layout.
        if (*it != view)
            (*it)->setParent(nullptr); // also hides it
    }
    if (!view)
        return;
    QLayout *layout = container->layout();
    if (!layout) {
        layout = new QVBoxLayout(container);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
    }
    // Adding to the layout also makes the container the parent; the check avoids a second entry
    // for the same widget.
    if (layout->indexOf(view) < 0)
        layout->addWidget(view);
    // A widget detached earlier was hidden by setParent(nullptr), so it has to be shown again.
    view->show();
}

QWidget *containedView(const QWidget *container)
{
    if (!container)
        return nullptr;
    const QList<QWidget *> children = subviews(container);
    return children.isEmpty() ? nullptr : children.first();
}

bool isDarkMode(const QWidget *view)
{
    if (!view)
        return false;
    return isDarkAppearance(view->palette());
}

} // namespace kelvara
