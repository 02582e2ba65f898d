#pragma once

#include <QDebug>
#include <QString>

#include <optional>
#include <utility>
#include <variant>

namespace kelvara {

// An expected failure, as a value: which family of errors it belongs to
// (`domain`), which error of that family (`code`, usually an enum value of
// the family) and the text that says what went wrong, in the words the
// caller may show or log.
struct Error
{
    QString domain;
    int code = 0;
    QString message;

    template<typename Code>
    static Error make(QString domain, Code code, QString message)
    {
        return Error{std::move(domain), static_cast<int>(code), std::move(message)};
    }

    friend bool operator==(const Error &, const Error &) = default;
};

QDebug operator<<(QDebug debug, const Error &error);

// A value of type T, or the Error that kept it from being made.
//
// The caller must look before taking: value() on a failure and error() on a
// success are programmer errors (asserted).
template<typename T>
class [[nodiscard]] Result
{
public:
    Result(T value) : m_state(std::move(value)) {}
    Result(Error error) : m_state(std::move(error)) {}

    bool ok() const { return m_state.index() == 0; }
    explicit operator bool() const { return ok(); }

    const T &value() const &
    {
        Q_ASSERT_X(ok(), "Result::value", "called on a failure");
        return std::get<0>(m_state);
    }
    T &value() &
    {
        Q_ASSERT_X(ok(), "Result::value", "called on a failure");
        return std::get<0>(m_state);
    }
    T &&value() &&
    {
        Q_ASSERT_X(ok(), "Result::value", "called on a failure");
        return std::get<0>(std::move(m_state));
    }
    T valueOr(T fallback) const { return ok() ? std::get<0>(m_state) : std::move(fallback); }

    const Error &error() const
    {
        Q_ASSERT_X(!ok(), "Result::error", "called on a success");
        return std::get<1>(m_state);
    }

private:
    std::variant<T, Error> m_state;
};

// Success without a value, or the Error.
template<>
class [[nodiscard]] Result<void>
{
public:
    Result() = default;
    Result(Error error) : m_error(std::move(error)) {}

    bool ok() const { return !m_error.has_value(); }
    explicit operator bool() const { return ok(); }

    const Error &error() const
    {
        Q_ASSERT_X(!ok(), "Result::error", "called on a success");
        return *m_error;
    }

private:
    std::optional<Error> m_error;
};

} // namespace kelvara
