/*
 * Talks to the desktop's notification service over D-Bus without blocking, and remembers which ids
 * belong to this client. The constructor subscribes to two service signals; notify() sends a call
 * and, once the reply brings an id, stores the caller's user info under it. That table decides
 * which incoming signals are passed on, and an entry leaves it when the service reports the
 * notification closed.
 */
#include "core/support/DesktopNotifications.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace kelvara {
namespace {

const QString kErrorDomain = QStringLiteral("DesktopNotifications");

Error callError(const QDBusError &error)
{
    return Error::make(kErrorDomain, error.type(), error.name() + QLatin1String(": ") + error.message());
}

} // namespace

DesktopNotificationClient::DesktopNotificationClient(QDBusConnection bus, QString appName, QString desktopEntry,
                                                     QObject *parent)
    : QObject(parent), m_bus(std::move(bus)), m_appName(std::move(appName)), m_desktopEntry(std::move(desktopEntry))
{
    if (!m_bus.isConnected())
        return;
    // The SLOT() signatures have to match the D-Bus argument types (uint and string here, two
    // uints below), or the signals are not delivered.
    m_bus.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                  SLOT(onActionInvoked(uint, QString)));
    m_bus.connect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), this,
                  SLOT(onNotificationClosed(uint, uint)));
}

void DesktopNotificationClient::notify(const DesktopNotification &notification, IdCompletion done)
{
    if (!m_bus.isConnected()) {
        failLater(std::move(done));
        return;
    }
    QStringList actions;
    // The service wants one flat list of alternating keys and labels: the pair ("default", "Open")
    // becomes "default", "Open".
    for (const auto &[key, label] : notification.actions)
        actions << key << label;
    QVariantMap hints = notification.hints;
    if (!m_desktopEntry.isEmpty() && !hints.contains(QStringLiteral("desktop-entry")))
        hints.insert(QStringLiteral("desktop-entry"), m_desktopEntry);

    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
    // Notify takes its arguments by position and type, so this order and the 32-bit integers must
    // stay as they are.
    call << m_appName << notification.replacesId << notification.icon << notification.title << notification.body
         << actions << hints << qint32(notification.timeoutMs);
    // The watcher is a child of the client: destroying the client drops pending answers, and their
    // completions never run.
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, userInfo = notification.userInfo, done = std::move(done)](QDBusPendingCallWatcher *finished) {
                finished->deleteLater();
                const QDBusPendingReply<uint> reply = *finished;
                if (reply.isError()) {
                    if (done)
                        done(callError(reply.error()));
                    return;
                }
                const quint32 id = reply.value();
                // Stored before the completion runs, so userInfo(id) already answers inside it; a
                // replacement that keeps its id overwrites the old info.
                m_userInfo.insert(id, userInfo);
                if (done)
                    done(id);
            });
}

// The reply is not looked at, and the user info stays until the service sends NotificationClosed.
void DesktopNotificationClient::close(quint32 id)
{
    QDBusMessage call =
        QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("CloseNotification"));
    call << id;
    m_bus.asyncCall(call);
}

void DesktopNotificationClient::capabilities(CapabilitiesCompletion done)
{
    if (!m_bus.isConnected()) {
        failLater(std::move(done));
        return;
    }
    const QDBusMessage call =
        QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("GetCapabilities"));
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [done = std::move(done)](QDBusPendingCallWatcher *finished) {
                finished->deleteLater();
                const QDBusPendingReply<QStringList> reply = *finished;
                if (!done)
                    return;
                if (reply.isError())
                    done(callError(reply.error()));
                else
                    done(reply.value());
            });
}

// The queued call has this object as its context, so it is dropped if the client is destroyed
// first.
template<typename Completion>
void DesktopNotificationClient::failLater(Completion done)
{
    if (!done)
        return;
    // Answers come through the event loop, also this one.
    QMetaObject::invokeMethod(
        this, [done = std::move(done)] { done(Error::make(kErrorDomain, QDBusError::Disconnected, QStringLiteral("No session bus"))); },
        Qt::QueuedConnection);
}

void DesktopNotificationClient::onActionInvoked(uint id, const QString &actionKey)
{
    const auto found = m_userInfo.constFind(id);
    if (found == m_userInfo.cend())
        return; // not ours
    // A copy, because a connected slot may change the table while the signal is being emitted.
    const QVariantMap userInfo = found.value();
    Q_EMIT actionInvoked(id, actionKey, userInfo);
}

void DesktopNotificationClient::onNotificationClosed(uint id, uint reason)
{
    // Removal doubles as the ownership test: zero means the id was not in the table. When the
    // slots run, userInfo(id) is already empty.
    if (m_userInfo.remove(id) == 0)
        return;
    Q_EMIT notificationClosed(id, reason);
}

} // namespace kelvara
