/*
 * Collects the uids of changed records and announces them once per burst. noteChanged() extracts
 * the uids from a notification, and insert() stores them under the lock and restarts the
 * debouncer. The announcement carries no uids; they stay in the set until take() or clear()
 * empties it.
 */
#include "core/webbridge/ChangedRecords.h"

#include "core/foundation/logging/MxLogger.h"
#include "core/foundation/threading/Notifications.h"
#include "core/sync/SyncWriteLoop.h"

#include <algorithm>

namespace kelvara {

ChangedRecords::ChangedRecords(MxDebouncer::Scheduler scheduler)
    : m_debounce(0.1, std::move(scheduler)) // seconds
{
}

std::optional<QStringList> ChangedRecords::changedUIDs(const Notification &notification)
{
    const QVariant object = notification.userInfo.value(QString::fromLatin1(kSyncNotificationObjectKey));
    if (object.typeId() == QMetaType::QStringList)
        return object.toStringList();
    if (object.typeId() != QMetaType::QVariantList)
        return std::nullopt;
    // One item that is no text rejects the whole list, so no partial set of uids gets through.
    QStringList uids;
    for (const QVariant &item : object.toList()) {
        if (item.typeId() != QMetaType::QString)
            return std::nullopt;
        uids.append(item.toString());
    }
    return uids;
}

void ChangedRecords::observe()
{
    // Removing first keeps a second observe() from handling each notification twice.
    m_observer.removeObservers();
    m_observer.addObserver(QString(mx_didUpdateRecords), NotificationCenter::Delivery::Main,
                           [this](const Notification &notification) { noteChanged(notification); });
}

void ChangedRecords::noteChanged(const Notification &notification)
{
    const std::optional<QStringList> uids = changedUIDs(notification);
    if (!uids)
        return;
    log.debug(QStringLiteral("#web NeedUpdateContent: ") + uids->join(QStringLiteral(", ")));
    insert(*uids);
}

void ChangedRecords::insert(const QStringList &uids)
{
    {
        std::lock_guard guard(m_lock);
        for (const QString &uid : uids)
            m_uids.insert(uid);
    }
    // The lock is released by now, because m_lock is not recursive and an announcement may call
    // take(). Saves at 0, 50 and 90 ms lead to one announcement at about 190 ms.
    m_debounce.debounce([this] {
        if (m_announce)
            m_announce();
    });
}

QStringList ChangedRecords::take()
{
    QSet<QString> taken;
    {
        std::lock_guard guard(m_lock);
        // The swap empties the set in one step and keeps the lock short; copying and sorting
        // happen outside it.
        taken.swap(m_uids);
    }
    QStringList uids(taken.begin(), taken.end());
    std::sort(uids.begin(), uids.end());
    return uids;
}

// Leaves a waiting announcement running; cancelAnnouncement() stops that.
void ChangedRecords::clear()
{
    std::lock_guard guard(m_lock);
    m_uids.clear();
}

QStringList ChangedRecords::peek() const
{
    std::lock_guard guard(m_lock);
    QStringList uids(m_uids.begin(), m_uids.end());
    std::sort(uids.begin(), uids.end());
    return uids;
}

} // namespace kelvara
