/*
 * Decodes a narrow kind of PNG in two steps. First of() walks the chunks, checks the layout and
 * notes where the pixel data lies; then decodeInto() joins those pieces, inflates them in one go
 * and undoes the row filters into the caller's image. The second step relies on the first for a
 * valid header and at least one non-empty piece, which holds because the constructor is private
 * and of() is its one user. Pieces are kept as offsets into the decoder's own byte array, not as
 * pointers, so they stay right when the decoder is copied.
 */
#include "core/imageprep/PlainPNGDecoder.h"

#include <QImageReader>

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

namespace kelvara {

namespace {

constexpr char pngSignature[] = "\x89PNG\r\n\x1a\n";
// Given apart, because sizeof would count the literal's closing zero and yield 9.
constexpr qsizetype pngSignatureLength = 8;
// libpng's own limit on either side; larger images are its to refuse.
constexpr quint32 largestPNGSide = 1'000'000;
quint32 bigEndian32(const uchar *bytes)
{
    // Each byte is widened before the shift; as a plain int, a first byte of 128 or more would
    // overflow. The bytes 0, 0, 1, 44 give 300.
    return (quint32(bytes[0]) << 24) | (quint32(bytes[1]) << 16) | (quint32(bytes[2]) << 8) | quint32(bytes[3]);
}

bool chunkSumHolds(const uchar *typeAndData, quint32 length, quint32 sum)
{
    // The sum covers the four type bytes and the data, but not the length field. The addition
    // cannot wrap, since of() has already limited the length to the 31-bit range.
    return crc32(crc32(0L, Z_NULL, 0), typeAndData, length + 4) == sum;
}

// One row's filter undone: `row` holds the filtered bytes and receives the
// pixels; `above` is the row before (zeros for the first).
template <int bytesPerPixel>
bool unfiltered(uchar filter, uchar *row, const uchar *above, qsizetype length)
{
    // All sums wrap modulo 256 through the cast to uchar, as the filters require. Rows must be
    // undone from left to right, since a byte may need the finished one a pixel before it.
    switch (filter) {
    case 0:
        return true;
    case 1:
        // The first pixel has no left neighbour, which counts as zero, so it stays as it is.
        for (qsizetype i = bytesPerPixel; i < length; ++i)
            row[i] = uchar(row[i] + row[i - bytesPerPixel]);
        return true;
    case 2:
        for (qsizetype i = 0; i < length; ++i)
            row[i] = uchar(row[i] + above[i]);
        return true;
    case 3:
        for (qsizetype i = 0; i < bytesPerPixel; ++i)
            row[i] = uchar(row[i] + (above[i] >> 1));
        // The average is taken in int to keep the carry: 200 and 101 give 150, while a sum cut to
        // a byte would be 45 and give 22.
        for (qsizetype i = bytesPerPixel; i < length; ++i)
            row[i] = uchar(row[i] + ((int(row[i - bytesPerPixel]) + above[i]) >> 1));
        return true;
    case 4:
        // With left and corner both zero, the prediction for the first pixel is always the byte
        // above.
        for (qsizetype i = 0; i < bytesPerPixel; ++i)
            row[i] = uchar(row[i] + above[i]);
        for (qsizetype i = bytesPerPixel; i < length; ++i) {
            const int left = row[i - bytesPerPixel];
            const int up = above[i];
            const int corner = above[i - bytesPerPixel];
            // The three distances from left + up - corner, simplified. With left 100, up 50 and
            // corner 60 that estimate is 90, the distances are 10, 40 and 30, and left is chosen.
            // Ties go to left, then up, then corner; another order would give other pixels.
            const int toLeft = std::abs(up - corner);
            const int toUp = std::abs(left - corner);
            const int toCorner = std::abs(left + up - 2 * corner);
            const int predicted = toLeft <= toUp && toLeft <= toCorner ? left : toUp <= toCorner ? up : corner;
            row[i] = uchar(row[i] + predicted);
        }
        return true;
    default:
        return false;
    }
}

} // namespace

std::optional<PlainPNGDecoder> PlainPNGDecoder::of(const QByteArray &data)
{
    if (data.size() < pngSignatureLength || std::memcmp(data.constData(), pngSignature, pngSignatureLength) != 0)
        return std::nullopt;
    const auto *bytes = reinterpret_cast<const uchar *>(data.constData());
    PlainPNGDecoder decoder(data);
    bool header = false;
    bool resolution = false;
    bool pixelsEnded = false;
    for (qsizetype at = pngSignatureLength;;) {
        // A chunk takes at least 12 bytes: length, type and check sum, four each.
        if (data.size() - at < 12)
            return std::nullopt;
        const quint32 length = bigEndian32(bytes + at);
        // Compared by subtraction, so that a huge length cannot overflow the sum. Only after this
        // test may the body and its check sum be read.
        if (length > quint32(std::numeric_limits<qint32>::max()) || data.size() - at - 12 < qsizetype(length))
            return std::nullopt;
        const uchar *type = bytes + at + 4;
        const uchar *body = type + 4;
        if (!chunkSumHolds(type, length, bigEndian32(body + length)))
            return std::nullopt;
        const auto is = [&](const char *name) { return std::memcmp(type, name, 4) == 0; };
        const bool pixels = is("IDAT");
        if (!decoder.m_pixelData.empty() && !pixels)
            pixelsEnded = true;
        if (is("IHDR")) {
            if (header || length != 13)
                return std::nullopt;
            header = true;
            const quint32 width = bigEndian32(body);
            const quint32 height = bigEndian32(body + 4);
            if (width == 0 || height == 0 || width > largestPNGSide || height > largestPNGSide)
                return std::nullopt;
            const uchar depth = body[8];
            const uchar colour = body[9];
            // Compression, filter method and interlacing: only the plain ones.
            if (depth != 8 || (colour != 0 && colour != 2) || body[10] != 0 || body[11] != 0 || body[12] != 0)
                return std::nullopt;
            decoder.m_size = QSize(int(width), int(height));
            decoder.m_gray = colour == 0;
        } else if (!header) {
            // The header has to be the first chunk.
            return std::nullopt;
        } else if (is("pHYs")) {
            if (resolution || length != 9 || !decoder.m_pixelData.empty())
                return std::nullopt;
            resolution = true;
            const quint32 x = bigEndian32(body);
            const quint32 y = bigEndian32(body + 4);
            if (x > quint32(std::numeric_limits<int>::max()) || y > quint32(std::numeric_limits<int>::max()))
                return std::nullopt;
            // Only a resolution in metres sets the image's; Qt keeps its
            // default for any other unit.
            if (body[8] == 1) {
                decoder.m_dotsPerMeterX = int(x);
                decoder.m_dotsPerMeterY = int(y);
            }
        } else if (pixels) {
            if (pixelsEnded)
                return std::nullopt;
            decoder.m_pixelData.push_back({qsizetype(body - bytes), qsizetype(length)});
        } else if (is("IEND")) {
            if (length != 0 || decoder.m_pixelData.empty())
                return std::nullopt;
            // Whatever follows the end chunk is not looked at.
            break;
        } else {
            // Other chunks, such as a gamma or a palette, could change what Qt makes of the image,
            // so the file is left to Qt.
            return std::nullopt;
        }
        at += 12 + qsizetype(length);
    }
    // libpng inflates with the window the stream's header declares, and
    // zlib with the largest: only streams that declare the largest are the
    // same to both.
    const auto first = std::find_if(decoder.m_pixelData.begin(), decoder.m_pixelData.end(), [](const Span &span) { return span.length > 0; });
    // The upper four bits of a zlib stream's first byte give its window size, 7 being the largest:
    // 0x78 passes, 0x68 does not. Empty chunks are skipped, because at their offset lies the check
    // sum instead of the stream.
    if (first == decoder.m_pixelData.end() || (bytes[first->offset] >> 4) != 7)
        return std::nullopt;
    // Qt's reader refuses images above its allocation limit; those are its
    // to refuse.
    const qint64 imageBytes = qint64(decoder.m_size.width()) * decoder.m_size.height() * (decoder.m_gray ? 1 : 4);
    const qint64 limit = qint64(QImageReader::allocationLimit()) * 1024 * 1024;
    if (limit > 0 && imageBytes > limit)
        return std::nullopt;
    return decoder;
}

bool PlainPNGDecoder::decodeInto(QImage &image, std::vector<uchar> &filteredRows) const
{
    // The rows below are written without further bounds checks, so a mismatch has to end here,
    // before anything is touched.
    if (image.size() != m_size || image.format() != format())
        return false;
    const int bytesPerPixel = m_gray ? 1 : 3;
    const qsizetype rowLength = qsizetype(m_size.width()) * bytesPerPixel;
    // Each row is preceded by one byte naming its filter.
    const qsizetype filteredLength = rowLength + 1;
    const int height = m_size.height();
    const auto *bytes = reinterpret_cast<const uchar *>(m_data.constData());

    // The stream whole: one chunk as it lies, several joined.
    QByteArray joined;
    const uchar *stream = bytes + m_pixelData.front().offset;
    qsizetype streamLength = m_pixelData.front().length;
    if (m_pixelData.size() > 1) {
        qsizetype total = 0;
        for (const Span &span : m_pixelData)
            total += span.length;
        joined.reserve(total);
        for (const Span &span : m_pixelData)
            joined.append(m_data.constData() + span.offset, span.length);
        stream = reinterpret_cast<const uchar *>(joined.constData());
        streamLength = joined.size();
    }

    try {
        // With pages of one size this allocates only the first time.
        filteredRows.resize(std::size_t(filteredLength * height));
    } catch (const std::bad_alloc &) {
        return false;
    }
    const std::unique_ptr<libdeflate_decompressor, decltype(&libdeflate_free_decompressor)> inflater(
        libdeflate_alloc_decompressor(), &libdeflate_free_decompressor);
    if (!inflater)
        return false;
    // Exactly the rows, and the stream ending with the last chunk: a stream
    // that would give more bytes, fewer, or has data after its end is damaged.
    std::size_t streamRead = 0;
    std::size_t rowsBytes = 0;
    if (libdeflate_zlib_decompress_ex(inflater.get(), stream, std::size_t(streamLength), filteredRows.data(),
                                      filteredRows.size(), &streamRead, &rowsBytes)
            != LIBDEFLATE_SUCCESS
        || streamRead != std::size_t(streamLength) || rowsBytes != filteredRows.size())
        return false;

    const std::vector<uchar> zeros(std::size_t(rowLength), 0);
    for (int y = 0; y < height; ++y) {
        uchar *filtered = filteredRows.data() + y * filteredLength;
        // Gray rows are copied first and undone inside the image, whose row above is already
        // finished. RGB cannot go that way: the filters work on three bytes a pixel, the image has
        // four.
        if (m_gray) {
            uchar *line = image.scanLine(y);
            std::memcpy(line, filtered + 1, std::size_t(rowLength));
            const uchar *above = y == 0 ? zeros.data() : image.constScanLine(y - 1);
            if (!unfiltered<1>(filtered[0], line, above, rowLength))
                return false;
            continue;
        }
        // In place: the row above is already undone.
        const uchar *above = y == 0 ? zeros.data() : filtered - filteredLength + 1;
        if (!unfiltered<3>(filtered[0], filtered + 1, above, rowLength))
            return false;
        // Written as whole 32-bit values, 0xffRRGGBB: the bytes 255, 128, 0 become 0xffff8000.
        auto *line = reinterpret_cast<quint32 *>(image.scanLine(y));
        const uchar *pixel = filtered + 1;
        for (int x = 0; x < m_size.width(); ++x, pixel += 3)
            line[x] = 0xff000000u | (quint32(pixel[0]) << 16) | (quint32(pixel[1]) << 8) | pixel[2];
    }
    if (m_dotsPerMeterX)
        image.setDotsPerMeterX(*m_dotsPerMeterX);
    if (m_dotsPerMeterY)
        image.setDotsPerMeterY(*m_dotsPerMeterY);
    return true;
}

} // namespace kelvara
