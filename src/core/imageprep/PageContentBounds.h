#pragma once

#include <QImage>
#include <QRectF>

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace kelvara::PageContentBounds {

// Finds the part of a page image that is paper, cutting off bands along its
// edges (a scanner's lid, a dark table) that are not. Measures on a small
// gray thumbnail, never on the full image. Stateless; any thread.

struct Options
{
    int tolerance = 28;                    // a pixel is not paper beyond this gray distance
    double nonPaperShare = 0.5;            // a line is a border from this share of non-paper
    double maximumTrimShare = 1.0 / 6.0;   // at most this share of lines cut per side
    int sampleWidth = 400;                 // thumbnail width
};

// An 8-bit gray copy of an image at most `sampleWidth` pixels wide; rows
// from the top, 0 black, 255 white, exactly `width` bytes a row.
struct GrayThumbnail
{
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;

    std::uint8_t at(int x, int y) const { return pixels[std::size_t(y) * std::size_t(width) + std::size_t(x)]; }

    // None for an empty image.
    static std::optional<GrayThumbnail> make(const QImage &image, int sampleWidth);
};

// The level below which lie half of the levels (by a 256-bin histogram);
// 255 for an empty list.
int medianLevel(std::span<const std::uint8_t> levels);

// The median level of the thumbnail's centre third.
int paperLevel(const GrayThumbnail &thumbnail);

// The paper's rectangle in image pixels with the origin at the lower left
// (y up); none when nothing needs cutting or the image cannot be measured.
std::optional<QRectF> find(const QImage &image, const Options &options = {});

} // namespace kelvara::PageContentBounds
