#pragma once

#include "core/pdf/EmbeddedImage.h"

#include <qpdf/QPDFObjectHandle.hh>

#include <QString>

#include <functional>
#include <optional>

namespace kelvara {

// Receives each image of a page with the name the page's resources list it
// under. Called synchronously, before extractImages() returns.
using EmbeddedImageExtractor = std::function<void(const EmbeddedImage &image, const QString &name)>;

// Reads the image objects listed directly in a page's resources ("XObject";
// images inside form objects and inline images are not visited).
//
// Everything read from the PDF is untrusted: every size is checked against
// the data and against the limits below before anything is read or
// allocated, so a damaged or hostile image object is refused with a
// RawDecodingError, never read past. Filters are removed by qpdf, except
// DCT and JPX (JPEG and JPEG 2000) whose bytes stay encoded; qpdf cannot
// decode CCITT and JBIG2, so an image using them is checked for its colour
// space and sizes first and then refused with cannotCopyData.
//
// The functions work on qpdf objects of one QPDF: the caller holds that
// QPDF's lock (PdfSource) for the whole call. Stateless otherwise.
class EmbeddedImageReader
{
public:
    // Images larger than this are refused (cannotConstructImage): about
    // 11600 × 11600 pixels, a full A3 page at 900 dpi.
    static constexpr qint64 kMaxPixels = qint64(1) << 27;
    // The largest colour lookup or ICC profile read (corruptColorSpace beyond).
    static constexpr qint64 kMaxTableBytes = 16 * 1024 * 1024;
    // The most JPEG or JPEG 2000 bytes read out of a stream with further filters.
    static constexpr qint64 kMaxEncodedBytes = 256 * 1024 * 1024;

    // Visits every entry of the page's "XObject" resources in the order
    // qpdf keeps them (sorted by name). Throws PDFReadError when the page
    // object is no dictionary or has no "Resources" dictionary; a page
    // without "XObject" is no error. A single image's error is logged as a
    // warning "Error <case>" and the visit goes on with the next entry.
    static void extractImages(QPDFObjectHandle page, const EmbeddedImageExtractor &extractor);

    // One XObject: nothing when it is no image stream (a form, no subtype);
    // the image otherwise. Throws RawDecodingError, or PDFReadError
    // cannotCopyData when the stream's data cannot be read.
    static std::optional<EmbeddedImage> decodeImage(QPDFObjectHandle object);

    // A colour-space description; throws RawDecodingError.
    static PdfColorSpace parseColorSpace(QPDFObjectHandle object);
};

} // namespace kelvara
