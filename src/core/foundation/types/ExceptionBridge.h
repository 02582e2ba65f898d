#pragma once

#include "core/foundation/types/Result.h"

#include <QByteArray>
#include <QString>
#include <QVariantMap>

#include <exception>
#include <functional>
#include <optional>
#include <source_location>
#include <type_traits>
#include <utility>

namespace kelvara {

// The libraries we call (PDF, mail, images, the C++ standard library) report
// misuse and internal failures by throwing. The bridge runs such a call and
// turns whatever it throws into an ordinary error value, so the failure
// becomes an error (mxTryCatchingException) or one warning in the log
// (mxTryOrLog) and never ends the program. The bridge keeps no state and runs
// on the caller's thread; it may be used on any thread.
//
// Work the call did before it threw is not undone.

// A named exception with a dictionary of details, for code that wants to
// raise a failure the bridge turns into an error with that name and those
// details. what() is the reason, meant for people; the bridge does not carry
// it over.
class NamedException : public std::exception
{
public:
    NamedException(QString name, QString reason, QVariantMap userInfo = {});

    const QString &name() const { return m_name; }
    const QString &reason() const { return m_reason; }
    const QVariantMap &userInfo() const { return m_userInfo; }
    const char *what() const noexcept override { return m_what.constData(); }

private:
    QString m_name;
    QString m_reason;
    QVariantMap m_userInfo;
    QByteArray m_what;
};

// The error made from a caught exception (thrown by mxTryCatchingException):
//
//   domain    the exception's name: NamedException::name(), else the type of the
//             thrown object as written in C++ ("std::out_of_range", "int")
//   code      0
//   userInfo  NamedException::userInfo(), unchanged; empty for other exceptions
//
// The exception's reason (what()) is not carried over.
class BridgedError : public std::exception
{
public:
    BridgedError(QString domain, int code, QVariantMap userInfo = {});

    const QString &domain() const { return m_domain; }
    int code() const { return m_code; }
    const QVariantMap &userInfo() const { return m_userInfo; }

    // "Error Domain=<domain> Code=<code>", followed by
    // " UserInfo={<key>=<value>, ...}" (keys sorted) when there are details.
    QString description() const;
    // The same error as a value: {domain, code, description()}.
    Error toError() const;

    const char *what() const noexcept override { return m_what.constData(); }

private:
    QString m_domain;
    int m_code;
    QVariantMap m_userInfo;
    QByteArray m_what;
};

// The lowest layer: runs a block and catches every exception it throws.
class MxExceptionCatcher
{
public:
    MxExceptionCatcher() = delete;

    // Runs `block`. When it returns: true, and `error` is left as it was.
    // When it throws: `error` is set to the BridgedError made from the exception
    // (an BridgedError is kept as it is, so nested bridges do not wrap it twice)
    // and the result is false. A thread's cancellation (forced unwinding) is
    // not an error and passes on.
    static bool mxCatchException(const std::function<void()> &block, std::optional<BridgedError> &error);
};

namespace detail {
void logCaughtException(const BridgedError &error, const std::source_location &where);
} // namespace detail

// Runs `body` and returns its value; when it throws, throws the BridgedError made
// from the exception instead (see MxExceptionCatcher).
template<typename Body>
std::invoke_result_t<Body &> mxTryCatchingException(Body &&body)
{
    using Value = std::invoke_result_t<Body &>;
    static_assert(!std::is_reference_v<Value>, "the bridge returns values, not references");

    std::optional<BridgedError> error;
    if constexpr (std::is_void_v<Value>) {
        if (!MxExceptionCatcher::mxCatchException([&body] { body(); }, error))
            throw std::move(*error);
    } else {
        std::optional<Value> slot;
        if (!MxExceptionCatcher::mxCatchException([&body, &slot] { slot.emplace(body()); }, error))
            throw std::move(*error);
        return std::move(*slot);
    }
}

// The result of mxTryOrLog: the body's value as an optional; for a body
// without a value, whether it returned (true) or threw (false).
template<typename Value>
using TryOrLogResult = std::conditional_t<std::is_void_v<Value>, bool, std::optional<Value>>;

// Runs `body`; when it throws, writes one warning "Caught platform exception:
// <BridgedError::description()>" (with the caller's place) and returns an empty
// result. Never throws. A body whose value is itself an empty optional still
// succeeded: the result then holds that empty optional.
template<typename Body>
TryOrLogResult<std::invoke_result_t<Body &>> mxTryOrLog(Body &&body,
                                                          std::source_location where = std::source_location::current())
{
    using Value = std::invoke_result_t<Body &>;
    static_assert(!std::is_reference_v<Value>, "the bridge returns values, not references");

    std::optional<BridgedError> error;
    if constexpr (std::is_void_v<Value>) {
        if (MxExceptionCatcher::mxCatchException([&body] { body(); }, error))
            return true;
        detail::logCaughtException(*error, where);
        return false;
    } else {
        std::optional<Value> slot;
        if (MxExceptionCatcher::mxCatchException([&body, &slot] { slot.emplace(body()); }, error))
            return slot;
        detail::logCaughtException(*error, where);
        return std::nullopt;
    }
}

} // namespace kelvara
