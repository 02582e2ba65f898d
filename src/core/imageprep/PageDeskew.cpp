/*
 * Straightens a page picture in one of two ways, or tells why it was left alone. The attempt looks
 * for a photographed sheet first, when the options carry outline settings, and flattens it;
 * without an accepted sheet it estimates the text tilt, has the estimate judged and rotates the
 * page. The outcome travels as a variant of result or rejection, so that deciding stays apart from
 * logging: adoption alone writes the log line and picks the image to go on with.
 */
#include "core/imageprep/PageDeskew.h"

#include "core/foundation/logging/MxLogger.h"

#include <QLocale>

#include <cmath>

namespace kelvara::PageDeskew {

std::optional<PageSkewEstimate> Result::skewEstimate() const
{
    // A lifted sheet has no estimate to give, as its path does not measure text.
    if (const auto *rotated = std::get_if<RotatedByTextTilt>(&method))
        return rotated->estimate;
    return std::nullopt;
}

QString Rejection::text() const
{
    const auto withValue = [this](const char *name) -> QString {
        return QString::fromLatin1(name) + u'(' + QString::number(value, 'g', QLocale::FloatingPointShortest) + u')';
    };
    switch (kind) {
    case Kind::tooFewSamples:
        return withValue("tooFewSamples");
    case Kind::anglesDisagree:
        return withValue("anglesDisagree");
    case Kind::alreadyStraight:
        return withValue("alreadyStraight");
    case Kind::implausibleAngle:
        return withValue("implausibleAngle");
    case Kind::noTextFound:
        return QStringLiteral("noTextFound");
    case Kind::rotationFailed:
        return QStringLiteral("rotationFailed");
    case Kind::perspectiveFailed:
        return QStringLiteral("perspectiveFailed");
    }
    return {};
}

// The first failed test names the reason, so an estimate with 2 samples and a wide scatter is
// reported as tooFewSamples, not as anglesDisagree.
std::optional<Rejection> judge(const std::optional<PageSkewEstimate> &estimate, const Options &options)
{
    using Kind = Rejection::Kind;
    if (!estimate)
        return Rejection{Kind::noTextFound};
    if (estimate->sampleCount < options.minimumSamples)
        return Rejection{Kind::tooFewSamples, double(estimate->sampleCount)};
    // Written as a negation so that a NaN scatter is rejected too.
    if (!(estimate->scatterDegrees <= options.maximumScatterDegrees))
        return Rejection{Kind::anglesDisagree, estimate->scatterDegrees};
    // The limits themselves pass: with the defaults, 0.3 and 10.0 degrees are both turned.
    if (std::abs(estimate->angleDegrees) < options.minimumAngleDegrees)
        return Rejection{Kind::alreadyStraight, estimate->angleDegrees};
    if (std::abs(estimate->angleDegrees) > options.maximumAngleDegrees)
        return Rejection{Kind::implausibleAngle, estimate->angleDegrees};
    return std::nullopt;
}

std::variant<Result, Rejection> attempt(const QImage &image, const Options &options, const Detectors &detectors)
{
    if (options.outline) {
        const auto segment = detectors.sheets ? detectors.sheets : &PageOutline::segment;
        if (const std::optional<PageOutline::Found> found = PageOutline::accept(image, segment(image), *options.outline)) {
            const auto correct = detectors.correct ? detectors.correct : &PageOutline::corrected;
            if (std::optional<QImage> flat = correct(image, found->quad))
                return Result{*flat, 0, std::nullopt, SheetLiftedFromPhoto{found->frameShare}};
            // An accepted sheet commits to this path: when flattening fails, the text tilt is not
            // tried.
            return Rejection{Rejection::Kind::perspectiveFailed};
        }
    }
    TextBoxDetector &text = detectors.text ? *detectors.text : TextBoxDetector::shared();
    const std::optional<PageSkewEstimate> estimate = PageSkewEstimator::estimate(image, text);
    if (const std::optional<Rejection> rejection = judge(estimate, options))
        return *rejection;
    const PaperColor paper = PaperColor::estimate(image, 64);
    // The turn is the negative of the measured tilt, while the result keeps the tilt itself: a
    // page at 2.5 degrees is turned by -2.5.
    std::optional<QImage> turned = PageRotation::rotated(image, -estimate->angleDegrees, paper);
    if (!turned)
        return Rejection{Rejection::Kind::rotationFailed};
    return Result{*turned, estimate->angleDegrees, paper, RotatedByTextTilt{*estimate}};
}

QImage straightened(const QImage &image, const Options &options, const Detectors &detectors)
{
    return adopted(image, attempt(image, options, detectors));
}

QImage adopted(const QImage &image, const std::variant<Result, Rejection> &outcome)
{
    if (const auto *rejection = std::get_if<Rejection>(&outcome)) {
        log.debug(QStringLiteral("Page deskew: left as is, ") + rejection->text());
        return image;
    }
    const Result &result = std::get<Result>(outcome);
    if (const auto *lifted = std::get_if<SheetLiftedFromPhoto>(&result.method)) {
        log.info(QStringLiteral("Page deskew: lifted the sheet out of a photo (covered %1% of the frame)")
                     .arg(qint64(lifted->frameShare * 100)));
    } else {
        // Method has just two alternatives, so here it is the text tilt, and the estimate read
        // below is present.
        log.info(QStringLiteral("Page deskew: corrected %1 degrees (%2 text regions)")
                     .arg(QString::asprintf("%.2f", result.angleDegrees))
                     .arg(result.skewEstimate()->sampleCount));
    }
    return result.image;
}

} // namespace kelvara::PageDeskew
