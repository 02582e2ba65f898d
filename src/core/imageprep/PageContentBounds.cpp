/*
 * Finds the part of a page image left after trimming border bands whose tone differs from the
 * paper. find() shrinks the image to a gray thumbnail, takes the median of its centre as the paper
 * level, counts border lines inward from each side and scales the remainder back to image pixels.
 * No value means there is nothing to trim or the image cannot be judged.
 */
#include "core/imageprep/PageContentBounds.h"

#include <QPainter>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>

namespace kelvara::PageContentBounds {

std::optional<GrayThumbnail> GrayThumbnail::make(const QImage &image, int sampleWidth)
{
    if (image.isNull() || image.width() <= 0 || image.height() <= 0)
        return std::nullopt;
    // Capped at 1, so small images are not enlarged. 1000 × 1400 pixels with a sample width of 250
    // give 0.25, a thumbnail of 250 × 350.
    const double scale = std::min(double(sampleWidth) / image.width(), 1.0);
    const int width = std::max(1, int(image.width() * scale));
    const int height = std::max(1, int(image.height() * scale));
    QImage gray(width, height, QImage::Format_Grayscale8);
    if (gray.isNull())
        return std::nullopt;
    // Transparent parts of the image count as white, because the drawing goes over this fill.
    gray.fill(Qt::white);
    {
        QPainter painter(&gray);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRectF(0, 0, width, height), image);
    }
    GrayThumbnail thumbnail{width, height, std::vector<std::uint8_t>(std::size_t(width) * std::size_t(height))};
    // QImage pads its rows to four bytes: copy row by row.
    for (int y = 0; y < height; ++y)
        std::memcpy(thumbnail.pixels.data() + std::size_t(y) * std::size_t(width), gray.constScanLine(y), std::size_t(width));
    return thumbnail;
}

int medianLevel(std::span<const std::uint8_t> levels)
{
    if (levels.empty())
        return 255;
    // Counting into 256 bins finds the median in one pass, without sorting or changing the input.
    std::array<std::size_t, 256> histogram{};
    for (const std::uint8_t level : levels)
        ++histogram[level];
    // At least one value must be reached: a single level is its own median.
    const std::size_t wanted = std::max<std::size_t>(1, levels.size() / 2);
    std::size_t seen = 0;
    for (int level = 0; level < 256; ++level) {
        seen += histogram[std::size_t(level)];
        // For 10, 20, 30, 40 two levels are wanted, so the answer is 20, the lower of the middle
        // pair.
        if (seen >= wanted)
            return level;
    }
    return 255;
}

int paperLevel(const GrayThumbnail &thumbnail)
{
    // Looks at the middle third each way, so dark bands along the edges do not shift the paper
    // level. A width of 10 uses columns 3 to 6.
    const int left = thumbnail.width / 3, right = thumbnail.width - thumbnail.width / 3;
    const int top = thumbnail.height / 3, bottom = thumbnail.height - thumbnail.height / 3;
    std::vector<std::uint8_t> centre;
    for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x)
            centre.push_back(thumbnail.at(x, y));
    return centre.empty() ? medianLevel(thumbnail.pixels) : medianLevel(centre);
}

std::optional<QRectF> find(const QImage &image, const Options &options)
{
    const std::optional<GrayThumbnail> thumbnail = GrayThumbnail::make(image, options.sampleWidth);
    if (!thumbnail || thumbnail->width < 9 || thumbnail->height < 9)
        return std::nullopt;
    const int w = thumbnail->width, h = thumbnail->height;
    const int paper = paperLevel(*thumbnail);
    // The distance counts both ways: darker and lighter than paper are equally foreign. The levels
    // are widened to int so that the difference can be negative.
    const auto notPaper = [&](int x, int y) { return std::abs(int(thumbnail->at(x, y)) - paper) > options.tolerance; };
    // With a share of 0.25 and 400 rows the limit is 100, so at most 99 rows are trimmed from one
    // side.
    const int maximumRows = int(options.maximumTrimShare * h);
    const int maximumColumns = int(options.maximumTrimShare * w);

    const auto rowIsBorder = [&](int y) {
        int count = 0;
        for (int x = 0; x < w; ++x)
            count += notPaper(x, y) ? 1 : 0;
        return double(count) / w >= options.nonPaperShare;
    };
    const auto columnIsBorder = [&](int x) {
        int count = 0;
        for (int y = 0; y < h; ++y)
            count += notPaper(x, y) ? 1 : 0;
        return double(count) / h >= options.nonPaperShare;
    };
    // Counts border lines from one side; a band reaching the limit is content.
    const auto count = [](int limit, const auto &isBorder) {
        int lines = 0;
        // Stops at the first line that is not border, so a dark line further in is never reached.
        // A limit of 0 yields 0.
        while (lines < limit && isBorder(lines))
            ++lines;
        return lines >= limit ? 0 : lines;
    };
    // Each side is counted on its own over full rows or columns, including the corners shared with
    // its neighbours.
    const int top = count(maximumRows, [&](int i) { return rowIsBorder(i); });
    const int bottom = count(maximumRows, [&](int i) { return rowIsBorder(h - 1 - i); });
    const int left = count(maximumColumns, [&](int i) { return columnIsBorder(i); });
    const int right = count(maximumColumns, [&](int i) { return columnIsBorder(w - 1 - i); });
    if (top == 0 && bottom == 0 && left == 0 && right == 0)
        return std::nullopt;

    // Separate factors, because the thumbnail's width and height were cut to whole pixels
    // independently.
    const double sx = double(image.width()) / w, sy = double(image.height()) / h;
    // y starts from the bottom count, so the rectangle is measured upward from the image's lower
    // edge, unlike QImage's rows. With 100 rows, 10 trimmed above and 5 below, y is 5 and the
    // height 85, each times `sy`.
    const QRectF rect(left * sx, bottom * sy, (w - left - right) * sx, (h - top - bottom) * sy);
    // Large trim shares could let opposite bands meet and leave nothing between them.
    if (rect.width() <= 0 || rect.height() <= 0)
        return std::nullopt;
    return rect;
}

} // namespace kelvara::PageContentBounds
