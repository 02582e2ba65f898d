#include "core/foundation/logging/MxLogHub.h"

#include <algorithm>
#include <mutex>

namespace kelvara {

const std::shared_ptr<MxLogHub> &MxLogHub::shared()
{
    // Leaked on purpose: threads may still log while static objects are
    // destroyed at exit.
    static const auto *hub = new std::shared_ptr<MxLogHub>(std::make_shared<MxLogHub>());
    return *hub;
}

MxLogHub::HandlerList MxLogHub::handlers() const
{
    std::unique_lock locker(m_lock);
    return m_handlers;
}

void MxLogHub::setHandlers(HandlerList handlers)
{
    std::unique_lock locker(m_lock);
    m_handlers = std::move(handlers);
}

void MxLogHub::addHandler(const std::shared_ptr<MxLogHandler> &handler)
{
    if (!handler)
        return;
    std::unique_lock locker(m_lock);
    if (m_handlers.contains(handler))
        return;
    // Never changed in place: a snapshot another thread has just let go of
    // may still be read there, and QList's test for sharing orders nothing.
    HandlerList grown = m_handlers;
    grown.detach();
    grown.append(handler);
    m_handlers.swap(grown);
}

void MxLogHub::removeHandler(const std::shared_ptr<MxLogHandler> &handler)
{
    removeHandler(handler.get());
}

void MxLogHub::removeHandler(const MxLogHandler *handler)
{
    // The removed handlers are released after the lock, in case their
    // destructors log.
    HandlerList removed;
    HandlerList kept;
    std::unique_lock locker(m_lock);
    for (const auto &each : std::as_const(m_handlers))
        (each.get() == handler ? removed : kept).append(each);
    m_handlers.swap(kept);
    locker.unlock();
    kept.clear();
}

void MxLogHub::log(VarIvoLevel level, const char *file, const char *function, qint64 line,
                   const std::optional<QString> &context, const QString &message, const QVariant &userInfo)
{
    const HandlerList snapshot = handlers();
    for (const auto &handler : snapshot)
        handler->log(level, file, function, line, context, message, userInfo);
}

bool MxLogHub::accepts(VarIvoLevel level) const
{
    const HandlerList snapshot = handlers();
    return std::any_of(snapshot.cbegin(), snapshot.cend(),
                       [level](const std::shared_ptr<MxLogHandler> &handler) { return handler->accepts(level); });
}

void MxLogHub::flush()
{
    const HandlerList snapshot = handlers();
    for (const auto &handler : snapshot)
        handler->flush();
}

} // namespace kelvara
