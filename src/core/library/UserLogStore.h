#pragma once

#include "core/foundation/logging/MxLogHub.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>
#include <QVariant>

#include <memory>
#include <optional>

namespace kelvara {

class Library;

// The grade of an activity-log entry, ordered by its value.
enum class UserLogLevel { info = 0, warn = 1, error = 2 };

// One message of the activity log.
struct UserLogEntry
{
    QUuid id;
    QDateTime date;
    UserLogLevel level = UserLogLevel::info;
    QString message;   // never empty
    QVariant userInfo; // the value the log call carried; a QUrl becomes a help link
};

// The activity log of one open library: the messages the application
// addressed to the user (errors and the user-level notes) while it is open,
// oldest first, in memory only.
//
// Every change emits changed() and posts mx_shouldUpdateBadge (no object),
// which makes the sidebar recount its "⚠️". Main thread only.
class UserLogStore final : public QObject
{
    Q_OBJECT
public:
    explicit UserLogStore(QObject *parent = nullptr);

    const QList<UserLogEntry> &entries() const { return m_entries; }
    // Set by a warning or error entry, reset only by clear().
    bool hasWarningsOrErrors() const { return m_hasWarningsOrErrors; }

    // Add a message of their grade. An empty message, or one whose text
    // equals the last entry's (whatever its grade), is ignored.
    void info(const QString &message, const QVariant &userInfo = {});
    void warn(const QString &message, const QVariant &userInfo = {});
    void error(const QString &message, const QVariant &userInfo = {});

    // Adds the finished entry at the end, unchecked.
    void append(const UserLogEntry &entry);
    // Empties the log; announces the change also when it was empty.
    void clear();

    // The entries of grade warn or error.
    qint64 problemCount() const;
    // Every entry (no level), or those at or above `minimumLevel`, in order.
    QList<UserLogEntry> entries(std::optional<UserLogLevel> minimumLevel) const;

Q_SIGNALS:
    void changed();

private:
    void add(UserLogLevel level, const QString &message, const QVariant &userInfo);
    void announce();

    QList<UserLogEntry> m_entries;
    bool m_hasWarningsOrErrors = false;
};

// The log-hub handler that feeds one store: levels 1 (error), 7 (warn) and
// 15 (info) reach it, each as a call queued to the main thread; every other
// level is ignored. It holds the store weakly: a message arriving after the
// store has gone is dropped. Any thread.
class UserLogHandler final : public MxLogHandler
{
public:
    explicit UserLogHandler(std::weak_ptr<UserLogStore> store) : m_store(std::move(store)) {}

    void log(VarIvoLevel level, const char *file, const char *function, qint64 line,
             const std::optional<QString> &context, const QString &message, const QVariant &userInfo) override;
    void flush() override {}
    // Errors, warnings and notes for the user: what the activity log keeps.
    bool accepts(VarIvoLevel level) const override;

private:
    const std::weak_ptr<UserLogStore> m_store;
};

// The problem count of the library's activity log (its userLog()). Main thread.
std::optional<qint64> userLogProblemCount(const Library &library);

} // namespace kelvara
