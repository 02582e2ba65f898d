#pragma once

#include <QString>

#include <source_location>

// The assertion check that never stops the program: when the condition is
// false it logs a warning with the condition's text, the place and the call
// stack, and execution continues after the check. The condition is evaluated
// exactly once, in every build.
#define MV_ASSERT(condition)                                                                          \
    do {                                                                                              \
        if (!(condition))                                                                             \
            ::kelvara::mvAssertionFailed(                                                             \
                QStringLiteral("An important assertion did fail. Please send this error."),          \
                "!!(" #condition ")", std::source_location::current());                              \
    } while (false)

#define MV_ASSERT_MSG(condition, message)                                                             \
    do {                                                                                              \
        if (!(condition))                                                                             \
            ::kelvara::mvAssertionFailed((message), #condition, std::source_location::current());    \
    } while (false)

namespace kelvara {

class VarIvo;

// Logs a failed check at warning level on the shared log core as
// "<message>\n\n\tExpr:  <expression>\n\tFile:  <<file name>:<line>>\n\tFunc:  <function>\n\tStack: <stack>".
void mvAssertionFailed(const QString &message, const char *expression, std::source_location where);
// The same on a given log core.
void mvAssertionFailed(VarIvo &core, const QString &message, const char *expression, std::source_location where);

} // namespace kelvara
