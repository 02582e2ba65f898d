#pragma once

#include "core/foundation/logging/MxLogHub.h"
#include "core/foundation/logging/VarIvoLevel.h"

#include <QString>
#include <QVariant>

#include <exception>
#include <memory>
#include <optional>
#include <source_location>

namespace kelvara {

// Hands each message, with the caller's file, function and line, to one
// handler (for the global `log`: the shared log hub). The logger filters
// nothing and adds nothing to the text; every handler applies its own rules.
// The message is built by the caller, whatever the level.
//
// Immutable after construction; may be used from any thread.
class MxLogger
{
public:
    MxLogger(std::optional<QString> context, std::shared_ptr<MxLogHandler> handler);

    // The logger behind `log`: no context, the shared hub as its handler. Made
    // on first use, exactly once; that first use also registers the one
    // VarIvogerHandler with the hub (and so starts the log core).
    static const MxLogger &shared();

    using Where = std::source_location;

    void error(const QString &message, const QVariant &userInfo = {}, Where where = Where::current()) const
    {
        send(MxLogLevel_error, message, userInfo, where);
    }
    void warning(const QString &message, const QVariant &userInfo = {}, Where where = Where::current()) const
    {
        send(MxLogLevel_warning, message, userInfo, where);
    }
    void userWarning(const QString &message, const QVariant &userInfo = {}, Where where = Where::current()) const
    {
        send(MxLogLevel_userWarn, message, userInfo, where);
    }
    void userNote(const QString &message, const QVariant &userInfo = {}, Where where = Where::current()) const
    {
        send(MxLogLevel_user, message, userInfo, where);
    }
    void info(const QString &message, const QVariant &userInfo = {}, Where where = Where::current()) const
    {
        send(MxLogLevel_info, message, userInfo, where);
    }
    void debug(const QString &message, const QVariant &userInfo = {}, Where where = Where::current()) const
    {
        send(MxLogLevel_debug, message, userInfo, where);
    }

    // Whether a message of the level would be kept anywhere (MxLogHandler::accepts()).
    bool accepts(VarIvoLevel level) const { return m_handler->accepts(level); }

    const std::optional<QString> &context() const { return m_context; }
    const std::shared_ptr<MxLogHandler> &handler() const { return m_handler; }

private:
    void send(VarIvoLevel level, const QString &message, const QVariant &userInfo, const Where &where) const;

    std::optional<QString> m_context;
    std::shared_ptr<MxLogHandler> m_handler;
};

// The type of the global `log`: an empty, constant-initialised object whose
// calls go to MxLogger::shared(). Being constant-initialised it can be used
// from any thread and during the static initialisation of other files.
class SharedLogger
{
public:
    using Where = std::source_location;

    constexpr SharedLogger() noexcept = default;

    void error(const QString &message, const QVariant &userInfo = {}, Where where = Where::current()) const
    {
        MxLogger::shared().error(message, userInfo, where);
    }
    void warning(const QString &message, const QVariant &userInfo = {}, Where where = Where::current()) const
    {
        MxLogger::shared().warning(message, userInfo, where);
    }
    void userWarning(const QString &message, const QVariant &userInfo = {}, Where where = Where::current()) const
    {
        MxLogger::shared().userWarning(message, userInfo, where);
    }
    void userNote(const QString &message, const QVariant &userInfo = {}, Where where = Where::current()) const
    {
        MxLogger::shared().userNote(message, userInfo, where);
    }
    void info(const QString &message, const QVariant &userInfo = {}, Where where = Where::current()) const
    {
        MxLogger::shared().info(message, userInfo, where);
    }
    void debug(const QString &message, const QVariant &userInfo = {}, Where where = Where::current()) const
    {
        MxLogger::shared().debug(message, userInfo, where);
    }
    bool accepts(VarIvoLevel level) const { return MxLogger::shared().accepts(level); }
};

// The global logger: `log.warning(QStringLiteral("#sync ..."))`.
inline constexpr SharedLogger log{};

// The error that helpers throw after logging the same text at error level.
// It has one case, `error`, which carries the message.
class MxThrowException : public std::exception
{
public:
    enum class Case { error };

    static MxThrowException error(QString message) { return MxThrowException(Case::error, std::move(message)); }

    Case kind() const { return m_case; }
    const QString &message() const { return m_message; }
    const char *what() const noexcept override { return m_utf8.constData(); }

private:
    MxThrowException(Case c, QString message)
        : m_case(c), m_message(std::move(message)), m_utf8(m_message.toUtf8())
    {
    }

    Case m_case;
    QString m_message;
    QByteArray m_utf8;
};

// The debug switch of the application: the user default "Debug" (false when
// missing), read once on first use; a later change takes effect at the next
// start. Thread-safe.
bool mxIsDebug();

} // namespace kelvara
