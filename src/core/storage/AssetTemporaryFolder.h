#pragma once

#include "core/foundation/types/Result.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

namespace kelvara {

// The file-system side of the decrypted temporary copies of assets. A copy
// holds a document's plain bytes, also of an encrypted library, and stays on
// disk after the library closes (later openings reuse it), so every folder
// on the way to it is readable by its owner only (mode 0700) and every copy
// is written with mode 0600.
//
// Errors are Error{"files", errno, "<path>: <reason>"}. Stateless; any thread.

// Makes `path` a folder only its owner may enter: its missing parents are
// made as usual, the folder itself with mode 0700, and an existing folder is
// set to 0700. An existing item that is no folder (a symbolic link too) is
// refused with ENOTDIR.
Result<void> ensurePrivateFolder(const QString &path);

// Writes `data` to `path` atomically with mode 0600: into a new hidden file
// of the same folder, flushed, then renamed over the name (which replaces a
// file or a symbolic link there, never the link's target). The folder must
// exist. A failure leaves what was at the name untouched.
Result<void> writePrivateFileAtomically(const QString &path, const QByteArray &data);

// Whether an existing temporary copy may be reused, in this order: a URL
// that is no file URL, nothing at its path (or a dangling link), or a folder:
// false. A symbolic link: the note "Cached asset copy is a symbolic link,
// rebuilding: <name>", false. A file whose size is 0: the note "Cached asset
// copy is empty, rebuilding: <name>", false. Otherwise true: the content is
// not compared with the asset.
bool mxTempAssetCopyIsValid(const QUrl &fileUrl);

} // namespace kelvara
