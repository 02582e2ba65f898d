/*
 * Keeps waiting notifications in a list sorted by date, mirrors the list in a JSON file and hands
 * due ones to the desktop client from a single-shot timer. Changes to m_pending after loading are
 * followed by save() and rearm(), which keep file and timer in step with it. The timer calls
 * deliverDue(), which drops what is too late, shows what is due and arms the timer again. The
 * sorting is the invariant to preserve: the first element decides both what is due and how long to
 * wait.
 */
#include "core/support/NotificationSchedule.h"

#include "core/foundation/environment/ApplicationFolders.h"
#include "core/foundation/files/AtomicFile.h"
#include "core/foundation/json/JsonReader.h"
#include "core/foundation/json/MxJSONEncoder.h"
#include "core/foundation/logging/MxLogger.h"
#include "core/foundation/text/Localization.h"
#include "core/foundation/types/LenientConversions.h"
#include "core/support/DesktopNotifications.h"

#include <QFile>
#include <QPointer>
#include <QSet>

#include <algorithm>
#include <cmath>

namespace kelvara {
namespace {

const QString kRequestsKey = QStringLiteral("requests");
const QString kIdentifierKey = QStringLiteral("identifier");
const QString kDateKey = QStringLiteral("date");
const QString kTitleKey = QStringLiteral("title");
const QString kSubtitleKey = QStringLiteral("subtitle");
const QString kUserInfoKey = QStringLiteral("userInfo");
const QString kCategoryKey = QStringLiteral("category");

QVariantMap toJson(const ScheduledNotification &request)
{
    return QVariantMap{
        {kIdentifierKey, request.identifier},
        {kDateKey, request.date.toMSecsSinceEpoch()},
        {kTitleKey, request.title},
        {kSubtitleKey, request.subtitle},
        {kUserInfoKey, request.userInfo},
        {kCategoryKey, request.categoryIdentifier},
    };
}

// A member's text; the empty text when it is no text.
QString textMember(const QVariantMap &object, const QString &key)
{
    const QVariant value = object.value(key);
    return variantKind(value) == VariantKind::Text ? value.toString() : QString();
}

// A request read back; none when a member is missing or of another kind,
// or when its date lies outside the range a date can have (the number is
// checked before it becomes an integer).
std::optional<ScheduledNotification> fromJson(const QVariant &value)
{
    // A value that is no object gives an empty map and fails for lack of an identifier. Only
    // identifier and date are required: a title, subtitle or category of another kind becomes
    // empty text.
    const QVariantMap object = value.toMap();
    const std::optional<double> date = jsonNumberValue(object.value(kDateKey));
    if (variantKind(object.value(kIdentifierKey)) != VariantKind::Text || !date)
        return std::nullopt;
    const double milliseconds = *date;
    // The negated comparison refuses NaN too; converting a double beyond the range of qint64 would
    // be undefined.
    if (!(std::fabs(milliseconds) <= NotificationSchedule::kMaxDateMs))
        return std::nullopt;
    ScheduledNotification request;
    request.identifier = textMember(object, kIdentifierKey);
    request.date = QDateTime::fromMSecsSinceEpoch(qint64(milliseconds), Qt::UTC);
    request.title = textMember(object, kTitleKey);
    request.subtitle = textMember(object, kSubtitleKey);
    request.userInfo = object.value(kUserInfoKey).toMap();
    request.categoryIdentifier = textMember(object, kCategoryKey);
    if (request.identifier.isEmpty() || !request.date.isValid())
        return std::nullopt;
    return request;
}

// Compares dates alone, so requests of the same moment count as equal and keep the order in which
// they came.
bool earlier(const ScheduledNotification &a, const ScheduledNotification &b) { return a.date < b.date; }

} // namespace

NotificationSchedule::NotificationSchedule(QString filePath, DesktopNotificationClient &client,
                                           std::function<QDateTime()> now, QObject *parent)
    : QObject(parent), m_filePath(std::move(filePath)), m_client(client), m_now(std::move(now))
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &NotificationSchedule::deliverDue);
    connect(&m_client, &DesktopNotificationClient::notificationClosed, this,
            [this](quint32 id) { m_delivered.removeAll(id); });
    load();
    deliverDue();
}

QString NotificationSchedule::defaultFilePath()
{
    return mxAppSupportFolder().toLocalFile() + QStringLiteral("/reminders.json");
}

QDateTime NotificationSchedule::now() const
{
    return m_now ? m_now() : QDateTime::currentDateTimeUtc();
}

void NotificationSchedule::add(const ScheduledNotification &request)
{
    // The old request goes first, since a new date may mean a new place; upper_bound() then
    // inserts behind requests of the same date. A date 5 minutes ago gives a wait of 0 and is
    // still shown, one 61 minutes ago is dropped by dropMissed().
    m_pending.removeIf([&](const ScheduledNotification &p) { return p.identifier == request.identifier; });
    m_pending.insert(std::upper_bound(m_pending.begin(), m_pending.end(), request, earlier), request);
    save();
    rearm();
}

void NotificationSchedule::removeAllPending()
{
    m_pending.clear();
    save();
    rearm();
}

void NotificationSchedule::removeAllDelivered()
{
    for (const quint32 id : std::as_const(m_delivered))
        m_client.close(id);
    m_delivered.clear();
}

void NotificationSchedule::setCategories(QList<NotificationCategory> categories)
{
    // Not saved with the requests, so categories must be set in every run. show() looks them up
    // when a notification is shown, so a change also reaches requests already waiting.
    m_categories = std::move(categories);
}

void NotificationSchedule::deliverDue()
{
    // Must come before the loop, which would otherwise show missed requests as due, their dates
    // being past as well.
    dropMissed();
    const QDateTime current = now();
    QList<ScheduledNotification> due;
    while (!m_pending.isEmpty() && m_pending.first().date <= current)
        due.append(m_pending.takeFirst());
    // Saved before showing, so the due requests are already out of the list that is written; a
    // check that finds nothing due writes nothing here.
    if (!due.isEmpty())
        save();
    for (const ScheduledNotification &request : std::as_const(due))
        show(request);
    rearm();
}

void NotificationSchedule::dropMissed()
{
    // At 12:00 the limit is 11:00: a request of exactly 11:00 is kept, one of 10:59 is dropped.
    const QDateTime limit = now().addMSecs(-kMissedAfterMs);
    const qsizetype before = m_pending.size();
    m_pending.removeIf([&](const ScheduledNotification &request) {
        if (request.date >= limit)
            return false;
        log.info(QStringLiteral("#notify Missed notification %1 of %2 is not shown")
                     .arg(request.identifier, request.date.toString(Qt::ISODate)));
        return true;
    });
    if (m_pending.size() != before)
        save();
}

qint64 NotificationSchedule::nextCheckInMs() const
{
    if (m_pending.isEmpty())
        return -1;
    // A request 25 minutes away is reached in waits of 10, 10 and 5 minutes; one already past
    // gives 0, not a negative number, which would mean an empty list.
    return std::clamp<qint64>(now().msecsTo(m_pending.first().date), 0, kLongestWaitMs);
}

void NotificationSchedule::rearm()
{
    const qint64 wait = nextCheckInMs();
    if (wait < 0)
        m_timer.stop();
    else
        m_timer.start(std::chrono::milliseconds(wait));
}

void NotificationSchedule::show(const ScheduledNotification &request)
{
    DesktopNotification notification;
    notification.title = request.title;
    notification.body = request.subtitle;
    notification.userInfo = request.userInfo;
    if (!request.categoryIdentifier.isEmpty())
        notification.hints.insert(QStringLiteral("category"), request.categoryIdentifier);
    notification.actions.append({DesktopNotificationClient::kDefaultAction, lc(QStringLiteral("Open"))});
    for (const NotificationCategory &category : std::as_const(m_categories)) {
        if (category.identifier == request.categoryIdentifier)
            notification.actions.append(category.actions);
    }
    // The answer may come after the schedule is gone, hence the guarded pointer. The request has
    // already left m_pending, so a failure is logged and not tried again.
    m_client.notify(notification, [self = QPointer<NotificationSchedule>(this),
                                   identifier = request.identifier](const Result<quint32> &id) {
        if (!id) {
            log.warning(QStringLiteral("Error scheduling notification: %1").arg(id.error().message));
            return;
        }
        if (self)
            self->m_delivered.append(id.value());
        log.info(QStringLiteral("#notify Showed %1 as notification %2").arg(identifier).arg(id.value()));
    });
}

QList<ScheduledNotification> NotificationSchedule::readRequests(const QByteArray &json, const QDateTime &now)
{
    static const JsonReader reader(JsonReader::Options{.allowFragments = false, .json5 = false, .decimals = false});
    const Result<QVariant> document = reader.read(json);
    if (!document.ok()) {
        log.warning(QStringLiteral("#notify Scheduled notifications unreadable: %1").arg(document.error().message));
        return {};
    }
    QList<ScheduledNotification> requests;
    const QVariantList stored = document.value().toMap().value(kRequestsKey).toList();
    for (const QVariant &value : stored) {
        const std::optional<ScheduledNotification> request = fromJson(value);
        if (!request)
            continue;
        // Stricter than dropMissed(): a request 5 minutes old is still shown while the program
        // runs, but not after a start.
        if (request->date <= now) {
            log.info(QStringLiteral("#notify Missed notification %1 of %2 is not shown")
                         .arg(request->identifier, request->date.toString(Qt::ISODate)));
            continue;
        }
        requests.append(*request);
    }
    // A later request replaces an earlier one with the same identifier: keep
    // the last of each, in file order (one pass from the end).
    QSet<QString> seen;
    QList<ScheduledNotification> unique;
    // For A1, B, A2 (A1 and A2 sharing an identifier) the pass from the end collects A2, B, and
    // the reversal gives B, A2.
    for (auto it = requests.crbegin(); it != requests.crend(); ++it) {
        if (!seen.contains(it->identifier)) {
            seen.insert(it->identifier);
            unique.append(*it);
        }
    }
    std::reverse(unique.begin(), unique.end());
    requests = std::move(unique);
    // deliverDue() and add() rely on this order.
    std::stable_sort(requests.begin(), requests.end(), earlier);
    return requests;
}

void NotificationSchedule::load()
{
    QFile file(m_filePath);
    if (!file.exists())
        return;
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxFileBytes) {
        log.warning(QStringLiteral("#notify Scheduled notifications not read from %1").arg(m_filePath));
        return;
    }
    // The bound on read() holds even when the file grows after the size check. Requests dropped
    // here stay in the file until the next save().
    m_pending = readRequests(file.read(kMaxFileBytes), now());
}

void NotificationSchedule::save() const
{
    QVariantList requests;
    for (const ScheduledNotification &request : m_pending)
        requests.append(toJson(request));
    const QByteArray json = MxJSONEncoder().encodeToData(QVariantMap{{kRequestsKey, requests}});
    // A failed write is logged and the list in memory stays in force; the next change tries again.
    if (const Result<void> written = writeFileAtomically(m_filePath, json, FileAccess::userOnly); !written) {
        log.warning(QStringLiteral("#notify Scheduled notifications not written to ") + written.error().message);
    }
}

} // namespace kelvara
