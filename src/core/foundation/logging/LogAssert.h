#pragma once

#include <QString>

#include <source_location>

// The assertion check that never stops the program: when the condition is
// false it logs a warning with the condition's text, the place and the call
// stack, and execution continues after the check. The condition is evaluated
// exactly once, in every build.
#define KELVARA_ASSERT(condition)                                                                          \
    do {                                                                                              \
        if (!(condition))                                                                             \
            ::kelvara::logAssertionFailed(                                                             \
                QStringLiteral("An important assertion did fail. Please send this error."),          \
                "!!(" #condition ")", std::source_location::current());                              \
    } while (false)

#define KELVARA_ASSERT_MSG(condition, message)                                                             \
    do {                                                                                              \
        if (!(condition))                                                                             \
            ::kelvara::logAssertionFailed((message), #condition, std::source_location::current());    \
    } while (false)

namespace kelvara {

class VarIvo;

// Logs a failed check at warning level on the shared log core as
// "<message>\n\n\tExpr:  <expression>\n\tFile:  <<file name>:<line>>\n\tFunc:  <function>\n\tStack: <stack>".
void logAssertionFailed(const QString &message, const char *expression, std::source_location where);
// The same on a given log core.
void logAssertionFailed(VarIvo &core, const QString &message, const char *expression, std::source_location where);

} // namespace kelvara
