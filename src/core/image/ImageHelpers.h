#pragma once

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QSizeF>

namespace kelvara {

// Image operations the screens, the import pipeline and the PDF code share:
// gray and black-and-white copies, resolution, scaling, encoding and quarter
// turns.
//
// Sizes in points and resolution. An image has a size in pixels and a size
// in points (1/72 inch); the two are tied by its resolution, the QImage's
// dots per metre. Qt keeps dots per metre as whole numbers, so a resolution
// within half a dot per metre of a whole number of dots per inch is read as
// that number (300 DPI is stored as 11811 dots per metre and read back as
// exactly 300). An image without a resolution (0 dots per metre) counts as
// 72 DPI, where a point is a pixel. Note that QImage gives images it creates,
// and images read from files that state no resolution, the screen's
// resolution (or 100 DPI without a screen), not 72: code that reads image
// files decides what such an image means before using these functions.
//
// Images made here at a new size in points (the scaling operations) are
// 72 DPI, ARGB32 premultiplied and transparent before drawing, so a point
// of their size is one pixel.
//
// Every function is reentrant: it touches only its arguments, and QImage
// and QPainter on a QImage may be used on any thread.

// The image's resolution in dots per inch: its horizontal dots per metre as
// described above; 72 for an image without one.
double imageResolution(const QImage &image);

// The image's size in points: its pixel size × 72 ÷ its resolution (each
// direction by its own); an empty size for a null image.
QSizeF imageSize(const QImage &image);

// Gives the image the resolution under which its pixels measure `size` in
// points (each direction by its own). An empty or non-positive size leaves
// the image unchanged.
void setImageSize(QImage &image, QSizeF size);

// An 8-bit gray copy (Format_Grayscale8) with the image's pixel size and
// resolution. A transparent part counts as drawn over black. A null image
// gives a null image and the warning "***  grayRepresentation context is nil".
QImage grayRepresentation(const QImage &image);

// The black-and-white image of an 8-bit gray image: Format_Mono with the
// colour table {black, white}, so bit 1 is white and bit 0 black. A gray
// value of 128 or more gives 1, 127 or less 0. Bits are packed most
// significant first, eight pixels to a byte; each row starts at a new byte
// and the unused low bits of a row's last byte, and Qt's padding of the row
// to 32 bits, are 0. The resolution is kept. An image of another format
// gives a null image and a warning.
QImage binaryRepresentationFromGray(const QImage &gray);

// grayRepresentation(), then binaryRepresentationFromGray(); a null image
// when the gray copy fails.
QImage binaryRepresentation(const QImage &image);

// The image as JPEG at `quality` (0 ... 1; NSImageCompressionFactor), with a
// stated resolution of 72 DPI whatever the image's own. Empty on failure.
QByteArray dataForJPGWithCompressionQuality(const QImage &image, float quality);

// The image as PNG, its resolution in both directions set to currentDPI().
// Empty on failure (a null image included).
QByteArray dataForPNG(const QImage &image);

// The image's resolution as screens and encoders report it: pixel width × 72
// ÷ width in points, the product in single precision and the quotient
// rounded to single precision, then to the nearest whole number (halves away
// from zero). 72 for a null image or one without a positive width in points.
double currentDPI(const QImage &image);

// The same quotient rounded up instead (the resolution of one image
// representation, as the older code computes it).
double DPI(const QImage &image);

// The size in points at which the image shows at resolution `dpi`: its
// resolution r (pixel width × 72 ÷ width in points, in double precision,
// rounded up in single precision, logged at debug level as "current DPI %f")
// scales its size in points by dpi ÷ r, each direction rounded up in single
// precision. An empty size for a null image.
QSizeF sizeForDPI(const QImage &image, double dpi);

// A copy scaled into `target` (points). An image that already fits (its
// width and height in points at most the target's) is returned itself, as
// a shared copy of the same pixels: images are never enlarged. Otherwise the
// result has the target size; the image is drawn at the target size, or,
// proportionally, at its size × max(target width ÷ width, target height ÷
// height) (the factor in single precision), which covers the whole target;
// centred, so an overflow is cut off equally on both sides. `fill` has no
// effect; it exists for callers written against the three-argument form.
QImage imageByScalingToSize(const QImage &image, QSizeF target, bool proportionally, bool fill);
QImage imageByScalingToSize(const QImage &image, QSizeF target, bool proportionally);

// The largest size with the image's aspect ratio (width ÷ height, in
// points) that fits `size`: (size width, size width ÷ ratio) when size's own
// ratio is smaller than the image's, else (size height × ratio, size
// height). An empty size for a null image.
QSizeF sizeThatFits(const QImage &image, QSizeF size);

// A copy fitted into `target` (the ratios compared in single precision: the
// image's wider than the target's fits the width, else the height). The
// image itself is given the new size in points as well (setImageSize()), and
// the copy shows it drawn at that size. A null image, or an empty target,
// gives a null image and leaves the image unchanged.
QImage scaleToSize(QImage &image, QSizeF target);

// A new image of the same pixels, size and resolution: `color` first, the
// image drawn over it. A null image, or one without a positive size, gives
// a null image.
QImage imageOnColor(const QImage &image, const QColor &color);

// The image data helpers of the PDF toolkit and the scanning code: the
// resolution rounded to whole dots per inch, PNG and JPEG bytes that carry
// it, and quarter turns.

// The image's resolution in dots per inch: pixel width × 72 ÷ width in points
// (imageSize()), in double precision, rounded to the nearest whole number
// (halves away from zero). 72 for a null image.
double smartDPI(const QImage &image);

// The image as PNG whose pHYs chunk states smartDPI() in both directions, as
// smartDPI() × 39.3700787 pixels per metre (rounded to a whole number, which
// reads back as the same whole DPI). Empty for a null image or when encoding
// fails.
QByteArray smartDataForPNG(const QImage &image);

// The image as JPEG at `quality` (0 ... 1, 1 the best) whose JFIF header
// states smartDPI() in dots per inch. JPEG holds no transparency: transparent
// parts are drawn over white. A quality outside (0, 1] logs the warning "Only
// values between >0 and <=1 allowed, received <quality>" and is used all the
// same (the encoder takes 0 ... 100 % of it). Empty for a null image or when
// encoding fails.
QByteArray smartDataForJPG(const QImage &image, double quality);

// The image turned by `degrees`, which are cut toward zero to a multiple of 90
// (45 leaves it as it is, 135 is a quarter turn clockwise, -90 the same as
// 270): the image itself for a whole turn, else a new image turned clockwise
// (90), upside down (180) or counter-clockwise (270), whose size in points
// turns with it (the resolution of each direction goes along). Logs the
// steps at debug level ("level 1", "right", "orientation 6", with the EXIF
// orientation of the turn). A null image is returned as it is.
QImage smartImageWithRotation(const QImage &image, int degrees);

} // namespace kelvara
