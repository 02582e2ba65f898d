#pragma once

#include "core/foundation/types/Result.h"
#include "core/pdf/SmartPDFPage.h"
#include "core/pdf/SmartPDFPageMeta.h"
#include "core/pdf/SmartPDFSqueezeMode.h"

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QSizeF>

#include <limits>
#include <memory>
#include <optional>

namespace kelvara {

// The encoding optimizeImage() chose.
enum class SmartImageMetaMode { undefined, png, jpg, jpg2000, tiff };

// An optimised image: the image, the byte size of the encoding that was
// chosen (the largest integer when none took place) and that encoding.
struct SmartImageMeta
{
    QImage image;
    qint64 count = std::numeric_limits<qint64>::max();
    SmartImageMetaMode mode = SmartImageMetaMode::undefined;
    // The chosen encoding's bytes (the image is decoded from them), so a
    // page can embed them without encoding again; empty for undefined.
    QByteArray encoded;
};

// Why a page could not be rendered.
enum class SmartPDFPageError {
    cannotCreateBitmap,
    cannotGetPageAndContext,
    couldNotOpenPageDictionary,
    couldNotReadResources,
    cannotCopyData,
};
inline constexpr char kSmartPDFPageErrorDomain[] = "SmartPDFPageError";

// Page images: renderings of PDF pages, the image text recognition reads,
// and images made as small as a recompression preset allows (resampling,
// gray or 1-bit colours with an Otsu threshold, PNG or JPEG by size).
//
// Images carry their size in points through their resolution (see
// core/image/ImageHelpers.h). Every rendering is refused above
// SmartPDFPage::kMaxRenderPixels pixels. Stateless and reentrant: any
// thread, pages used by one thread at a time.
namespace PageImages {

// Recognition renders: 300/72 pixels per point, at least 1024 points.
inline constexpr double kOCRScale = 300.0 / 72.0;
inline constexpr double kOCRMinimumSide = 1024;

// The size unchanged for a multiple of 180 degrees, else turned.
QSizeF rotatedSize(QSizeF size, qint64 rotation);
QSizeF scaledSize(QSizeF size, double fromDPI, double toDPI);
QSizeF squareSize(QSizeF size);

// The image text recognition reads for the meta: its original image turned
// by the meta's rotation, or its original page rendered with the meta's
// rotation added (the page itself stays as it is); nothing without either.
std::optional<QImage> smartOCRImage(const SmartPDFPageMeta &meta);
// The page's media box rendered into a square of max(width, height, 1024)
// × 300/72 pixels, without annotations, on white, kept in memory; its size
// in points is the page's (turned) media box. Null when it cannot be
// rendered.
QImage smartOCRPageImage(const SmartPDFPage &page);
// The same at `pixelsPerPoint` (within the pixel cap) instead of the square.
QImage smartOCRPageImage(const SmartPDFPage &page, double pixelsPerPoint);
// The resolution, in dots per inch of the page's media box width, of the
// widest image the page's resources list (a scan's own resolution); nothing
// when it lists none.
std::optional<double> scanResolution(const SmartPDFPage &page);

// The crop box turned by the page's rotation, rendered at `dpi` (pixel size
// truncated), without annotations or layers; its resolution is dpi.
Result<QImage> renderPageImage(const SmartPDFPage &page, int dpi);
// The same at a given pixel size; cannotCreateBitmap for an empty size or
// one above the pixel cap, cannotGetPageAndContext when the page does not
// render.
Result<QImage> renderBitmap(const SmartPDFPage &page, QSize pixels);
// renderPageImage(), or nothing with the warning "Failed to render page
// image: ...".
std::optional<QImage> smartPageImage(const SmartPDFPage &page, int dpi);

// Otsu's threshold of 8-bit gray samples; 128 for no samples. On equal
// variances the lower level wins.
int otsuThreshold(const uchar *samples, qint64 count);
// The image on white as 8-bit gray (its resolution kept); null for a null
// image.
QImage grayStaging(const QImage &image);
// A 32-bit rendering (QtPdf's: ARGB32, transparent where nothing was drawn)
// as 8-bit gray over white, written into the rendering's own buffer: the
// result shares it (rows keep the rendering's stride), no second image is
// made. Other formats are converted to ARGB32 first; null for a null image.
QImage grayOnWhite(QImage rendered);
// Packed 1-bit rows of a gray image, (width + 7) / 8 bytes each, most
// significant bit first: set bits are samples above `threshold` (white).
QByteArray packedBlackAndWhite(const QImage &gray, int threshold);
// The image in black and white by its Otsu threshold: Format_Mono with
// index 0 black and 1 white, resolution kept. Nothing for an empty image.
std::optional<QImage> makeBlackAndWhiteImage(const QImage &image);
// The image as 8-bit gray over white, resolution kept; nothing for an
// empty image.
std::optional<QImage> makeGrayscaleImage(const QImage &image);
// colors: the image itself; graytones: gray; blackAndWhite: 1-bit. The
// image itself when the conversion fails (with a warning).
QImage applyColorConversion(const QImage &image, SmartPDFSqueezeColors colors);

// The image resampled to `dpi` at the same size in points (on white when it
// is not 8-bit RGB); the image itself when that fails.
QImage smartImageTransform(const QImage &image, int dpi);

// The image made as small as the preset allows: resampled down to its dpi
// (never up), its colours reduced, encoded as PNG and as JPEG at its
// quality, the smaller kept (PNG on a tie). Without a preset the image
// itself with count max and mode undefined. A non-zero `size` becomes the
// result's size in points.
SmartImageMeta optimizeImage(const QImage &image, const std::shared_ptr<SmartPDFSqueezeMode> &squeeze, QSizeF size);
// The page rendered at the preset's dpi (without annotations) and
// optimised to its media box size (turned with its rotation); nothing
// when the rendering fails.
std::optional<SmartImageMeta> optimizeImage(const SmartPDFPage &page, const std::shared_ptr<SmartPDFSqueezeMode> &squeeze);

// The image shown at `size` points, pixels unchanged.
QImage imageToSize(const QImage &image, QSizeF size);
// The image shrunk (never enlarged) to fit the paper, portrait or landscape
// as the image is.
QImage imageFittingPaper(const QImage &image, double widthMM, double heightMM);

} // namespace PageImages

} // namespace kelvara
