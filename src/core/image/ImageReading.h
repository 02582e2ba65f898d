#pragma once

#include "core/foundation/types/Result.h"

#include <QByteArray>
#include <QImage>

namespace kelvara {

// Why image bytes gave no image (domain "image").
enum class ImageReadError {
    notAnImage = 1, // no image reader knows the bytes, or they are damaged
    tooLarge = 2,   // more pixels than the reader may decode
};

// The image that image file bytes (JPEG, PNG, TIFF, ...) hold, decoded
// within a cap of `maxPixels` pixels.
//
// An image within the cap is read whole, however large Qt's own allocation
// limit (128 MB) would find it: a colour A4 page scanned at 600 dpi is
// 35 million pixels and 140 MB, and must be read. A JPEG above the cap is
// read scaled down to fit it (libjpeg decodes at a smaller size); its size
// in points stays, the resolution drops with the pixels. Other formats
// above the cap are refused with tooLarge: their readers decode the whole
// image before they scale it.
//
// Reentrant. Raises Qt's process-wide allocation limit to what the cap
// needs (allowImagesUpTo()).
Result<QImage> readImage(const QByteArray &bytes, qint64 maxPixels);

// Raises Qt's allocation limit for image readers so that images of
// `maxPixels` pixels (at up to 8 bytes each) decode; never lowers it. The
// limit is a plain process-wide value: call this at start, before threads
// read images (readImage() calls it too, and after the first raise it only
// reads the value).
void allowImagesUpTo(qint64 maxPixels);

} // namespace kelvara
