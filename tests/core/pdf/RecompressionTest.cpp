/*
 * Checks how documents shrink when a squeeze mode is applied, judging by the size of the written
 * PDF and by the image dictionaries that imagesOf reads from it. Most of the work goes through
 * SmartPDFDocumentManagerGeneric: load a document, set a mode, ask for the bytes. The tests cover
 * the built-in presets, modes that change nothing, and the two guards that keep a document or a
 * page when rasterising would not pay. The last one calls PdfImageRecompressor directly.
 */
#include "core/pdf/SmartPDFDocumentManagerGeneric.h"

#include "core/image/ImageHelpers.h"
#include "core/pdf/PdfImageRecompressor.h"
#include "core/pdf/PdfTextExtractor.h"

#include "PdfFixtures.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>


#include <gtest/gtest.h>

namespace kelvara {
namespace {

// A one-page PDF showing the photo, stored without loss.
QByteArray photoPdf()
{
    const auto document = SmartPDFDocument::make();
    // 600 by 800 samples at 150 dpi cover 4 by 5.33 inches, the 4 inches being the basis of the
    // widths expected from the presets.
    document->insertPage(SmartPDFPage::fromImage(test::photo(600, 800, 150)), 0);
    return *document->dataRepresentation();
}

// The two strings stay empty when the entry is missing or not a plain name, such as an array of
// filters.
struct ImageInfo
{
    long long width = 0;
    long long bits = 0;
    std::string filter;
    std::string colorSpace;
};

// The images the pages of the PDF list in their resources.
std::vector<ImageInfo> imagesOf(const QByteArray &pdf)
{
    QPDF qpdf;
    qpdf.processMemoryFile("test", pdf.constData(), size_t(pdf.size()));
    std::vector<ImageInfo> images;
    for (QPDFPageObjectHelper &page : QPDFPageDocumentHelper(qpdf).getAllPages()) {
        // Only images listed directly in a page's resources are seen, not those inside form
        // XObjects. One used on two pages is counted twice.
        for (auto &[name, image] : page.getImages()) {
            QPDFObjectHandle dictionary = image.getDict();
            ImageInfo info;
            info.width = dictionary.getKey("/Width").getIntValueAsInt();
            info.bits = dictionary.getKey("/BitsPerComponent").getIntValueAsInt();
            if (dictionary.getKey("/Filter").isName())
                info.filter = dictionary.getKey("/Filter").getName();
            if (dictionary.getKey("/ColorSpace").isName())
                info.colorSpace = dictionary.getKey("/ColorSpace").getName();
            images.push_back(info);
        }
    }
    return images;
}

TEST(Recompression, EachPresetOnAPhotoPage)
{
    const QByteArray original = photoPdf();
    struct Case
    {
        QString preset;
        long long width;
        long long bits;
        std::string filter;
        std::string colorSpace;
    };
    // At a width of 4 inches, 110 dpi gives 440 samples and 200 dpi gives 800. 175 dpi would give
    // 700, more than the photo has, so it keeps its 600. The 1200 samples in black and white are
    // 300 to the inch.
    const Case cases[] = {
        // The photo is drawn at 288 points, scanned at 150 dpi.
        {QStringLiteral("strong"), 440, 8, "/DCTDecode", "/DeviceRGB"}, // 110 dpi
        {QStringLiteral("medium"), 600, 8, "/DCTDecode", "/DeviceRGB"}, // 175 dpi: not enlarged
        {QStringLiteral("low"), 600, 8, "/DCTDecode", "/DeviceRGB"},
        {QStringLiteral("grayscale"), 800, 8, "/DCTDecode", "/DeviceGray"}, // rendered at 200 dpi
        {QStringLiteral("blackandwhite"), 1200, 1, "/FlateDecode", "/DeviceGray"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.preset.toStdString());
        SmartPDFDocumentManagerGeneric manager;
        ASSERT_TRUE(manager.load(original));
        // The presets are searched by id. An unknown id gives a null pointer, which the ASSERT
        // below turns into a failure of this test.
        const std::shared_ptr<SmartPDFSqueezeMode> preset = [&] {
            for (const auto &p : builtInPresets())
                if (p->id() == c.preset)
                    return p;
            return std::shared_ptr<SmartPDFSqueezeMode>();
        }();
        ASSERT_TRUE(preset);
        manager.setSqueeze(preset);
        const std::optional<QByteArray> squeezed = manager.documentData(false);
        ASSERT_TRUE(squeezed);
        EXPECT_LT(squeezed->size(), original.size());
        const std::vector<ImageInfo> images = imagesOf(*squeezed);
        // An ASSERT, because the checks below index the first image.
        ASSERT_EQ(images.size(), 1u);
        EXPECT_EQ(images[0].width, c.width);
        EXPECT_EQ(images[0].bits, c.bits);
        EXPECT_EQ(images[0].filter, c.filter);
        EXPECT_EQ(images[0].colorSpace, c.colorSpace);
        EXPECT_EQ(SmartPDFDocument::fromData(*squeezed)->pageCount(), 1);
    }
}

TEST(Recompression, NoPresetAndLosslessQualityWriteThePlainDocument)
{
    SmartPDFDocumentManagerGeneric manager;
    ASSERT_TRUE(manager.load(photoPdf()));
    // The reference for both comparisons. They match byte for byte only because writing the same
    // document twice gives identical output.
    const QByteArray plain = *manager.dataRepresentation();
    EXPECT_EQ(manager.dataRepresentationApplyingSqueeze({}), plain);
    // Quality 100 with the images-only method leaves nothing to recompress, so the result must
    // equal the plain document even though 72 dpi is set.
    manager.setSqueeze(std::make_shared<SmartPDFSqueezeMode>(QStringLiteral("x"), QStringLiteral("x"), 72, 100,
                                                             SmartPDFSqueezeMethod::imagesOnly, false));
    EXPECT_EQ(manager.dataRepresentationApplyingSqueeze({}), plain);
}

TEST(Recompression, TheDocumentGuardKeepsTheLoadedBytesOnlyWhenPristineAndPlain)
{
    // A text page rasterised at a high quality grows; its meta has a found
    // page, so the page guard does not compare.
    const QByteArray original = test::textPdf({{{QStringLiteral("Invoice"), {72, 72}}}});
    const auto raster = std::make_shared<SmartPDFSqueezeMode>(QStringLiteral("r"), QStringLiteral("r"), 300, 95,
                                                              SmartPDFSqueezeMethod::bitmap, true);
    struct Case
    {
        const char *name;
        bool edit;
        bool pdfa;
        bool original;
    };
    // Only the first case may return the loaded bytes. With options the loaded file is not what
    // was asked for, and after an edit it no longer shows the current document.
    const Case cases[] = {
        {"pristine", false, false, true},
        {"pristine with options", false, true, false},
        {"edited", true, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SmartPDFDocumentManagerGeneric manager;
        ASSERT_TRUE(manager.load(original));
        SmartPDFPageMeta meta = manager.pagesMeta()[0];
        meta.foundPage = foundPage(foundSize(595, 842));
        // Every case gets the same found page. Only the last argument differs, and with it whether
        // the document still counts as pristine.
        manager.updatePage(meta, false, !c.edit);
        manager.setSqueeze(raster);
        const std::optional<QByteArray> bytes = manager.documentData(c.pdfa);
        ASSERT_TRUE(bytes);
        EXPECT_EQ(*bytes == original, c.original);
        // Growth is the proof that the rasterised version was written: a guard that still compared
        // sizes would have returned the smaller original.
        if (!c.original) {
            EXPECT_GT(bytes->size(), original.size());
        }
    }
}

TEST(Recompression, ThePageGuardKeepsSmallVectorPages)
{
    const QByteArray original = test::textPdf({{{QStringLiteral("Invoice"), {72, 72}}}});
    struct Case
    {
        const char *name;
        bool guard;
        size_t images;
    };
    // No images in the output means that the page was kept as drawn; one image means that it was
    // replaced by its raster.
    const Case cases[] = {{"guarded: stays vector", true, 0}, {"unguarded: rasterised", false, 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SmartPDFDocumentManagerGeneric manager;
        ASSERT_TRUE(manager.load(original));
        manager.setSqueeze(std::make_shared<SmartPDFSqueezeMode>(QStringLiteral("b"), QStringLiteral("b"), 300, 80,
                                                                 SmartPDFSqueezeMethod::bitmap, c.guard));
        // The raster step is called directly, so the choice between loaded and new bytes in
        // documentData plays no part. The mode is read from the page's meta, so setSqueeze has to
        // come first.
        const std::optional<QByteArray> bytes = manager.renderLegacyRasterBytes(*manager.pagesMeta()[0].squeeze, {});
        ASSERT_TRUE(bytes);
        EXPECT_EQ(imagesOf(*bytes).size(), c.images);
        // The words stay findable either way.
        EXPECT_TRUE(PdfTextExtractor(*bytes).text(0).contains(QStringLiteral("Invoice")));
    }
}

TEST(Recompression, ImagesAreReplacedOnlyWhenSmaller)
{
    // An image already stored as a small JPEG is not re-encoded at a higher
    // quality; a 1-bit image is never turned into a JPEG.
    const auto document = SmartPDFDocument::make();
    QImage small = test::photo(300, 400, 150);
    SmartPDFPageImageOptions jpeg;
    // Quality is a fraction here, 0.2 against the 0.95 asked for below, so encoding the photo
    // again would make it larger.
    jpeg.compressionQuality = 0.2;
    document->insertPage(SmartPDFPage::fromImage(small, jpeg), 0);
    QImage mono(800, 800, QImage::Format_Mono);
    mono.fill(1);
    setImageSize(mono, QSizeF(192, 192));
    document->insertPage(SmartPDFPage::fromImage(mono), 1);
    const QByteArray pdf = *document->dataRepresentation();
    // The photo has 150 samples to the inch, fewer than the 300 allowed, so it needs no scaling
    // and must keep its width of 300.
    const std::optional<QByteArray> squeezed = PdfImageRecompressor::recompress(pdf, 300, 0.95);
    ASSERT_TRUE(squeezed);
    const std::vector<ImageInfo> images = imagesOf(*squeezed);
    ASSERT_EQ(images.size(), 2u);
    EXPECT_EQ(images[0].width, 300);
    EXPECT_EQ(images[1].bits, 1);
    // JPEG as used in PDF stores 8-bit samples, so the 1-bit image must keep both its depth and a
    // filter other than /DCTDecode.
    EXPECT_NE(images[1].filter, "/DCTDecode");
    // Input that is not a PDF gives no value instead of an exception.
    EXPECT_FALSE(PdfImageRecompressor::recompress(QByteArrayLiteral("garbage"), 100, 0.5));
}

} // namespace
} // namespace kelvara
