#pragma once

#include "core/imageprep/PageOutline.h"

#include <QImage>
#include <QRectF>

#include <optional>
#include <vector>

namespace kelvara {

struct SheetDetectionOptions
{
    int sampleWidth = 400;      // thumbnail width
    int inkTolerance = 12;      // ink: gray distance from the background beyond this
    double dilation = 0.03;     // dilation radius as a share of the thumbnail width
    double minimumShare = 0.004; // smallest region, as a share of the thumbnail's cells
    double padding = 0.004;     // margin around a sheet, as a share of the shorter side
    int maximumSheets = 12;     // more regions and the image is not split
};

// Finds the separate documents lying on one scanned bed, in reading order,
// and cuts them out. One page filling the bed gives no sheets. All pixel
// work runs on a thumbnail; regions are 4-connected, found with an explicit
// stack.
namespace SheetDetection {

// One ink region before padding: `rect` in image pixels (top-left origin),
// `quad` its smallest enclosing rectangle in lower-left pixels.
struct Block
{
    QRectF rect;
    std::optional<PageOutline::Quad> quad;
};

// A sheet after padding; `quad` only for a sheet lying askew.
struct Sheet
{
    QRectF rect;
    std::optional<PageOutline::Quad> quad;
};

std::vector<Block> blocks(const QImage &image, const SheetDetectionOptions &options = {});
std::vector<Sheet> detect(const QImage &image, const SheetDetectionOptions &options = {});
// One image per sheet that could be cut out (askew ones flattened).
std::vector<QImage> images(const std::vector<Sheet> &sheets, const QImage &image);

} // namespace SheetDetection

} // namespace kelvara
