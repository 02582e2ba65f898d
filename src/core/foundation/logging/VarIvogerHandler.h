#pragma once

#include "core/foundation/logging/MxLogHub.h"

namespace kelvara {

class VarIvo;

// The hub's handler that passes every message on to a log core (the shared
// one unless told otherwise), and so into the log file; userInfo is not
// passed on. Thread-safe, as the log core is.
class VarIvogerHandler : public MxLogHandler
{
public:
    VarIvogerHandler(); // the shared log core, started here on first use
    explicit VarIvogerHandler(VarIvo &handler) : m_handler(handler) {}
    Q_DISABLE_COPY_MOVE(VarIvogerHandler)

    VarIvo &handler() const { return m_handler; }

    void log(VarIvoLevel level, const char *file, const char *function, qint64 line,
             const std::optional<QString> &context, const QString &message, const QVariant &userInfo) override;
    void flush() override;
    // The levels the log core writes now.
    bool accepts(VarIvoLevel level) const override;

private:
    VarIvo &m_handler;
};

} // namespace kelvara
