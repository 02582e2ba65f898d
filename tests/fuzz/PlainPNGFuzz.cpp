// Fuzz target: the decoder of plain PNG pages. Whatever the bytes,
// it takes them or leaves them, and every image it makes is the one Qt's
// reader makes of the same file. Inputs that start like a PNG get their
// check sums mended first.
#include "core/imageprep/PlainPNGDecoder.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>

#include <zlib.h>

#include <cstdint>
#include <cstdlib>

namespace {

// The chunks' check sums set right, so that mutations reach the pixels.
void summed(QByteArray &bytes)
{
    auto *at = reinterpret_cast<uchar *>(bytes.data());
    for (qsizetype offset = 8; bytes.size() - offset >= 12;) {
        const quint32 length = (quint32(at[offset]) << 24) | (quint32(at[offset + 1]) << 16) | (quint32(at[offset + 2]) << 8) | at[offset + 3];
        if (length > quint32(bytes.size() - offset - 12))
            return;
        const uLong sum = crc32(0, at + offset + 4, uInt(length + 4));
        uchar *end = at + offset + 8 + length;
        end[0] = uchar(sum >> 24), end[1] = uchar(sum >> 16), end[2] = uchar(sum >> 8), end[3] = uchar(sum);
        offset += 12 + qsizetype(length);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    if (size > 0 && data[0] == 0x89)
        summed(bytes);
    const std::optional<kelvara::PlainPNGDecoder> decoder = kelvara::PlainPNGDecoder::of(bytes);
    // Headers of huge images are read, their pixels not: the run stays short.
    if (!decoder || qint64(decoder->size().width()) * decoder->size().height() > 1'000'000)
        return 0;
    QImage image(decoder->size(), decoder->format());
    std::vector<uchar> filteredRows;
    if (image.isNull() || !decoder->decodeInto(image, filteredRows))
        return 0;
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QImage expected = reader.read();
    if (expected != image || expected.dotsPerMeterX() != image.dotsPerMeterX() || expected.dotsPerMeterY() != image.dotsPerMeterY())
        std::abort();
    return 0;
}
