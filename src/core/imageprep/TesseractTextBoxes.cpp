#include "core/imageprep/TesseractTextBoxes.h"

#include "core/analysis/TesseractEnginePool.h"
#include "core/image/ImageHelpers.h"

#include <cmath>

namespace kelvara {

namespace {

class NeverStops final : public TesseractEngine::Monitor
{
public:
    bool shouldStop() override { return TesseractEnginePool::stopsAtExit(); }
    void progressed(double) override {}
};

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
    const QImage gray = image.format() == QImage::Format_Grayscale8 ? image : grayRepresentation(image);
    const int ppi = std::max(70, int(std::lround(imageResolution(image))));
    NeverStops monitor;
    TesseractEngine::Options options;
    options.retryInverted = false;
    const Result<QList<TesseractEngine::Line>> lines = lease.value().engine().recognize(gray, ppi, options, monitor);
    if (!lines)
        return lines.error();
    const double height = image.height();
    QList<TextRegion> regions;
    for (const TesseractEngine::Line &line : lines.value()) {
        TextRegion region;
        for (const TesseractEngine::Word &word : line.words) {
            const double bottom = height - (word.box.y() + word.box.height());
            region.boxes.append({QPointF(word.box.x(), bottom), QPointF(word.box.x() + word.box.width(), bottom)});
        }
        regions.append(region);
    }
    return regions;
}

} // namespace kelvara
