#pragma once

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QVariantMap>

#include <functional>
#include <utility>

namespace kelvara {

class DesktopNotificationClient;

// One notification waiting for its time.
struct ScheduledNotification
{
    QString identifier; // a second request with the same identifier replaces the first
    QDateTime date;     // when it is shown
    QString title;
    QString subtitle;   // shown as the notification's body
    QVariantMap userInfo;
    QString categoryIdentifier;

    friend bool operator==(const ScheduledNotification &, const ScheduledNotification &) = default;
};

// What the notifications of one category offer: their actions as
// (identifier, title), besides the click on the notification itself.
struct NotificationCategory
{
    QString identifier;
    QList<std::pair<QString, QString>> actions;
};

// The notifications the program has scheduled, and the ones it has shown:
// the desktop's notification service shows a notification at once, so the
// waiting ones are kept here, in a file, and shown by a timer while the
// program runs.
//
// The waiting requests live in `filePath` (JSON, written whole through a
// temporary file on every change) so that they outlive the run. Requests
// whose time passed while the program was not running, or more than
// kMissedAfterMs before the timer came (a suspended computer), are dropped
// without being shown: missed notifications are not replayed.
//
// The timer never waits longer than kLongestWaitMs, so a changed wall
// clock or a wake-up is noticed soon. Time comes from `now` (injected in
// tests).
//
// Main thread only (the client and the timer belong to it).
class NotificationSchedule : public QObject
{
    Q_OBJECT

public:
    static constexpr qint64 kMissedAfterMs = 60 * 60 * 1000;
    static constexpr qint64 kLongestWaitMs = 10 * 60 * 1000;
    static constexpr qint64 kMaxFileBytes = 1024 * 1024;
    // The farthest a kept date may lie from 1970, either way, in ms
    // (100 million days); a request beyond it is malformed.
    static constexpr double kMaxDateMs = 8.64e15;

    // Reads the requests kept in `filePath` (a missing or unreadable file
    // holds none) and starts the timer.
    NotificationSchedule(QString filePath, DesktopNotificationClient &client,
                         std::function<QDateTime()> now = {}, QObject *parent = nullptr);

    // "<application support>/reminders.json".
    static QString defaultFilePath();
    // The requests a schedule file holds, soonest first; requests that are
    // malformed or whose time is not after `now` are left out. Outside
    // bytes: anything unreadable gives none.
    static QList<ScheduledNotification> readRequests(const QByteArray &json, const QDateTime &now);

    // Schedules the request; one with the same identifier is replaced.
    void add(const ScheduledNotification &request);
    void removeAllPending();
    // Withdraws the notifications shown in this run that are still on screen.
    void removeAllDelivered();
    void setCategories(QList<NotificationCategory> categories);

    // The waiting requests, soonest first.
    QList<ScheduledNotification> pending() const { return m_pending; }
    // The ids of the notifications shown in this run and not closed yet.
    QList<quint32> delivered() const { return m_delivered; }

    // Shows the requests whose time has come, drops the missed ones, and
    // sets the timer anew. The timer calls it; tests call it after moving
    // their clock.
    void deliverDue();
    // How long the timer waits from now: until the next request, at most
    // kLongestWaitMs; -1 when nothing waits.
    qint64 nextCheckInMs() const;

private:
    QDateTime now() const;
    void show(const ScheduledNotification &request);
    void dropMissed();
    void load();
    void save() const;
    void rearm();

    const QString m_filePath;
    DesktopNotificationClient &m_client;
    std::function<QDateTime()> m_now;
    QList<ScheduledNotification> m_pending; // sorted by date
    QList<NotificationCategory> m_categories;
    QList<quint32> m_delivered;
    QTimer m_timer;
};

} // namespace kelvara
