/*
 * Builds the report of a failed check as one text and hands it to a log core as a warning. The
 * shorter overload only supplies the shared core; the other assembles the text.
 */
#include "core/foundation/logging/LogAssert.h"

#include "core/foundation/logging/VarIvo.h"

#include <execinfo.h>

#include <cstdlib>

namespace kelvara {

namespace {

// Kept out of line so that it has a frame of its own; if it were inlined, skipping frame 0 would
// drop its caller from the stack.
[[gnu::noinline]] QString callStackText()
{
    void *frames[128];
    const int count = ::backtrace(frames, 128);
    char **symbols = ::backtrace_symbols(frames, count);
    if (!symbols)
        return {};
    QStringList lines;
    for (int i = 1; i < count; ++i) // frame 0 is this function
        lines.append(QString::fromLocal8Bit(symbols[i]));
    // The strings live in the same block as the array, so one free releases both.
    std::free(symbols);
    return lines.join(u'\n');
}

} // namespace

void logAssertionFailed(const QString &message, const char *expression, std::source_location where)
{
    logAssertionFailed(VarIvo::sharedObject(), message, expression, where);
}

void logAssertionFailed(VarIvo &core, const QString &message, const char *expression, std::source_location where)
{
    QString file = QString::fromUtf8(where.file_name());
    // Without a slash lastIndexOf() gives -1, so mid(0) keeps the whole name.
    file = file.mid(file.lastIndexOf(u'/') + 1);
    const QString text = message + QLatin1String("\n\n\tExpr:  ") + QString::fromUtf8(expression)
        + QLatin1String("\n\tFile:  <") + file + u':' + QString::number(where.line()) + QLatin1String(">\n\tFunc:  ")
        + QString::fromUtf8(where.function_name()) + QLatin1String("\n\tStack: ") + callStackText();
    core.logLevel(MxLogLevel_warning, where.file_name(), where.function_name(), qint64(where.line()), std::nullopt,
                  text);
}

} // namespace kelvara
