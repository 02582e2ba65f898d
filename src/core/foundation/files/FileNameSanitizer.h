#pragma once

#include <QString>

namespace kelvara {

// Texts made usable as file names or relative paths.
//
// Each unpaired surrogate is first replaced by U+FFFD. Then every run of the
// characters that file systems or other programs choke on
// (/ < > : " \ | ? *, U+0000 to U+001F and U+0080 to U+009F) is replaced by
// the replacement, white space is collapsed to single blanks, the ends are
// stripped (strip() of StringHelpers.h) and at most 250 UTF-16 units are kept.
// The cut never leaves half a surrogate pair: a high surrogate it would leave
// dangling at the end is dropped. A text that ends up empty stays empty.
//
// Stateless; every function may be called from any thread.

// The replacement is a regular-expression template ("$1", backslashes); the
// export's file-name tokens pass "-".
QString stringBySanitizingFileNameWithReplacement(const QString &text, const QString &replacement);

// With a blank as replacement: a name of only forbidden characters gives "".
QString stringBySanitizingFileName(const QString &text);

// For paths with folders: "/" is kept, a blank is the replacement.
QString stringBySanitizingFileNameAcceptFolderSlashes(const QString &text);

} // namespace kelvara
