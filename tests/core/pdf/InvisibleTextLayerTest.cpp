/*
 * Drives the invisible text layer and the watermark from both ends: drawing straight onto a
 * PdfCanvas to check the operators, and writing a PDF that is opened again to check what a reader
 * gets. A found page set on a SmartPDFPage becomes page content when the document is written, so
 * the round trips set foundPage or watermarkText first and take the bytes afterwards. Other tests
 * take the layer off a page again, and one checks the character ids of the font that the layer's
 * text uses. Found boxes count from the top of the page and PDF text from the bottom, which is why
 * many expected values are subtractions from the page height.
 */
#include "core/pdf/DrawInvisibleText.h"
#include "core/pdf/DrawWatermark.h"

#include "core/pdf/PdfTextExtractor.h"
#include "core/pdf/PdfWriter.h"
#include "core/pdf/SmartPDFDocument.h"

#include "PdfFixtures.h"
#include "support/LogRecorder.h"
#include "support/TestImages.h"

#include <QBuffer>
#include <QPainter>
#include <QPdfDocument>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <functional>

#include <gtest/gtest.h>

namespace kelvara {
namespace {

// Engages page.items even for an empty list, which is a different state from a page whose items
// were left unset; the logging test further down needs both states.
SmartFoundPage found(double w, double h, QList<SmartFoundItem> items)
{
    SmartFoundPage page = foundPage(foundSize(w, h));
    page.items = std::move(items);
    return page;
}

using test::item;

TEST(InvisibleTextLayer, FoundBoxesAreScaledFlippedAndFitted)
{
    // 1000 × 2000 found units on a 500 × 1000 page: (100, 100, 200, 50)
    // lands at (50, 925, 100, 25), drawn 25 high and fitted to 100 wide.
    PdfCanvas canvas;
    // Text and position are present but the box has no height, so there is no font size to derive
    // from it. Together with the blank text and the default-made item it must leave no trace in
    // the content.
    SmartFoundItem noHeight = item(QStringLiteral("tall"), 10, 10, 10, 10);
    noHeight.box->h.reset();
    // Both axes scale by 0.5, so the box becomes x 50, width 100, height 25, with its top 50 below
    // the page's upper edge. Its lower edge is then 50 + 25 = 75 from the top, and 1000 - 75 = 925
    // is the baseline handed to Tm.
    mxDrawInvisibleText(found(1000, 2000, {item(QStringLiteral("Wort"), 100, 100, 200, 50),
                                           item(QStringLiteral(" \n "), 300, 300, 50, 50), noHeight,
                                           SmartFoundItem()}),
                        QRectF(0, 0, 500, 1000), canvas, false, false);
    const QByteArray content = canvas.content();
    // Four characters of half an em at 25 points are 50 wide: scaled by 2.
    EXPECT_TRUE(content.contains("3 Tr\n/KvT 25 Tf\n2 0 0 1 50 925 Tm\n<0001000200030004> Tj")) << content.toStdString();
    EXPECT_EQ(content.count("Tj"), 1) << "blank text and incomplete boxes draw nothing";

    test::PdfBuilder builder;
    builder.addPage(QRectF(0, 0, 500, 1000), test::PdfBuilder::object("<< >>"));
    const auto document = SmartPDFDocument::fromData(builder.bytes());
    // The same word now takes the whole route: set on the page, drawn as the document is written,
    // and found again by text extraction. The boxes read back are in points of the 500 × 1000
    // page, not in the 1000 × 2000 units that went in.
    document->smartPage(0)->foundPage = found(1000, 2000, {item(QStringLiteral("Wort"), 100, 100, 200, 50)});
    const auto reopened = SmartPDFDocument::fromData(document->dataRepresentation().value());
    const SmartFoundPage words = reopened->smartPage(0)->extractFoundWords();
    ASSERT_EQ(words.items->size(), 1);
    const QRectF box = *words.items->at(0).box->rect();
    EXPECT_NEAR(box.x(), 50, 0.5);
    EXPECT_NEAR(box.width(), 100, 0.5);
    // Boxes read back count downwards, so bottom() is the larger y: 50 + 25 = 75, the same edge as
    // 925 counted from below.
    EXPECT_NEAR(box.bottom(), 1000 - 925, 0.5);
    EXPECT_NEAR(box.height(), 25, 0.5);
}

// The page's words read back one by one through QtPdf.
void expectSameWords(const SmartFoundPage &fromLayer, const SmartFoundPage &readBack)
{
    EXPECT_EQ(fromLayer.size, readBack.size);
    // The fatal checks guard the dereferences and the indexing below. In a helper they end only
    // the helper, so the calling test carries on with its next statement after a failure here.
    ASSERT_TRUE(fromLayer.items && readBack.items);
    ASSERT_EQ(fromLayer.items->size(), readBack.items->size());
    for (qsizetype i = 0; i < readBack.items->size(); ++i) {
        const SmartFoundItem &computed = fromLayer.items->at(i);
        const SmartFoundItem &read = readBack.items->at(i);
        SCOPED_TRACE(read.text->toStdString());
        EXPECT_EQ(computed.text, read.text);
        // PDFium's boxes are single precision: they differ in the last
        // place at most, well within a thousandth of a point.
        const QRectF a = *computed.box->rect();
        const QRectF b = *read.box->rect();
        EXPECT_NEAR(a.x(), b.x(), 1e-3);
        EXPECT_NEAR(a.y(), b.y(), 1e-3);
        EXPECT_NEAR(a.width(), b.width(), 1e-3);
        EXPECT_NEAR(a.height(), b.height(), 1e-3);
        EXPECT_FALSE(computed.cf);
    }
}

// Words can be had in two ways: computed from the runs that were drawn, or read from the PDF
// character by character. The first is valid only if the page's text is exactly that layer, so
// layerWords() must give nothing in the other cases and must agree with words() wherever it gives
// something.
TEST(InvisibleTextLayer, WordsComputedFromTheLayerAreTheWordsReadBack)
{
    const QByteArray helvetica = "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>";
    // The layer is what gets written into the PDF, and the runs are what the caller claims was
    // written. They differ only in the last case, where the claim lacks the word "page" and must
    // be turned down.
    struct Case
    {
        const char *name;
        QRectF mediaBox;
        QByteArray content; // the page's own content under the layer
        SmartFoundPage layer;
        SmartFoundPage runs; // the found page the words are computed from
        bool computed;
    };
    // Recognised words as the recogniser gives them, in pixels of a 300 dpi
    // scan: apart, touching ("12,50" "EUR"), overlapping, accented, beyond
    // the basic plane, a hyphen at a line's end.
    const SmartFoundPage scan = found(2480, 3508,
                                      {item(QStringLiteral("Invoice"), 200, 300, 400, 60),
                                       item(QStringLiteral("2024-117"), 630, 302, 380, 58),
                                       item(QStringLiteral("Total"), 200, 500, 300, 61),
                                       item(QStringLiteral("12,50"), 520, 500, 200, 60),
                                       item(QStringLiteral("EUR"), 720, 500, 150, 60),
                                       item(QStringLiteral("caf\u00e9"), 200, 700, 210, 60),
                                       item(QStringLiteral("na\u00efve"), 400, 700, 260, 64),
                                       item(QStringLiteral("\U0001D11Enote"), 700, 700, 300, 60),
                                       item(QStringLiteral("exam-"), 2000, 900, 300, 60),
                                       item(QStringLiteral("ple"), 200, 980, 180, 60)});
    // These units equal the points of the 500 × 600 pages, so the scale is 1 and the shifted media
    // box is tested by itself, without a scaling error that could hide an offset error.
    const SmartFoundPage small = found(500, 600, {item(QStringLiteral("Shifted"), 50, 100, 140, 20),
                                                  item(QStringLiteral("page"), 200, 100, 80, 20)});
    // In the scan, "12,50" ends at 520 + 200 = 720, exactly where "EUR" starts, and "café" ends at
    // 410, ten pixels inside the next word, which starts at 400. Such neighbours must still come
    // out as the same separate words on both routes.
    const Case cases[] = {
        {"a recognised scan", QRectF(0, 0, 595.28, 841.89), {}, scan, scan, true},
        {"a media box that does not start at the origin", QRectF(20, 100, 500, 600), {}, small, small, true},
        {"other text on the page", QRectF(0, 0, 500, 600), "BT /F1 20 Tf 50 300 Td (Own) Tj ET", small, small, false},
        {"another layer than the one drawn", QRectF(0, 0, 500, 600), {}, small,
         found(500, 600, {item(QStringLiteral("Shifted"), 50, 100, 140, 20)}), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        test::PdfBuilder builder;
        builder.addPage(c.mediaBox, test::PdfBuilder::object(helvetica.toStdString()), c.content);
        const auto document = SmartPDFDocument::fromData(builder.bytes());
        ASSERT_TRUE(document);
        document->smartPage(0)->foundPage = c.layer;
        const QByteArray pdf = document->dataRepresentation().value();

        const PdfTextExtractor extractor(pdf);
        const std::optional<SmartFoundPage> words =
            extractor.layerWords(0, c.mediaBox, invisibleTextRuns(c.runs, c.mediaBox, false));
        // Fatal, because a wrong answer here makes the comparison below either meaningless or
        // impossible.
        ASSERT_EQ(words.has_value(), c.computed);
        if (words)
            expectSameWords(*words, extractor.words(0, c.mediaBox));
        // A document's words take the layer's where it is named.
        const auto reopened = SmartPDFDocument::fromData(pdf);
        // Runs are passed by page index, here for page 0. The comparison holds for every case,
        // including those where layerWords() gives nothing: the document must then fall back on
        // reading, so that a wrong claim cannot change its text.
        const SmartFoundDocument withLayer = reopened->extractFoundDocument(1, {{0, c.runs}});
        const SmartFoundDocument readBack = reopened->extractFoundDocument(1);
        EXPECT_EQ(withLayer.text, readBack.text);
        expectSameWords(withLayer.pages->at(0), readBack.pages->at(0));
    }
}

TEST(InvisibleTextLayer, AnEarlierTextLayerComesOffAndNothingElseDoes)
{
    // A turned page with text of its own and a link.
    test::PdfBuilder builder;
    // The page carries the things that removal could lose by accident: its own visible text, a
    // rotation of 90 and a link annotation. They are checked one by one after the layer is off.
    QPDFObjectHandle own = builder.addPage(
        QRectF(0, 0, 500, 600),
        test::PdfBuilder::object("<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>"),
        "BT /F1 20 Tf 50 300 Td (Own) Tj ET");
    own.replaceKey("/Rotate", QPDFObjectHandle::newInteger(90));
    own.replaceKey("/Annots", test::PdfBuilder::object("[<< /Type /Annot /Subtype /Link /Rect [40 280 120 330] "
                                                       "/A << /S /URI /URI (https://example.com/) >> >>]"));
    const QByteArray plain = builder.bytes();
    const SmartFoundPage words = found(500, 600, {item(QStringLiteral("Recognised"), 50, 100, 140, 20)});
    // Reads page 0, lets the callback change it and writes it as a one-page PDF. The document is a
    // temporary that ends with its statement, so the page has to remain usable without the caller
    // holding on to the document.
    const auto layered = [&](const QByteArray &bytes, const std::function<void(SmartPDFPage &)> &layer,
                             PdfWriter::Options options = {}) {
        const std::shared_ptr<SmartPDFPage> page = SmartPDFDocument::fromData(bytes)->smartPage(0);
        layer(*page);
        return PdfWriter::write({page}, std::nullopt, options).value();
    };
    const auto withWords = [&](SmartPDFPage &page) { page.foundPage = words; };
    const QByteArray once = layered(plain, withWords);
    // A page made elsewhere in the shape of a layered one, its form drawing
    // `content` (compressed twice with `twice`).
    const auto imitation = [](const QByteArray &content, bool twice) {
        test::PdfBuilder made;
        // qCompress() puts a four-byte length in front of the zlib data, which FlateDecode does
        // not expect, so mid(4) cuts it off after each of the two passes.
        QPDFObjectHandle form = made.stream(
            "<< /Type /XObject /Subtype /Form /BBox [0 0 500 600] /Resources << /Font << /KvT << /Type /Font "
            "/Subtype /Type0 /BaseFont /KelvaraInvisible /Encoding /Identity-H >> >> >> >>",
            twice ? qCompress(qCompress(content, 9).mid(4), 9).mid(4) : content);
        // Two filters are named because the data went through two passes; with just one, a reader
        // would get compressed bytes instead of drawing operators.
        if (twice)
            form.getDict().replaceKey("/Filter", test::PdfBuilder::object("[/FlateDecode /FlateDecode]"));
        QPDFObjectHandle page = made.addPage(
            QRectF(0, 0, 500, 600),
            test::PdfBuilder::object("<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>"),
            "BT /F1 20 Tf 50 300 Td (Own) Tj ET");
        // The empty dictionary has to be in place before the form is added to it. getKey() hands
        // back a handle to the same object, not a copy, so the second line changes the page's own
        // resources.
        page.getKey("/Resources").replaceKey("/XObject", QPDFObjectHandle::newDictionary());
        page.getKey("/Resources").getKey("/XObject").replaceKey("/KvLayers", form);
        // The page's own content sits between q and Q, so whatever it does to the graphics state
        // is undone before the form is drawn. The three streams must stay in this order, since the
        // first opens the bracket that the third closes.
        page.replaceKey("/Contents", QPDFObjectHandle::newArray({made.stream("<< >>", "q\n"), page.getKey("/Contents"),
                                                                 made.stream("<< >>", "\nQ\nq /KvLayers Do Q\n")}));
        return made.bytes();
    };
    const QByteArray invisibleText = "q BT 3 Tr /KvT 20 Tf 1 0 0 1 50 100 Tm <0001> Tj ET Q\n";

    // A layer comes off only if removing it takes nothing visible along, hence the refusals for a
    // watermark, debug colours and text in mode 0. The oversized form holds 3 << 20 = 3145728
    // repeats of four bytes, about 12.6 million bytes once decoded, though it is tiny in the file.
    const struct {
        const char *name;
        QByteArray pdf;
        bool comesOff;
    } cases[] = {
        {"a text layer", once, true},
        {"a text layer written twice", layered(once, withWords), true},
        {"no layer", plain, false},
        {"a watermark with the text layer",
         layered(plain, [&](SmartPDFPage &page) {
             page.foundPage = words;
             page.watermarkText = QStringLiteral("COPY");
         }),
         false},
        {"a layer in debug colours", layered(plain, withWords, {.debugLayers = true}), false},
        {"a layer made elsewhere", imitation(invisibleText, false), true},
        {"a layer made elsewhere drawing visible text", imitation(QByteArray(invisibleText).replace("3 Tr", "0 Tr"), false),
         false},
        {"a layer made elsewhere larger than any text layer", imitation(QByteArray("q Q\n").repeated(3 << 20), true), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::shared_ptr<SmartPDFPage> page = SmartPDFDocument::fromData(c.pdf)->smartPage(0);
        const std::shared_ptr<SmartPDFPage> layerless = page->withoutTextLayer();
        ASSERT_EQ(bool(layerless), c.comesOff);
        if (!layerless)
            continue;
        // "Own" alone shows both halves of the promise: the recognised word is gone and the page's
        // text is still there.
        EXPECT_EQ(layerless->string().simplified(), QStringLiteral("Own"));
        EXPECT_EQ(layerless->rotation(), page->rotation());
        EXPECT_EQ(layerless->annotations().size(), page->annotations().size());
        // A second removal finds nothing. For the page written twice this also shows that the
        // second writing did not stack a further layer beneath the first.
        EXPECT_FALSE(layerless->withoutTextLayer());
        // The page read keeps its layer.
        EXPECT_TRUE(page->withoutTextLayer());
    }
    // The loop compares the result only with the page it came from, which would also pass if
    // writing had already dropped the rotation and the link from both. These two lines pin the
    // actual values.
    EXPECT_EQ(SmartPDFDocument::fromData(once)->smartPage(0)->withoutTextLayer()->rotation(), 90);
    EXPECT_EQ(SmartPDFDocument::fromData(once)->smartPage(0)->withoutTextLayer()->annotations().size(), 1u);
}

TEST(InvisibleTextLayer, LogsAndDrawsOnlyWithAUsableFoundPage)
{
    // Has to exist before the calls below, whose messages it collects.
    test::LogRecorder recorder;
    PdfCanvas canvas;
    mxDrawInvisibleText(found(100, 100, {}), QRectF(0, 0, 100, 100), canvas, false, false);
    mxDrawInvisibleText(found(0, 100, {item(QStringLiteral("x"), 1, 1, 1, 1)}), QRectF(0, 0, 100, 100), canvas, false,
                        false);
    // Here the items stay unset, unlike the empty list in the first call. Of the three calls only
    // one may log, and the message says 0 items, so it cannot stem from the zero-width page, which
    // holds one.
    SmartFoundPage noItems = foundPage(foundSize(100, 100));
    mxDrawInvisibleText(noItems, QRectF(0, 0, 100, 100), canvas, false, false);
    EXPECT_TRUE(canvas.isEmpty());
    EXPECT_EQ(recorder.messages(), QStringList{QStringLiteral("Draws 0 found items. debug = false")});
}

TEST(InvisibleTextLayer, DebugFillsAlternateAndGrowMoreOpaque)
{
    PdfCanvas canvas;
    QList<SmartFoundItem> items;
    for (int i = 0; i < 4; ++i)
        items.append(item(QStringLiteral("w%1").arg(i), 10, 10 + 20 * i, 30, 10));
    mxDrawInvisibleText(found(100, 100, items), QRectF(0, 0, 100, 100), canvas, false, true);
    const QString content = QString::fromLatin1(canvas.content());
    // The alpha values are not in the content itself, which only names a graphics state such as
    // /KvA0, so the resources are built to look them up. Their objects belong to this QPDF, which
    // must outlive every use of the handles.
    QPDF out;
    out.emptyPDF();
    QPDFObjectHandle program;
    QPDFObjectHandle states = canvas.resources(out, program).getKey("/ExtGState");
    QStringList fills;
    // Captures the state's name and the fill colour, and matches only if the rectangle is filled
    // directly after both are set. Matches come in content order, so the list also checks that the
    // items are drawn in their given order.
    const QRegularExpression fill(QStringLiteral("(/KvA\\d) gs\n(\\S+ \\S+ \\S+) rg\n\\S+ \\S+ \\S+ \\S+ re f"));
    for (const auto &match : fill.globalMatch(content)) {
        const double alpha = states.getKey(match.captured(1).toStdString()).getKey("/ca").getNumericValue();
        fills.append(match.captured(2) + QLatin1Char('@') + QString::number(alpha));
    }
    // Colours alternate between green and cyan while the opacity rises by 0.2 an item, from 0.1 to
    // 0.7 for four items.
    EXPECT_EQ(fills, (QStringList{QStringLiteral("0 1 0@0.1"), QStringLiteral("0 1 1@0.3"), QStringLiteral("0 1 0@0.5"),
                                  QStringLiteral("0 1 1@0.7")}));
    EXPECT_EQ(content.count(QStringLiteral("0 Tr")), 4) << "the debug text is filled";
    EXPECT_EQ(content.count(QStringLiteral("1 0 0 rg")), 4);
}

TEST(InvisibleTextLayer, WatermarkMargins)
{
    // The size follows the page height: 600 / 60 = 10 and 842 / 60 = 14.0333. On the 50 high page
    // that quotient would be 0.83, and the text is drawn at 5 instead.
    const struct
    {
        QSizeF page;
        const char *size;
    } cases[] = {{{600, 600}, "/KvT 10 Tf"}, {{600, 50}, "/KvT 5 Tf"}, {{595, 842}, "/KvT 14.0333 Tf"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.size);
        PdfCanvas canvas;
        mxDrawWatermark(QStringLiteral("Kopie"), QRectF(QPointF(0, 0), c.page), canvas, false);
        EXPECT_TRUE(canvas.content().contains(c.size)) << canvas.content().toStdString();
    }
    test::LogRecorder recorder;
    PdfCanvas canvas;
    // An empty text draws nothing and logs nothing either, so pages without a watermark stay
    // silent.
    mxDrawWatermark(QString(), QRectF(0, 0, 600, 600), canvas, false);
    EXPECT_TRUE(canvas.isEmpty());
    EXPECT_TRUE(recorder.messages().isEmpty());

    // On A4 the badge is about 21 high, its bottom about 10.5 above the edge.
    const auto page = SmartPDFPage::make();
    page->watermarkText = QStringLiteral("Kopie");
    const auto document = SmartPDFDocument::make();
    document->insertPage(page, 0);
    const QByteArray pdf = document->dataRepresentation().value();
    const SmartFoundPage words = SmartPDFDocument::fromData(pdf)->smartPage(0)->extractFoundWords();
    ASSERT_EQ(words.items->size(), 1);
    EXPECT_EQ(words.items->at(0).text, QStringLiteral("Kopie"));
    const QRectF box = *words.items->at(0).box->rect();
    // t is 13.2 on this 612 × 792 page. The expected middle is therefore 792 - 19.8 = 772.2 from
    // the top and 306 - 13.2 = 292.8 from the left, so the text sits one t left of the page's
    // centre line.
    const double t = 792.0 / 60;
    EXPECT_NEAR(box.center().y(), 792 - 1.5 * t, 2) << "the text sits in the badge's middle";
    EXPECT_NEAR(box.center().x(), 612 / 2.0 - t, 2);
}

// A watermark in any script is read back as the text it is, and shows it as
// letters: along the badge's middle, white strokes cross the red, not white
// boxes (the invisible-text font's glyphs) or question marks.
TEST(InvisibleTextLayer, WatermarkTextInAnyScript)
{
    const QString cases[] = {QStringLiteral("ΑΝΤΙΓΡΑΦΟ"), QStringLiteral("Копия"),
                             QStringLiteral("Kopie – Αντίγραφο Копия")};
    for (const QString &text : cases) {
        SCOPED_TRACE(text.toStdString());
        const auto page = SmartPDFPage::make();
        page->watermarkText = text;
        const QByteArray pdf = page->singlePageDocument()->dataRepresentation().value();

        // Declared before the document, so it is destroyed after it: QPdfDocument reads from the
        // device for as long as it is open.
        QBuffer buffer;
        buffer.setData(pdf);
        buffer.open(QIODevice::ReadOnly);
        QPdfDocument document;
        document.load(&buffer);
        ASSERT_EQ(document.status(), QPdfDocument::Status::Ready);
        EXPECT_EQ(document.getAllText(0).text().trimmed(), text);

        // 612 × 792 at 2 pixels a point; the badge's middle is 1.5 t above
        // the bottom edge.
        const QImage image = document.render(0, QSize(1224, 1584)).convertToFormat(QImage::Format_RGB32);
        // 1.5 × 13.2 = 19.8 points above the bottom is 772.2 from the top, which at two pixels a
        // point rounds to row 1544.
        const int row = int(std::lround(2 * (792 - 1.5 * 792 / 60)));
        // Keeps the bottom 144 of 1584 rows as a picture to look at; no check depends on it. The
        // painter is a temporary, so painting has ended before the image is saved.
        QImage band(1224, 144, QImage::Format_RGB32);
        band.fill(Qt::white);
        QPainter(&band).drawImage(0, 0, document.render(0, QSize(1224, 1584)), 0, 1440);
        // The case number is the element's distance from the start of the array, which works only
        // while the loop variable is a reference.
        band.save(test::testImagesFolder() + QStringLiteral("/pdf-watermark-%1.png").arg(&text - cases));
        int firstRed = -1;
        int lastRed = -1;
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, row);
            if (pixel.red() > 120 && pixel.green() < 80 && pixel.blue() < 80) {
                firstRed = firstRed < 0 ? x : firstRed;
                lastRed = x;
            }
        }
        // Without any red both ends stay at -1 and the difference is 0, so this also stops the
        // test before it reads column -1.
        ASSERT_GT(lastRed - firstRed, 50) << "the badge";
        int white = 0;
        // Counts only between the outermost red pixels, so the white paper on either side does not
        // pass for letters. The limit applies to the weakest channel, which leaves out the pink
        // pixels at the strokes' edges.
        for (int x = firstRed; x <= lastRed; ++x) {
            const QColor pixel = image.pixelColor(x, row);
            white += std::min({pixel.red(), pixel.green(), pixel.blue()}) > 200 ? 1 : 0;
        }
        const double share = double(white) / (lastRed - firstRed + 1);
        EXPECT_GT(share, 0.05) << "letters";
        EXPECT_LT(share, 0.5) << "strokes, not boxes";
    }
}

TEST(InvisibleTextLayer, FontProgramAndCharacterIds)
{
    InvisibleTextFont font;
    // Ids take two bytes each and are given out from 1 in order of first use, so the second "a"
    // gets 1 again. The explicit length is needed because the expected bytes contain zeros.
    EXPECT_EQ(font.encode(QStringLiteral("abca")), QByteArray("\x00\x01\x00\x02\x00\x03\x00\x01", 8));
    // The same font object goes on counting: the space is new and gets 4, and the emoji gets 5 as
    // a single id although QString stores it as two units.
    EXPECT_EQ(font.encode(QStringLiteral("\n😀")), QByteArray("\x00\x04\x00\x05", 4)) << "a line break counts as a space";
    EXPECT_EQ(InvisibleTextFont::characterCount(QStringLiteral("😀é")), 2);
    const QByteArray program = InvisibleTextFont::fontProgram();
    // These four bytes are the version tag that opens a TrueType file. Tables in such a file are
    // padded to four bytes, hence the check on the total length.
    EXPECT_EQ(program.left(4), QByteArray("\x00\x01\x00\x00", 4));
    EXPECT_EQ(program.size() % 4, 0);
}

} // namespace
} // namespace kelvara
