#pragma once

#include "core/imageprep/PageOrientation.h"

namespace kelvara {

// Page orientation's recognitions with Tesseract (engines of the shared
// pool, English without word lists). With orientation detection Tesseract
// gives each line's words in reading order with their boxes on the page as
// scanned: a line runs from the centre of its first word to the centre of
// its last, so only lines of two words or more have a direction.
class TesseractTextReader final : public PageOrientation::TextReader
{
public:
    Result<QList<PageOrientation::ReadLine>> accurateLines(const QImage &image) override;
    Result<QStringList> fastLines(const QImage &image, PageOrientation::QuarterTurn turn) override;
};

} // namespace kelvara
