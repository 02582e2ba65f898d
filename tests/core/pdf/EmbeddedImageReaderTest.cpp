/*
 * Checks how images are read out of PDF pages: their layout and colours, the warning for each
 * broken one, and the limits on decoded bytes and pixels. Most tests build a page in memory, write
 * it, read it back with qpdf and collect images, warnings and remaining budget in one Extracted
 * value. Images arrive sorted by resource name, not in the order in which they were added, and
 * many expectations rely on that. A refused image must not stop the ones after it, so a valid
 * image often follows the bad ones. Large inputs are made as compact zlib streams rather than held
 * in memory.
 */
#include "core/pdf/EmbeddedImageReader.h"

#include "PdfFixtures.h"
#include "support/LogRecorder.h"

#include "core/pdf/SmartPDFDocument.h"

#include <QImage>

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>

namespace kelvara {
namespace {

using test::PdfBuilder;

// What one read produced. The images are in the order of the callbacks, so position k in a test is
// the k-th name in sorted order.
struct Extracted
{
    std::vector<std::pair<QString, EmbeddedImage>> images;
    QStringList warnings;
    EmbeddedImageBudget left; // what the read left of its budget
};

// Writes a page with these XObjects, reads it back with qpdf and extracts.
Extracted extractFrom(PdfBuilder &builder, const std::vector<std::pair<std::string, QPDFObjectHandle>> &objects,
                      EmbeddedImageBudget budget = {})
{
    // The page is written out and parsed again, so the reader meets the streams as they come from
    // a file and not as the builder's live objects.
    builder.addPageWithXObjects(objects);
    // `owner` keeps the parsed document alive; `page` and the streams it refers to depend on it.
    auto [owner, page] = test::firstPage(builder.bytes());
    // In place before the reader runs, so that it records the warnings of this read.
    test::LogRecorder recorder;
    Extracted result;
    EmbeddedImageReader reader(budget);
    // The images are copied out of the callback, since the reader hands them over one at a time.
    reader.extractImages(page, [&](const EmbeddedImage &image, const QString &name) {
        result.images.emplace_back(name, image);
    });
    for (const QString &message : recorder.warnings())
        result.warnings.append(message);
    // The reader counts down a budget of its own, so the rest has to be fetched from it; the
    // `budget` passed in keeps its starting values.
    result.left = reader.budget();
    return result;
}

QStringList names(const Extracted &extracted)
{
    QStringList result;
    for (const auto &[name, image] : extracted.images)
        result.append(name);
    return result;
}

// A zlib stream of `mebibytes` MiB of zeros, about 1 KiB per MiB, made
// without holding the zeros: a block that inflates to one MiB of zeros
// refers only to the zeros before it, so it can be repeated.
QByteArray zerosFlate(int mebibytes)
{
    const QByteArray zeros(1 << 20, '\0');
    z_stream stream{};
    EXPECT_EQ(deflateInit(&stream, Z_BEST_COMPRESSION), Z_OK);
    const auto deflated = [&stream](const QByteArray &input, int flush) {
        // deflateBound() is meant for a stream finished in one call. The 64 extra bytes leave room
        // for the marker that a sync flush appends.
        QByteArray output(qsizetype(deflateBound(&stream, uLong(input.size()))) + 64, Qt::Uninitialized);
        // zlib may declare its input pointer without const, but deflate() does not write through
        // it.
        stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(input.constData()));
        stream.avail_in = uInt(input.size());
        stream.next_out = reinterpret_cast<Bytef *>(output.data());
        stream.avail_out = uInt(output.size());
        EXPECT_NE(deflate(&stream, flush), Z_STREAM_ERROR);
        // avail_out now says how much of the buffer stayed free; what remains is the output of
        // this call alone.
        output.truncate(output.size() - qsizetype(stream.avail_out));
        return output;
    };
    QByteArray result = deflated(zeros, Z_SYNC_FLUSH); // with the zlib header
    // A sync flush ends on a byte boundary, so this second block can be appended any number of
    // times. The first one cannot, as it starts with the zlib header.
    const QByteArray more = deflated(zeros, Z_SYNC_FLUSH);
    // Starts at 1 because the first MiB is already in `result`; `mebibytes` must be at least 1.
    for (int i = 1; i < mebibytes; ++i)
        result += more;
    // Adds the closing block and the trailer, whose checksum covers only the two MiB that zlib has
    // seen.
    result += deflated(QByteArray(), Z_FINISH);
    deflateEnd(&stream);
    // The checksum of all those zeros, in place of the one of two MiB.
    const quint32 adler = (quint32((qint64(mebibytes) << 20) % 65521) << 16) | 1u;
    // The trailer is the last four bytes of the stream, highest byte first, hence the shifts from
    // 24 down to 0.
    result.chop(4);
    for (int shift = 24; shift >= 0; shift -= 8)
        result += char((adler >> shift) & 0xff);
    return result;
}

QByteArray repeated(QByteArray pattern, int times)
{
    return pattern.repeated(times);
}

TEST(EmbeddedImageReader, RawSamplesKeepTheirLayout)
{
    PdfBuilder builder;
    QByteArray indexedTable;
    // Entry i is the colour (i, 255 - i, 0), so a decoded colour tells which index was looked up.
    for (int i = 0; i < 256; ++i) {
        indexedTable += char(i);
        indexedTable += char(255 - i);
        indexedTable += char(0);
    }
    // The table contains zero bytes and brackets, so it is made as a string object and put into
    // the array afterwards, instead of being written into the PDF text.
    QPDFObjectHandle table = QPDFObjectHandle::newString(indexedTable.toStdString());
    QPDFObjectHandle indexed = PdfBuilder::object("[/Indexed /DeviceRGB 255 ()]");
    indexed.setArrayItem(3, table);
    QPDFObjectHandle indexedImage = builder.stream("<< /Type /XObject /Subtype /Image /Width 4 /Height 2 /BitsPerComponent 8 >>",
                                                   QByteArray("\x00\x40\x80\xff\x00\x40\x80\xff", 8), true);
    indexedImage.getDict().replaceKey("/ColorSpace", indexed);

    const Extracted extracted = extractFrom(
        builder,
        {{"Rgb", builder.stream("<< /Type /XObject /Subtype /Image /Width 100 /Height 50 /ColorSpace /DeviceRGB "
                                "/BitsPerComponent 8 >>",
                                repeated(QByteArray("\xff\x00\x00", 3), 100 * 50), true)},
         {"Bits", builder.stream("<< /Subtype /Image /Width 10 /Height 3 /ColorSpace /DeviceGray /BitsPerComponent 1 >>",
                                 QByteArray("\xff\xc0\x00\x00\xaa\x80", 6))},
         {"Indexed", indexedImage}});

    ASSERT_EQ(extracted.images.size(), 3u);
    EXPECT_TRUE(extracted.warnings.isEmpty()) << extracted.warnings.join(QLatin1Char('\n')).toStdString();
    // In sorted order, not in the order above. Ten pixels of one bit take 2 bytes a row and 100
    // RGB pixels take 300. The probe (9, 0) reads the second set bit of 0xc0, so it is white. The
    // probe (1, 1) reads index 0x40, which gives (0x40, 0xbf, 0).
    const struct
    {
        const char *name;
        int width, height, bitsPerPixel, bytesPerRow;
        QPoint probe;
        QRgb colour;
    } cases[] = {
        {"Bits", 10, 3, 1, 2, {9, 0}, qRgb(255, 255, 255)},
        {"Indexed", 4, 2, 8, 4, {1, 1}, qRgb(0x40, 0xbf, 0)},
        {"Rgb", 100, 50, 24, 300, {99, 49}, qRgb(255, 0, 0)},
    };
    for (std::size_t k = 0; k < std::size(cases); ++k) {
        const auto &c = cases[k];
        SCOPED_TRACE(c.name);
        // Stops at a wrong name, so that an image is not compared with the values of another.
        ASSERT_EQ(extracted.images[k].first, QString::fromLatin1(c.name));
        const EmbeddedImage &image = extracted.images[k].second;
        ASSERT_TRUE(image.isRaw());
        EXPECT_EQ(image.raw().width, c.width);
        EXPECT_EQ(image.raw().height, c.height);
        EXPECT_EQ(image.raw().bitsPerPixel, c.bitsPerPixel);
        EXPECT_EQ(image.raw().bytesPerRow, c.bytesPerRow);
        const QImage decoded = image.raw().toImage();
        ASSERT_FALSE(decoded.isNull());
        EXPECT_EQ(decoded.size(), QSize(c.width, c.height));
        EXPECT_EQ(decoded.pixel(c.probe), c.colour);
    }
    // The 1-bit row 1 is 0x00 0x00: black.
    EXPECT_EQ(extracted.images[0].second.raw().toImage().pixel(0, 1), qRgb(0, 0, 0));
}

TEST(EmbeddedImageReader, JpegsAreTaggedWithTheirColourSpaceOrKeptEncoded)
{
    PdfBuilder builder;
    const QByteArray cmyk = test::solidJpeg(16, 8, {0, 255, 255, 0}); // no cyan and black: red
    const QByteArray gray = test::solidJpeg(8, 8, {128});
    // Not a decodable image. It has to come back unchanged, which shows that JPXDecode data is
    // passed on without being decoded.
    const QByteArray junk = QByteArray("\x00\x00\x00\x0c", 4) + QByteArray("jP  not really JPEG 2000");
    // qCompress() puts a four-byte length in front of its zlib stream; mid(4) removes it, as
    // FlateDecode expects the bare stream.
    const Extracted extracted = extractFrom(
        builder,
        {{"Cmyk", builder.stream("<< /Subtype /Image /Width 16 /Height 8 /ColorSpace /DeviceCMYK /BitsPerComponent 8 "
                                 "/Filter /DCTDecode >>",
                                 cmyk)},
         {"Plain", builder.stream("<< /Subtype /Image /Width 8 /Height 8 /BitsPerComponent 8 /Filter /DCTDecode >>", gray)},
         {"Jpx", builder.stream("<< /Subtype /Image /Width 8 /Height 8 /ColorSpace /DeviceRGB /Filter /JPXDecode >>", junk)},
         {"Wrapped", builder.stream("<< /Subtype /Image /Width 8 /Height 8 /ColorSpace /DeviceGray /BitsPerComponent 8 "
                                    "/Filter [/FlateDecode /DCTDecode] >>",
                                    qCompress(gray).mid(4))}});

    ASSERT_EQ(extracted.images.size(), 4u);
    // A JPEG with a named colour space is decoded into samples tagged with that space: four
    // components of 8 bits make 32 bits per pixel.
    const EmbeddedImage &tagged = extracted.images[0].second;
    ASSERT_TRUE(tagged.isRaw());
    EXPECT_EQ(tagged.raw().colorSpace.family, PdfColorSpace::Family::deviceCMYK);
    EXPECT_EQ(tagged.raw().bitsPerPixel, 32);
    const QRgb red = tagged.raw().toImage().pixel(3, 3);
    // Bounds instead of exact values, because JPEG coding and the conversion from CMYK both shift
    // the colour a little.
    EXPECT_GT(qRed(red), 240);
    EXPECT_LT(qGreen(red), 15);

    const EmbeddedImage &jpx = extracted.images[1].second;
    ASSERT_FALSE(jpx.isRaw());
    EXPECT_EQ(jpx.jpg(), junk);
    // Without a /ColorSpace there is nothing to tag the samples with, so the JPEG is handed out
    // byte for byte.
    const EmbeddedImage &plain = extracted.images[2].second;
    ASSERT_FALSE(plain.isRaw());
    EXPECT_EQ(plain.jpg(), gray);
    const EmbeddedImage &wrapped = extracted.images[3].second;
    ASSERT_TRUE(wrapped.isRaw()) << "the Flate layer in front of the JPEG is removed";
    EXPECT_NEAR(qGray(wrapped.raw().toImage().pixel(2, 2)), 128, 3);
}

TEST(EmbeddedImageReader, BrokenImagesAreSkippedWithTheirError)
{
    // Shared start of most cases: 10 by 2 pixels of 8 bits. In gray that needs exactly the 20
    // bytes of `twenty`, so a case fails for the entry it adds and not for lack of data.
    const std::string image = "/Subtype /Image /Width 10 /Height 2 /BitsPerComponent 8 ";
    const QByteArray twenty(20, '\x7f');
    // RGB needs 10 * 3 * 2 = 60 bytes, so 20 are too few. The /Decode case gets all 60, which
    // leaves its two numbers, where three components need six, as the only fault. An index range
    // up to 255 needs 256 * 3 = 768 table bytes. The huge image has 4e18 pixels of 6 bytes, more
    // than a signed 64-bit number can hold.
    const struct
    {
        const char *name;
        std::string dictionary;
        QByteArray data;
        const char *warning;
    } cases[] = {
        {"stencil mask in CCITT", "<< /Subtype /Image /Width 10 /Height 2 /ImageMask true /BitsPerComponent 1 "
                                  "/Filter /CCITTFaxDecode /DecodeParms << /K -1 /Columns 10 >> >>",
         QByteArray("\x00\x10\x01", 3), "Error noColorSpace([\"CCITTFaxDecode\"])"},
        {"no filters and no colour space", "<< " + image + ">>", twenty, "Error noColorSpace(nil)"},
        {"gray in CCITT, which qpdf cannot decode", "<< " + image + "/ColorSpace /DeviceGray /Filter /CCITTFaxDecode >>",
         twenty, "Error cannotCopyData"},
        {"lookup table of 256 colours", "<< " + image + "/ColorSpace [/Indexed /DeviceRGB 256 <00>] >>", twenty,
         "Error corruptColorSpace"},
        {"lookup table shorter than the index range", "<< " + image + "/ColorSpace [/Indexed /DeviceRGB 255 <000000>] >>",
         twenty, "Error corruptColorSpace"},
        {"lookup given as a number", "<< " + image + "/ColorSpace [/Indexed /DeviceRGB 1 7] >>", twenty,
         "Error noLookupTable"},
        {"calibrated RGB", "<< " + image + "/ColorSpace [/CalRGB << /WhitePoint [0.95 1 1.09] >>] >>", twenty,
         "Error unknownColorSpace(\"CalRGB\")"},
        {"pattern", "<< " + image + "/ColorSpace /Pattern >>", twenty, "Error unknownColorSpace(\"Pattern\")"},
        {"Lab without white point", "<< " + image + "/ColorSpace [/Lab << >>] >>", twenty, "Error corruptColorSpace"},
        {"no width", "<< /Subtype /Image /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 8 >>", twenty,
         "Error cannotReadSize"},
        {"no bits per component", "<< /Subtype /Image /Width 10 /Height 2 /ColorSpace /DeviceGray >>", twenty,
         "Error cannotReadBitsPerComponent"},
        {"fewer samples than the rows need", "<< " + image + "/ColorSpace /DeviceRGB >>", twenty,
         "Error cannotConstructImage"},
        {"3 bits per component", "<< /Subtype /Image /Width 10 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 3 >>",
         twenty, "Error cannotConstructImage"},
        {"decode array for one of three components", "<< " + image + "/ColorSpace /DeviceRGB /Decode [1 0] >>",
         twenty.repeated(3), "Error cannotConstructImage"},
        {"negative height", "<< /Subtype /Image /Width 10 /Height -2 /ColorSpace /DeviceGray /BitsPerComponent 8 >>",
         twenty, "Error cannotConstructImage"},
        {"width times height past the limit",
         "<< /Subtype /Image /Width 2000000000 /Height 2000000000 /ColorSpace /DeviceRGB /BitsPerComponent 16 >>", twenty,
         "Error cannotConstructImage"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        PdfBuilder builder;
        // "Bad" sorts before "Good", so getting "Good" shows that the reader went on after the
        // failure.
        const Extracted extracted = extractFrom(
            builder, {{"Bad", builder.stream(c.dictionary, c.data)},
                      {"Good", builder.stream("<< " + image + "/ColorSpace /DeviceGray >>", twenty, true)}});
        ASSERT_EQ(extracted.images.size(), 1u);
        EXPECT_EQ(extracted.images[0].first, QStringLiteral("Good"));
        // Exactly one warning: the broken image is reported once and the valid one not at all.
        EXPECT_EQ(extracted.warnings, QStringList{QString::fromLatin1(c.warning)});
    }
}

TEST(EmbeddedImageReader, ColourSpacesThatReferToThemselvesAreRefused)
{
    PdfBuilder builder;
    QPDFObjectHandle profile = builder.stream("<< /N 3 >>", QByteArray(128, 'p'));
    // An indirect object, so that the profile's dictionary can refer back to this same array and
    // close the loop: space, profile, alternate, space.
    QPDFObjectHandle space = builder.qpdf().makeIndirectObject(PdfBuilder::object("[/ICCBased null]"));
    space.setArrayItem(1, profile);
    profile.getDict().replaceKey("/Alternate", space); // a loop through the alternate
    QPDFObjectHandle image = builder.stream("<< /Subtype /Image /Width 2 /Height 1 /BitsPerComponent 8 >>", "abcdef");
    image.getDict().replaceKey("/ColorSpace", space);
    const Extracted extracted = extractFrom(builder, {{"Loop", image}});
    EXPECT_TRUE(extracted.images.empty());
    // The reader has to stop following the loop by itself and report one ordinary warning; endless
    // recursion would end the whole test run.
    EXPECT_EQ(extracted.warnings, QStringList{QStringLiteral("Error corruptColorSpace")});
}

TEST(EmbeddedImageReader, PagesWithoutImages)
{
    PdfBuilder builder;
    // Empty resources are valid and mean no images, so there is no exception. Only a page without
    // any resources, further down, is an error.
    builder.addPage(QRectF(0, 0, 100, 100), PdfBuilder::object("<< >>"));
    auto [owner, page] = test::firstPage(builder.bytes());
    int calls = 0;
    EmbeddedImageReader reader;
    EXPECT_NO_THROW(reader.extractImages(page, [&](const EmbeddedImage &, const QString &) { ++calls; }));

    PdfBuilder withForm;
    // A form is an XObject too, but its subtype is not an image, so it is not handed out.
    const Extracted forms = extractFrom(
        withForm, {{"Form", withForm.stream("<< /Type /XObject /Subtype /Form /BBox [0 0 10 10] >>", "0 0 m 1 1 l S")}});
    EXPECT_TRUE(forms.images.empty());
    EXPECT_EQ(calls, 0);

    QPDFObjectHandle noResources = QPDFObjectHandle::parse("<< /Type /Page >>");
    try {
        reader.extractImages(noResources, [](const EmbeddedImage &, const QString &) {});
        // Reached only when nothing was thrown. An exception of another type is not caught below
        // and fails the test as well.
        ADD_FAILURE() << "no exception";
    } catch (const PDFReadError &error) {
        EXPECT_EQ(error.kind(), PDFReadError::Case::couldNotReadResources);
    }
}

// Image dictionaries put together from valid and damaged values, thousands
// of them: none may crash or read past its data (run this under
// AddressSanitizer), and every raw result must turn into an image.
TEST(EmbeddedImageReader, DamagedDictionariesNeverCrash)
{
    // The lists mix usable values with zero, negative, fractional and wrongly typed ones, and with
    // the largest 32-bit and 64-bit integers, where a product of sizes could overflow. An empty
    // string leaves the key out.
    const std::vector<std::string> widths = {"1", "7", "10", "0", "-3", "65536", "2147483647", "9223372036854775807", "2.5", "(x)", ""};
    const std::vector<std::string> bits = {"1", "2", "4", "8", "16", "0", "3", "32", "-8", "", "/Eight"};
    const std::vector<std::string> spaces = {
        "/DeviceGray", "/DeviceRGB", "/DeviceCMYK", "/CalGray", "[]", "[/Indexed]", "[/Indexed /DeviceRGB]",
        "[/Indexed /DeviceRGB 3 <00112233445566778899aabb>]", "[/Indexed /DeviceRGB 3 <0011>]",
        "[/Indexed /DeviceCMYK 1 <0011223344556677>]", "[/Indexed [/Indexed /DeviceGray 1 <0011>] 1 <00>]",
        "[/Indexed /DeviceGray -1 <00>]", "[/Indexed /DeviceGray 255 (x)]", "[/Lab << /WhitePoint [0.95 1 1.09] >>]",
        "[/Lab << /WhitePoint [0.95] >>]", "[/Lab << /WhitePoint [0.95 1 1.09] /Range [0] >>]",
        "[/Lab << /WhitePoint [0 0 0] >>]", "[/ICCBased 7]", "42", "",
    };
    const std::vector<std::string> decodes = {"", "/Decode [1 0]", "/Decode [1 0 1 0 1 0 1 0]", "/Decode []",
                                              "/Decode [(a) (b)]", "/Decode 3"};
    const std::vector<std::string> filters = {"", "/Filter /FlateDecode", "/Filter /DCTDecode", "/Filter /JPXDecode",
                                              "/Filter [/FlateDecode /DCTDecode]", "/Filter /JBIG2Decode",
                                              "/Filter [/ASCIIHexDecode]", "/Filter 5"};
    // A fixed seed, and a generator whose sequence the C++ standard defines, so a failing round
    // comes up again in the next run.
    std::mt19937 random(20240611);
    const auto pick = [&](const std::vector<std::string> &values) { return values[random() % values.size()]; };
    int decoded = 0;
    for (int round = 0; round < 25; ++round) {
        PdfBuilder builder;
        std::vector<std::pair<std::string, QPDFObjectHandle>> objects;
        for (int i = 0; i < 60; ++i) {
            std::string dictionary = "<< /Subtype /Image";
            for (const auto &[key, value] : {std::pair{"/Width", pick(widths)}, std::pair{"/Height", pick(widths)},
                                             std::pair{"/BitsPerComponent", pick(bits)},
                                             std::pair{"/ColorSpace", pick(spaces)}}) {
                if (!value.empty())
                    dictionary += std::string(" ") + key + " " + value;
            }
            dictionary += " " + pick(decodes) + " " + pick(filters) + " >>";
            // From 0 to 399 bytes, often far fewer than the dictionary promises. The buffer starts
            // uninitialised and the loop fills each byte.
            QByteArray data(int(random() % 400), Qt::Uninitialized);
            for (char &byte : data)
                byte = char(random());
            objects.emplace_back("I" + std::to_string(i), builder.stream(dictionary, data));
        }
        // One image of 7 * 7 = 49 bytes that is valid in every round, whatever the random ones
        // turn out to be.
        objects.emplace_back("Valid", builder.stream("<< /Subtype /Image /Width 7 /Height 7 /ColorSpace /DeviceGray "
                                                     "/BitsPerComponent 8 >>",
                                                     QByteArray(49, 'v')));
        const Extracted extracted = extractFrom(builder, objects);
        for (const auto &[name, image] : extracted.images) {
            // An image kept in its encoded form holds random bytes here, so there is no decoded
            // picture to check.
            if (!image.isRaw())
                continue;
            SCOPED_TRACE(name.toStdString());
            EXPECT_TRUE(image.raw().isConsistent());
            EXPECT_FALSE(image.raw().toImage().isNull());
            ++decoded;
        }
    }
    // One valid image in each of the 25 rounds. Fewer would mean that a damaged neighbour stopped
    // a valid image from coming out.
    EXPECT_GE(decoded, 25);
}

TEST(EmbeddedImageReader, ZerosFlateInflatesToItsZeros)
{
    const QByteArray flate = zerosFlate(3);
    // Confirms that the helper's streams stay small, about 1 KiB for each MiB, which the gigabyte
    // case below depends on.
    EXPECT_LT(flate.size(), 8 * 1024);
    // qUncompress() wants the expected length in front, highest byte first: 0x00300000 is 3 MiB.
    // zlib also verifies the checksum, so this covers the one that the helper writes itself.
    const QByteArray inflated = qUncompress(QByteArray("\x00\x30\x00\x00", 4) + flate);
    EXPECT_EQ(inflated, QByteArray(3 << 20, '\0'));
}

// Two documents of a hostile sender: a small file that names an image of a
// gigabyte, and one large stream named a hundred times. The reader refuses
// them with exceedsBudget, and an ordinary image on the same page still
// comes out (its name sorts last).
TEST(EmbeddedImageReader, HostileDocumentsEndWithinTheBudget)
{
    constexpr qint64 kMiB = 1 << 20;
    const std::string normal = "<< /Subtype /Image /Width 10 /Height 10 /ColorSpace /DeviceGray /BitsPerComponent 8 >>";
    // The first image needs 16384 * 8192 * 4 * 2 bytes, which is 1 GiB; it is refused uninflated,
    // and only the 100 bytes of "Z" are spent. The second is inflated once, so its 99 refusals
    // come from the pixels, which are charged each time. The third needs a single byte for its one
    // pixel, so inflating stops there and all 100 are delivered.
    const struct
    {
        const char *name;
        std::string dictionary;
        int mebibytes;
        int references;
        int delivered; // of the references, in order; the rest are refused
        qint64 bytesSpent;
    } cases[] = {
        {"a 16384 x 8192 CMYK image of 16 bits",
         "<< /Subtype /Image /Width 16384 /Height 8192 /ColorSpace /DeviceCMYK /BitsPerComponent 16 /Filter /FlateDecode >>",
         1024, 1, 0, 100},
        {"an image of 64 MiB named 100 times",
         "<< /Subtype /Image /Width 8192 /Height 8192 /ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /FlateDecode >>",
         64, 100, 1, 64 * kMiB + 100},
        {"a 64 MiB stream named 100 times as one pixel",
         "<< /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /FlateDecode >>",
         64, 100, 100, 1 + 100},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        PdfBuilder builder;
        // One stream object behind all the names, so the file names the same data again and again
        // without growing much.
        const QPDFObjectHandle hostile = builder.stream(c.dictionary, zerosFlate(c.mebibytes));
        std::vector<std::pair<std::string, QPDFObjectHandle>> objects;
        QStringList delivered;
        for (int i = 0; i < c.references; ++i) {
            // Padded to three digits so that the sorted order is the counting order: I000, I001,
            // up to I099. Without the zeros "I10" would sort before "I2", and the delivered names
            // would not match.
            const QString name = QStringLiteral("I%1").arg(i, 3, 10, QLatin1Char('0'));
            objects.emplace_back(name.toStdString(), hostile);
            if (i < c.delivered)
                delivered.append(name);
        }
        objects.emplace_back("Z", builder.stream(normal, QByteArray(100, '\x80'), true));
        delivered.append(QStringLiteral("Z"));
        const Extracted extracted = extractFrom(builder, objects);

        EXPECT_EQ(names(extracted), delivered);
        // One warning for each refused reference, and none for the delivered ones.
        EXPECT_EQ(extracted.warnings, QStringList(c.references - c.delivered, QStringLiteral("Error exceedsBudget")));
        // extractFrom() was given no budget, so the read started from the default limit; the
        // difference is what it spent.
        EXPECT_EQ(EmbeddedImageBudget::kMaxDecodedBytes - extracted.left.remainingBytes(), c.bytesSpent)
            << "each stream is inflated once, and no further than its rows";
        // Keeps back() below from being called on an empty list.
        ASSERT_FALSE(extracted.images.empty());
        const EmbeddedImage &last = extracted.images.back().second;
        ASSERT_TRUE(last.isRaw());
        EXPECT_EQ(last.raw().toImage().pixel(5, 5), qRgb(0x80, 0x80, 0x80));
    }
}

// What a read is charged with: each stream's decoded bytes once, the pixels
// of every image handed out.
TEST(EmbeddedImageReader, TheBudgetCountsDecodedBytesOnceAndPixelsPerImage)
{
    const std::string gray = "<< /Subtype /Image /Width 10 /Height 10 /ColorSpace /DeviceGray /BitsPerComponent 8 >>";
    const QByteArray samples(100, '\x40');
    const QByteArray cmykJpeg = test::solidJpeg(16, 8, {0, 255, 255, 0});
    const std::string cmyk = "<< /Subtype /Image /Width 16 /Height 8 /ColorSpace /DeviceCMYK /BitsPerComponent 8 "
                             "/Filter /DCTDecode >>";
    // A JPEG is charged twice over: for its encoded bytes, and for the 16 * 8 * 4 = 512 bytes of
    // samples decoded from them.
    const qint64 jpegBytes = cmykJpeg.size() + 16 * 8 * 4;
    const QStringList both = {QStringLiteral("A"), QStringLiteral("B")};
    enum class Objects { oneImageTwice, twoImagesOneTable, oneJpegTwice };
    const struct
    {
        const char *name;
        Objects objects;
        // Bytes first, then pixels.
        EmbeddedImageBudget budget;
        QStringList delivered;
        // With 99 bytes allowed, the 100-byte image is turned down before inflating, so 0 is
        // spent. The colour table of 300 bytes is read until the 200 allowed are used up, so 200
        // are spent and neither image comes out. A JPEG whose samples do not fit has still been
        // charged for its encoded bytes, but once for both names.
        qint64 bytesSpent;
        // Charged when an image is handed out, so a refused one costs none. With 150 allowed the
        // first image takes 100, and the 50 left are too few for the second.
        qint64 pixelsSpent;
    } cases[] = {
        {"an image named twice: bytes once, pixels twice", Objects::oneImageTwice, {1000, 1000}, both, 100, 200},
        {"the second handing out exceeds the pixels", Objects::oneImageTwice, {1000, 150}, {QStringLiteral("A")}, 100, 100},
        {"samples beyond the bytes, refused before inflating", Objects::oneImageTwice, {99, 1000}, {}, 0, 0},
        {"a colour table read once for both images", Objects::twoImagesOneTable, {1000, 1000}, both, 300 + 2 * 100, 200},
        {"a colour table beyond the bytes", Objects::twoImagesOneTable, {200, 1000}, {}, 200, 0},
        {"JPEG bytes and samples, once", Objects::oneJpegTwice, {100000, 1000}, both, jpegBytes, 2 * 16 * 8},
        {"JPEG samples beyond the bytes", Objects::oneJpegTwice, {cmykJpeg.size() + 100, 1000}, {}, cmykJpeg.size(), 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        PdfBuilder builder;
        QPDFObjectHandle first;
        QPDFObjectHandle second;
        switch (c.objects) {
        case Objects::oneImageTwice:
            // Both names lead to the same stream, which is what lets the decoded bytes be reused.
            first = second = builder.stream(gray, samples, true);
            break;
        case Objects::twoImagesOneTable: {
            // A highest index of 99 means 100 entries of 3 bytes, the 300 bytes put in place of
            // null below. The samples are all 0x40, index 64, so they stay inside the table.
            QPDFObjectHandle space = PdfBuilder::object("[/Indexed /DeviceRGB 99 null]");
            // The table is a stream and not a string, so reading it counts against the decoded
            // bytes. Both images refer to this one stream.
            space.setArrayItem(3, builder.stream("<< >>", QByteArray(300, '\x20'), true));
            first = builder.stream(gray, samples, true);
            second = builder.stream(gray, samples, true);
            first.getDict().replaceKey("/ColorSpace", space);
            second.getDict().replaceKey("/ColorSpace", space);
            break;
        }
        case Objects::oneJpegTwice:
            first = second = builder.stream(cmyk, cmykJpeg);
            break;
        }
        const Extracted extracted = extractFrom(builder, {{"A", first}, {"B", second}}, c.budget);
        EXPECT_EQ(names(extracted), c.delivered);
        // What is not delivered must be reported: one warning for each missing name.
        EXPECT_EQ(extracted.warnings, QStringList(2 - c.delivered.size(), QStringLiteral("Error exceedsBudget")));
        EXPECT_EQ(c.budget.remainingBytes() - extracted.left.remainingBytes(), c.bytesSpent);
        EXPECT_EQ(c.budget.remainingPixels() - extracted.left.remainingPixels(), c.pixelsSpent);
    }
}

// A page's images come out one by one, each before the next is decoded, and
// the pages of one document can share a reader's budget and decoded streams.
TEST(EmbeddedImageReader, PagesHandImagesOutOneAtATime)
{
    PdfBuilder builder;
    const std::string gray = "<< /Subtype /Image /Width 10 /Height 10 /ColorSpace /DeviceGray /BitsPerComponent 8 >>";
    // Used on both pages, as "A" on the first and as "C" on the second, to show that decoded
    // streams are kept from one page to the next.
    const QPDFObjectHandle shared = builder.stream(gray, QByteArray(100, '\x10'), true);
    builder.addPageWithXObjects({{"A", shared}, {"B", builder.stream(gray, QByteArray(100, '\x20'), true)}});
    builder.addPageWithXObjects({{"C", shared}});
    const auto document = SmartPDFDocument::fromData(builder.bytes());
    ASSERT_TRUE(document);

    // One reader for both pages; a second reader would start with a full budget and nothing
    // decoded.
    EmbeddedImageReader reader(EmbeddedImageBudget(1000, 1000));
    QList<qint64> bytesLeft;
    // Reads the budget at the moment of the callback, which shows how much had been decoded by
    // then.
    const auto note = [&](const EmbeddedImage &, const QString &) { bytesLeft.append(reader.budget().remainingBytes()); };
    document->smartPage(0)->extractImages(reader, note);
    document->smartPage(1)->extractImages(reader, note);
    // 900 for "A" means that "B" was not decoded yet; decoding the whole page first would give 800
    // twice. "C" is the stream already decoded for "A", so the last value stays at 800.
    EXPECT_EQ(bytesLeft, (QList<qint64>{900, 800, 800}));
    // Pixels are charged for each of the three images handed out, the repeated one included: 1000
    // - 3 * 100.
    EXPECT_EQ(reader.budget().remainingPixels(), 700);
}

} // namespace
} // namespace kelvara
