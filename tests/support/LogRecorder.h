#pragma once

// The one recorder of log messages that every suite uses.

#include "core/foundation/logging/MxLogHub.h"
#include "core/foundation/logging/VarIvoLevel.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace kelvara::test {

// One message as the log hub passed it on.
struct LogEntry
{
    VarIvoLevel level = MxLogLevel_off;
    QString file;
    QString function;
    qint64 line = 0;
    std::optional<QString> context;
    QString message;
    QVariant userInfo;
};

// Collects every message of the log hub (the shared one unless another is
// given) while it lives: added to the hub when made, removed when destroyed.
// Messages may come from any thread; the readers return copies.
class LogRecorder
{
public:
    explicit LogRecorder(std::shared_ptr<MxLogHub> hub = MxLogHub::shared())
        : m_hub(std::move(hub)), m_handler(std::make_shared<Handler>())
    {
        m_hub->addHandler(m_handler);
    }
    ~LogRecorder() { m_hub->removeHandler(m_handler); }
    LogRecorder(const LogRecorder &) = delete;
    LogRecorder &operator=(const LogRecorder &) = delete;

    // A deep copy: no list data is shared with the logging threads.
    QList<LogEntry> entries() const
    {
        std::unique_lock locker(m_handler->lock);
        return QList<LogEntry>(m_handler->entries.begin(), m_handler->entries.end());
    }
    // Every message, in order.
    QStringList messages() const
    {
        QStringList texts;
        for (const LogEntry &entry : entries())
            texts.append(entry.message);
        return texts;
    }
    // The messages of `level`, in order.
    QStringList messages(VarIvoLevel level) const
    {
        QStringList texts;
        for (const LogEntry &entry : entries()) {
            if (entry.level == level)
                texts.append(entry.message);
        }
        return texts;
    }
    QStringList warnings() const { return messages(MxLogLevel_warning); }
    bool contains(const QString &message) const { return messages().contains(message); }
    // The number of messages of `level` that begin with `start`.
    int count(VarIvoLevel level, const QString &start) const
    {
        int found = 0;
        for (const LogEntry &entry : entries())
            found += entry.level == level && entry.message.startsWith(start);
        return found;
    }
    // The number of messages of `level` that are exactly `message`.
    int countExactly(VarIvoLevel level, const QString &message) const
    {
        int found = 0;
        for (const LogEntry &entry : entries())
            found += entry.level == level && entry.message == message;
        return found;
    }
    // The entries so far; the recorder starts empty again.
    QList<LogEntry> take()
    {
        std::unique_lock locker(m_handler->lock);
        const std::vector<LogEntry> taken = std::exchange(m_handler->entries, {});
        return QList<LogEntry>(taken.begin(), taken.end());
    }
    void clear() { take(); }

private:
    struct Handler : MxLogHandler
    {
        void log(VarIvoLevel level, const char *file, const char *function, qint64 line,
                 const std::optional<QString> &context, const QString &message, const QVariant &userInfo) override
        {
            LogEntry entry{level, QString::fromUtf8(file ? file : ""), QString::fromUtf8(function ? function : ""),
                           line, context, message, userInfo};
            std::unique_lock locker(lock);
            entries.push_back(std::move(entry));
        }
        void flush() override {}

        std::mutex lock;
        std::vector<LogEntry> entries;
    };

    const std::shared_ptr<MxLogHub> m_hub;
    const std::shared_ptr<Handler> m_handler;
};

} // namespace kelvara::test
