/*
 * Checks how a page is described, by paper format, resolution and color mode, and how the border
 * around camera pictures is removed. Pages are made from images of known resolution or assembled
 * from raw PDF objects, so the expected sizes follow by arithmetic: points are pixels / 300 × 72.
 * Border removal takes a whole PDF and returns a new one, which is opened again to compare page
 * sizes and stored streams. Without any picture it returns nothing and logs why.
 */
#include "core/pdf/SmartPageInfo.h"

#include "core/pdf/EmbeddedImageBudget.h"

#include "core/pdf/SmartPDFDocument.h"
#include "core/pdf/SmartPDFPage.h"

#include "PdfFixtures.h"
#include "support/LogRecorder.h"

#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>

#include <gtest/gtest.h>

using namespace kelvara;

namespace {

// 11811 dots per meter are 300 dpi (11811 × 0.0254 = 299.9994), so an image 2480 pixels wide
// becomes 595.2 points. Images other than 8-bit gray get a cream fill whose red, green and blue
// differ.
QImage scan(int width, int height, QImage::Format format = QImage::Format_RGB32)
{
    QImage image(width, height, format);
    image.fill(format == QImage::Format_Grayscale8 ? QColor(Qt::white) : QColor(250, 240, 200));
    image.setDotsPerMeterX(11811);
    image.setDotsPerMeterY(11811);
    return image;
}

// Inserting at the current page count appends, so the pages keep the order of the list. A failed
// write gives empty bytes, which do not open as a PDF.
QByteArray pdfOf(const QList<std::shared_ptr<SmartPDFPage>> &pages)
{
    const auto document = SmartPDFDocument::make();
    for (const auto &page : pages)
        document->insertPage(page, document->pageCount());
    return document->dataRepresentation().value_or(QByteArray());
}

} // namespace

TEST(SmartPageInfo, MatchesPaperFormatsAndStandardResolutions)
{
    struct Format
    {
        double width, height;
        std::optional<QString> key;
    };
    // The first rows convert points to millimeters, with A4 in both orientations. The later ones
    // probe the tolerance: 213 × 300 is 3 mm off A4 on each side and still matches, while 214 ×
    // 297 is 4 mm off in width and matches nothing.
    const Format formats[] = {
        {595 * 25.4 / 72, 842 * 25.4 / 72, QStringLiteral("scanner.v2.paper.a4")},
        {842 * 25.4 / 72, 595 * 25.4 / 72, QStringLiteral("scanner.v2.paper.a4")},
        {612 * 25.4 / 72, 792 * 25.4 / 72, QStringLiteral("scanner.v2.paper.letter")},
        {100, 100, std::nullopt},
        {213, 300, QStringLiteral("scanner.v2.paper.a4")},
        {214, 281, QStringLiteral("scanner.v2.paper.letter")},
        {214, 297, std::nullopt},
    };
    for (const Format &row : formats) {
        SCOPED_TRACE(row.width);
        EXPECT_EQ(SmartPaperFormats::match(row.width, row.height), row.key);
    }
    struct Resolution
    {
        double pixelWidth, pixelHeight, widthMM, heightMM;
        std::optional<qint64> dpi;
    };
    // 2480 pixels over 210 mm are 299.96 dpi and give 300. An estimate near a standard value moves
    // to it, as 203 does to 200, but 210 is too far away and stays. No pixels or a negative length
    // give no estimate.
    const Resolution resolutions[] = {
        {2480, 3508, 210, 297, 300},
        {2550, 3300, 215.9, 279.4, 300},
        {203, 203, 25.4, 25.4, 200},
        {210, 210, 25.4, 25.4, 210},
        {0, 100, 25.4, 25.4, std::nullopt},
        {100, 100, 25.4, -1, std::nullopt},
    };
    for (const Resolution &row : resolutions) {
        SCOPED_TRACE(row.pixelWidth);
        EXPECT_EQ(dpiEstimate(row.pixelWidth, row.pixelHeight, row.widthMM, row.heightMM), row.dpi);
    }
    EXPECT_EQ(titleKey(SmartPageColorMode::blackAndWhite), QStringLiteral("scanner.v2.color.bw"));
}

TEST(SmartPageInfo, DescribesAPageByItsLargestImage)
{
    // At 300 dpi this is 595.2 × 841.92 points, about 209.97 × 297.01 mm, well within the
    // tolerance below.
    const auto a4 = SmartPDFPage::fromImage(scan(2480, 3508));
    ASSERT_TRUE(a4);
    const SmartPageDisplayInfo info(*a4);
    EXPECT_NEAR(info.sizeMM.width(), 210, 0.2);
    EXPECT_NEAR(info.sizeMM.height(), 297, 0.2);
    EXPECT_EQ(info.paperFormatKey, QStringLiteral("scanner.v2.paper.a4"));
    EXPECT_EQ(info.dpi, 300);
    EXPECT_EQ(info.colorMode, SmartPageColorMode::color);

    // 600 pixels at 300 dpi make a square of 50.8 mm, which is no paper format.
    const auto gray = SmartPDFPage::fromImage(scan(600, 600, QImage::Format_Grayscale8));
    const SmartPageDisplayInfo grayInfo(*gray);
    EXPECT_EQ(grayInfo.paperFormatKey, std::nullopt);
    EXPECT_EQ(grayInfo.colorMode, SmartPageColorMode::grayscale);

    // The paper format comes from the page's own size and needs no image; the resolution does need
    // one.
    const auto empty = SmartPDFPage::make();
    EXPECT_EQ(SmartPageDisplayInfo(*empty).paperFormatKey, QStringLiteral("scanner.v2.paper.letter"));
    EXPECT_EQ(SmartPageDisplayInfo(*empty).dpi, std::nullopt);

    test::PdfBuilder builder;
    const auto image = [&](int width, int height, const char *space) {
        // The stream data must have the length the dictionary promises: three bytes per pixel for
        // RGB, one for gray.
        const int components = std::string(space) == "/DeviceRGB" ? 3 : 1;
        return builder.stream("<< /Type /XObject /Subtype /Image /Width " + std::to_string(width) + " /Height "
                                  + std::to_string(height) + " /ColorSpace " + space + " /BitsPerComponent 8 >>",
                              QByteArray(width * height * components, '\x80'));
    };
    // "Large" and "Same" both have 600 pixels, so this also settles a tie: the first of the two
    // wins, which the width of 20 and the gray mode show.
    builder.addPageWithXObjects({{"/Small", image(10, 10, "/DeviceRGB")}, {"/Large", image(20, 30, "/DeviceGray")},
                                 {"/Same", image(30, 20, "/DeviceRGB")}});
    const auto document = SmartPDFDocument::fromData(builder.bytes());
    ASSERT_TRUE(document);
    const std::optional<SmartPageImageInfo> dominant = dominantEmbeddedImageInfo(*document->smartPage(0));
    ASSERT_TRUE(dominant);
    EXPECT_EQ(dominant->pixelWidth, 20);
    EXPECT_EQ(dominant->colorMode, SmartPageColorMode::grayscale);
}

TEST(SmartPageInfo, CameraBorderRemovalKeepsThePicturesAlone)
{
    // A 1000 × 1500 pixel picture inside a margin, and a page without one.
    SmartPDFPageImageOptions margin;
    // At 300 dpi the picture measures 240 × 360 points, smaller than this media box, which leaves
    // the margin to be removed.
    margin.mediaBox = QRectF(0, 0, 400, 500);
    const QByteArray camera = pdfOf({SmartPDFPage::fromImage(scan(1000, 1500), margin), SmartPDFPage::make()});
    const std::optional<QByteArray> rebuilt = removeContinuityCameraBorder(camera);
    ASSERT_TRUE(rebuilt);
    const auto document = SmartPDFDocument::fromData(*rebuilt);
    ASSERT_TRUE(document);
    // Both pages must survive: the first shrinks to its picture and the one without a picture
    // keeps its 612 × 792.
    ASSERT_EQ(document->pageCount(), 2);
    EXPECT_EQ(document->smartPage(0)->mediaBox().size(), QSizeF(240, 360));
    EXPECT_EQ(document->smartPage(1)->mediaBox().size(), QSizeF(612, 792));
    EXPECT_TRUE(test::firstPage(*rebuilt).second.isDictionary()); // qpdf reads it too

    test::LogRecorder recorder;
    // A document in which no page has a picture gives no result, unlike the mixed one above. The
    // two failures log different warnings, in the order of the calls.
    EXPECT_FALSE(removeContinuityCameraBorder(pdfOf({SmartPDFPage::make()})));
    EXPECT_FALSE(removeContinuityCameraBorder(QByteArray("no pdf")));
    EXPECT_EQ(recorder.warnings(), (QStringList{QStringLiteral("#sidecar No embedded image found, keeping original PDF"),
                                                QStringLiteral("#sidecar Could not open PDF for border removal")}));
}

// A page without a picture is kept as it is stored: a content stream of a
// few bytes that inflates to megabytes through a chain of filters is not
// decoded to be written again.
TEST(SmartPageInfo, CameraBorderRemovalCopiesTheKeptPagesStreamsAsStored)
{
    // 64 MiB of spaces, deflated three times over. The number of rounds must match the three
    // /FlateDecode entries given to the stream below.
    QByteArray inflating(64 * 1024 * 1024, ' ');
    for (int round = 0; round < 3; ++round) {
        inflating = qCompress(inflating, 9);
        inflating.remove(0, 4); // qCompress puts the length before the zlib stream
    }
    test::PdfBuilder builder;
    // This page is needed so that the document has a picture at all; otherwise the removal would
    // return nothing and the kept page could not be looked at.
    const QPDFObjectHandle picture = builder.stream(
        "<< /Type /XObject /Subtype /Image /Width 100 /Height 100 /ColorSpace /DeviceGray /BitsPerComponent 8 >>",
        QByteArray(100 * 100, '\x80'), true);
    builder.addPageWithXObjects({{"A", picture}});
    QPDFObjectHandle kept = builder.addPage(QRectF(0, 0, 595, 842), QPDFObjectHandle::newDictionary());
    // The bytes are already deflated, so the dictionary only names the filters that would undo it.
    kept.replaceKey("/Contents", builder.stream("<< /Filter [/FlateDecode /FlateDecode /FlateDecode] >>", inflating));

    const std::optional<QByteArray> rebuilt = removeContinuityCameraBorder(builder.bytes());
    ASSERT_TRUE(rebuilt);
    QPDF read;
    read.processMemoryFile("rebuilt", rebuilt->constData(), size_t(rebuilt->size()));
    std::vector<QPDFObjectHandle> pages = read.getAllPages();
    ASSERT_EQ(pages.size(), 2u);
    QPDFObjectHandle contents = pages[1].getKey("/Contents");
    // The same filter chain and the same raw length show that the stream was carried over without
    // being decoded.
    EXPECT_EQ(contents.getDict().getKey("/Filter").unparse(), "[ /FlateDecode /FlateDecode /FlateDecode ]");
    EXPECT_EQ(contents.getRawStreamData()->getSize(), size_t(inflating.size()));
    // The page with the picture was rebuilt: 100 pixels / 300 × 72 = 24 points.
    EXPECT_EQ(pages[0].getKey("/MediaBox").unparse(), "[ 0 0 24 24 ]");
}

// Only each page's last picture is read, and the pictures of all pages
// within one budget: a small file naming a large picture before the last,
// or one picture on page after page, costs no more than the budget, and
// the pages beyond it stay as they were.
TEST(SmartPageInfo, CameraBorderRemovalReadsTheLastPicturesWithinOneBudget)
{
    test::PdfBuilder builder;
    // Makes a square gray picture; one byte per pixel gives side × side bytes.
    const auto gray = [&](int side) {
        const std::string size = std::to_string(side);
        return builder.stream("<< /Type /XObject /Subtype /Image /Width " + size + " /Height " + size
                                  + " /ColorSpace /DeviceGray /BitsPerComponent 8 >>",
                              QByteArray(side * side, '\x80'), true);
    };
    const QPDFObjectHandle picture = gray(100);  // 10,000 pixels: 24 points a side at 300 dpi
    const QPDFObjectHandle tooLarge = gray(400); // more pixels than the whole budget
    // The large picture has 160,000 pixels and comes before the one that counts. If it were read
    // or charged to the budget, this page could not be cut to the small picture.
    builder.addPageWithXObjects({{"A", tooLarge}, {"B", picture}});
    // Four more pages share one picture object, and each use counts against the budget again.
    for (int page = 1; page < 5; ++page)
        builder.addPageWithXObjects({{"A", picture}});

    test::LogRecorder recorder;
    // The pixel limit of 30,000 is used up exactly by the first three pages at 10,000 each.
    const std::optional<QByteArray> rebuilt =
        removeContinuityCameraBorder(builder.bytes(), EmbeddedImageBudget(1024 * 1024, 3 * 10000));
    ASSERT_TRUE(rebuilt);
    const auto document = SmartPDFDocument::fromData(*rebuilt);
    ASSERT_TRUE(document);
    ASSERT_EQ(document->pageCount(), 5);
    for (int page = 0; page < 5; ++page) {
        SCOPED_TRACE(page);
        // Pages 0 to 2 are cut to their picture; pages 3 and 4 find the budget spent and keep
        // their full size, but are not dropped.
        EXPECT_EQ(document->smartPage(page)->mediaBox().size(), page < 3 ? QSizeF(24, 24) : QSizeF(595, 842));
    }
}
