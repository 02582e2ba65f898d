#pragma once

#include <QImage>

#include <cstdint>
#include <optional>

namespace kelvara {

// The colour of a page's paper, measured on the ring of pixels along the
// border of a small stretched copy: channel by channel the median, so that
// anything covering less than half the ring does not count.
struct PaperColor
{
    std::uint8_t red = 255;
    std::uint8_t green = 255;
    std::uint8_t blue = 255;

    static constexpr PaperColor white() { return {255, 255, 255}; }
    int gray() const { return (int(red) + int(green) + int(blue)) / 3; }

    // Measures on a square of `sampleSize` (kept within 8 … 256) pixels;
    // white when it cannot.
    static PaperColor estimate(const QImage &image, int sampleSize);

    friend bool operator==(const PaperColor &, const PaperColor &) = default;
};

namespace PageRotation {

// The image turned by `degrees` (positive: counter-clockwise as viewed)
// about its centre, at its own pixel size and resolution: gray stays gray,
// everything else becomes RGB. Uncovered corners show `fill`; what turns
// beyond the frame is cut off. None (after a warning) when the output
// cannot be made.
std::optional<QImage> rotated(const QImage &image, double degrees, PaperColor fill);

// Whether an image holds gray levels only (its format is a gray one).
bool isGray(const QImage &image);

} // namespace PageRotation

} // namespace kelvara
