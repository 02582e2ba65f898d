/*
 * Keeps log messages for a test by registering a handler with the shared log hub for as long as a
 * LogRecorder lives. The hub may call the handler from any thread that logs, so appending and
 * reading both take the handler's mutex.
 */
#pragma once

// Fixtures of the transaction tests: a recorder of log messages.

#include "core/foundation/logging/MxLogHub.h"
#include "core/foundation/logging/VarIvoLevel.h"

#include <QList>
#include <QMutex>
#include <QMutexLocker>
#include <QString>
#include <QStringList>

#include <memory>
#include <utility>

namespace kelvara::transactiontest {

// Collects what is logged while it lives.
class LogRecorder
{
public:
    LogRecorder() : m_handler(std::make_shared<Handler>()) { MxLogHub::shared()->addHandler(m_handler); }
    ~LogRecorder() { MxLogHub::shared()->removeHandler(m_handler); }
    // A copy would share the handler, and the first of the two to be destroyed would unregister it
    // for both.
    LogRecorder(const LogRecorder &) = delete;
    LogRecorder &operator=(const LogRecorder &) = delete;

    // The messages of `level`, in order.
    QStringList messages(VarIvoLevel level) const
    {
        QMutexLocker locker(&m_handler->lock);
        QStringList texts;
        for (const auto &[entryLevel, message] : m_handler->entries) {
            if (entryLevel == level)
                texts.append(message);
        }
        return texts;
    }

private:
    struct Handler : MxLogHandler
    {
        void log(VarIvoLevel level, const char *, const char *, qint64, const std::optional<QString> &,
                 const QString &message, const QVariant &) override
        {
            QMutexLocker locker(&lock);
            entries.append({level, message});
        }
        void flush() override {}

        QMutex lock;
        QList<std::pair<VarIvoLevel, QString>> entries;
    };
    // Shared with the hub, so the entries stay valid for a holder of the pointer beyond the
    // recorder's end.
    std::shared_ptr<Handler> m_handler;
};

} // namespace kelvara::transactiontest
