#pragma once

#include "core/foundation/threading/NotificationCenter.h"

#include <QList>
#include <QString>

namespace kelvara {

// A set of registrations with the default notification centre, removed
// together: by removeObservers() or, at the latest, when the set is
// destroyed. After removeObservers() the set can register again.
//
// Each set is named for the log: the name given, ".", and a serial number
// from one process-wide counter that starts at 0, so two sets made with the
// same name differ after the dot, the later one higher.
//
// Not locked: its owner uses it from one thread, normally the main thread.
class MxNotificationObserver
{
public:
    explicit MxNotificationObserver(const QString &name);
    ~MxNotificationObserver();
    Q_DISABLE_COPY_MOVE(MxNotificationObserver)

    // Registers `block` for `notificationName` from any sender, delivered as
    // `delivery` says (on the posting thread or on the main thread).
    void addObserver(const QString &notificationName, NotificationCenter::Delivery delivery,
                     NotificationCenter::Block block);
    void removeObservers();

    const QString &name() const { return m_name; }
    int observerCount() const { return m_observerCount; }

private:
    QString m_name;
    int m_observerCount = 0;
    QList<NotificationToken> m_observers; // registration order
};

} // namespace kelvara
