#pragma once

#include <QString>

namespace kelvara {

// The text as a regular-expression pattern that matches exactly the text:
// every ASCII character other than a letter or digit gets a backslash (so
// "$" and "." lose their meaning, and white space and "#" stay literal in
// patterns that allow comments); letters, digits and all non-ASCII
// characters stand as they are. Reentrant.
QString escapedPatternForString(const QString &text);

} // namespace kelvara
