/*
 * Collects messages for the user in an in-memory list and announces its changes.
 * UserLogHandler::log() turns a log level into a grade and queues a call to the application
 * object's thread. There the store, if it still exists, takes the message through info(), warn()
 * or error(), which all lead to add(). Because the list has no lock, this queue is what lets other
 * threads log.
 */
#include "core/library/UserLogStore.h"

#include "core/foundation/threading/NotificationCenter.h"
#include "core/foundation/threading/Notifications.h"
#include "core/library/Library.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <algorithm>

namespace kelvara {

UserLogStore::UserLogStore(QObject *parent) : QObject(parent) {}

void UserLogStore::info(const QString &message, const QVariant &userInfo)
{
    add(UserLogLevel::info, message, userInfo);
}

void UserLogStore::warn(const QString &message, const QVariant &userInfo)
{
    add(UserLogLevel::warn, message, userInfo);
}

void UserLogStore::error(const QString &message, const QVariant &userInfo)
{
    add(UserLogLevel::error, message, userInfo);
}

void UserLogStore::add(UserLogLevel level, const QString &message, const QVariant &userInfo)
{
    if (message.isEmpty())
        return;
    // Only the last entry is compared: the messages A, A, B, A leave the entries A, B, A.
    if (!m_entries.isEmpty() && m_entries.constLast().message == message)
        return;
    m_entries.append(UserLogEntry{QUuid::createUuid(), QDateTime::currentDateTime(), level, message, userInfo});
    // Set before the announcement, so that its observers read the new mark.
    if (level != UserLogLevel::info)
        m_hasWarningsOrErrors = true;
    announce();
}

void UserLogStore::append(const UserLogEntry &entry)
{
    m_entries.append(entry);
    announce();
}

void UserLogStore::clear()
{
    m_entries.clear();
    m_hasWarningsOrErrors = false;
    announce();
}

// Called after the list has changed, so an observer that reads it back sees the new state.
void UserLogStore::announce()
{
    NotificationCenter::defaultCenter().post(QString(mx_shouldUpdateBadge));
    Q_EMIT changed();
}

qint64 UserLogStore::problemCount() const
{
    // Counted afresh from the entries on each call, independently of m_hasWarningsOrErrors.
    return std::count_if(m_entries.cbegin(), m_entries.cend(),
                         [](const UserLogEntry &entry) { return entry.level != UserLogLevel::info; });
}

QList<UserLogEntry> UserLogStore::entries(std::optional<UserLogLevel> minimumLevel) const
{
    if (!minimumLevel)
        return m_entries;
    QList<UserLogEntry> passed;
    for (const UserLogEntry &entry : m_entries) {
        // Scoped enumerators compare by value, so a minimum of warn (1) passes warn and error (2)
        // but not info (0).
        if (entry.level >= *minimumLevel)
            passed.append(entry);
    }
    return passed;
}

bool UserLogHandler::accepts(VarIvoLevel level) const
{
    // Keep these levels in step with the switch in log(): one accepted only here would be dropped
    // there by the default case.
    return level == MxLogLevel_error || level == MxLogLevel_userWarn || level == MxLogLevel_user;
}

void UserLogHandler::log(VarIvoLevel level, const char *, const char *, qint64, const std::optional<QString> &,
                         const QString &message, const QVariant &userInfo)
{
    std::optional<UserLogLevel> grade;
    switch (level) {
    case MxLogLevel_error:
        grade = UserLogLevel::error;
        break;
    case MxLogLevel_userWarn:
        grade = UserLogLevel::warn;
        break;
    case MxLogLevel_user:
        grade = UserLogLevel::info;
        break;
    default:
        return;
    }
    // Without an application object there is no receiver to queue the call to, so the message is
    // dropped.
    QCoreApplication *application = QCoreApplication::instance();
    if (!application)
        return;
    // Always a queued call, also on the main thread: the store never changes
    // inside a log call.
    QMetaObject::invokeMethod(
        application,
        [weak = m_store, grade = *grade, message, userInfo] {
            // Runs later, from the event loop, so the lambda owns copies of the message and the
            // weak pointer and needs neither the handler nor the caller's arguments. The lock
            // keeps the store alive until the entry is added.
            const std::shared_ptr<UserLogStore> store = weak.lock();
            if (!store)
                return;
            switch (grade) {
            case UserLogLevel::info:
                store->info(message, userInfo);
                break;
            case UserLogLevel::warn:
                store->warn(message, userInfo);
                break;
            case UserLogLevel::error:
                store->error(message, userInfo);
                break;
            }
        },
        Qt::QueuedConnection);
}

std::optional<qint64> userLogProblemCount(const Library &library)
{
    // The library's userLog() must not be null here; the result always holds a value, zero for a
    // log without problems.
    return library.userLog()->problemCount();
}

} // namespace kelvara
