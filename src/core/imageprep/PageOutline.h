#pragma once

#include <QImage>
#include <QPointF>

#include <optional>
#include <vector>

namespace kelvara {

struct PageOutlineOptions
{
    float minimumConfidence = 0.8f;
    double maximumFrameShare = 0.92;
    double minimumFrameShare = 0.2;
    double minimumEdgeRatio = 0.6;
    int minimumSurroundContrast = 25;
};

namespace PageOutline {

// Four corners in image pixels with the origin at the lower left (y up).
struct Quad
{
    QPointF topLeft;
    QPointF topRight;
    QPointF bottomRight;
    QPointF bottomLeft;

    double area() const;
    friend bool operator==(const Quad &, const Quad &) = default;
};

// A candidate sheet from the segmentation, best first.
struct Candidate
{
    Quad quad;
    float confidence = 0;
};

struct Found
{
    Quad quad;
    float confidence = 0;
    double frameShare = 0;
};

// The sheets a photograph of a page may show: the largest four-cornered
// shape that stands out from its surroundings, found with OpenCV's edges and
// contours. Its confidence is how well the polygon fills the contour it was
// simplified from (1 for a perfect quadrilateral).
std::vector<Candidate> segment(const QImage &image);

// The plausibility tests on the first candidate, in this order: confidence,
// frame share (both bounds inclusive), edge ratios, surround contrast.
std::optional<Found> accept(const QImage &image, const std::vector<Candidate> &candidates, const PageOutlineOptions &options);

// segment(), then accept().
std::optional<Found> detect(const QImage &image, const PageOutlineOptions &options = {});

// The gray distance between the medians inside and outside the quad's
// bounding box on a 200-pixel-wide thumbnail; none with fewer than 51
// pixels on either side.
std::optional<int> surroundContrast(const QImage &image, const Quad &quad);

// Whether opposite edges are alike: every edge longer than 0 and the ratio
// of the shorter to the longer of each pair at least `minimumRatio`.
bool edgesPlausible(const Quad &quad, double minimumRatio);

// The sheet inside `quad` flattened onto an upright rectangle whose sides
// are the mean lengths of the opposite edges; none when that is empty.
std::optional<QImage> corrected(const QImage &image, const Quad &quad);

} // namespace PageOutline

} // namespace kelvara
