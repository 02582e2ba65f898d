#pragma once

#include "core/imageprep/PageOutline.h"
#include "core/imageprep/PageRotation.h"
#include "core/imageprep/PageSkewEstimate.h"

#include <QImage>
#include <QString>

#include <optional>
#include <variant>

namespace kelvara::PageDeskew {

// Straightens one page: a photographed sheet is lifted out and flattened;
// otherwise the page is turned back by its text tilt when that is
// trustworthy, on a background of its own paper colour.

struct Options
{
    double minimumAngleDegrees = 0.3;
    double maximumAngleDegrees = 10.0;
    int minimumSamples = 4;
    double maximumScatterDegrees = 0.8;
    std::optional<PageOutlineOptions> outline = PageOutlineOptions{};
};

struct SheetLiftedFromPhoto
{
    double frameShare = 0;
    friend bool operator==(const SheetLiftedFromPhoto &, const SheetLiftedFromPhoto &) = default;
};
struct RotatedByTextTilt
{
    PageSkewEstimate estimate;
    friend bool operator==(const RotatedByTextTilt &, const RotatedByTextTilt &) = default;
};
using Method = std::variant<SheetLiftedFromPhoto, RotatedByTextTilt>;

struct Result
{
    QImage image;
    double angleDegrees = 0;                // the tilt removed (0 for a lifted sheet)
    std::optional<PaperColor> paperColor;   // the rotation's fill
    Method method;

    std::optional<PageSkewEstimate> skewEstimate() const;
};

struct Rejection
{
    enum class Kind { tooFewSamples, anglesDisagree, alreadyStraight, implausibleAngle, noTextFound, rotationFailed, perspectiveFailed };
    Kind kind = Kind::noTextFound;
    double value = 0; // the sample count or angle the case carries

    // "tooFewSamples(2)", "alreadyStraight(0.12)", "noTextFound".
    QString text() const;
    friend bool operator==(const Rejection &, const Rejection &) = default;
};

// The steps that find text and sheets; the defaults use Tesseract and
// OpenCV. Tests put their own in.
struct Detectors
{
    TextBoxDetector *text = nullptr;                 // none: TextBoxDetector::shared()
    std::vector<PageOutline::Candidate> (*sheets)(const QImage &) = nullptr; // none: PageOutline::segment
    std::optional<QImage> (*correct)(const QImage &, const PageOutline::Quad &) = nullptr; // none: PageOutline::corrected
};

// Decides and straightens; logs nothing itself.
std::variant<Result, Rejection> attempt(const QImage &image, const Options &options = {}, const Detectors &detectors = {});

// The decision made on an estimate alone (steps of the text path before the
// turn); none when the page is to be turned.
std::optional<Rejection> judge(const std::optional<PageSkewEstimate> &estimate, const Options &options);

// attempt(), then one log line; the straightened image or the input itself.
QImage straightened(const QImage &image, const Options &options = {}, const Detectors &detectors = {});
// The log line of an attempt on `image`, made once its outcome is used; the
// straightened image or `image` itself.
QImage adopted(const QImage &image, const std::variant<Result, Rejection> &outcome);

} // namespace kelvara::PageDeskew
