#pragma once

#include "core/pdf/SmartPDFPage.h"

#include <QImage>

#include <optional>

namespace kelvara {

// The image a scanned page shows, read out of the page instead of rendered:
// when the page's content does nothing but draw one image upright over its
// whole media box (no text, paths, masks or other images), that image decoded
// at its own resolution, its size in points the media box's, turned by the
// page's rotation. Rendering such a page at the image's resolution gives the
// same pixels at many times the cost.
//
// Everything in the page is untrusted: the content is only followed, never
// run, and the image is read within EmbeddedImageReader's limits. Reentrant;
// the page's source is locked while it is read.
namespace WholePageScan {

// The scan, or nothing when the page shows anything else, the image is
// larger than `maxPixels` or cannot be decoded (the caller renders the page).
std::optional<QImage> image(const SmartPDFPage &page, qint64 maxPixels);

} // namespace WholePageScan

} // namespace kelvara
