#pragma once

#include "core/foundation/types/Result.h"

#include <QByteArray>
#include <QString>

namespace kelvara {

// The excerpt of a library that a support request carries: a ZIP archive
// of the package's log of changes (the folder "transactions") and its
// identity file ("info.json"), no documents.
//
// Entry names are relative to the folder that holds the package, so each
// begins with the package's own folder name ("Books.kelvara-space/info.json").
// Folders come first as entries of their own, then their contents, depth
// first in the order the file system lists them; hidden items are skipped;
// files are stored deflated.
//
// The package is outside data: a symbolic link inside it is never followed
// (nor stored), only regular files are read, each must still have the size
// it was listed with when it is read, and folders nested deeper than
// kMaxDepth are left out.
//
// Stateless; any thread.
namespace LibraryArchive {

constexpr int kMaxDepth = 32;
inline constexpr char kErrorDomain[] = "LibraryArchive";

// Makes the archive, writes it to `zipPath` (a new file, mode 0600, never
// through a link: an item already there is refused), reads it back and
// removes the file; answers its bytes. A package without either item gives
// an archive without it.
Result<QByteArray> write(const QString &packagePath, const QString &zipPath);

} // namespace LibraryArchive
} // namespace kelvara
