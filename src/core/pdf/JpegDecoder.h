#pragma once

#include <QByteArray>

#include <optional>

namespace kelvara {

// The samples of a baseline or progressive JPEG, as libjpeg gives them
// without colour conversion: 8 bits per component, interleaved, rows
// without padding. Four-component images that carry the Adobe marker are
// stored inverted by the programs that write them; they come back
// uninverted, so 0 is no ink, as in a PDF's DeviceCMYK.
struct JpegSamples
{
    int width = 0;
    int height = 0;
    int components = 0;
    QByteArray samples; // height × width × components bytes
};

// Decodes the JPEG bytes; nothing when they are no JPEG, are damaged, or
// the image has more than maxPixels pixels (checked before decoding, from
// the header). Reentrant: every call has its own decoder.
std::optional<JpegSamples> decodeJpeg(const QByteArray &bytes, qint64 maxPixels);

// Width × height as the JPEG's header gives them, without decoding the
// image; nothing when the bytes have no readable JPEG header. Reentrant.
std::optional<qint64> jpegPixels(const QByteArray &bytes);

} // namespace kelvara
