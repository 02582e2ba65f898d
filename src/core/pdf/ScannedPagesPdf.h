#pragma once

#include "core/pdf/SmartPDFDocument.h"

#include <QByteArray>
#include <QList>

#include <memory>
#include <optional>

namespace kelvara {

// Scanned page images as PDF pages: each image the image reader reads
// becomes one page showing it (SmartPDFPage::fromImage()); bytes that are no
// image are skipped.
//
// Owned by one thread at a time, as the document.
namespace ScannedPagesPdf {

// Appends a page per readable image at the end of `document`; the number of
// pages added.
int appendPages(SmartPDFDocument &document, const QList<QByteArray> &images);

// One PDF of the readable images; nothing when none gave a page.
std::optional<QByteArray> build(const QList<QByteArray> &images);

} // namespace ScannedPagesPdf

} // namespace kelvara
