#pragma once

#include "core/foundation/types/Result.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace kelvara {

// Writes one PDF holding the pages of the given PDF documents in order (pages
// copied as they are, with their boxes and rotation). With `duplex` a blank
// page of the last page's size follows every document with an odd number of
// pages, so each document starts on a front side (1 -> 2, 2 -> 2, 3 -> 4).
// An item that is no readable PDF is left out with a warning. A file already
// at `path` is removed first, and the write counts as done only when the new
// file is there; a failure is logged and returned. Without any readable item
// nothing is written, and that is a failure too.
//
// Builds the whole result in memory. Stateless; any thread.
Result<void> writeJoinedPDF(const QString &path, const QList<QByteArray> &items, bool duplex);

// Writes the pages `first` to `last` (counted from 1; 0 for either end means
// the first or the last page) of the PDF in `pdf` to `path`, copied as they
// are. A range beyond the document is cut to it; a range without pages, or
// bytes that are no readable PDF, write nothing and fail. A file already at
// `path` is replaced.
Result<void> writePdfPageRange(const QString &path, const QByteArray &pdf, int first, int last);

} // namespace kelvara
