#pragma once

#include <QString>

namespace kelvara::ShellCommands {

// The text as one word for /bin/sh: between single quotes, a quote inside
// written as '\''.
QString singleQuoted(const QString &text);

// Replaces `destination` by a copy of `source`, keeping file attributes;
// both stay one word, and neither is taken for an option.
QString copyCommand(const QString &source, const QString &destination);

// Waits (polling every 0.1 s) until the process `pid` has ended, then
// replaces the waiting shell by `program`; runs in the background so the
// shell that reads it returns at once. Works under dash as well as bash.
QString relaunchCommand(qint64 pid, const QString &program);

} // namespace kelvara::ShellCommands
