#pragma once

#include "core/pdf/FoundContent.h"

#include <QtGlobal>

namespace kelvara {

class SmartPDFPage;

// A text layer over a page that has text of its own (a stamped header or
// page number over a scan): the words the layer would draw where the page
// already shows its own words. Drawn there, they would be read twice, the
// two texts interleaved into one garbled text ("DDropped ropped"); left out,
// the layer adds only what the page does not say already.
//
// Stateless and reentrant; a page is used by one thread at a time.
namespace LayerOverOwnText {

// The share of a drawn word's box that the page's own words must cover for
// it to count as one of them.
inline constexpr double kCovered = 0.5;

// `found` without the items that its invisible text layer, drawn over
// `page` turned by `textRotation` as SmartPDFPage::drawLayers() draws it,
// places over the page's own words (SmartPDFPage::extractFoundWords(): the
// text of its content, an invisible text layer written into it included)
// with at least kCovered of the item's box under them. The other items stay
// as they are, in their order, and so do the items the layer does not draw.
SmartFoundPage withoutOwnWords(const SmartFoundPage &found, const SmartPDFPage &page, qint64 textRotation);

} // namespace LayerOverOwnText

} // namespace kelvara
