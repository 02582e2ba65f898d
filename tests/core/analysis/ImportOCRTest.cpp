#include "core/analysis/ImportOCR.h"

#include "core/image/ImageHelpers.h"
#include "core/pdf/PdfTextExtractor.h"
#include "core/pdf/SmartPDFDocument.h"

#include "AnalysisFixtures.h"
#include "support/Receipts.h"

#include <QBuffer>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>
#include <QRegularExpression>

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

// The words as a recognition finds them: boxes in points, top-left origin.
SmartFoundPage foundWords(const QSizeF &size, const QList<test::DrawnWord> &words)
{
    SmartFoundPage found = foundPage(foundSize(size.width(), size.height()));
    QList<SmartFoundItem> items;
    for (const test::DrawnWord &word : words)
        items.append(SmartFoundItem(word.text, foundBox(word.box, std::nullopt, false)));
    found.items = items;
    return found;
}

TEST(ImportOCR, APdfRecognisedAgainHasItsTextOnceOnEveryPage)
{
    const QSizeF a4(595, 842);
    const auto drawnPage = [&](const QString &line) {
        const test::TextPage text = test::textPage(a4, {{QPointF(60, 100), line}}, 16);
        return std::pair(SmartPDFDocument::fromData(text.pdf)->smartPage(0), text.words);
    };
    // A text page; a scan an earlier recognition misread; two scans never
    // recognised; a text page an earlier recognition gave its text twice.
    const auto [invoice, invoiceWords] = drawnPage(QStringLiteral("Invoice 4711 Total 12,50 EUR"));
    const std::shared_ptr<SmartPDFPage> misread = SmartPDFPage::fromImage(scanOf(QStringLiteral("Thank you")).image);
    misread->foundPage = foundWords(a4, {{QStringLiteral("Stale"), QRectF(60, 300, 60, 16)},
                                         {QStringLiteral("words"), QRectF(130, 300, 60, 16)}});
    const auto [delivery, deliveryWords] = drawnPage(QStringLiteral("Delivery note 2024-88"));
    const std::shared_ptr<SmartPDFPage> doubled = delivery->clone();
    doubled->foundPage = foundWords(a4, deliveryWords);
    const auto document = SmartPDFDocument::make();
    for (const std::shared_ptr<SmartPDFPage> &page :
         {invoice, misread, SmartPDFPage::fromImage(scanOf(QStringLiteral("Fourth page")).image), doubled,
          SmartPDFPage::fromImage(scanOf(QStringLiteral("Fifth page")).image)})
        document->insertPage(page, document->pageCount());
    const QByteArray pdf = *document->dataRepresentation();
    {
        const PdfTextExtractor before(pdf);
        ASSERT_EQ(before.text(1).simplified(), QStringLiteral("Stale words"));
        // Two texts over each other read as one garbled text.
        ASSERT_NE(before.text(3).simplified(), QStringLiteral("Delivery note 2024-88"));
    }

    const QString invoiceText = QStringLiteral("Invoice 4711 Total 12,50 EUR");
    const struct {
        const char *name;
        int firstPage;
        QStringList texts;
    } cases[] = {
        // The text pages are not read, so the three pages read are the scans.
        {"whole document", 0,
         {invoiceText, QStringLiteral("Thank you"), QStringLiteral("Fourth page"), QStringLiteral("Delivery note 2024-88"),
          QStringLiteral("Fifth page")}},
        {"from the third page on", 2,
         {invoiceText, QStringLiteral("Stale words"), QStringLiteral("Fourth page"),
          QStringLiteral("Delivery note 2024-88"), QStringLiteral("Fifth page")}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ImportOCR::Options options;
        options.firstPage = c.firstPage;
        const std::optional<ImportOCR::RecognizedPDF> recognized = ImportOCR::recognizePDF(pdf, options);
        ASSERT_TRUE(recognized);
        const PdfTextExtractor after(recognized->pdf);
        ASSERT_EQ(after.pageCount(), 5);
        for (int page = 0; page < 5; ++page)
            EXPECT_EQ(after.text(page).simplified(), c.texts[page]) << "page " << page;
    }

    // A text PDF has nothing to recognise: it stays as it is.
    EXPECT_FALSE(ImportOCR::recognizePDF(drawnPage(invoiceText).first->singlePageDocument()->dataRepresentation().value(), {}));
}

// An A4 page with words of its own, real text in DejaVu Sans 14 pt drawn
// over `scan` (stretched over the page; nothing when null): upright, or
// drawn on its side on a landscape sheet that the page's rotation turns
// upright again.
QByteArray pageWithOwnWords(const QList<std::pair<QPointF, QString>> &lines, const QImage &scan, bool turned)
{
    QByteArray bytes;
    {
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QPdfWriter writer(&buffer);
        writer.setResolution(72);
        writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4),
                                         turned ? QPageLayout::Landscape : QPageLayout::Portrait, QMarginsF()));
        QPainter painter(&writer);
        if (turned) {
            painter.translate(0, 595);
            painter.rotate(-90);
        }
        if (!scan.isNull())
            painter.drawImage(QRectF(0, 0, 595, 842), scan);
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPointSizeF(14);
        painter.setFont(font);
        for (const auto &[baseline, line] : lines)
            painter.drawText(baseline, line);
    }
    if (!turned)
        return bytes;
    const auto document = SmartPDFDocument::fromData(bytes);
    document->smartPage(0)->setRotation(90);
    return document->dataRepresentation().value();
}

QStringList sortedWords(const QString &text)
{
    QStringList words = text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    words.sort();
    return words;
}

TEST(ImportOCR, APageWithAFewWordsOfItsOwnGetsOnlyTheWordsItDoesNotHave)
{
    const QList<std::pair<QPointF, QString>> dropped{{QPointF(200, 400), QStringLiteral("Dropped")}};
    // A stamped page number beside the scanned line, on the same line.
    const QList<std::pair<QPointF, QString>> pageNumber{{QPointF(380, 100), QStringLiteral("Seite 1")}};
    const QImage scan = scanOf(QStringLiteral("Kassenbon 4711")).image;
    const QStringList scanAndPageNumber{QStringLiteral("1"), QStringLiteral("4711"), QStringLiteral("Kassenbon"),
                                        QStringLiteral("Seite")};
    // The page an earlier recognition gave its own word a second time.
    const auto repeated = SmartPDFDocument::fromData(pageWithOwnWords(dropped, {}, false));
    repeated->smartPage(0)->foundPage = repeated->smartPage(0)->extractFoundWords();
    const struct {
        const char *name;
        QByteArray pdf;
        bool newFile;
        QStringList words;
    } cases[] = {
        {"its own word alone", pageWithOwnWords(dropped, {}, false), false, {QStringLiteral("Dropped")}},
        {"its own words beside a scan", pageWithOwnWords(pageNumber, scan, false), true, scanAndPageNumber},
        {"the same page turned", pageWithOwnWords(pageNumber, scan, true), true, scanAndPageNumber},
        {"an earlier layer repeating its own word", repeated->dataRepresentation().value(), true, {QStringLiteral("Dropped")}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<ImportOCR::RecognizedPDF> recognized = ImportOCR::recognizePDF(c.pdf, {});
        EXPECT_EQ(recognized.has_value(), c.newFile);
        const QString text = PdfTextExtractor(recognized ? recognized->pdf : c.pdf).text(0);
        EXPECT_EQ(sortedWords(text), c.words) << text.toStdString();
    }
}

TEST(ImportOCR, TheWordsOfItsTextLayersAreTheWordsReadBack)
{
    Scan invoice;
    invoice.page = test::textPage(QSizeF(595, 842),
                                  {{QPointF(60, 100), QStringLiteral("Acme Trading GmbH Invoice 2024-117")},
                                   {QPointF(60, 140), QStringLiteral("2 x Article 4711 12,50 EUR")},
                                   {QPointF(60, 180), QStringLiteral("Total 25,00 EUR VAT 19% 3,99")},
                                   {QPointF(300, 220), QStringLiteral("IBAN DE89 3704 0044 0532 0130 00")}},
                                  14);
    invoice.image = test::rasterisedPage(invoice.page.pdf, 200);
    const QList<Scan> scans{invoice, scanOf(QStringLiteral("Thank you")), scanOf(QStringLiteral("Fourth page")),
                            scanOf(QStringLiteral("Fifth page"))};
    struct Case
    {
        const char *name;
        QByteArray bytes;
        QList<int> layers;
    };
    const Case cases[] = {
        {"scanned PDF", scannedPdf(scans), {0, 1, 2}},
        {"PNG", smartDataForPNG(invoice.image), {0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<ImportOCR::RecognizedPDF> recognized = ImportOCR::recognizePDF(c.bytes, {});
        ASSERT_TRUE(recognized);
        QList<int> pages = recognized->textLayers.keys();
        std::sort(pages.begin(), pages.end());
        EXPECT_EQ(pages, c.layers);
        const auto document = SmartPDFDocument::fromData(recognized->pdf);
        ASSERT_TRUE(document);
        // The words come from the layers, not read back.
        const PdfTextExtractor extractor(recognized->pdf);
        for (const int page : pages) {
            const QRectF box = document->smartPage(page)->mediaBox();
            EXPECT_TRUE(extractor.layerWords(page, box, invisibleTextRuns(recognized->textLayers.value(page), box, false)))
                << "page " << page;
        }
        const SmartFoundDocument handedOn = document->extractFoundDocument(5, recognized->textLayers, recognized->pdf);
        const SmartFoundDocument readBack = document->extractFoundDocument(5);
        EXPECT_EQ(handedOn.text, readBack.text);
        ASSERT_EQ(handedOn.pages->size(), readBack.pages->size());
        for (qsizetype page = 0; page < readBack.pages->size(); ++page) {
            SCOPED_TRACE(page);
            const QList<SmartFoundItem> &read = *readBack.pages->at(page).items;
            const QList<SmartFoundItem> &computed = *handedOn.pages->at(page).items;
            ASSERT_EQ(computed.size(), read.size());
            EXPECT_EQ(page == 0, read.size() > 10);
            for (qsizetype i = 0; i < read.size(); ++i) {
                EXPECT_EQ(computed[i].text, read[i].text);
                // PDFium's boxes are single precision: they differ in the
                // last place at most, well within a thousandth of a point.
                const QRectF a = *computed[i].box->rect();
                const QRectF b = *read[i].box->rect();
                EXPECT_NEAR(a.x(), b.x(), 1e-3);
                EXPECT_NEAR(a.y(), b.y(), 1e-3);
                EXPECT_NEAR(a.width(), b.width(), 1e-3);
                EXPECT_NEAR(a.height(), b.height(), 1e-3);
            }
        }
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

// The JPEG with a JFIF header that states no resolution, only the aspect
// ratio, as phones and web pages write them.
QByteArray withoutResolution(QByteArray jpeg)
{
    // FF D8, then the JFIF segment: FF E0, its length, "JFIF\0", the version,
    // the units (0: none) and the densities (1:1, the aspect).
    if (jpeg.mid(6, 5) != QByteArrayLiteral("JFIF\0"))
        return {};
    jpeg[13] = 0;
    jpeg.replace(14, 4, QByteArrayLiteral("\x00\x01\x00\x01"));
    return jpeg;
}

TEST(ImportOCR, AReceiptReadsAtLeastAsPlainTesseractReadsIt)
{
    // A till receipt scanned at 600 dpi. Read as one block of lines alone,
    // its day came out as "23,10,7017"; read with Tesseract's automatic
    // layout as well, as the `tesseract` command reads it, it comes out
    // right. Without a stated resolution the image is read at the one
    // Tesseract estimates from the text; at the screen's 96 dpi the day was
    // lost again. A receipt lying on a bluish scanner bed, scanned in
    // colour: read as one block of lines in colour, the page split at the
    // bed's edge and its day and total came out as "1//00/2015" and nothing.
    const test::Receipt german = test::makeReceipt(test::ReceiptLayout::german, 10, {600, 0.5, 8, 0.5, false});
    ASSERT_TRUE(german.lines.contains(QStringLiteral("Datum: 23.10.2017  13:14")));
    const test::Receipt onBed = test::makeReceipt(test::ReceiptLayout::english, 19, test::receiptScan(2));
    ASSERT_TRUE(test::receiptScan(2).onA4);
    const QString onBedDay = onBed.truth.date.toString(QStringLiteral("dd/MM/yyyy"));
    const struct {
        const char *name;
        QByteArray jpeg;
        QStringList read;
    } cases[] = {
        {"600 dpi stated", german.jpeg, {QStringLiteral("23.10.2017")}},
        {"no resolution stated", withoutResolution(german.jpeg), {QStringLiteral("23.10.2017")}},
        {"on a coloured scanner bed", onBed.jpeg, {onBedDay, onBed.truth.total}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<QByteArray> pdf = ImportOCR::recognizePDFText(c.jpeg, {});
        ASSERT_TRUE(pdf);
        const QString text = PdfTextExtractor(*pdf).text(0);
        for (const QString &read : c.read)
            EXPECT_TRUE(text.contains(read)) << read.toStdString() << " in\n" << text.toStdString();
    }
}

} // namespace
} // namespace kelvara
