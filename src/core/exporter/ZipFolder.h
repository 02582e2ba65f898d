#pragma once

#include "core/foundation/types/Result.h"

#include <QString>

namespace kelvara {

// Stores the contents of `folder` (not the folder itself) in a new ZIP
// archive at `archivePath`, deflated, with paths relative to the folder and
// folders as entries of their own. Symbolic links are neither followed nor
// stored. An archive left half-written by a failure is removed.
//
// Stateless; any thread.
Result<void> zipFolderContents(const QString &folder, const QString &archivePath);

} // namespace kelvara
