#include "core/foundation/logging/MxLogHub.h"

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
    if (!m_handlers.contains(handler))
        m_handlers.append(handler);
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
    std::unique_lock locker(m_lock);
    for (qsizetype i = m_handlers.size() - 1; i >= 0; --i) {
        if (m_handlers.at(i).get() == handler)
            removed.append(m_handlers.takeAt(i));
    }
    locker.unlock();
}

void MxLogHub::log(VarIvoLevel level, const char *file, const char *function, qint64 line,
                   const std::optional<QString> &context, const QString &message, const QVariant &userInfo)
{
    const HandlerList snapshot = handlers();
    for (const auto &handler : snapshot)
        handler->log(level, file, function, line, context, message, userInfo);
}

void MxLogHub::flush()
{
    const HandlerList snapshot = handlers();
    for (const auto &handler : snapshot)
        handler->flush();
}

} // namespace kelvara
