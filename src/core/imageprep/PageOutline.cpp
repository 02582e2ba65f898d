/*
 * Finds a light sheet in a photo and flattens it into an upright rectangle. Segmentation turns a
 * small gray copy into a black and white mask and yields the four-sided shapes in it, ordered by
 * contour area from the largest; acceptance judges the first of them by shape, size and contrast
 * with its surroundings; correction then warps the full image. Quads are in pixels of the full
 * image with y up, while OpenCV and the thumbnail count rows from the top, so steps that cross
 * over flip y.
 */
#include "core/imageprep/PageOutline.h"

#include "core/imageprep/PageContentBounds.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <QColorSpace>
#include <QLineF>

#include <algorithm>
#include <cmath>

namespace kelvara::PageOutline {

namespace {

// Segmentation runs on a copy whose longer side is at most this.
constexpr int segmentationSide = 600;
// Output sides beyond this are not made (a warp of a bogus quad).
constexpr double largestSide = 20000;

QImage rgb32(const QImage &image)
{
    return image.format() == QImage::Format_RGB32 ? image : image.convertToFormat(QImage::Format_RGB32);
}

// Names four points as corners: the two highest (y up) are the top, each
// pair ordered by x.
Quad quadFromPoints(std::vector<QPointF> points)
{
    // Needs exactly four points. Further down, the right one of the lower pair is put before the
    // left one, so that the corners run round the sheet.
    std::stable_sort(points.begin(), points.end(), [](const QPointF &a, const QPointF &b) { return a.y() > b.y(); });
    const auto byX = [](const QPointF &a, const QPointF &b) { return a.x() < b.x(); };
    std::sort(points.begin(), points.begin() + 2, byX);
    std::sort(points.begin() + 2, points.end(), byX);
    return Quad{points[0], points[1], points[3], points[2]};
}

int upperMedian(std::vector<std::uint8_t> &values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

// The shoelace sum over the corners in ring order; the absolute value makes the direction of the
// ring irrelevant. A 4x3 rectangle sums to 24 and gives 12.
double Quad::area() const
{
    const QPointF corners[4] = {topLeft, topRight, bottomRight, bottomLeft};
    double sum = 0;
    for (int i = 0; i < 4; ++i) {
        const QPointF &a = corners[i], &b = corners[(i + 1) % 4];
        sum += a.x() * b.y() - b.x() * a.y();
    }
    return std::abs(sum) * 0.5;
}

std::vector<Candidate> segment(const QImage &image)
{
    if (image.isNull())
        return {};
    // Never above 1, so small images are not enlarged; 2400x3000 gives 0.2 and a 480x600 copy.
    const double scale = std::min(1.0, double(segmentationSide) / std::max(image.width(), image.height()));
    const QImage small = image.scaled(std::max(1, int(image.width() * scale)), std::max(1, int(image.height() * scale)),
                                      Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                             .convertToFormat(QImage::Format_Grayscale8);
    // A header over the pixels of the small copy, which must therefore outlive it. The row length
    // is passed because QImage pads its rows to four bytes.
    const cv::Mat view(small.height(), small.width(), CV_8UC1, const_cast<uchar *>(small.constBits()), std::size_t(small.bytesPerLine()));
    cv::Mat blurred, mask;
    cv::GaussianBlur(view, blurred, cv::Size(5, 5), 0);
    // Otsu's method picks the threshold, so the 0 is ignored; lighter areas become white, and
    // those are what findContours outlines.
    cv::threshold(blurred, mask, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU);
    cv::morphologyEx(mask, mask, cv::MORPH_CLOSE, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(7, 7)));
    std::vector<std::vector<cv::Point>> contours;
    cv::findContours(mask, contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_SIMPLE);
    std::sort(contours.begin(), contours.end(),
              [](const auto &a, const auto &b) { return cv::contourArea(a) > cv::contourArea(b); });

    std::vector<Candidate> candidates;
    for (const std::vector<cv::Point> &contour : contours) {
        const double contourArea = cv::contourArea(contour);
        if (contourArea < 16)
            break;
        std::vector<cv::Point> polygon;
        // The tolerance grows with the outline: a perimeter of 1800 pixels allows 36 pixels of
        // deviation, so slightly bent edges still give four corners.
        cv::approxPolyDP(contour, polygon, 0.02 * cv::arcLength(contour, true), true);
        if (polygon.size() != 4 || !cv::isContourConvex(polygon))
            continue;
        const double polygonArea = cv::contourArea(polygon);
        // 1 when the polygon covers as much as the contour; areas of 90000 and 100000 give 0.9.
        const float confidence = float(std::min(contourArea, polygonArea) / std::max(contourArea, polygonArea));
        std::vector<QPointF> points;
        // Takes the pixel's centre back to full size and flips y: at scale 0.2 and height 3000,
        // (10, 20) becomes (52.5, 2897.5).
        for (const cv::Point &point : polygon)
            points.emplace_back((point.x + 0.5) / scale, image.height() - (point.y + 0.5) / scale);
        candidates.push_back({quadFromPoints(points), confidence});
    }
    return candidates;
}

bool edgesPlausible(const Quad &quad, double minimumRatio)
{
    const double top = QLineF(quad.topLeft, quad.topRight).length();
    const double bottom = QLineF(quad.bottomLeft, quad.bottomRight).length();
    const double left = QLineF(quad.bottomLeft, quad.topLeft).length();
    const double right = QLineF(quad.bottomRight, quad.topRight).length();
    // Keeps zero lengths out of the divisions below; the negated form also rejects NaN.
    if (!(top > 0 && bottom > 0 && left > 0 && right > 0))
        return false;
    return std::min(top, bottom) / std::max(top, bottom) >= minimumRatio
        && std::min(left, right) / std::max(left, right) >= minimumRatio;
}

std::optional<int> surroundContrast(const QImage &image, const Quad &quad)
{
    const std::optional<PageContentBounds::GrayThumbnail> thumbnail = PageContentBounds::GrayThumbnail::make(image, 200);
    if (!thumbnail)
        return std::nullopt;
    const double sx = double(thumbnail->width) / image.width(), sy = double(thumbnail->height) / image.height();
    const QPointF corners[4] = {quad.topLeft, quad.topRight, quad.bottomRight, quad.bottomLeft};
    // The upright box around the corners stands in for the sheet, so with a tilted sheet some of
    // the surroundings count as inside; the median tolerates a minority of them.
    double minX = corners[0].x(), maxX = minX, minY = corners[0].y(), maxY = minY;
    for (const QPointF &corner : corners) {
        minX = std::min(minX, corner.x());
        maxX = std::max(maxX, corner.x());
        minY = std::min(minY, corner.y());
        maxY = std::max(maxY, corner.y());
    }
    const auto round = [](double value) { return int(std::lround(value)); };
    const int left = round(minX * sx), right = round(maxX * sx);
    // Thumbnail rows start at the top, so the highest y gives the top row: with 260 rows and a
    // scaled y of 250 it is row 10.
    const int top = thumbnail->height - round(maxY * sy), bottom = thumbnail->height - round(minY * sy);
    std::vector<std::uint8_t> inside, outside;
    for (int r = 0; r < thumbnail->height; ++r)
        for (int c = 0; c < thumbnail->width; ++c)
            (left <= c && c <= right && top <= r && r <= bottom ? inside : outside).push_back(thumbnail->at(c, r));
    // Also keeps upperMedian() from indexing an empty list. A sheet filling the frame ends here
    // without a contrast, which accept() treats as a refusal.
    if (inside.size() < 51 || outside.size() < 51)
        return std::nullopt;
    return std::abs(upperMedian(inside) - upperMedian(outside));
}

std::optional<Found> accept(const QImage &image, const std::vector<Candidate> &candidates, const PageOutlineOptions &options)
{
    if (candidates.empty() || image.isNull())
        return std::nullopt;
    // Only the first candidate is judged; when it fails, the others are not tried. The contrast
    // test, which reads pixels, comes after the tests that need only numbers.
    const Candidate &first = candidates.front();
    if (!(first.confidence >= options.minimumConfidence))
        return std::nullopt;
    const double share = first.quad.area() / (double(image.width()) * image.height());
    if (!(options.minimumFrameShare <= share && share <= options.maximumFrameShare))
        return std::nullopt;
    if (!edgesPlausible(first.quad, options.minimumEdgeRatio))
        return std::nullopt;
    const std::optional<int> contrast = surroundContrast(image, first.quad);
    if (!contrast || *contrast < options.minimumSurroundContrast)
        return std::nullopt;
    return Found{first.quad, first.confidence, share};
}

std::optional<Found> detect(const QImage &image, const PageOutlineOptions &options)
{
    return accept(image, segment(image), options);
}

std::optional<QImage> corrected(const QImage &image, const Quad &quad)
{
    if (image.isNull())
        return std::nullopt;
    // Opposite edges are averaged: a top of 800 and a bottom of 1000 give a width of 900.
    const double width = (QLineF(quad.topLeft, quad.topRight).length() + QLineF(quad.bottomLeft, quad.bottomRight).length()) / 2;
    const double height = (QLineF(quad.topLeft, quad.bottomLeft).length() + QLineF(quad.topRight, quad.bottomRight).length()) / 2;
    if (!(width >= 1 && height >= 1 && width <= largestSide && height <= largestSide))
        return std::nullopt;
    const int outWidth = int(std::lround(width)), outHeight = int(std::lround(height));
    const double h = image.height();
    // OpenCV counts rows from the top.
    const cv::Point2f from[4] = {{float(quad.topLeft.x()), float(h - quad.topLeft.y())},
                                 {float(quad.topRight.x()), float(h - quad.topRight.y())},
                                 {float(quad.bottomRight.x()), float(h - quad.bottomRight.y())},
                                 {float(quad.bottomLeft.x()), float(h - quad.bottomLeft.y())}};
    // The corners must keep the order used for the source points, or the page comes out mirrored
    // or twisted.
    const cv::Point2f to[4] = {{0, 0}, {float(outWidth), 0}, {float(outWidth), float(outHeight)}, {0, float(outHeight)}};
    const cv::Mat transform = cv::getPerspectiveTransform(from, to);
    QImage output(outWidth, outHeight, QImage::Format_RGB32);
    if (output.isNull())
        return std::nullopt;
    if (image.format() == QImage::Format_Grayscale8 && !image.colorSpace().isValid()) {
        // A gray page is warped as gray, each level then spread over the
        // three channels: the very pixels of warping its colour copy, without
        // making that copy.
        cv::Mat flat(outHeight, outWidth, CV_8UC1);
        const cv::Mat in(image.height(), image.width(), CV_8UC1, const_cast<uchar *>(image.constBits()), std::size_t(image.bytesPerLine()));
        cv::warpPerspective(in, flat, transform, flat.size(), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
        for (int y = 0; y < outHeight; ++y) {
            const uchar *level = flat.ptr<uchar>(y);
            auto *row = reinterpret_cast<QRgb *>(output.scanLine(y));
            for (int x = 0; x < outWidth; ++x)
                row[x] = qRgb(level[x], level[x], level[x]);
        }
    } else {
        const QImage source = rgb32(image);
        const cv::Mat in(source.height(), source.width(), CV_8UC4, const_cast<uchar *>(source.constBits()), std::size_t(source.bytesPerLine()));
        // Wraps the memory of the output image. Size and type match what warpPerspective asks for,
        // so it writes here instead of allocating a buffer of its own.
        cv::Mat out(outHeight, outWidth, CV_8UC4, output.bits(), std::size_t(output.bytesPerLine()));
        // Where the quad reaches beyond the image, the nearest edge pixel is repeated instead of
        // leaving black.
        cv::warpPerspective(in, out, transform, out.size(), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
    }
    output.setDotsPerMeterX(image.dotsPerMeterX());
    output.setDotsPerMeterY(image.dotsPerMeterY());
    return output;
}

} // namespace kelvara::PageOutline
