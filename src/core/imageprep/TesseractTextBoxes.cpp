#include "core/imageprep/TesseractTextBoxes.h"

#include "core/analysis/TesseractEnginePool.h"
#include "core/image/ImageHelpers.h"

#include <QTransform>

#include <cmath>

namespace kelvara {

namespace {

// The longer side of the copy the text is found on.
constexpr int measureSide = 1400;

// Text that runs up and down gives lines of this many times fewer symbols
// than the same text seen across; real lines gave two to seven times more
// across than the lines made of the same page turned by a quarter.
constexpr double kAcrossFactor = 1.5;

double symbolsPerLine(const QList<TesseractEngine::LayoutLine> &lines)
{
    if (lines.isEmpty())
        return 0;
    qsizetype symbols = 0;
    for (const TesseractEngine::LayoutLine &line : lines)
        symbols += line.symbols.size();
    return double(symbols) / double(lines.size());
}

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
    TesseractEngine &engine = lease.value().engine();
    const Result<QList<TesseractEngine::LayoutLine>> lines = engine.layoutLines(gray, ppi, false);
    if (!lines)
        return lines.error();
    // The analysis is told that the page is one block of lines across it,
    // so on a page lying sideways it strings the pieces of the upright text
    // lines together into lines across, which agree on a tilt of a few
    // degrees. Such a page has no text across it: the same page turned by a
    // quarter gives much longer lines.
    const Result<QList<TesseractEngine::LayoutLine>> across =
        engine.layoutLines(gray.transformed(QTransform().rotate(90)), ppi, false);
    if (across && symbolsPerLine(across.value()) > kAcrossFactor * symbolsPerLine(lines.value()))
        return QList<TextRegion>();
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
