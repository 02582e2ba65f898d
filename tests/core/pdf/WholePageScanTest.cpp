/*
 * Checks that WholePageScan::image hands back the stored picture of a page that is nothing but one
 * upright scan, and gives no value for other pages. The first test builds pages from images,
 * writes them into a PDF, parses that again and compares the picture read with the source pixels
 * and with a rendering of the page. The second writes small content streams by hand and checks
 * only whether a picture comes back.
 */
#include "core/pdf/WholePageScan.h"

#include "core/image/ImageHelpers.h"
#include "core/pdf/PageImages.h"
#include "core/pdf/SmartPDFDocument.h"

#include "PdfFixtures.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace kelvara {
namespace {

// A gray scan of 300 × 400 pixels at 150 dpi (144 × 192 points) whose every
// pixel differs from its neighbours, so a shifted or resampled copy shows.
QImage grayScan()
{
    QImage image(300, 400, QImage::Format_Grayscale8);
    for (int y = 0; y < image.height(); ++y) {
        uchar *row = image.scanLine(y);
        for (int x = 0; x < image.width(); ++x)
            row[x] = uchar((x * 37 + y * 11 + (x * y) % 7) % 256);
    }
    // 300 pixels across 144 points, which are 2 inches, make 150 dpi; the first test expects this
    // size in points back.
    setImageSize(image, QSizeF(144, 192));
    return image;
}

// The page as an import reads it: written into a PDF and parsed again.
std::shared_ptr<SmartPDFPage> reread(const std::shared_ptr<SmartPDFPage> &page)
{
    const auto document = SmartPDFDocument::make();
    document->insertPage(page, 0);
    const std::shared_ptr<SmartPDFDocument> read = SmartPDFDocument::fromData(*document->dataRepresentation());
    return read ? read->smartPage(0) : nullptr;
}

// The mean absolute gray difference per pixel, 0 for equal pictures and 255 at most. The loops
// take their bounds from a and read b at the same places, so both must have the same size; the
// test asserts that before each call.
double meanDifference(const QImage &a, const QImage &b)
{
    const QImage grayA = a.convertToFormat(QImage::Format_Grayscale8);
    const QImage grayB = b.convertToFormat(QImage::Format_Grayscale8);
    double sum = 0;
    for (int y = 0; y < grayA.height(); ++y) {
        for (int x = 0; x < grayA.width(); ++x)
            sum += std::abs(int(grayA.constScanLine(y)[x]) - int(grayB.constScanLine(y)[x]));
    }
    return sum / (double(grayA.width()) * grayA.height());
}

TEST(WholePageScan, AScanOnlyPageGivesItsStoredImageAsTheRenderingWould)
{
    const QImage scan = grayScan();
    QImage colour(scan.size(), QImage::Format_RGB32);
    for (int y = 0; y < scan.height(); ++y) {
        for (int x = 0; x < scan.width(); ++x) {
            const int v = scan.constScanLine(y)[x];
            // v = 100 becomes (100, 155, 50), so the page holds a real colour picture and not a
            // gray one in RGB.
            colour.setPixel(x, y, qRgb(v, 255 - v, v / 2));
        }
    }
    setImageSize(colour, QSizeF(144, 192));
    struct Case
    {
        const char *name;
        QImage image;
        SmartPDFPageImageOptions options;
        double allowedDifference; // mean per pixel against the stored pixels
    };
    SmartPDFPageImageOptions turned;
    turned.rotation = 90;
    SmartPDFPageImageOptions jpeg;
    jpeg.compressionQuality = 0.9;
    // A difference of 0 asks for the exact gray values; JPEG loses detail on a pattern this noisy
    // and is allowed a mean of 12.
    const Case cases[] = {
        {"gray", scan, {}, 0},
        {"colour", colour, {}, 0},
        {"turned a quarter", scan, turned, 0},
        {"JPEG", scan, jpeg, 12},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::shared_ptr<SmartPDFPage> page = reread(SmartPDFPage::fromImage(c.image, c.options));
        ASSERT_TRUE(page);
        const std::optional<QImage> read = WholePageScan::image(*page, SmartPDFPage::kMaxRenderPixels);
        ASSERT_TRUE(read);
        // The turn is part of what comes back: 300 × 400 pixels turned by 90 are 400 × 300, on 192
        // × 144 points.
        const QImage expected = smartImageWithRotation(c.image, c.options.rotation);
        ASSERT_EQ(read->size(), expected.size());
        const QSizeF points = imageSize(*read);
        EXPECT_NEAR(points.width(), c.options.rotation ? 192 : 144, 0.01);
        EXPECT_NEAR(points.height(), c.options.rotation ? 144 : 192, 0.01);
        EXPECT_LE(meanDifference(*read, expected), c.allowedDifference);
        // What the page rendered at its scan's resolution shows.
        const QImage rendered = PageImages::smartOCRPageImage(*page, 150.0 / 72.0);
        // 150 / 72 pixels a point make 144 points 300 pixels wide, the scan's own width, so both
        // pictures can be compared pixel by pixel.
        ASSERT_EQ(rendered.size(), read->size());
        EXPECT_LT(meanDifference(*read, rendered), 1.0);
    }
}

TEST(WholePageScan, APageShowingAnythingElseGivesNothing)
{
    // Left open so that a case can add keys such as /SMask; the closing brackets follow when the
    // stream is built.
    const std::string plain = "<< /Type /XObject /Subtype /Image /Width 4 /Height 4 /ColorSpace /DeviceGray "
                              "/BitsPerComponent 8";
    const QByteArray samples(16, char(200));
    // PDF draws an image into the unit square, so this matrix stretches it over the full 144 × 192
    // page.
    const QByteArray whole = "q 144 0 0 192 0 0 cm /Im0 Do Q\n";
    struct Case
    {
        const char *name;
        std::string dictionary; // of the image, without its closing ">>"
        QByteArray content;
        qint64 maxPixels;
        bool read;
    };
    // The nested case shifts by 10 and then by -10, which puts the image back at 0: only the
    // product of the matrices tells. The upside down and turned cases still cover the page, but
    // not upright. 15 allowed pixels are one fewer than the image's 4 × 4.
    const Case cases[] = {
        {"the image alone", plain, whole, 1000, true},
        {"nested and moved into place", plain, "q 1 0 0 1 10 0 cm q 144 0 0 192 -10 0 cm /Im0 Do Q Q", 1000, true},
        {"text beside it", plain, whole + "BT /F1 12 Tf 10 10 Td (x) Tj ET\n", 1000, false},
        {"a path beside it", plain, whole + "0 0 10 10 re f\n", 1000, false},
        {"drawn twice", plain, whole + whole, 1000, false},
        {"half the page", plain, "q 72 0 0 96 0 0 cm /Im0 Do Q", 1000, false},
        {"upside down", plain, "q 144 0 0 -192 0 192 cm /Im0 Do Q", 1000, false},
        {"turned", plain, "q 0 192 -144 0 144 0 cm /Im0 Do Q", 1000, false},
        {"a name not listed", plain, "q 144 0 0 192 0 0 cm /Im1 Do Q", 1000, false},
        {"a short matrix", plain, "q 144 0 0 cm /Im0 Do Q", 1000, false},
        {"a soft mask", plain + " /SMask << /Subtype /Image >>", whole, 1000, false},
        {"a stencil mask", "<< /Type /XObject /Subtype /Image /Width 4 /Height 4 /ImageMask true /BitsPerComponent 1",
         whole, 1000, false},
        {"more pixels than allowed", plain, whole, 15, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        test::PdfBuilder builder;
        QPDFObjectHandle objects = QPDFObjectHandle::newDictionary();
        objects.replaceKey("/Im0", builder.stream(c.dictionary + " >>", samples, true));
        QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
        resources.replaceKey("/XObject", objects);
        builder.addPage(QRectF(0, 0, 144, 192), resources, c.content);
        const std::shared_ptr<SmartPDFDocument> document = SmartPDFDocument::fromData(builder.bytes());
        ASSERT_TRUE(document);
        const std::optional<QImage> read = WholePageScan::image(*document->smartPage(0), c.maxPixels);
        EXPECT_EQ(read.has_value(), c.read);
    }
}

} // namespace
} // namespace kelvara
