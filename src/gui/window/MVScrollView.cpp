/*
 * Condenses a burst of scroll bar changes into one notification, using a single-shot timer that
 * both bars restart.
 */
#include "gui/window/MVScrollView.h"

#include "core/foundation/logging/MxLogger.h"
#include "core/foundation/threading/NotificationCenter.h"
#include "core/foundation/threading/Notifications.h"

#include <QAbstractScrollArea>
#include <QScrollBar>

namespace kelvara {

MVScrollView::MVScrollView(QAbstractScrollArea *area)
    : QObject(area)
{
    m_debounce.setSingleShot(true);
    m_debounce.setInterval(kPopoverCloseDelay);
    connect(&m_debounce, &QTimer::timeout, this, &MVScrollView::closePopoverAfterScrollDebounce);
    // valueChanged also fires when code moves a bar, so programmatic scrolling counts too.
    for (QScrollBar *bar : {area->verticalScrollBar(), area->horizontalScrollBar()})
        connect(bar, &QScrollBar::valueChanged, this, &MVScrollView::scrollViewDidScroll);
}

MVScrollView::~MVScrollView()
{
    log.debug(QStringLiteral("#deinit MVScrollView"));
}

void MVScrollView::scrollViewDidScroll()
{
    // Starting a running timer begins its wait anew: with 150 ms and movements at 0, 100 and 200
    // ms, the post comes at 350 ms.
    m_debounce.start();
}

void MVScrollView::closePopoverAfterScrollDebounce()
{
    NotificationCenter::defaultCenter().post(mx_showTreeItemPopover);
}

} // namespace kelvara
