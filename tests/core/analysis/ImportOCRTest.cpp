#include "core/analysis/ImportOCR.h"

#include "core/image/ImageHelpers.h"
#include "core/pdf/PdfTextExtractor.h"
#include "core/pdf/SmartPDFDocument.h"

#include "AnalysisFixtures.h"

#include <QBuffer>

#include <gtest/gtest.h>

namespace kelvara {
namespace {

// A scanned A4 page: one line drawn, rasterised at 150 dpi.
struct Scan
{
    test::TextPage page;
    QImage image;
};

Scan scanOf(const QString &line)
{
    Scan scan;
    scan.page = test::textPage(QSizeF(595, 842), {{QPointF(60, 100), line}}, 16);
    scan.image = test::rasterisedPage(scan.page.pdf, 150);
    return scan;
}

// An image-only PDF of the scans, one page each.
QByteArray scannedPdf(const QList<Scan> &scans)
{
    const auto document = SmartPDFDocument::make();
    for (const Scan &scan : scans)
        document->insertPage(SmartPDFPage::fromImage(scan.image), document->pageCount());
    return *document->dataRepresentation();
}

TEST(ImportOCR, TheFirstThreePagesOfAScanGetTheirWordsAtTheirPlaces)
{
    const QStringList lines{QStringLiteral("Invoice 2024-117"), QStringLiteral("Total 12,50 EUR"),
                            QStringLiteral("Thank you"), QStringLiteral("Fourth page"), QStringLiteral("Fifth page")};
    QList<Scan> scans;
    for (const QString &line : lines)
        scans.append(scanOf(line));
    ImportOCR::Options options;
    options.producer = QStringLiteral("Kelvara/1.0");
    QList<std::pair<qint64, qint64>> progress;
    options.progress = [&](qint64 done, qint64 total) { progress.append({done, total}); };

    const std::optional<QByteArray> pdf = ImportOCR::recognizePDFText(scannedPdf(scans), options);
    ASSERT_TRUE(pdf);
    const auto document = SmartPDFDocument::fromData(*pdf);
    ASSERT_TRUE(document);
    EXPECT_EQ(document->pageCount(), 5);
    EXPECT_EQ(document->producer(), QStringLiteral("Kelvara/1.0"));
    ASSERT_FALSE(progress.isEmpty());
    EXPECT_EQ(progress.last(), std::make_pair(qint64(300), qint64(500)));

    PdfTextExtractor extractor(*pdf);
    for (int page = 0; page < 5; ++page) {
        SCOPED_TRACE(page);
        const QString text = extractor.text(page).simplified();
        if (page < 3)
            EXPECT_EQ(text, lines[page]);
        else
            EXPECT_TRUE(text.isEmpty());
    }
    // The words stand where the scan shows them.
    const SmartFoundPage words = extractor.words(0, document->smartPage(0)->mediaBox());
    ASSERT_TRUE(words.items);
    for (const test::DrawnWord &drawn : scans[0].page.words) {
        SCOPED_TRACE(drawn.text.toStdString());
        const auto found = std::find_if(words.items->cbegin(), words.items->cend(),
                                        [&](const SmartFoundItem &item) { return item.text == drawn.text; });
        ASSERT_NE(found, words.items->cend());
        EXPECT_GT(test::intersectionOverUnion(found->box->rect().value(), drawn.box), 0.5);
    }
}

TEST(ImportOCR, AnImageBecomesAOnePagePdfWithItsText)
{
    const Scan scan = scanOf(QStringLiteral("Receipt 42"));
    struct Case
    {
        const char *name;
        QByteArray bytes;
        bool answered;
    };
    const Case cases[] = {
        {"PNG", smartDataForPNG(scan.image), true},
        {"JPEG", smartDataForJPG(scan.image, 0.8), true},
        {"text", QByteArrayLiteral("Receipt 42\n"), false},
        {"broken PDF", QByteArrayLiteral("%PDF-1.4 broken"), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<QByteArray> pdf = ImportOCR::recognizePDFText(c.bytes, {});
        ASSERT_EQ(pdf.has_value(), c.answered);
        if (!pdf)
            continue;
        PdfTextExtractor extractor(*pdf);
        EXPECT_EQ(extractor.pageCount(), 1);
        EXPECT_EQ(extractor.text(0).simplified(), QStringLiteral("Receipt 42"));
    }
}

TEST(ImportOCR, AColourA4PageScannedAt600DpiIsRead)
{
    // 4961 x 7016 colour pixels: more bytes than Qt decodes unless asked.
    const test::TextPage page = test::textPage(QSizeF(595, 842), {{QPointF(60, 100), QStringLiteral("Total 12,50 EUR")}}, 16);
    QImage scan = test::rasterisedPage(page.pdf, 600).convertToFormat(QImage::Format_RGB32);
    ASSERT_GT(qint64(scan.width()) * scan.height() * 4, qint64(128) << 20);
    for (int y = 0; y < scan.height(); y += 2)
        scan.setPixel(y % scan.width(), y, qRgb(250, 240, 200));
    const std::optional<QByteArray> pdf = ImportOCR::recognizePDFText(smartDataForJPG(scan, 0.8), {});
    ASSERT_TRUE(pdf);
    PdfTextExtractor extractor(*pdf);
    EXPECT_EQ(extractor.text(0).simplified(), QStringLiteral("Total 12,50 EUR"));
}

} // namespace
} // namespace kelvara
