#pragma once

#include "core/imageprep/TextBoxDetector.h"

namespace kelvara {

// Text boxes from Tesseract (an engine of the shared pool, English, without
// word lists): each recognised line is a region and each of its words a box.
// A word's box is upright, so its bottom edge is the lowest point of the
// word; along a line those points follow the baseline's slope.
class TesseractTextBoxes final : public TextBoxDetector
{
public:
    Result<QList<TextRegion>> detect(const QImage &image) override;
};

} // namespace kelvara
