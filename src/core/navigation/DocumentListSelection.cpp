/*
 * Unwraps the list a notification carries as a guarded QObject pointer and cross-casts it to the
 * selection interface.
 */
#include "core/navigation/DocumentListSelection.h"

#include "core/foundation/threading/NotificationCenter.h"

#include <QObject>
#include <QPointer>

namespace kelvara {

const DocumentListSelection *DocumentListSelection::fromNotification(const Notification &notification)
{
    const QPointer<QObject> list = notification.userInfo.value(QLatin1String(kListKey)).value<QPointer<QObject>>();
    // A missing key or destroyed list leaves null here, and dynamic_cast of null gives null.
    return dynamic_cast<const DocumentListSelection *>(list.data());
}

} // namespace kelvara
