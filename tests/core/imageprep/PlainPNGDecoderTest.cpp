/*
 * Checks a decoder for simple PNG files against Qt's own reader. Decoding has two stages: the
 * first looks at the file's layout and either takes the file or leaves it to Qt, the second
 * unpacks the pixels into an image the caller provides and may still fail. The tests write their
 * files byte by byte from a description with defaults, changing a field or two per case. Files
 * that are taken must come out as Qt decodes them, unusual ones must be turned down at the first
 * stage, and damaged pixel data at the second.
 */
#include "core/imageprep/PlainPNGDecoder.h"

#include "core/image/ImageHelpers.h"
#include "support/Deflated.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImageReader>
#include <QPainter>
#include <QtEndian>

#include <zlib.h>

using namespace kelvara;

namespace {

// PNG stores its numbers with the highest byte first, whatever the machine does.
QByteArray bigEndian32(quint32 value)
{
    QByteArray bytes(4, '\0');
    qToBigEndian(value, bytes.data());
    return bytes;
}

// A PNG chunk is length, type, body and check sum. The length counts the body alone, while the sum
// covers type and body, so the two are joined before it is taken.
QByteArray chunk(const char *type, const QByteArray &body)
{
    const QByteArray typeAndBody = QByteArray(type, 4) + body;
    const auto sum = quint32(crc32(0, reinterpret_cast<const Bytef *>(typeAndBody.constData()), uInt(typeAndBody.size())));
    return bigEndian32(quint32(body.size())) + typeAndBody + bigEndian32(sum);
}

// A small PNG written byte by byte, so that every filter and odd layout
// can be had.
struct PNGFile
{
    int width = 5;
    // Six rows, so that with the row number modulo 5 as filter each of the five PNG filters
    // occurs, and the first one twice.
    int height = 6;
    int colour = 2; // 0 gray, 2 RGB
    int depth = 8;
    int interlace = 0;
    QByteArray resolution; // pHYs body; empty for none
    bool resolutionAfterPixels = false;
    // At least 1, as the stream length is divided by it.
    int pixelChunks = 1;
    int windowBits = 15;
    QByteArray extraChunk; // a whole chunk, put before the pixels
    QByteArray rowsAppended; // raw bytes after the last row, inside the stream
    // The header still states the full height, so the stream then holds fewer rows than announced.
    int rowsLeftOut = 0;
    int filterOverride = -1; // every row's filter byte, when set
    QByteArray afterStream; // bytes after the compressed stream, in the last chunk
    bool damagedSum = false;
    bool withEnd = true;

    int bytesPerPixel() const { return colour == 2 ? 3 : 1; }
    QByteArray rows() const
    {
        QByteArray raw;
        // A fixed seed gives the same bytes on each run, so a failure can be repeated.
        quint32 seed = 12345;
        for (int y = 0; y < height - rowsLeftOut; ++y) {
            // Each row starts with its filter byte. The random bytes after it stand for already
            // filtered values, and as any byte is valid there, no filtering has to be done here.
            raw.append(char(filterOverride >= 0 ? filterOverride : y % 5));
            for (int x = 0; x < width * bytesPerPixel(); ++x) {
                seed = seed * 1103515245u + 12345u;
                raw.append(char(seed >> 24));
            }
        }
        return raw + rowsAppended;
    }
    QByteArray bytes() const
    {
        QByteArray header = bigEndian32(quint32(width)) + bigEndian32(quint32(height));
        // The two zeros are the compression and filter methods, for which PNG defines no other
        // value.
        header.append(char(depth)).append(char(colour)).append('\0').append('\0').append(char(interlace));
        QByteArray file = QByteArray("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header);
        if (!resolution.isEmpty() && !resolutionAfterPixels)
            file += chunk("pHYs", resolution);
        file += extraChunk;
        const QByteArray stream = test::deflated(rows(), windowBits) + afterStream;
        // Rounded up, so that the stream fits into the wanted number of chunks: 100 bytes in 9
        // chunks give parts of 12, eight full ones and a last one of 4.
        const qsizetype part = (stream.size() + pixelChunks - 1) / pixelChunks;
        for (qsizetype at = 0; at < stream.size(); at += part)
            file += chunk("IDAT", stream.mid(at, part));
        if (!resolution.isEmpty() && resolutionAfterPixels)
            file += chunk("pHYs", resolution);
        if (withEnd)
            file += chunk("IEND", {});
        // The end chunk takes 12 bytes and the sum of the pixel chunk before it 4, so the 20th
        // byte from the end is still pixel chunk data. Flipping one bit there leaves the stored
        // sum wrong for its chunk.
        if (damagedSum)
            file[file.size() - 20] = char(file[file.size() - 20] ^ 1);
        return file;
    }
};

// The body of a pHYs chunk: dots per unit across and down, then the unit, where 1 is the metre and
// 0 means that just the ratio is known.
QByteArray resolution(quint32 x, quint32 y, char unit)
{
    return bigEndian32(x) + bigEndian32(y) + QByteArray(1, unit);
}

QImage qtDecoded(const QByteArray &data)
{
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    return reader.read();
}

// Three outcomes: no value when the file is left to Qt, a null image when it was taken but its
// pixels were refused, and otherwise the decoded image.
std::optional<QImage> plainDecoded(const QByteArray &data)
{
    const std::optional<PlainPNGDecoder> decoder = PlainPNGDecoder::of(data);
    if (!decoder)
        return std::nullopt;
    // The caller allocates the image in the size and format the decoder asks for, and also owns
    // the buffer for the filtered rows.
    QImage image(decoder->size(), decoder->format());
    std::vector<uchar> filteredRows;
    if (!decoder->decodeInto(image, filteredRows))
        return QImage();
    return image;
}

// The resolution is compared as well, since QImage's comparison does not cover it. A failed ASSERT
// leaves just this helper, so the caller goes on with its next case.
void expectAsQtDecodes(const QByteArray &data)
{
    const QImage expected = qtDecoded(data);
    ASSERT_FALSE(expected.isNull());
    const std::optional<QImage> image = plainDecoded(data);
    ASSERT_TRUE(image.has_value()) << "left to Qt's reader";
    EXPECT_EQ(image->format(), expected.format());
    EXPECT_EQ(*image, expected);
    EXPECT_EQ(image->dotsPerMeterX(), expected.dotsPerMeterX());
    EXPECT_EQ(image->dotsPerMeterY(), expected.dotsPerMeterY());
}

QImage drawnPage(QImage::Format format)
{
    // An odd width, so that gray rows of 331 bytes are padded to 332 in memory.
    QImage page(331, 217, QImage::Format_RGB32);
    page.fill(QColor(250, 246, 238));
    QPainter painter(&page);
    painter.setPen(QColor(20, 40, 160));
    painter.setBrush(QColor(200, 60, 30));
    painter.drawEllipse(40, 30, 120, 90);
    painter.drawText(QPointF(150, 170), QStringLiteral("Invoice 2024-117"));
    // Ended by hand, as the image is changed and converted while the painter is still in scope.
    painter.end();
    page.setDotsPerMeterX(11811);
    page.setDotsPerMeterY(11811);
    return page.convertToFormat(format);
}

// A row of the case tables: a file that differs from the plain one as
// `change` says.
struct Case
{
    const char *name;
    PNGFile file;
};

// Starts from the plain file and applies the change, so a case table shows just what is special
// about each row.
template <typename Change>
PNGFile with(Change change)
{
    PNGFile file;
    change(file);
    return file;
}

} // namespace

TEST(PlainPNGDecoder, DecodesPlainFilesAsQtsReaderDoes)
{
    // The expected resolution is whatever Qt makes of the chunk, also without a unit or with a
    // zero, so no values are written down here.
    const Case cases[] = {
        {"rgb, every filter", PNGFile{}},
        {"gray, every filter", with([](PNGFile &f) { f.colour = 0; })},
        {"one pixel wide", with([](PNGFile &f) { f.width = 1; })},
        {"one gray row", with([](PNGFile &f) { f.colour = 0, f.height = 1, f.width = 7; })},
        {"tall, its pixels in many chunks", with([](PNGFile &f) { f.width = 3000, f.height = 400, f.pixelChunks = 37; })},
        {"resolution in metres", with([](PNGFile &f) { f.resolution = resolution(11811, 5905, 1); })},
        {"resolution without unit", with([](PNGFile &f) { f.resolution = resolution(11811, 5905, 0); })},
        {"resolution of zero", with([](PNGFile &f) { f.resolution = resolution(0, 4000, 1); })},
        {"pixel data in many chunks", with([](PNGFile &f) { f.pixelChunks = 9; })},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        expectAsQtDecodes(c.file.bytes());
    }
    // Files from the program's own encoder, in the colour and the gray format, next to the
    // handmade ones.
    for (const QImage::Format format : {QImage::Format_RGB32, QImage::Format_Grayscale8}) {
        SCOPED_TRACE(format);
        expectAsQtDecodes(smartDataForPNG(drawnPage(format)));
    }
}

// These files must be turned down before any pixels are unpacked. Some are valid PNGs with
// features that need more than plain decoding, others are broken in their chunks.
TEST(PlainPNGDecoder, LeavesEveryOtherFileToQtsReader)
{
    struct DataCase
    {
        const char *name;
        QByteArray data;
    };
    const QByteArray plain = PNGFile{}.bytes();
    // Cutting 30 bytes removes the end chunk (12), a check sum (4) and part of the pixel data. The
    // file that is too wide leaves out its six rows, which spares the test from building rows of 3
    // MB. 0x80000000 is one more than a signed int can hold.
    const DataCase cases[] = {
        {"no PNG", QByteArray("GIF89a")},
        {"only the signature", plain.left(8)},
        {"cut off in a chunk", plain.left(plain.size() - 30)},
        {"16 bits", with([](PNGFile &f) { f.depth = 16; }).bytes()},
        {"palette", with([](PNGFile &f) { f.colour = 3; }).bytes()},
        {"with alpha", with([](PNGFile &f) { f.colour = 6; }).bytes()},
        {"interlaced", with([](PNGFile &f) { f.interlace = 1; }).bytes()},
        {"no width", with([](PNGFile &f) { f.width = 0; }).bytes()},
        {"wider than libpng allows", with([](PNGFile &f) { f.width = 1'000'001, f.rowsLeftOut = 6; }).bytes()},
        {"a text chunk", with([](PNGFile &f) { f.extraChunk = chunk("tEXt", "Title\0Scan"); }).bytes()},
        {"a gamma", with([](PNGFile &f) { f.extraChunk = chunk("gAMA", bigEndian32(45455)); }).bytes()},
        {"a colour profile", with([](PNGFile &f) { f.extraChunk = chunk("sRGB", QByteArray(1, '\0')); }).bytes()},
        {"resolution after the pixels", with([](PNGFile &f) { f.resolution = resolution(11811, 11811, 1), f.resolutionAfterPixels = true; }).bytes()},
        {"resolution above a signed int", with([](PNGFile &f) { f.resolution = resolution(0x80000000u, 1, 1); }).bytes()},
        {"a damaged check sum", with([](PNGFile &f) { f.damagedSum = true; }).bytes()},
        {"no end", with([](PNGFile &f) { f.withEnd = false; }).bytes()},
        {"a stream with a small window", with([](PNGFile &f) { f.windowBits = 9; }).bytes()},
    };
    for (const DataCase &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(PlainPNGDecoder::of(c.data).has_value());
    }
}

// The layout of these files is sound and their check sums fit, so the first stage takes them; the
// damage shows when the stream is unpacked and its rows are counted.
TEST(PlainPNGDecoder, RefusesDamagedPixelData)
{
    // PNG filters run from 0 to 4, so 5 is unknown. A row is 1 + 5 × 3 = 16 bytes long: leaving
    // one out and adding 15 ends the data a single byte short. In the last row the stream unpacks
    // to no rows at all, with 40 stray bytes behind it.
    const Case cases[] = {
        {"an unknown filter", with([](PNGFile &f) { f.filterOverride = 5; })},
        {"a row short", with([](PNGFile &f) { f.rowsLeftOut = 1; })},
        {"a byte short", with([](PNGFile &f) { f.rowsLeftOut = 1, f.rowsAppended = QByteArray(15, '\1'); })},
        {"a byte more", with([](PNGFile &f) { f.rowsAppended = QByteArray(1, '\1'); })},
        {"data after the stream", with([](PNGFile &f) { f.afterStream = QByteArray(3, '\7'); })},
        {"no stream", with([](PNGFile &f) { f.height = 2, f.afterStream = QByteArray(40, '\7'), f.rowsLeftOut = 2; })},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<PlainPNGDecoder> decoder = PlainPNGDecoder::of(c.file.bytes());
        ASSERT_TRUE(decoder.has_value());
        QImage image(decoder->size(), decoder->format());
        std::vector<uchar> filteredRows;
        EXPECT_FALSE(decoder->decodeInto(image, filteredRows));
    }
}
