#pragma once

#include "core/foundation/types/Result.h"

#include <QByteArray>
#include <QString>

namespace kelvara {

// Replaces the file at `path` with `data` as one step: the bytes go to a
// temporary file beside it, which takes the file's place only when all of
// them were written and flushed to the disk; on any failure the old file
// stays as it was and the temporary file is removed. The folder must exist.
//
// Errors are Error{"files", QFileDevice::FileError, reason}: the reason as
// the system gave it, without the path, so that callers name the file in
// their own words.
//
// Stateless; may be called from any thread.
Result<void> writeFileAtomically(const QString &path, const QByteArray &data);

} // namespace kelvara
