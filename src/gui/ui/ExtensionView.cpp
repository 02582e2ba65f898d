#include "gui/ui/ExtensionView.h"

#include "gui/ui/InterfaceLocalization.h"
#include "gui/ui/ViewHelpers.h"

namespace kelvara {

ExtensionView::ExtensionView(QWidget *parent) : QWidget(parent) {}

void ExtensionView::setContainerViewController(QWidget *controller)
{
    m_containerViewController = controller;
    if (controller)
        install(controller);
}

void ExtensionView::setContainerView(QWidget *view)
{
    m_containerView = view;
    if (view)
        install(view);
}

void ExtensionView::install(QWidget *view)
{
    // Qt places a window by its top-left corner and resize() sets the
    // content area, so the top edge stays where it was.
    QWidget *const window = this->window();
    if (window != this)
        window->resize(view->size());
    setContainedView(this, view);
    localizeTree(view);
}

} // namespace kelvara
