#pragma once

#include <QString>

namespace kelvara {

// `text` with each control character (C0, DEL, C1) and each line or
// paragraph separator written as a backslash sequence: \n, \r, \t, else \u
// and four hex digits. Text without them comes back as it is.
//
// The log file and console lines pass every message and context through
// it, so a logged text from outside (a file name, a script's value) never
// starts a line of its own there; log handlers get the text as logged. Stateless; any thread.
QString escapeLogText(const QString &text);

} // namespace kelvara
