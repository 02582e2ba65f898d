#pragma once

#include "core/foundation/types/Result.h"

#include <QImage>
#include <QList>
#include <QPointF>

namespace kelvara {

// The bottom edge of one detected text box, in image pixels with the origin
// at the lower left (y up).
struct TextBox
{
    QPointF bottomLeft;
    QPointF bottomRight;
};

// One text region (a line) with its boxes in reading order.
struct TextRegion
{
    QList<TextBox> boxes;
};

// Finds the text regions of a page image, as the skew estimate needs them.
class TextBoxDetector
{
public:
    virtual ~TextBoxDetector() = default;
    virtual Result<QList<TextRegion>> detect(const QImage &image) = 0;

    // The detector of the process: Tesseract's layout analysis from the
    // shared engine pool, each symbol a box.
    static TextBoxDetector &shared();
};

} // namespace kelvara
