#include "core/pdf/SmartPDFDocument.h"

#include "core/image/ImageHelpers.h"
#include "core/pdf/DrawInvisibleText.h"
#include "core/pdf/SmartPDFPageMeta.h"

#include "core/pdf/PdfTextExtractor.h"

#include "PdfFixtures.h"

#include <QHash>

#include <qpdf/QPDFObjectHandle.hh>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace kelvara {
namespace {

using test::DrawnText;
using test::PdfBuilder;

// The items' texts, composed (the writer may compose "e" and a combining
// accent into one glyph).
QStringList texts(const SmartFoundPage &page)
{
    QStringList result;
    for (const SmartFoundItem &item : page.items.value_or(QList<SmartFoundItem>()))
        result.append(item.text.value_or(QString()).normalized(QString::NormalizationForm_C));
    return result;
}

TEST(TextExtraction, WordsAndLinesOfAPage)
{
    const QByteArray pdf = test::textPdf({{{QStringLiteral("  alpha  beta "), {72, 100}},
                                           {QStringLiteral("gamma cafe\u0301 na\u00efve"), {72, 130}}}});
    const auto document = SmartPDFDocument::fromData(pdf);
    ASSERT_TRUE(document);
    const auto page = document->smartPage(0);

    const SmartFoundPage words = page->extractFoundWords();
    EXPECT_EQ(words.size, foundSize(595, 842));
    EXPECT_FALSE(words.fonts);
    EXPECT_FALSE(words.dpi);
    EXPECT_EQ(texts(words), (QStringList{QStringLiteral("alpha"), QStringLiteral("beta"), QStringLiteral("gamma"),
                                         QStringLiteral("caf\u00e9"), QStringLiteral("na\u00efve")}));
    // Each word has its own box, in reading order, on its own line.
    const QRectF alpha = *words.items->at(0).box->rect();
    const QRectF beta = *words.items->at(1).box->rect();
    const QRectF gamma = *words.items->at(2).box->rect();
    EXPECT_LT(alpha.right(), beta.left());
    EXPECT_NEAR(alpha.bottom(), 100, 4); // the baseline, 100 points from the top
    EXPECT_NEAR(gamma.bottom(), 130, 4);
    EXPECT_NEAR(alpha.left(), 72 + 12 * 0.6, 8); // after two leading spaces
    EXPECT_FALSE(words.items->at(0).cf);

    const SmartFoundPage lines = page->extractFoundPage();
    // Trimmed; QtPdf gives the run of spaces between the words as one.
    EXPECT_EQ(texts(lines), (QStringList{QStringLiteral("alpha beta"), QStringLiteral("gamma caf\u00e9 na\u00efve")}));
    EXPECT_NEAR(lines.items->at(0).box->rect()->left(), alpha.left(), 0.5);
}

// Helvetica's advances (thousandths of the size) of the characters drawn
// below, as its metrics give them.
int helveticaAdvance(char character)
{
    static const QHash<char, int> advances{
        {' ', 278}, {',', 278}, {'-', 333}, {'A', 667}, {'E', 667}, {'G', 778}, {'H', 722}, {'I', 278}, {'L', 556},
        {'M', 833}, {'R', 722}, {'U', 722}, {'a', 556}, {'b', 556}, {'c', 500}, {'d', 556}, {'e', 556}, {'f', 278},
        {'g', 556}, {'h', 556}, {'i', 222}, {'l', 222}, {'m', 833}, {'n', 556}, {'o', 556}, {'p', 556}, {'r', 333}, {'t', 278},
        {'u', 556}, {'v', 500}, {'x', 500}, {'\xfc', 556}};
    if (character >= '0' && character <= '9')
        return 556;
    const auto found = advances.constFind(character);
    EXPECT_NE(found, advances.constEnd()) << "no advance for " << character;
    return found == advances.constEnd() ? 0 : *found;
}

// Where a run of Helvetica (WinAnsi) at `size` drawn from `x` on `baseline`
// (user space) puts each of its words: from the first character's origin to
// the last one's advance, from the font's descent (-207) to its ascent
// (718); in the found-content form of a media box `mediaHeight` high.
QList<std::pair<QString, QRectF>> drawnWords(const QByteArray &run, double x, double baseline, double size,
                                             double mediaHeight)
{
    QList<std::pair<QString, QRectF>> words;
    double position = x;
    for (const QByteArray &word : run.split(' ')) {
        if (!word.isEmpty()) {
            double width = 0;
            for (const char character : word)
                width += helveticaAdvance(character) * size / 1000;
            words.append({QString::fromLatin1(word), QRectF(position, mediaHeight - (baseline + 0.718 * size), width,
                                                            (0.718 + 0.207) * size)});
            position += width;
        }
        position += helveticaAdvance(' ') * size / 1000;
    }
    return words;
}

TEST(TextExtraction, WordBoxesAreWhereTheirGlyphsAreDrawnInOnePass)
{
    // Rows of an invoice: letters of both cases, repeated words, Latin-1
    // letters.
    QByteArray invoice;
    QList<std::pair<QByteArray, double>> rows;
    for (int row = 0; row < 8; ++row) {
        const QByteArray text = QByteArray::number(row + 1) + "  Article " + QByteArray::number(4711 + row * 13)
                                + " GmbH gmbh M\xfcLLER m\xfcller " + QByteArray::number(row % 9 + 1) + " x 12,50 EUR";
        rows.append({text, 700.0 - row * 20});
        invoice += "BT /F1 10 Tf 60 " + QByteArray::number(700 - row * 20) + " Td (" + text + ") Tj ET\n";
    }
    const QByteArray helvetica = "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica "
                                 "/Encoding /WinAnsiEncoding >> >> >>";
    const auto invoiceWords = [&rows](double mediaHeight) {
        QList<std::pair<QString, QRectF>> words;
        for (const auto &[text, baseline] : rows)
            words += drawnWords(text, 60, baseline, 10, mediaHeight);
        return words;
    };
    struct Case
    {
        const char *name;
        QRectF mediaBox;
        QByteArray content;
        int rotation;
        // Words drawn after the invoice's: text, and the runs (x, baseline)
        // whose united boxes are the word's.
        QList<std::pair<QString, QList<std::pair<QByteArray, QPointF>>>> more;
    };
    const Case cases[] = {
        {"an invoice", QRectF(0, 0, 595, 842), invoice, 0, {}},
        {"a shifted media box", QRectF(30, 100, 565, 742), invoice, 0, {}},
        // The boxes stay in user space whatever the page's turn.
        {"a turned page", QRectF(0, 0, 595, 842), invoice, 90, {}},
        {"a page turned upside down", QRectF(0, 0, 595, 842), invoice, 180, {}},
        // One word drawn as two text objects, the second where the first
        // ends.
        {"a word of two text objects", QRectF(0, 0, 595, 842),
         invoice + "BT /F1 10 Tf 60 400 Td (Inv) Tj ET BT /F1 10 Tf 73.34 400 Td (oice) Tj ET\n", 0,
         {{QStringLiteral("Invoice"), {{"Invoice", {60, 400}}}}}},
        // Characters squeezed to no width have no box.
        {"a word without width", QRectF(0, 0, 595, 842), invoice + "BT /F1 10 Tf 0 Tz 60 380 Td (flat) Tj ET\n", 0, {}},
        // A hyphen that ends a line joins its word to the next line's
        // first, read by poppler in another order (the right end of a line
        // after the next line's start).
        {"a hyphen at a line's end", QRectF(0, 0, 595, 842),
         invoice + "BT /F1 10 Tf 460 360 Td (exam-) Tj -400 -12 Td (ple done) Tj ET\n", 0,
         {{QStringLiteral("exam\uFFFEple"), {{"exam-", {460, 360}}, {"ple", {60, 348}}}},
          {QStringLiteral("done"), {{"done", {60 + 13.34 + 2.78, 348}}}}}}, // after "ple "
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PdfBuilder builder;
        QPDFObjectHandle page = builder.addPage(c.mediaBox, PdfBuilder::object(helvetica.toStdString()), c.content);
        if (c.rotation)
            page.replaceKey("/Rotate", QPDFObjectHandle::newInteger(c.rotation));
        QList<std::pair<QString, QRectF>> expected = invoiceWords(c.mediaBox.height());
        for (const auto &[text, runs] : c.more) {
            QRectF box;
            for (const auto &[run, at] : runs)
                box = box.united(drawnWords(run, at.x(), at.y(), 10, c.mediaBox.height()).constFirst().second);
            expected.append({text, box});
        }

        const PdfTextExtractor extractor(builder.bytes());
        const SmartFoundPage words = extractor.words(0, c.mediaBox);
        // No word is asked of QtPdf on its own.
        EXPECT_EQ(extractor.selectionsAsked(), 0);
        ASSERT_TRUE(words.items);
        // In the order of the page's text, which QtPdf chooses (a turned
        // page's rows come as shown): compared top to bottom, left to right.
        QList<std::pair<QString, QRectF>> read;
        for (const SmartFoundItem &item : *words.items)
            read.append({item.text.value_or(QString()), item.box->rect().value_or(QRectF())});
        const auto byPlace = [](const std::pair<QString, QRectF> &a, const std::pair<QString, QRectF> &b) {
            return std::pair(std::round(a.second.y() * 100), a.second.x())
                   < std::pair(std::round(b.second.y() * 100), b.second.x());
        };
        std::sort(read.begin(), read.end(), byPlace);
        std::sort(expected.begin(), expected.end(), byPlace);
        ASSERT_EQ(read.size(), expected.size());
        for (qsizetype i = 0; i < expected.size(); ++i) {
            SCOPED_TRACE(expected.at(i).first.toStdString());
            EXPECT_EQ(read.at(i).first, expected.at(i).first);
            const QRectF box = read.at(i).second;
            const QRectF &drawn = expected.at(i).second;
            EXPECT_NEAR(box.x(), drawn.x(), 1e-3);
            EXPECT_NEAR(box.y(), drawn.y(), 1e-3);
            EXPECT_NEAR(box.width(), drawn.width(), 1e-3);
            EXPECT_NEAR(box.height(), drawn.height(), 1e-3);
        }
    }
}

TEST(TextExtraction, ScannedPagesAndShiftedMediaBoxes)
{
    PdfBuilder builder;
    QPDFObjectHandle image = builder.stream(
        "<< /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 8 >>", "abcd");
    QPDFObjectHandle resources = PdfBuilder::object("<< /XObject << >> >>");
    resources.getKey("/XObject").replaceKey("/Im0", image);
    builder.addPage(QRectF(0, 0, 300, 400), resources, "q 300 0 0 400 0 0 cm /Im0 Do Q");
    // The same text on a page whose media box starts 100 points up.
    builder.addPage(QRectF(0, 100, 300, 400), PdfBuilder::object("<< /Font << /F1 << /Type /Font /Subtype /Type1 "
                                                                 "/BaseFont /Helvetica >> >> >>"),
                    "BT /F1 20 Tf 50 400 Td (Shifted) Tj ET");
    builder.addPage(QRectF(0, 0, 300, 400), PdfBuilder::object("<< /Font << /F1 << /Type /Font /Subtype /Type1 "
                                                               "/BaseFont /Helvetica >> >> >>"),
                    "BT /F1 20 Tf 50 300 Td (Shifted) Tj ET");
    const auto document = SmartPDFDocument::fromData(builder.bytes());
    ASSERT_TRUE(document);

    const auto scan = document->smartPage(0);
    for (const SmartFoundPage &found : {scan->extractFoundWords(), scan->extractFoundPage()}) {
        EXPECT_EQ(found.size, foundSize(300, 400));
        EXPECT_EQ(found.items, QList<SmartFoundItem>());
    }
    const QRectF shifted = *document->smartPage(1)->extractFoundWords().items->at(0).box->rect();
    const QRectF plain = *document->smartPage(2)->extractFoundWords().items->at(0).box->rect();
    EXPECT_NEAR(shifted.x(), plain.x(), 0.01);
    EXPECT_NEAR(shifted.y(), plain.y() - 100, 0.01) << "the media box's origin is not subtracted";
}

TEST(TextExtraction, DocumentsWithAPageLimit)
{
    QList<QList<DrawnText>> pages;
    for (int i = 1; i <= 5; ++i)
        pages.append({{QStringLiteral("page%1").arg(i), {72, 72}}, {QStringLiteral("more words"), {72.0 + 20 * i, 300}}});
    const auto document = SmartPDFDocument::fromData(test::textPdf(pages));
    ASSERT_TRUE(document);

    const SmartFoundDocument two = document->extractFoundDocument(2);
    EXPECT_EQ(two.source, QStringLiteral("pdf"));
    ASSERT_EQ(two.pages->size(), 2);
    EXPECT_EQ(texts(two.pages->at(1)), (QStringList{QStringLiteral("page2"), QStringLiteral("more"), QStringLiteral("words")}));
    // The same words and boxes as each page read on its own.
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(two.pages->at(i), document->smartPage(i)->extractFoundWords()) << "page " << i;
    EXPECT_EQ(two.text, document->string());
    ASSERT_TRUE(two.text);
    for (int i = 1; i <= 5; ++i)
        EXPECT_TRUE(two.text->contains(QStringLiteral("page%1").arg(i)));

    const SmartFoundDocument none = document->extractFoundDocument(0);
    EXPECT_EQ(none.pages, QList<SmartFoundPage>());
    EXPECT_EQ(none.author, QString());
    EXPECT_EQ(none.creator, QString());
    EXPECT_EQ(none.text, two.text);
    EXPECT_TRUE(none.toJSONString(false).contains(QStringLiteral("\"author\":\"\"")));
}

TEST(SmartPDFPageMeta, AdoptsItsFirstPageOnly)
{
    SmartPDFPageMeta meta;
    EXPECT_TRUE(meta.fresh);
    EXPECT_FALSE(meta.foundPage);
    EXPECT_FALSE(meta.squeeze);
    EXPECT_NE(meta.id(), SmartPDFPageMeta().id());
    EXPECT_EQ(meta.id().size(), 36);

    const auto document = SmartPDFDocument::fromData(test::textPdf({{{QStringLiteral("text"), {72, 72}}}, {}}));
    ASSERT_TRUE(document);
    const auto withText = document->smartPage(0);
    withText->setRotation(-90);
    meta.adoptOriginal(withText);
    EXPECT_FALSE(meta.fresh);
    EXPECT_EQ(meta.originalPage, withText);
    EXPECT_TRUE(meta.originalPageHasText);
    EXPECT_EQ(meta.originalPageRotation, 270);
    EXPECT_EQ(meta.originalAnnotations->size(), 0u);

    meta.adoptOriginal(document->smartPage(1));
    EXPECT_EQ(meta.originalPage, withText);
    EXPECT_FALSE(meta.fresh);

    SmartPDFPageMeta blank;
    blank.adoptOriginal(document->smartPage(1));
    EXPECT_FALSE(blank.originalPageHasText);
    blank.rotation = 90;
    blank.syncTextRotation();
    EXPECT_EQ(blank.textRotation, 90);
}

TEST(SmartPDFPage, EmbeddedImagesComeAt300Dpi)
{
    PdfBuilder builder;
    builder.addPageWithXObjects(
        {{"Scan", builder.stream("<< /Subtype /Image /Width 2480 /Height 3508 /ColorSpace /DeviceGray "
                                 "/BitsPerComponent 8 >>",
                                 QByteArray(2480 * 3508, '\x80'), true)},
         {"Photo", builder.stream("<< /Subtype /Image /Width 30 /Height 20 /BitsPerComponent 8 /Filter /DCTDecode >>",
                                  test::solidJpeg(30, 20, {10, 200, 30}))}});
    const auto document = SmartPDFDocument::fromData(builder.bytes());
    ASSERT_TRUE(document);
    const QList<QImage> images = document->smartPage(0)->extractEmbeddedImages();
    ASSERT_EQ(images.size(), 2);
    EXPECT_EQ(images[0].size(), QSize(30, 20)); // "Photo" comes first by name
    EXPECT_EQ(images[1].size(), QSize(2480, 3508));
    const QSizeF points = imageSize(images[1]);
    EXPECT_NEAR(points.width(), 595.2, 0.01);
    EXPECT_NEAR(points.height(), 841.92, 0.01);
    EXPECT_NEAR(imageSize(images[0]).width(), 7.2, 0.01);
}

TEST(SmartPDFPage, ImagePagesAndThumbnails)
{
    QImage image(200, 100, QImage::Format_RGB32);
    image.fill(Qt::red);
    setImageSize(image, QSizeF(100, 50));
    const auto page = SmartPDFPage::fromImage(image, {.mediaBox = QRectF(0, 0, 200, 200), .rotation = 90, .upscaleIfSmaller = false, .compressionQuality = std::nullopt});
    ASSERT_TRUE(page);
    EXPECT_EQ(page->mediaBox(), QRectF(0, 0, 200, 200));
    EXPECT_EQ(page->rotation(), 90);
    const QList<QImage> images = page->extractEmbeddedImages();
    ASSERT_EQ(images.size(), 1);
    EXPECT_EQ(images[0].pixel(5, 5), qRgb(255, 0, 0));

    const QImage thumbnail = page->thumbnail72DPI(QSizeF(40, 40));
    EXPECT_EQ(thumbnail.size(), QSize(40, 40));
    EXPECT_EQ(imageSize(thumbnail), QSizeF(40, 40));
    EXPECT_EQ(thumbnail.pixel(20, 20), qRgb(255, 0, 0)); // the image, drawn in the box's middle
    EXPECT_EQ(thumbnail.pixel(1, 20), qRgb(255, 255, 255)); // turned: white left and right of it
    EXPECT_TRUE(page->thumbnail72DPI(QSizeF(9000, 9000)).isNull()); // 81 million pixels: refused

    const auto blank = SmartPDFPage::make();
    EXPECT_EQ(blank->mediaBox(), QRectF(0, 0, 612, 792));
    EXPECT_EQ(blank->singlePageDocument()->smartPage(0), blank);
}

} // namespace
} // namespace kelvara
