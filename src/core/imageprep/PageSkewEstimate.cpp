/*
 * Finds the tilt of a page's text by fitting a line to each text region and taking the median of
 * the lines' angles. Control runs from estimate() through fromRegions(), which calls lineAngle()
 * for each region with enough boxes, to fromAngles(). A stage without enough to go on gives
 * nothing rather than zero, so that an unmeasured page differs from a straight one.
 */
#include "core/imageprep/PageSkewEstimate.h"

#include "core/foundation/logging/MxLogger.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kelvara::PageSkewEstimator {

std::optional<double> lineAngle(const std::vector<Point> &points)
{
    if (points.size() < 2)
        return std::nullopt;
    double meanX = 0, meanY = 0;
    for (const Point &point : points) {
        meanX += point.x;
        meanY += point.y;
    }
    meanX /= double(points.size());
    meanY /= double(points.size());
    double sxx = 0, sxy = 0;
    for (const Point &point : points) {
        sxx += (point.x - meanX) * (point.x - meanX);
        sxy += (point.x - meanX) * (point.y - meanY);
    }
    // Written as a negation so that a NaN is refused too.
    if (!(sxx > 0))
        return std::nullopt;
    // For the points (0, 0) and (10, 1), sxx is 50 and sxy is 5, so the slope is 0.1 and the angle
    // about 5.7 degrees.
    return std::atan(sxy / sxx) * 180.0 / std::numbers::pi;
}

std::optional<PageSkewEstimate> fromAngles(std::vector<double> angles)
{
    if (angles.empty())
        return std::nullopt;
    std::sort(angles.begin(), angles.end());
    const std::size_t middle = angles.size() / 2;
    const double median = angles[middle];
    std::vector<double> deviations;
    deviations.reserve(angles.size());
    for (const double angle : angles)
        deviations.push_back(std::abs(angle - median));
    std::sort(deviations.begin(), deviations.end());
    // The angles -1, 1, 2, 9 give the median 2 (index 2); the deviations sorted are 0, 1, 3, 7, so
    // the scatter is 3. A single stray region hardly moves either.
    return PageSkewEstimate{median, int(angles.size()), deviations[middle]};
}

std::optional<PageSkewEstimate> fromRegions(const std::vector<TextRegion> &regions)
{
    std::vector<double> angles;
    for (const TextRegion &region : regions) {
        if (region.boxes.size() < minimumBoxesPerRegion)
            continue;
        std::vector<Point> points;
        points.reserve(std::size_t(region.boxes.size()));
        for (const TextBox &box : region.boxes)
            points.push_back({(box.bottomLeft.x() + box.bottomRight.x()) * 0.5, (box.bottomLeft.y() + box.bottomRight.y()) * 0.5});
        // A region whose midpoints all share one x gives no angle and is left out of the sample
        // count.
        if (const std::optional<double> angle = lineAngle(points))
            angles.push_back(*angle);
    }
    return fromAngles(std::move(angles));
}

std::optional<PageSkewEstimate> estimate(const QImage &image, TextBoxDetector &detector)
{
    const Result<QList<TextRegion>> regions = detector.detect(image);
    if (!regions) {
        log.warning(QStringLiteral("Page deskew: text detection failed: ") + regions.error().message);
        return std::nullopt;
    }
    return fromRegions(std::vector<TextRegion>(regions.value().begin(), regions.value().end()));
}

std::optional<PageSkewEstimate> estimate(const QImage &image)
{
    return estimate(image, TextBoxDetector::shared());
}

} // namespace kelvara::PageSkewEstimator
