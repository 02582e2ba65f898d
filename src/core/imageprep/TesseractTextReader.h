#pragma once

#include "core/imageprep/PageOrientation.h"

namespace kelvara {

// Page orientation's readings with Tesseract (engines of the shared pool,
// English without word lists). The accurate lines come from the layout
// analysis with orientation detection, nothing recognised: each line counts
// its symbols as characters and runs the way its block's orientation says
// (rightwards for an upright block). On a page with fewer symbols than the
// orientation detection samples, an upright answer is no evidence (the
// detection calls what it is not sure of upright), so no lines are read and
// the fast lines decide. The fast lines are recognitions of the page turned
// each way.
class TesseractTextReader final : public PageOrientation::TextReader
{
public:
    Result<QList<PageOrientation::ReadLine>> accurateLines(const QImage &image) override;
    Result<QStringList> fastLines(const QImage &image, PageOrientation::QuarterTurn turn) override;
};

} // namespace kelvara
