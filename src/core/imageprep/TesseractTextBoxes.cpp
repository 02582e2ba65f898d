#include "core/imageprep/TesseractTextBoxes.h"

#include "core/analysis/TesseractEnginePool.h"
#include "core/image/ImageHelpers.h"

#include <cmath>

namespace kelvara {

namespace {

// The longer side of the copy the text is found on.
constexpr int measureSide = 1400;

} // namespace

TextBoxDetector &TextBoxDetector::shared()
{
    static TesseractTextBoxes detector;
    return detector;
}

Result<QList<TextRegion>> TesseractTextBoxes::detect(const QImage &image)
{
    Result<TesseractEnginePool::Lease> lease = TesseractEnginePool::shared().acquire({QStringLiteral("eng"), false});
    if (!lease)
        return lease.error();
    // Analysed on a copy of at most measureSide pixels: the baselines'
    // angles stay, and the analysis costs a fraction of the full page's.
    const double factor = std::min(1.0, double(measureSide) / std::max(image.width(), image.height()));
    const QImage sized = factor < 1 ? image.scaled(std::max(1, int(image.width() * factor)), std::max(1, int(image.height() * factor)),
                                                   Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                                    : image;
    const QImage gray = sized.format() == QImage::Format_Grayscale8 ? sized : grayRepresentation(sized);
    const int ppi = std::max(70, int(std::lround(imageResolution(image) * factor)));
    const Result<QList<TesseractEngine::LayoutLine>> lines = lease.value().engine().layoutLines(gray, ppi, false);
    if (!lines)
        return lines.error();
    const double height = image.height();
    QList<TextRegion> regions;
    for (const TesseractEngine::LayoutLine &line : lines.value()) {
        TextRegion region;
        for (const QRect &symbol : line.symbols) {
            const QRectF box(symbol.x() / factor, symbol.y() / factor, symbol.width() / factor, symbol.height() / factor);
            const double bottom = height - box.bottom();
            region.boxes.append({QPointF(box.left(), bottom), QPointF(box.right(), bottom)});
        }
        regions.append(region);
    }
    return regions;
}

} // namespace kelvara
