#pragma once

#include "core/foundation/types/Result.h"

#include <QDBusConnection>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <utility>

namespace kelvara {

// One desktop notification as the program sends it.
struct DesktopNotification
{
    QString title; // the summary line
    QString body;
    QString icon;  // an icon name or a file URL; empty: the program's icon
    // The actions offered, as (key, label); the key "default" is the click
    // on the notification itself.
    QList<std::pair<QString, QString>> actions;
    QVariantMap hints;    // "category", "urgency", ... as the desktop defines them
    QVariantMap userInfo; // kept by the client; handed back when the user acts
    int timeoutMs = -1;   // -1: the desktop decides; 0: never expires
    quint32 replacesId = 0;
};

// Sends notifications to the desktop's notification service
// (org.freedesktop.Notifications on the session bus) and tells when the user
// acted on one of them.
//
// Each notification sent carries the hint "desktop-entry" (the program's
// desktop file name) besides its own hints. The client keeps the user info
// of every notification it sent, by the id the service answered, until the
// service reports it closed; actionInvoked() hands it back. Signals about
// notifications of other programs are ignored.
//
// Nothing waits: calls go out asynchronously and their answers come back
// through the event loop of the client's thread. There is no permission
// step on this desktop; a missing service shows as an error of the calls.
//
// Owned by one thread (the one that made it), which receives the signals.
class DesktopNotificationClient : public QObject
{
    Q_OBJECT

public:
    static inline const QString kService = QStringLiteral("org.freedesktop.Notifications");
    static inline const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
    static inline const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
    static inline const QString kDefaultAction = QStringLiteral("default");

    // Talks to the service on `bus` as the program `appName` whose desktop
    // file is `desktopEntry` (without ".desktop").
    DesktopNotificationClient(QDBusConnection bus, QString appName, QString desktopEntry,
                              QObject *parent = nullptr);

    // Whether the bus is connected (no bus: every call fails).
    bool isConnected() const { return m_bus.isConnected(); }

    using IdCompletion = std::function<void(const Result<quint32> &id)>;
    using CapabilitiesCompletion = std::function<void(const Result<QStringList> &capabilities)>;

    // Sends the notification; `done` gets the id the service gave it, or the
    // error (no bus, no service, a refusal), on this object's thread.
    void notify(const DesktopNotification &notification, IdCompletion done = {});
    // Withdraws a notification that is still shown.
    void close(quint32 id);
    // What the service can show ("actions", "body", ...).
    void capabilities(CapabilitiesCompletion done);

    // The user info of a notification this client sent and that is not
    // closed yet; empty for any other id.
    QVariantMap userInfo(quint32 id) const { return m_userInfo.value(id); }

Q_SIGNALS:
    // The user chose `actionKey` ("default": clicked the notification).
    void actionInvoked(quint32 id, const QString &actionKey, const QVariantMap &userInfo);
    // The notification went away (reason: 1 expired, 2 dismissed, 3 closed
    // by a call, 4 other).
    void notificationClosed(quint32 id, quint32 reason);

private Q_SLOTS:
    void onActionInvoked(uint id, const QString &actionKey);
    void onNotificationClosed(uint id, uint reason);

private:
    template<typename Completion>
    void failLater(Completion done);

    QDBusConnection m_bus;
    const QString m_appName;
    const QString m_desktopEntry;
    QHash<quint32, QVariantMap> m_userInfo;
};

} // namespace kelvara
