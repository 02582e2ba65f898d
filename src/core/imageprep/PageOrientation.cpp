/*
 * Works out which quarter turn sets a page upright and applies it. Measuring runs on a reduced
 * copy: the directions of the detected lines vote first, and only when they give no clear answer
 * is the page read under the four turns and the turn with the most letters in words kept. The turn
 * is then applied to the full image, and a page without a clear answer comes back as it was. A
 * flag shared by the whole process drops the line reading after its first error, so later pages go
 * straight to the trials.
 */
#include "core/imageprep/PageOrientation.h"

#include "core/foundation/environment/UserDefaults.h"
#include "core/foundation/logging/MxLogger.h"
#include "core/imageprep/PageRotation.h"

#include <QCoreApplication>
#include <QFont>
#include <QPainter>

#include <array>
#include <atomic>
#include <cmath>
#include <numbers>

namespace kelvara::PageOrientation {

namespace {

// Set on the first error of the line reading and checked before each later one; atomic, so calls
// from several threads can share it without a data race.
std::atomic<bool> accurateUnavailable{false};

bool lettersOnly(const QString &word)
{
    return std::all_of(word.begin(), word.end(), [](QChar c) { return c.isLetter(); });
}

} // namespace

std::optional<QuarterTurn> quarterTurn(int rawValue)
{
    if (rawValue < 0 || rawValue > 3)
        return std::nullopt;
    return QuarterTurn(rawValue);
}

// Counted counter-clockwise, so the sideways signs are the opposite of those handed to the painter
// in turned().
double degrees(QuarterTurn turn)
{
    switch (turn) {
    case QuarterTurn::none:
        return 0;
    case QuarterTurn::clockwise:
        return -90;
    case QuarterTurn::upsideDown:
        return 180;
    case QuarterTurn::counterClockwise:
        return 90;
    }
    return 0;
}

bool accurateRecognitionUnavailable()
{
    return accurateUnavailable.load();
}

void resetAccurateRecognitionForTesting()
{
    accurateUnavailable.store(false);
}

std::optional<QImage> downscaled(const QImage &image, int maximumSide)
{
    if (image.isNull())
        return std::nullopt;
    const int longer = std::max(image.width(), image.height());
    if (longer <= maximumSide)
        return image;
    // Reached only by images over the limit. With a limit of 900, an 1800x1200 image gets the
    // factor 0.5 and becomes 900x600; the lower bound of 1 keeps a very thin image from losing a
    // side.
    const double factor = double(maximumSide) / longer;
    const int width = std::max(1, int(factor * image.width())), height = std::max(1, int(factor * image.height()));
    QImage copy(width, height, QImage::Format_RGB32);
    if (copy.isNull())
        return std::nullopt;
    copy.fill(Qt::white);
    QPainter painter(&copy);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRectF(0, 0, width, height), image);
    painter.end();
    // The resolution shrinks with the pixels, so the text keeps its size.
    copy.setDotsPerMeterX(int(std::lround(image.dotsPerMeterX() * factor)));
    copy.setDotsPerMeterY(int(std::lround(image.dotsPerMeterY() * factor)));
    return copy;
}

std::optional<Measurement> fromLineGeometry(const QImage &image, const Options &options, TextReader &reader)
{
    if (accurateUnavailable.load())
        return std::nullopt;
    const Result<QList<ReadLine>> lines = reader.accurateLines(image);
    if (!lines) {
        log.info(QStringLiteral("Page orientation: accurate recognition unavailable (") + lines.error().message
                 + QStringLiteral("), falling back for the rest of this run"));
        accurateUnavailable.store(true);
        return std::nullopt;
    }
    std::array<int, 4> bins{};
    int total = 0;
    for (const ReadLine &line : lines.value()) {
        const int n = line.characters;
        if (n < options.minimumCharactersPerLine)
            continue;
        // With y up, a line running down the page gives -90, becomes 270, and (270 + 45) / 90
        // lands in bin 3: a counter-clockwise turn sets it upright. The last modulo brings 350
        // degrees, which divides to 4, back to bin 0.
        const double angle = std::atan2(line.end.y() - line.start.y(), line.end.x() - line.start.x()) * 180.0 / std::numbers::pi;
        const double turned = std::fmod(std::fmod(angle, 360.0) + 360.0, 360.0);
        const int bin = int((turned + 45) / 90) % 4;
        bins[std::size_t(bin)] += n;
        total += n;
    }
    const int sum = bins[0] + bins[1] + bins[2] + bins[3];
    if (total < options.minimumCharacters || sum <= 0)
        return std::nullopt;
    // Bin numbers match the QuarterTurn values, which the cast at the end relies on.
    std::size_t winner = 0;
    for (std::size_t i = 1; i < 4; ++i)
        if (bins[i] > bins[winner])
            winner = i;
    const double agreement = double(bins[winner]) / sum;
    if (agreement < options.minimumAgreement)
        return std::nullopt;
    return Measurement{QuarterTurn(winner), agreement, total};
}

std::optional<Measurement> fromTrialOrientations(const QImage &image, const Options &options, TextReader &reader)
{
    std::array<int, 4> scores{}, characters{};
    for (const QuarterTurn turn : allTurns) {
        const Result<QStringList> lines = reader.fastLines(image, turn);
        if (!lines) {
            log.warning(QStringLiteral("Page orientation: fast recognition failed: ") + lines.error().message);
            return std::nullopt;
        }
        const auto trial = std::size_t(turn);
        for (const QString &line : lines.value()) {
            characters[trial] += int(line.size());
            for (const QString &word : line.split(u' ', Qt::SkipEmptyParts))
                if (word.size() >= 3 && lettersOnly(word))
                    scores[trial] += int(word.size());
        }
    }
    // One trial must reach the minimum alone; the four counts are not added up, as they are
    // readings of the same page.
    if (*std::max_element(characters.begin(), characters.end()) < options.minimumCharacters)
        return std::nullopt;
    std::size_t best = 0;
    // Equal scores go to the trial with more characters, and a full tie to the earlier turn, so
    // leaving the page unturned is preferred.
    for (std::size_t i = 1; i < 4; ++i)
        if (scores[i] > scores[best] || (scores[i] == scores[best] && characters[i] > characters[best]))
            best = i;
    const int sum = scores[0] + scores[1] + scores[2] + scores[3];
    const double agreement = sum < 1 ? 0 : double(scores[best]) / sum;
    // Half the usual agreement is enough here, as wrong turns can yield words as well: scores of
    // 50, 20, 20 and 10 give 0.5, which passes the default of 0.4. Without a single word the
    // agreement is 0.
    if (agreement < options.minimumAgreement * 0.5)
        return std::nullopt;
    return Measurement{QuarterTurn(best), agreement, characters[best]};
}

std::optional<Measurement> measure(const QImage &image, const Options &options, TextReader &reader)
{
    const std::optional<QImage> copy = downscaled(image, options.measureSize);
    if (!copy)
        return std::nullopt;
    if (std::optional<Measurement> measurement = fromLineGeometry(*copy, options, reader))
        return measurement;
    return fromTrialOrientations(*copy, options, reader);
}

std::optional<QImage> turned(const QImage &image, QuarterTurn turn)
{
    if (turn == QuarterTurn::none)
        return image;
    const bool sideways = turn != QuarterTurn::upsideDown;
    const int width = sideways ? image.height() : image.width();
    const int height = sideways ? image.width() : image.height();
    QImage output = image.isNull() ? QImage()
                                   : QImage(width, height, PageRotation::isGray(image) ? QImage::Format_Grayscale8 : QImage::Format_RGB32);
    if (output.isNull()) {
        log.warning(QStringLiteral("Page orientation: could not create a %1x%2 context").arg(width).arg(height));
        return std::nullopt;
    }
    // A sideways turn swaps the axes, so the two resolutions swap with them.
    output.setDotsPerMeterX(sideways ? image.dotsPerMeterY() : image.dotsPerMeterX());
    output.setDotsPerMeterY(sideways ? image.dotsPerMeterX() : image.dotsPerMeterY());
    output.fill(Qt::white);
    QPainter painter(&output);
    // The image is drawn around its own centre, placed on the centre of the output. Halves are
    // kept as fractions: a 301x200 page turned sideways has its centre at (100, 150.5) and still
    // covers the output exactly.
    painter.translate(width / 2.0, height / 2.0);
    // Qt's y axis points down: a clockwise turn is a positive angle.
    painter.rotate(turn == QuarterTurn::clockwise ? 90 : turn == QuarterTurn::upsideDown ? 180 : -90);
    painter.drawImage(QPointF(-image.width() / 2.0, -image.height() / 2.0), image);
    painter.end();
    return output;
}

QImage upright(const QImage &image, const Options &options, TextReader &reader)
{
    const std::optional<Measurement> measurement = measure(image, options, reader);
    if (!measurement || measurement->turn == QuarterTurn::none)
        return image;
    return turned(image, measurement->turn).value_or(image);
}

void prepare(TextReader &reader)
{
    const QString key = QStringLiteral("mxPageOrientationPrepared");
    // The stored value is the program's path, so a copy started from another place warms up again.
    const QString path = QCoreApplication::instance() ? QCoreApplication::applicationFilePath() : QString();
    if (UserDefaults::standard().value(key).toString() == path) {
        log.info(QStringLiteral("Page orientation: recognizer already settled for this app"));
        return;
    }
    QImage probe(480, 160, QImage::Format_RGB32);
    if (probe.isNull())
        return;
    probe.fill(Qt::white);
    {
        // The braces end the painter before the probe is changed and read below.
        QPainter painter(&probe);
        QFont font(QStringLiteral("Helvetica"));
        font.setPixelSize(34);
        painter.setFont(font);
        painter.setPen(Qt::black);
        painter.drawText(QPointF(24, 160 - 100), QStringLiteral("Warming up the text"));
        painter.drawText(QPointF(24, 160 - 45), QStringLiteral("recognizer 12345"));
    }
    probe.setDotsPerMeterX(3780); // 96 dpi: the letters are about 25 points high
    probe.setDotsPerMeterY(3780);
    // An error of the line reading during the probe sets the process-wide flag as well, yet the
    // trials can still settle the probe.
    if (measure(probe, {}, reader))
        UserDefaults::standard().setValue(key, path);
    else
        log.info(QStringLiteral("Page orientation: the probe page was not read, will try again next launch"));
}

} // namespace kelvara::PageOrientation
