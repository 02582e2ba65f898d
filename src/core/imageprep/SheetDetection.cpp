/*
 * Finds the separate pieces of paper on one scan, working on a small gray thumbnail and scaling
 * the results back to image pixels. blocks() marks the cells that differ from the border's gray,
 * thickens them so that nearby marks merge, gathers the merged regions and measures the ink in
 * each. detect() turns these blocks into padded sheets, or gives none when the image is to stay
 * whole, and images() cuts the sheets out. Rects count y from the top but quads count it from the
 * bottom, so their coordinates must not be mixed.
 */
#include "core/imageprep/SheetDetection.h"

#include "core/foundation/logging/MxLogger.h"
#include "core/imageprep/PageContentBounds.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>

namespace kelvara::SheetDetection {

namespace {

struct Box
{
    int minX, maxX, minY, maxY;
};

struct Cell
{
    double x, y;
};

double cross(const Cell &o, const Cell &a, const Cell &b)
{
    return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
}

// Monotone chain; points on a straight edge are dropped.
std::vector<Cell> convexHull(std::vector<Cell> points)
{
    std::sort(points.begin(), points.end(), [](const Cell &a, const Cell &b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
    if (points.size() < 3)
        return points;
    std::vector<Cell> hull(2 * points.size());
    std::size_t k = 0;
    for (const Cell &point : points) {
        while (k >= 2 && cross(hull[k - 2], hull[k - 1], point) <= 0)
            --k;
        hull[k++] = point;
    }
    // The second pass walks back for the other half of the hull. `lower` is one more than the
    // first half's length, so the loop cannot pop the point both halves share.
    for (std::size_t i = points.size() - 1, lower = k + 1; i-- > 0;) {
        while (k >= lower && cross(hull[k - 2], hull[k - 1], points[i]) <= 0)
            --k;
        hull[k++] = points[i];
    }
    // The second pass ends on the starting point again, so that duplicate is dropped. Points all
    // on one line leave two, which quadOf() rejects.
    hull.resize(k - 1);
    return hull;
}

// The smallest rectangle around the hull over 180 half-degree steps.
std::vector<Cell> smallestRectangle(const std::vector<Cell> &hull)
{
    double bestArea = 0;
    std::vector<Cell> best;
    // Angles from 0 to 89.5 degrees are enough: a further quarter turn gives the same rectangles
    // with u and v swapped.
    for (int k = 0; k < 180; ++k) {
        const double theta = k * 0.5 * std::numbers::pi / 180.0;
        const double c = std::cos(theta), s = std::sin(theta);
        double minU = 0, maxU = 0, minV = 0, maxV = 0;
        bool first = true;
        for (const Cell &p : hull) {
            const double u = p.x * c + p.y * s, v = -p.x * s + p.y * c;
            if (first) {
                minU = maxU = u;
                minV = maxV = v;
                first = false;
            }
            minU = std::min(minU, u);
            maxU = std::max(maxU, u);
            minV = std::min(minV, v);
            maxV = std::max(maxV, v);
        }
        const double area = (maxU - minU) * (maxV - minV);
        if (best.empty() || area < bestArea) {
            bestArea = area;
            const auto back = [&](double u, double v) { return Cell{u * c - v * s, u * s + v * c}; };
            best = {back(minU, minV), back(maxU, minV), back(maxU, maxV), back(minU, maxV)};
        }
    }
    return best;
}

std::optional<PageOutline::Quad> quadOf(const std::vector<Cell> &outline, double sx, double sy, double imageHeight)
{
    if (outline.size() < 3)
        return std::nullopt;
    const std::vector<Cell> hull = convexHull(outline);
    if (hull.size() < 3)
        return std::nullopt;
    std::vector<QPointF> corners;
    for (const Cell &corner : smallestRectangle(hull))
        corners.emplace_back(corner.x * sx, imageHeight - corner.y * sy);
    // y points up by now, so falling y puts the upper pair first. Sorting each pair by x then
    // gives top left, top right, bottom left, bottom right; Quad goes round the rectangle, hence
    // the swapped last two.
    std::stable_sort(corners.begin(), corners.end(), [](const QPointF &a, const QPointF &b) { return a.y() > b.y(); });
    const auto byX = [](const QPointF &a, const QPointF &b) { return a.x() < b.x(); };
    std::stable_sort(corners.begin(), corners.begin() + 2, byX);
    std::stable_sort(corners.begin() + 2, corners.end(), byX);
    return PageOutline::Quad{corners[0], corners[1], corners[3], corners[2]};
}

} // namespace

std::vector<Block> blocks(const QImage &image, const SheetDetectionOptions &options)
{
    const std::optional<PageContentBounds::GrayThumbnail> thumbnail = PageContentBounds::GrayThumbnail::make(image, options.sampleWidth);
    if (!thumbnail || thumbnail->width < 9 || thumbnail->height < 9)
        return {};
    const int w = thumbnail->width, h = thumbnail->height;

    std::vector<std::uint8_t> edge;
    for (int x = 0; x < w; ++x) {
        edge.push_back(thumbnail->at(x, 0));
        edge.push_back(thumbnail->at(x, h - 1));
    }
    for (int y = 0; y < h; ++y) {
        edge.push_back(thumbnail->at(0, y));
        edge.push_back(thumbnail->at(w - 1, y));
    }
    std::sort(edge.begin(), edge.end());
    // The median of the border cells stands for the bed, so a sheet that touches less than half of
    // the border does not set it.
    const int background = edge.empty() ? 255 : edge[edge.size() / 2];

    const auto index = [w](int x, int y) { return std::size_t(y) * std::size_t(w) + std::size_t(x); };
    std::vector<char> ink(std::size_t(w) * std::size_t(h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            ink[index(x, y)] = std::abs(int(thumbnail->at(x, y)) - background) > options.inkTolerance;

    // With 400 cells and a share of 0.03, r is 12, so marks with up to 24 blank cells between them
    // in a row join into one region.
    const int r = std::max(1, int(options.dilation * w));
    // Spreading along rows and then along columns gives a full square of 2r + 1 cells a side at
    // far less cost. Each pass writes to its own buffer, or newly set cells would spread again.
    std::vector<char> rows(ink.size()), dilated(ink.size());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (ink[index(x, y)])
                for (int i = std::max(0, x - r); i <= std::min(w - 1, x + r); ++i)
                    rows[index(i, y)] = 1;
    for (int x = 0; x < w; ++x)
        for (int y = 0; y < h; ++y)
            if (rows[index(x, y)])
                for (int j = std::max(0, y - r); j <= std::min(h - 1, y + r); ++j)
                    dilated[index(x, j)] = 1;

    // Compared with the thickened region, not its ink: 400 by 500 cells at 0.004 ask for 800,
    // while a lone speck thickened with r = 12 covers 25 by 25 = 625 and is dropped.
    const auto minimumCells = std::int64_t(options.minimumShare * (double(w) * double(h)));
    std::vector<char> visited(ink.size());
    std::vector<Box> boxes;
    std::vector<std::pair<int, int>> stack;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            if (!dilated[index(x, y)] || visited[index(x, y)])
                continue;
            Box box{x, x, y, y};
            std::int64_t cells = 0;
            visited[index(x, y)] = 1;
            stack.assign(1, {x, y});
            while (!stack.empty()) {
                const auto [cx, cy] = stack.back();
                stack.pop_back();
                ++cells;
                box = {std::min(box.minX, cx), std::max(box.maxX, cx), std::min(box.minY, cy), std::max(box.maxY, cy)};
                const std::pair<int, int> neighbours[4] = {{cx - 1, cy}, {cx + 1, cy}, {cx, cy - 1}, {cx, cy + 1}};
                for (const auto &[nx, ny] : neighbours) {
                    if (nx < 0 || ny < 0 || nx >= w || ny >= h || !dilated[index(nx, ny)] || visited[index(nx, ny)])
                        continue;
                    // Marked when pushed, not when popped, so no cell is stacked or counted twice.
                    visited[index(nx, ny)] = 1;
                    stack.emplace_back(nx, ny);
                }
            }
            if (cells >= minimumCells)
                boxes.push_back(box);
        }
    }

    const double sx = double(image.width()) / w, sy = double(image.height()) / h;
    std::vector<Block> found;
    for (const Box &box : boxes) {
        int left = w, right = -1, top = h, bottom = -1;
        for (int y = box.minY; y <= box.maxY; ++y)
            for (int x = box.minX; x <= box.maxX; ++x)
                if (ink[index(x, y)]) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                }
        if (right < 0)
            continue;
        // The + 1 counts the last cell in full: cells 10 to 19 at sx = 5 span 50 to 100.
        const QRectF rect(left * sx, top * sy, (right - left + 1) * sx, (bottom - top + 1) * sy);
        std::vector<Cell> outline;
        // Each row's first and last ink cells are enough, since nothing between them can be a
        // corner of the convex hull.
        for (int y = top; y <= bottom; ++y) {
            int first = -1, last = -1;
            for (int x = left; x <= right; ++x)
                if (ink[index(x, y)]) {
                    if (first < 0)
                        first = x;
                    last = x;
                }
            if (first >= 0) {
                outline.push_back({double(first), double(y)});
                outline.push_back({double(last), double(y)});
            }
        }
        found.push_back({rect, quadOf(outline, sx, sy, image.height())});
    }

    // At 3600 pixels a band is 300, so tops at 310 and 580 share band 1 and go left to right,
    // while a top at 290 comes before both. Fixed bands give the consistent order the sort needs;
    // a "nearly the same height" test would not.
    const double band = std::max(1.0, image.height() / 12.0);
    std::stable_sort(found.begin(), found.end(), [band](const Block &a, const Block &b) {
        const auto bandA = std::int64_t(a.rect.top() / band), bandB = std::int64_t(b.rect.top() / band);
        return bandA != bandB ? bandA < bandB : a.rect.left() < b.rect.left();
    });
    return found;
}

std::vector<Sheet> detect(const QImage &image, const SheetDetectionOptions &options)
{
    const std::vector<Block> found = blocks(image, options);
    if (found.empty())
        return {};
    if (int(found.size()) > options.maximumSheets) {
        log.info(QStringLiteral("Sheet detection: %1 blocks exceed the limit of %2, ignoring all").arg(found.size()).arg(options.maximumSheets));
        return {};
    }
    const double width = image.width(), height = image.height();
    const double pad = std::min(width, height) * options.padding;
    // A lone block over 0.6 of the image counts as the page itself: 800 by 1100 in 1000 by 1400 is
    // about 0.63.
    if (found.size() == 1 && found.front().rect.width() * found.front().rect.height() / (width * height) > 0.6)
        return {};
    std::vector<Sheet> sheets;
    for (const Block &block : found) {
        Sheet sheet{block.rect.adjusted(-pad, -pad, pad, pad).intersected(QRectF(0, 0, width, height)), std::nullopt};
        if (block.quad) {
            const PageOutline::Quad &quad = *block.quad;
            const double angle = std::abs(std::atan2(quad.topRight.y() - quad.topLeft.y(), quad.topRight.x() - quad.topLeft.x())) * 180.0 / std::numbers::pi;
            // The distance to the nearest axis: 3 and 87 degrees both give 3. The rectangle search
            // moves in half degrees, so 0.35 separates an upright fit from the first tilted one.
            // Below it the sheet gets no quad and images() crops its rect.
            const double tilt = std::min(std::abs(90 - angle), angle);
            if (tilt > 0.35) {
                const QPointF centre = (quad.topLeft + quad.topRight + quad.bottomRight + quad.bottomLeft) / 4;
                const auto padded = [&](QPointF corner) {
                    const QPointF away = corner - centre;
                    const double length = std::hypot(away.x(), away.y());
                    if (length > 0)
                        corner += away / length * pad;
                    return QPointF(std::clamp(corner.x(), 0.0, width), std::clamp(corner.y(), 0.0, height));
                };
                sheet.quad = PageOutline::Quad{padded(quad.topLeft), padded(quad.topRight), padded(quad.bottomRight), padded(quad.bottomLeft)};
            }
        }
        sheets.push_back(sheet);
    }
    return sheets;
}

std::vector<QImage> images(const std::vector<Sheet> &sheets, const QImage &image)
{
    std::vector<QImage> cut;
    for (const Sheet &sheet : sheets) {
        if (sheet.quad) {
            // When flattening fails, the plain crop below still cuts the sheet out.
            if (std::optional<QImage> flat = PageOutline::corrected(image, *sheet.quad)) {
                cut.push_back(*flat);
                continue;
            }
        }
        // toAlignedRect() rounds outward and can pass the image's edge, where copy() would add
        // blank pixels. Null pieces are skipped, so positions in the result need not match those
        // in `sheets`.
        const QImage piece = image.copy(sheet.rect.toAlignedRect().intersected(image.rect()));
        if (!piece.isNull())
            cut.push_back(piece);
    }
    return cut;
}

} // namespace kelvara::SheetDetection
