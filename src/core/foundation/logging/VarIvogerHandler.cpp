/*
 * Forwards the hub's messages, flushes and level checks to the log core it refers to.
 */
#include "core/foundation/logging/VarIvogerHandler.h"

#include "core/foundation/logging/VarIvo.h"

namespace kelvara {

VarIvogerHandler::VarIvogerHandler() : m_handler(VarIvo::sharedObject()) {}

void VarIvogerHandler::log(VarIvoLevel level, const char *file, const char *function, qint64 line,
                           const std::optional<QString> &context, const QString &message, const QVariant &)
{
    m_handler.logLevel(level, file, function, line, context, message);
}

bool VarIvogerHandler::accepts(VarIvoLevel level) const
{
    // With the core at 31 (info), a message of level 7 passes and one of level 127 does not.
    return level <= m_handler.level();
}

void VarIvogerHandler::flush()
{
    m_handler.flush();
}

} // namespace kelvara
