#include "core/foundation/logging/MxLogger.h"

#include "core/foundation/environment/UserDefaults.h"
#include "core/foundation/logging/VarIvogerHandler.h"

namespace kelvara {

MxLogger::MxLogger(std::optional<QString> context, std::shared_ptr<MxLogHandler> handler)
    : m_context(std::move(context)), m_handler(std::move(handler))
{
}

const MxLogger &MxLogger::shared()
{
    // Made once, also under concurrent first use (a function-local static),
    // and leaked on purpose: threads may log while static objects are
    // destroyed at exit.
    static const MxLogger *logger = [] {
        const std::shared_ptr<MxLogHub> &hub = MxLogHub::shared();
        hub->addHandler(std::make_shared<VarIvogerHandler>());
        return new MxLogger(std::nullopt, hub);
    }();
    return *logger;
}

void MxLogger::send(VarIvoLevel level, const QString &message, const QVariant &userInfo, const Where &where) const
{
    m_handler->log(level, where.file_name(), where.function_name(), qint64(where.line()), m_context, message,
                   userInfo);
}

bool mxIsDebug()
{
    static const bool isDebug = UserDefaults::standard().boolValue(QStringLiteral("Debug"));
    return isDebug;
}

} // namespace kelvara
