/*
 * Matches a posted name and sender against a list of shared registrations and calls the blocks
 * that fit. post() copies the matches under the lock and delivers after releasing it, so a
 * registration removed meanwhile stays alive until its delivery is over. The active flag, cleared
 * on removal, stops such a delivery if its block has not yet been called.
 */
#include "core/foundation/threading/NotificationCenter.h"

#include "core/foundation/threading/MainThread.h"

#include <atomic>

namespace kelvara {

struct NotificationCenter::Registration
{
    quint64 id = 0;
    QString name;
    const void *sender = nullptr;
    Delivery delivery = Delivery::Posting;
    Block block;
    // Cleared on removal; a delivery already on its way checks it last.
    std::atomic<bool> active{true};

    void deliver(const Notification &notification) const
    {
        if (active.load())
            block(notification);
    }
};

NotificationCenter &NotificationCenter::defaultCenter()
{
    static auto *center = new NotificationCenter; // never destroyed: usable until the process ends
    return *center;
}

NotificationToken NotificationCenter::addObserver(const QString &name, const void *sender, Delivery delivery,
                                                  Block block)
{
    auto registration = std::make_shared<Registration>();
    registration->name = name;
    registration->sender = sender;
    registration->delivery = delivery;
    registration->block = std::move(block);

    std::lock_guard locker(m_mutex);
    // The increment comes first, so ids start at 1 and 0 remains the mark of an invalid token.
    registration->id = ++m_lastId;
    m_registrations.append(registration);
    return NotificationToken(registration->id);
}

void NotificationCenter::removeObserver(NotificationToken token)
{
    if (!token.isValid())
        return;
    std::lock_guard locker(m_mutex);
    for (qsizetype i = 0; i < m_registrations.size(); ++i) {
        if (m_registrations[i]->id == token.m_id) {
            // A post() under way or a queued call may still hold this registration; taking it off
            // the list alone would not stop them.
            m_registrations[i]->active.store(false);
            m_registrations.removeAt(i);
            return;
        }
    }
}

void NotificationCenter::post(const QString &name, const void *sender, const QVariantMap &userInfo)
{
    QList<std::shared_ptr<Registration>> matching;
    {
        std::lock_guard locker(m_mutex);
        for (const auto &registration : std::as_const(m_registrations)) {
            // A post with a null sender reaches only registrations made without a sender.
            if (registration->name == name && (!registration->sender || registration->sender == sender))
                matching.append(registration);
        }
    }
    if (matching.isEmpty())
        return;

    const Notification notification{name, sender, userInfo};
    const bool onMain = isMainThread();
    for (const auto &registration : std::as_const(matching)) {
        switch (registration->delivery) {
        case Delivery::Posting:
            registration->deliver(notification);
            break;
        case Delivery::Main:
            // The queued call captures the shared pointer and the notification by value, because
            // post() may have returned before it runs.
            if (onMain)
                registration->deliver(notification);
            else
                mxOnMainAsync([registration, notification] { registration->deliver(notification); });
            break;
        }
    }
}

} // namespace kelvara
