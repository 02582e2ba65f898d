#include "core/imageprep/TesseractTextReader.h"

#include "core/analysis/TesseractEnginePool.h"
#include "core/image/ImageHelpers.h"

#include <cmath>
#include <numbers>

namespace kelvara {

namespace {

class StopsAtExit final : public TesseractEngine::Monitor
{
public:
    bool shouldStop() override { return TesseractEnginePool::stopsAtExit(); }
    void progressed(double) override {}
};

Result<QList<TesseractEngine::Line>> recognize(const QImage &image, bool detectOrientation)
{
    Result<TesseractEnginePool::Lease> lease = TesseractEnginePool::shared().acquire({QStringLiteral("eng"), false});
    if (!lease)
        return lease.error();
    const QImage gray = image.format() == QImage::Format_Grayscale8 ? image : grayRepresentation(image);
    StopsAtExit monitor;
    TesseractEngine::Options options;
    options.detectOrientation = detectOrientation;
    options.retryInverted = false;
    return lease.value().engine().recognize(gray, std::max(70, int(std::lround(imageResolution(image)))), options, monitor);
}

// Tesseract's orientation detection samples up to this many shapes of a
// page. On a page with fewer it decides on thin evidence, and an answer it
// is not sure of comes out as upright: an upside-down receipt read upright.
constexpr int kOrientationSample = 250;

QString textOf(const TesseractEngine::Line &line)
{
    QStringList words;
    for (const TesseractEngine::Word &word : line.words)
        words.append(word.text);
    return words.join(u' ');
}

} // namespace

PageOrientation::TextReader &PageOrientation::TextReader::shared()
{
    static TesseractTextReader reader;
    return reader;
}

Result<QList<PageOrientation::ReadLine>> TesseractTextReader::accurateLines(const QImage &image)
{
    Result<TesseractEnginePool::Lease> lease = TesseractEnginePool::shared().acquire({QStringLiteral("eng"), false});
    if (!lease)
        return lease.error();
    // The layout analysis with orientation detection tells each line's
    // direction without recognising its words. Most of its time goes to the
    // orientation's fixed sample (250 shapes, each classified in four turns),
    // the rest to finding the blocks and lines. Tesseract's stand-alone
    // orientation detection is no cheaper: it classifies the same sample, and
    // it drops shapes less than ten pixels tall, which most letters of body
    // text are on the measurement copy of an A4 page.
    const QImage gray = image.format() == QImage::Format_Grayscale8 ? image : grayRepresentation(image);
    const Result<QList<TesseractEngine::LayoutLine>> lines =
        lease.value().engine().layoutLines(gray, std::max(70, int(std::lround(imageResolution(image)))), true);
    if (!lines)
        return lines.error();
    // Only a turn is evidence on a page that fills less than the sample; an
    // upright answer there is read as no answer, and the page is recognised
    // in each turn instead.
    qsizetype symbols = 0;
    bool turnedLine = false;
    for (const TesseractEngine::LayoutLine &line : lines.value()) {
        symbols += line.symbols.size();
        turnedLine = turnedLine || line.uprightTurn != 0;
    }
    if (symbols < kOrientationSample && !turnedLine)
        return QList<PageOrientation::ReadLine>();
    const double height = image.height();
    QList<PageOrientation::ReadLine> read;
    for (const TesseractEngine::LayoutLine &line : lines.value()) {
        QRectF bounds;
        for (const QRect &symbol : line.symbols)
            bounds |= QRectF(symbol);
        // The direction the line runs in, y up: right, up, left or down for
        // no turn, a clockwise, a half and a counter-clockwise one.
        const double radians = line.uprightTurn * std::numbers::pi / 2;
        const QPointF centre(bounds.center().x(), height - bounds.center().y());
        const double reach = std::max(bounds.width(), bounds.height()) / 2;
        read.append({int(line.symbols.size()), centre - QPointF(std::cos(radians), std::sin(radians)) * reach,
                     centre + QPointF(std::cos(radians), std::sin(radians)) * reach});
    }
    return read;
}

Result<QStringList> TesseractTextReader::fastLines(const QImage &image, PageOrientation::QuarterTurn turn)
{
    const std::optional<QImage> trial = PageOrientation::turned(image, turn);
    if (!trial)
        return Error{QStringLiteral("tesseract"), 3, QStringLiteral("the turned page could not be made")};
    const Result<QList<TesseractEngine::Line>> lines = recognize(*trial, false);
    if (!lines)
        return lines.error();
    QStringList texts;
    for (const TesseractEngine::Line &line : lines.value())
        texts.append(textOf(line));
    return texts;
}

} // namespace kelvara
