#pragma once

#include "core/foundation/types/Result.h"

#include <QString>
#include <QUrl>

namespace kelvara {

// Where this device keeps its own files of every library it opens, outside
// the package (nothing here is synced):
//
//   <application support>/data/<local folder name>/   database and sync status
//   <application support>/tmp/<local folder name>/     decrypted temporary copies
//
// The local folder name of a library is its workspace id, ".", and the
// bit-stream base 32 (mxBase32Encode) of the SHA-256 of the package URL's
// text (libraryUrlString), so it always has the workspace id's length + 53
// characters. The same library at another path gets other folders, and so
// its own database and client id on this device.
//
// Thread-safe: the two folder URLs are computed once, on first use, and kept
// for the life of the process; the rest is pure.

// <application support>/data and <application support>/tmp (not created).
QUrl dataFolderUrl();
QUrl tmpFolderUrl();

// The text of a package URL that names its local folders. A local package
// folder is written in one canonical form: "file://", its cleaned absolute
// path percent-encoded, and a final "/" ("file:///home/a/My%20Lib.kelvara-space/"),
// so the folder's URL with or without a trailing slash gives the same text.
// Any other URL is its fully encoded text.
QString libraryUrlString(const QUrl &libraryUrl);

// The local folder name of a library (see above). The workspace id comes
// from the package's synced "info.json" and becomes a path component whose
// folder a rebuild deletes, so an id that could leave its folder ("", ".",
// "..", or one with "/", "\" or NUL) is refused with the PathComponent error
// after the error log "Could not create location hash: <reason>".
Result<QString> localWorkspaceHash(const QString &workspaceId, const QUrl &libraryUrl);

} // namespace kelvara
