#pragma once

#include "core/pdf/PdfCanvas.h"

#include <QRectF>
#include <QString>

namespace kelvara {

// Draws a short text in white bold sans-serif letters on a rounded, dark red
// badge (red 0.65, outlined in white) near the bottom edge of the page. The
// letters are outlines of a system font (Helvetica or what the system puts
// in its place), covered by the same text in the invisible-text font, so
// that texts in any script show and are read back as they are.
//
// With the margin t = min(H / 10, max(W / 60, H / 60)) of a W × H page, the
// text is set at size t and the badge is t + t / 2 high; the badge's bottom is t / 4
// above the band that lies t above the bottom edge, and its centre is
// t to the left of the page's centre (it is centred on W − 2t counted from
// the left edge). Positions are relative to pageRect's origin; with
// topLeftOrigin the band is measured from the top instead (a context whose
// y runs downwards).
//
// Nothing is drawn for an empty text (and nothing logged), a page without a
// positive size or without a font (no GUI application); otherwise the debug
// line "Draws watermark".
void mxDrawWatermark(const QString &text, const QRectF &pageRect, PdfCanvas &context, bool topLeftOrigin);

} // namespace kelvara
