#pragma once

#include <QtGlobal>

namespace kelvara {

// The largest source an import reads: 1 GiB. A larger local file, or a
// remote body that grows beyond it, fails with fileTooLarge before any
// bytes are kept.
inline constexpr qint64 kMaximumImportFileSize = qint64(1) << 30;

// The longest texts an imported record gives a document, in UTF-16 units:
// a title or reference as a list line shows it, notes and text as large as
// a script's input may be (32 MiB). Longer ones are cut.
inline constexpr qsizetype kMaximumRecordTitleLength = 4000;
inline constexpr qsizetype kMaximumRecordTextLength = qsizetype(32) * 1024 * 1024;

} // namespace kelvara
