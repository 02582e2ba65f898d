#pragma once

#include "core/imageprep/TextBoxDetector.h"

#include <QImage>

#include <optional>
#include <vector>

namespace kelvara {

// How far a page's text lines are tilted: the median of the baseline angles
// of its text regions, in degrees (positive: rising to the right as viewed),
// the number of regions that gave an angle and the median absolute
// deviation of their angles.
struct PageSkewEstimate
{
    double angleDegrees = 0;
    int sampleCount = 0;
    double scatterDegrees = 0;

    friend bool operator==(const PageSkewEstimate &, const PageSkewEstimate &) = default;
};

namespace PageSkewEstimator {

struct Point
{
    double x = 0;
    double y = 0;
};

// Fewest boxes a region needs to count.
inline constexpr int minimumBoxesPerRegion = 4;

// The angle in degrees of the least-squares line of y on x; none for fewer
// than two points or points without horizontal spread.
std::optional<double> lineAngle(const std::vector<Point> &points);

// The estimate from region angles: median at index n / 2 of the sorted
// angles, scatter the element n / 2 of the sorted absolute deviations. None
// for no angles.
std::optional<PageSkewEstimate> fromAngles(std::vector<double> angles);

// The estimate from detected text regions: one baseline per region of at
// least four boxes through the midpoints of its boxes' bottom edges.
std::optional<PageSkewEstimate> fromRegions(const std::vector<TextRegion> &regions);

// Detects the page's text with `detector` and estimates its tilt. None when
// detection fails (after the warning "Page deskew: text detection failed: "),
// finds no text or no region gives an angle.
std::optional<PageSkewEstimate> estimate(const QImage &image, TextBoxDetector &detector);
// The same with the process's Tesseract detector.
std::optional<PageSkewEstimate> estimate(const QImage &image);

} // namespace PageSkewEstimator

} // namespace kelvara
