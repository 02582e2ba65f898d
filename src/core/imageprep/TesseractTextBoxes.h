#pragma once

#include "core/imageprep/TextBoxDetector.h"

namespace kelvara {

// Text boxes from Tesseract's layout analysis (an engine of the shared pool,
// English, without word lists; nothing is recognised): each text line is a
// region and each of its symbols, about one per character, a box. A box is
// upright, so its bottom edge is the symbol's lowest point; along a line
// those points follow the baseline's slope. Only text that runs across
// the page counts: a page whose text runs up and down (a sheet lying
// sideways) has no regions.
class TesseractTextBoxes final : public TextBoxDetector
{
public:
    Result<QList<TextRegion>> detect(const QImage &image) override;
};

} // namespace kelvara
