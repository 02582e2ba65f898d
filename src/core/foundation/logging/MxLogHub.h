#pragma once

#include "core/foundation/logging/VarIvoLevel.h"

#include <QList>
#include <mutex>
#include <QString>
#include <QVariant>

#include <memory>
#include <optional>

namespace kelvara {

// Receives the messages of the log hub.
//
// `file` and `function` are the caller's NUL-terminated UTF-8 source file
// path and function name (nullptr when unknown); `context` absent means
// "none given". `userInfo` travels with the message (the activity log keeps
// it; the log core ignores it). Handlers are called on the logging thread,
// from any thread and concurrently, so they must be thread-safe.
class MxLogHandler
{
public:
    virtual ~MxLogHandler() = default;

    virtual void log(VarIvoLevel level, const char *file, const char *function, qint64 line,
                     const std::optional<QString> &context, const QString &message,
                     const QVariant &userInfo) = 0;
    virtual void flush() = 0;
    // Whether a message of the level would be kept: a caller whose message
    // costs something to build (the description of a whole predicate) asks
    // first. Every level, unless the handler knows better.
    virtual bool accepts(VarIvoLevel level) const
    {
        Q_UNUSED(level);
        return true;
    }
};

// Passes every message on to its handlers, in registration order.
//
// Handlers are held by shared pointer and compared by identity: adding the
// same object twice registers it once. The lock guards only the handler list;
// log() and flush() copy the list under it and call the handlers outside it,
// so a handler may log, add or remove handlers without blocking itself; such
// a change takes effect from the next call.
//
// Thread-safe: every public function may be called from any thread.
class MxLogHub : public MxLogHandler
{
public:
    using HandlerList = QList<std::shared_ptr<MxLogHandler>>;

    MxLogHub() = default;
    Q_DISABLE_COPY_MOVE(MxLogHub)

    // The process-wide hub, made on first use (exactly once) with no handlers.
    // Never destroyed, so it may be used until the process ends.
    static const std::shared_ptr<MxLogHub> &shared();

    HandlerList handlers() const;
    void setHandlers(HandlerList handlers);

    void addHandler(const std::shared_ptr<MxLogHandler> &handler);
    void removeHandler(const std::shared_ptr<MxLogHandler> &handler);
    void removeHandler(const MxLogHandler *handler);

    void log(VarIvoLevel level, const char *file, const char *function, qint64 line,
             const std::optional<QString> &context, const QString &message,
             const QVariant &userInfo) override;
    void flush() override;
    // Whether one of the handlers would keep it.
    bool accepts(VarIvoLevel level) const override;

private:
    mutable std::mutex m_lock;
    HandlerList m_handlers; // guarded by m_lock
};

} // namespace kelvara
