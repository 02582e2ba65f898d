#pragma once

#include <QByteArray>

#include <optional>

namespace kelvara {

// Recompresses the images of a PDF and keeps everything else: each colour
// or gray image that a page draws is resampled down to `dpi` at the size it
// is drawn at (never up), re-encoded as JPEG at `quality` (0 ... 1), and
// replaces the stream only when the new stream is smaller. 1-bit images,
// masks, images with colour-key masks and streams qpdf cannot decode stay
// as they are. An image drawn on several pages is sized for its largest
// drawing.
//
// Stateless; any thread. The bytes are untrusted: every image goes through
// the checks of EmbeddedImageReader.
namespace PdfImageRecompressor {

// The recompressed PDF; nothing when the bytes cannot be read or written.
std::optional<QByteArray> recompress(const QByteArray &pdf, int dpi, double quality);

} // namespace PdfImageRecompressor

} // namespace kelvara
