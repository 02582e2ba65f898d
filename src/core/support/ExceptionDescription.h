#pragma once

#include <QString>

#include <exception>

namespace kelvara {

// What an exception is, for reports and log lines: the thrown type as
// written in C++ ("std::runtime_error") and its what() text (empty for a
// thrown object that is no std::exception). Any thread.
struct ExceptionDescription
{
    QString type;
    QString message;

    // "<type>: <message>", or the type alone without a message.
    QString text() const { return message.isEmpty() ? type : type + QLatin1String(": ") + message; }
};

// The description of `exception`; type "nil" for a null pointer.
ExceptionDescription describeException(const std::exception_ptr &exception);

} // namespace kelvara
