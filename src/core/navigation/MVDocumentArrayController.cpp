/*
 * Keeps the selection beside the arranged documents and announces a change of either through one
 * notification. Both paths end in postSelectionUpdate(), and fromNotification() is its counterpart
 * on the observer's side.
 */
#include "core/navigation/MVDocumentArrayController.h"

#include "core/foundation/threading/Notifications.h"

#include <QPointer>
#include <QVariantMap>

namespace kelvara {

MVDocumentArrayController::MVDocumentArrayController(QObject *parent) : MxSafeArrayController(parent)
{
    connect(this, &MxSafeArrayController::arrangedObjectsChanged, this,
            &MVDocumentArrayController::postSelectionUpdate);
}

void MVDocumentArrayController::setSelectedObjects(const QList<Record *> &records)
{
    // Stored before posting, so that observers reading the selection see the new one.
    m_selectedObjects = records;
    postSelectionUpdate();
}

QList<Record *> MVDocumentArrayController::activeRecords() const
{
    return m_selectedObjects.isEmpty() ? arrangedObjects() : m_selectedObjects;
}

bool MVDocumentArrayController::isFullySelected() const
{
    // Compares counts only: 3 selected of 3 arranged is full, 2 of 3 is not.
    return m_selectedObjects.isEmpty() || m_selectedObjects.size() == arrangedObjects().size();
}

MVDocumentArrayController *MVDocumentArrayController::fromNotification(const Notification &notification)
{
    const QPointer<QObject> object =
        notification.userInfo.value(QLatin1String(kControllerKey)).value<QPointer<QObject>>();
    // The QPointer is null once the controller is destroyed, and the cast of null gives null.
    // Comparing with the sender rejects a notification that merely carries some controller under
    // the key.
    auto *controller = qobject_cast<MVDocumentArrayController *>(object.data());
    return controller && controller == notification.sender ? controller : nullptr;
}

void MVDocumentArrayController::postSelectionUpdate()
{
    NotificationCenter::defaultCenter().post(
        QString(mx_didUpdateDocumentsSelection), this,
        QVariantMap{{QLatin1String(kControllerKey), QVariant::fromValue(QPointer<QObject>(this))}});
}

} // namespace kelvara
