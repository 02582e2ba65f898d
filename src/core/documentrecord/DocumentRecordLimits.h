#pragma once

#include "core/model/DocumentTextLimits.h"

#include <QtGlobal>

namespace kelvara {

// The largest source an import reads: 1 GiB. A larger local file, or a
// remote body that grows beyond it, fails with fileTooLarge before any
// bytes are kept.
inline constexpr qint64 kMaximumImportFileSize = qint64(1) << 30;

// The longest texts an imported record gives a document:
// kMaximumRecordTitleLength and kMaximumRecordTextLength of
// core/model/DocumentTextLimits.h.

} // namespace kelvara
