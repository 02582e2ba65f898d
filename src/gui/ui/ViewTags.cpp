/*
 * Stores tags as widget properties and finds them by testing a widget before its children.
 */
#include "gui/ui/ViewTags.h"

#include <QVariant>
#include <QWidget>

namespace kelvara {

int viewTag(const QWidget *view)
{
    return view ? view->property("tag").toInt() : 0;
}

void setViewTag(QWidget *view, int tag)
{
    if (view)
        view->setProperty("tag", tag);
}

QWidget *viewWithTag(QWidget *root, int tag)
{
    // Untagged widgets read as 0, so a search for 0 would stop at the first of them.
    if (!root || tag == 0)
        return nullptr;
    if (viewTag(root) == tag)
        return root;
    for (QObject *child : root->children()) {
        if (!child->isWidgetType())
            continue;
        if (QWidget *found = viewWithTag(static_cast<QWidget *>(child), tag))
            return found;
    }
    return nullptr;
}

} // namespace kelvara
