#include "core/imageprep/TesseractTextReader.h"

#include "core/analysis/TesseractEnginePool.h"
#include "core/image/ImageHelpers.h"

#include <cmath>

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
    const Result<QList<TesseractEngine::Line>> lines = recognize(image, true);
    if (!lines)
        return lines.error();
    const double height = image.height();
    QList<PageOrientation::ReadLine> read;
    for (const TesseractEngine::Line &line : lines.value()) {
        if (line.words.size() < 2)
            continue;
        const QPointF first = QRectF(line.words.first().box).center(), last = QRectF(line.words.last().box).center();
        read.append({textOf(line), QPointF(first.x(), height - first.y()), QPointF(last.x(), height - last.y())});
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
