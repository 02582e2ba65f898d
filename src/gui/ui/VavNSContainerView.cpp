/*
 * Swaps the hosted widget through setContainedView(), detaching the old one before the new one is
 * recorded; the QPointer forgets a widget destroyed elsewhere.
 */
#include "gui/ui/VavNSContainerView.h"

#include "gui/ui/ViewHelpers.h"

namespace kelvara {

VavNSContainerView::VavNSContainerView(QWidget *parent) : VavNSView(parent) {}

void VavNSContainerView::setViewController(QWidget *controller)
{
    if (controller == m_viewController)
        return;
    if (m_viewController)
        setContainedView(this, nullptr);
    m_viewController = controller;
    if (controller)
        setContainedView(this, controller);
}

} // namespace kelvara
