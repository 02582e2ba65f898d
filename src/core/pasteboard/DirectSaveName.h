#pragma once

#include "core/foundation/types/Result.h"

#include <QByteArray>
#include <QString>

namespace kelvara {

// The direct-save protocol of X11 drags: a source that writes its file only
// once the drop has named a place lists this type in its drag and proposes a
// file name (without a folder) in a property of this name on its window.
inline const QString kDirectSaveType = QStringLiteral("XdndDirectSave0");

// The longest proposed name taken, in bytes of UTF-8 (a file name's limit on
// Linux file systems).
inline constexpr qsizetype kDirectSaveNameMaxBytes = 255;

// The file name a drag source proposes in its "XdndDirectSave0" property,
// whose bytes are `bytes` and whose type is the atom named `type`:
// "text/plain", with a charset of UTF-8, ISO-8859-1 or US-ASCII or without
// one (then ISO-8859-1, unless the bytes are valid UTF-8, as most sources
// write them). Refused, with the reason, for any other type or charset, and
// for a name that could leave the drop folder or hide in it: empty, "." or
// "..", a leading dot, a "/", a NUL or another control character, or more
// than kDirectSaveNameMaxBytes bytes in UTF-8.
//
// A plain function of its arguments; any thread.
Result<QString> directSaveFileName(const QByteArray &bytes, const QByteArray &type);

} // namespace kelvara
