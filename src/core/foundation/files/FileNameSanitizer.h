#pragma once

#include "core/foundation/types/Result.h"

#include <QString>

#include <optional>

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

// The confinement of every file name the program makes from text it did not
// choose itself (a document's id or title, an export name template's
// expansion, a contact, the name of a stored file or of a mail's
// attachment): the name stays one component of a path inside the folder it
// is written to, neither hidden nor "." or "..", and short enough for any
// file system (255 bytes of UTF-8), with room for a counter (" 12") and an
// extension.
//
// A name is confined when isConfinedFileName() holds: not empty, not
// starting with ".", at most kMaxFileNameBytes of UTF-8, and unchanged by
// stringBySanitizingFileName() (so no "/", "\", NUL or other control
// character, and at most 250 UTF-16 units). Writers join a folder and such
// names only through fileInsideFolder(); the makers below give confined
// names.

// The most a file name takes: the 255 bytes of common file systems.
inline constexpr qsizetype kMaxFileNameBytes = 255;
// The most that the stem of a made name takes, leaving room for a counter
// and an extension within kMaxFileNameBytes.
inline constexpr qsizetype kMaxFileNameStemBytes = 200;
// The most that a made extension takes (without its dot).
inline constexpr qsizetype kMaxFileNameExtensionBytes = 32;
// The most folders a made relative path holds above its file name.
inline constexpr qsizetype kMaxFileNameFolders = 8;

// `text` as one confined name: sanitised (a blank for each run of forbidden
// characters), leading dots and blanks removed, cut at a character's end to
// kMaxFileNameStemBytes. Empty when nothing usable remains: the caller takes
// its fallback name.
QString fileNameComponent(const QString &text);

// `text` as an extension (without its dot): its letters, digits, "-", "_"
// and "+" alone, cut to kMaxFileNameExtensionBytes. Empty when none remains.
QString fileNameExtension(const QString &text);

// `text` as a relative path of confined names ("2024/ACME/Invoice"): split
// at "/", each piece a fileNameComponent(), empty pieces dropped, at most
// kMaxFileNameFolders folders kept before the last piece. Empty when no
// piece remains.
QString confinedRelativePath(const QString &text);

bool isConfinedFileName(const QString &name);

// `folder` + "/" + `relative` when every piece of `relative` (split at "/")
// is a confined name and there are at most kMaxFileNameFolders + 1 of them;
// otherwise an error naming the refused name: the path would leave `folder`,
// hide the file or be too long.
Result<QString> fileInsideFolder(const QString &folder, const QString &relative);

} // namespace kelvara
