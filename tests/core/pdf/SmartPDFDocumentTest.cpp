/*
 * Checks PDF documents mainly by round trips: a small PDF is built in memory, changed through
 * SmartPDFDocument and its pages, written with dataRepresentation(), then opened again or read by
 * PdfTextExtractor. Found words and a watermark are set as page fields and become page content
 * when the document is written, so the tests look at the written text and its rendering as well as
 * the fields. Cloning, text rotation, document attributes, cut files and encrypted files have
 * cases of their own. The helpers at the top convert between found boxes, measured from the top
 * left, and PDF user space, measured from the bottom left.
 */
#include "core/pdf/SmartPDFDocument.h"

#include "core/pdf/DrawInvisibleText.h"
#include "core/pdf/PdfCanvas.h"
#include "core/pdf/PdfTextExtractor.h"
#include "core/pdf/PdfWriter.h"

#include "PdfFixtures.h"

#include <qpdf/QPDFWriter.hh>

#include <QBuffer>
#include <QPdfDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace kelvara {
namespace {

using test::DrawnText;
using test::PdfBuilder;

using test::item;

// The item list is set even when it is empty, so a test can tell a found page without words from a
// page that has no found page at all.
SmartFoundPage foundA4(QList<SmartFoundItem> items)
{
    // A4 in whole points.
    SmartFoundPage page = foundPage(foundSize(595, 842));
    page.items = std::move(items);
    return page;
}

// A page with nothing drawn on it, with this media box.
std::shared_ptr<SmartPDFDocument> blankDocument(const QRectF &mediaBox)
{
    PdfBuilder builder;
    builder.addPage(mediaBox, PdfBuilder::object("<< >>"));
    return SmartPDFDocument::fromData(builder.bytes());
}

// Renders the first page at one pixel per point. The fixed RGB32 format lets two results be
// compared with == by their pixels.
QImage rendered(const QByteArray &pdf)
{
    QBuffer buffer;
    // QBuffer takes new data only while it is closed, so this comes before open(). The buffer is
    // declared before the document and so outlives it, as the document reads from it.
    buffer.setData(pdf);
    buffer.open(QIODevice::ReadOnly);
    QPdfDocument document;
    document.load(&buffer);
    return document.render(0, document.pagePointSize(0).toSize()).convertToFormat(QImage::Format_RGB32);
}

// The user-space rectangle of a found box on a page with this media box.
QRectF userRect(const QRectF &topLeftBox, const QRectF &mediaBox)
{
    // Flips the vertical axis: on a page 842 high, a box at y 80 that is 24 high has its lower
    // edge at 842 - 80 - 24 = 738. The media box's origin is not added here; a caller that needs
    // it translates the result.
    return QRectF(topLeftBox.x(), mediaBox.height() - topLeftBox.y() - topLeftBox.height(), topLeftBox.width(),
                  topLeftBox.height());
}

// The tolerance holds for each of the four values on its own. The checks do not stop the test, so
// one run reports every value that is off, under the caller's trace.
void expectNear(const QRectF &actual, const QRectF &expected, double tolerance)
{
    EXPECT_NEAR(actual.x(), expected.x(), tolerance);
    EXPECT_NEAR(actual.y(), expected.y(), tolerance);
    EXPECT_NEAR(actual.width(), expected.width(), tolerance);
    EXPECT_NEAR(actual.height(), expected.height(), tolerance);
}

TEST(SmartPDFDocument, OpenedPagesCarryTheDefaults)
{
    // One page with text and two without, so the defaults are shown not to depend on the content.
    const QByteArray pdf = test::textPdf({{{QStringLiteral("one"), {72, 72}}}, {}, {}});
    const auto document = SmartPDFDocument::fromData(pdf);
    ASSERT_TRUE(document);
    ASSERT_EQ(document->pageCount(), 3);
    for (const auto &page : document->smartPages()) {
        EXPECT_EQ(page->textRotation, 0);
        EXPECT_FALSE(page->foundPage);
        EXPECT_FALSE(page->watermarkText);
        EXPECT_FALSE(page->id);
        EXPECT_EQ(page->watermarkBackgroundColor, QColor(Qt::white));
        EXPECT_EQ(page->watermarkForegroundColor, QColor::fromRgbF(0.65f, 0, 0, 1));
    }
    // An index one past the end or below zero gives no page, and bytes that cannot be read as a
    // PDF give no document.
    EXPECT_FALSE(document->smartPage(3));
    EXPECT_FALSE(document->smartPage(-1));
    EXPECT_FALSE(SmartPDFDocument::fromData(QByteArray("not a PDF at all")));
    EXPECT_FALSE(SmartPDFDocument::fromData(QByteArray()));
}

TEST(SmartPDFDocument, AttributesKeepEachOtherAndSurviveWriting)
{
    const auto document = SmartPDFDocument::make();
    // A new document has no attributes at all, which differs from an empty map; the first setter
    // creates them.
    EXPECT_FALSE(document->documentAttributes());
    document->setProducer(QStringLiteral("Kelvara/1"));
    EXPECT_EQ(document->documentAttributes(), (QVariantMap{{QStringLiteral("Producer"), QStringLiteral("Kelvara/1")}}));
    // Setting the title must keep the producer, and setting the producer again must replace it, so
    // two entries remain. The title has characters outside ASCII, which the round trip below must
    // also preserve.
    document->setTitle(QStringLiteral("Rechnung Nr. 7 – Grüße"));
    document->setProducer(QStringLiteral("Kelvara/2"));
    EXPECT_EQ(document->documentAttributes()->size(), 2);
    EXPECT_EQ(document->title(), QStringLiteral("Rechnung Nr. 7 – Grüße"));

    PdfBuilder builder;
    builder.addPage(QRectF(0, 0, 100, 100), PdfBuilder::object("<< >>"));
    // The information dictionary is made indirect because the PDF format requires that of the
    // trailer's /Info. Its /Author is a number on purpose, which is the wrong type for that key.
    builder.qpdf().getTrailer().replaceKey(
        "/Info", builder.qpdf().makeIndirectObject(PdfBuilder::object("<< /Author 42 /Creator (Scanner) >>")));
    const auto opened = SmartPDFDocument::fromData(builder.bytes());
    ASSERT_TRUE(opened);
    // The typed getter reads the number as an empty string, but the entry itself is not dropped:
    // after a new title and a rewrite it is still there as the integer 42.
    EXPECT_EQ(opened->author(), QString());
    EXPECT_EQ(opened->creator(), QStringLiteral("Scanner"));
    opened->setTitle(document->title());
    const auto reopened = SmartPDFDocument::fromData(opened->dataRepresentation().value());
    ASSERT_TRUE(reopened);
    EXPECT_EQ(reopened->title(), document->title());
    EXPECT_EQ(reopened->creator(), QStringLiteral("Scanner"));
    EXPECT_EQ(reopened->documentAttributes()->value(QStringLiteral("Author")), QVariant(qint64(42)));
}

// The main road of a recognised page: its found words drawn as invisible
// text, written, opened again and read back by QtPdf at the drawn places,
// on pages whose media box starts at the origin and away from it.
TEST(SmartPDFDocument, InvisibleTextReadsBackAtItsBoxes)
{
    // The words mix plain letters, umlauts, digits with punctuation, and an emoji that takes two
    // UTF-16 units, in boxes of different heights.
    const QList<SmartFoundItem> items = {
        item(QStringLiteral("Rechnung"), 60, 80, 150, 24), item(QStringLiteral("Grüße"), 240, 80, 90, 24),
        item(QStringLiteral("1.234,56"), 400, 500, 120, 14), item(QStringLiteral("😀ok"), 60, 700, 45, 10)};
    for (const QRectF &mediaBox : {QRectF(0, 0, 595, 842), QRectF(0, 100, 595, 842), QRectF(-30, -40, 595, 842)}) {
        SCOPED_TRACE(QStringLiteral("media box at (%1, %2)").arg(mediaBox.x()).arg(mediaBox.y()).toStdString());
        const auto document = blankDocument(mediaBox);
        ASSERT_TRUE(document);
        const auto page = document->smartPage(0);
        page->foundPage = foundA4(items);
        page->watermarkText = QStringLiteral("COPY");
        const QByteArray written = document->dataRepresentation().value();

        const auto reopened = SmartPDFDocument::fromData(written);
        ASSERT_TRUE(reopened);
        const SmartFoundPage words = reopened->smartPage(0)->extractFoundWords();
        ASSERT_TRUE(words.items);
        ASSERT_EQ(words.items->size(), items.size() + 1) << "the found words and the watermark";
        for (const SmartFoundItem &expected : items) {
            SCOPED_TRACE(expected.text->toStdString());
            // Looked up by text because the order of extraction is not part of this test. The
            // texts differ from one another, so the first match is the right one.
            const auto found = std::find_if(words.items->begin(), words.items->end(),
                                            [&](const SmartFoundItem &word) { return word.text == expected.text; });
            ASSERT_NE(found, words.items->end());
            // Drawn relative to the media box's origin; read back in user
            // space (the extraction keeps that origin, as it always has).
            const QRectF drawn = userRect(*expected.box->rect(), QRectF(0, 0, 595, 842)).translated(mediaBox.topLeft());
            // With the media box at (0, 100), "Rechnung" is drawn at 842 - 80 - 24 + 100 = 838.
            // The extraction reports it near y = -20, and flipping that by the same height gives
            // 838 again.
            const QRectF read = userRect(*found->box->rect(), mediaBox);
            expectNear(read, drawn, 1.0);
        }
        // A second way of reading, through the page's plain text, where only the presence of each
        // word counts.
        const QString copied = PdfTextExtractor(written).text(0);
        for (const SmartFoundItem &expected : items)
            EXPECT_TRUE(copied.contains(*expected.text)) << copied.toStdString();
    }
}

TEST(SmartPDFDocument, InvisibleTextDrawsNothingVisibleButDebugDoes)
{
    const auto document = blankDocument(QRectF(0, 0, 200, 100));
    const auto page = document->smartPage(0);
    // Taken before any words are set, as the picture that the page with hidden words must match
    // pixel for pixel.
    const QImage blank = rendered(document->dataRepresentation().value());
    SmartFoundPage found = foundPage(foundSize(200, 100));
    found.items = QList<SmartFoundItem>{item(QStringLiteral("hidden"), 20, 20, 100, 30)};
    page->foundPage = found;
    EXPECT_EQ(rendered(document->dataRepresentation().value()), blank);

    // The same words with the debug layers switched on must change the picture. This shows that
    // the comparison above can notice a drawn layer at all.
    const QByteArray debug = PdfWriter::write(document->smartPages(), std::nullopt, {.drawLayers = true, .debugLayers = true}).value();
    EXPECT_NE(rendered(debug), blank);
}

// Follows the layers through clone(), insertion and two rounds of writing. Each text must appear
// exactly once per page: a count of 0 means a lost layer, 2 a layer drawn twice.
TEST(SmartPDFDocument, ClonesAndRewrittenPagesCarryTheLayersOnce)
{
    const auto document = blankDocument(QRectF(0, 0, 595, 842));
    const auto page = document->smartPage(0);
    page->id = QStringLiteral("first");
    page->foundPage = foundA4({item(QStringLiteral("once"), 100, 100, 80, 20)});
    page->textRotation = 90;
    page->watermarkText = QStringLiteral("W");
    page->watermarkForegroundColor = Qt::blue;

    // A clone is a new object with the same found page, watermark, colors and text rotation, but
    // without the id, which belongs to the first page alone.
    const auto copy = page->clone();
    EXPECT_NE(copy, page);
    EXPECT_FALSE(copy->id);
    EXPECT_EQ(copy->foundPage, page->foundPage);
    EXPECT_EQ(copy->textRotation, 90);
    EXPECT_EQ(copy->watermarkText, page->watermarkText);
    EXPECT_EQ(copy->watermarkForegroundColor, QColor(Qt::blue));
    EXPECT_EQ(copy->watermarkBackgroundColor, QColor(Qt::white));

    // Only the copy is set upright, so the written document holds turned layers on pages 0 and 2
    // and an upright one on page 1.
    copy->textRotation = 0;
    document->insertPage(copy, 1);
    document->insertPage(page->clone(), 2);
    const QByteArray written = document->dataRepresentation().value();
    const PdfTextExtractor extractor(written);
    ASSERT_EQ(extractor.pageCount(), 3);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(extractor.text(i).count(QStringLiteral("once")), 1) << extractor.text(i).toStdString();
    }
    // Opened again, the layers are content; written again they stay single.
    const auto reopened = SmartPDFDocument::fromData(written);
    // Page 1 is the upright clone. Opened pages carry no found page, so this second writing has no
    // layer to add to the text already in the content.
    const PdfTextExtractor again(reopened->dataRepresentation().value());
    EXPECT_EQ(again.text(1).count(QStringLiteral("once")), 1);
}

// Whole turns count as no turn and negative angles wrap, so -270 behaves as 90. A half turn needs
// a matrix but no scaling, while a quarter turn swaps the sides and needs both.
TEST(SmartPDFDocument, TextRotationTurnsOnlyTheTextLayer)
{
    const struct
    {
        qint64 rotation;
        bool turned;
        bool scaled;
    } cases[] = {{0, false, false}, {360, false, false}, {720, false, false}, {90, true, true},
                 {-270, true, true}, {180, true, false}, {-90, true, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.rotation);
        // A new page measures 612 × 792, the size the expected scale factors come from, even
        // though the found page is A4.
        const auto page = SmartPDFPage::make();
        page->foundPage = foundA4({item(QStringLiteral("t"), 10, 10, 10, 10)});
        page->textRotation = c.rotation;
        PdfCanvas canvas;
        // Drawing straight into a canvas gives the operators as plain text that can be searched.
        // An upright layer must not write any matrix operator.
        page->drawLayers(canvas, false);
        const QByteArray content = canvas.content();
        EXPECT_EQ(content.contains(" cm\n"), c.turned) << content.toStdString();
        // 612 × 792: turned on its side the layer is scaled by 792/612 and 612/792.
        EXPECT_EQ(content.contains("1.2941"), c.scaled) << content.toStdString();
    }
}

// Page 0 has stored items, page 1 a stored page with an empty list and page 2 nothing stored.
// foundDocument() takes the first as it is and reads the second from the page's content, since an
// empty list does not count as a result.
TEST(SmartPDFDocument, FoundDocumentsTakeStoredPagesWithItems)
{
    const QByteArray pdf = test::textPdf({{{QStringLiteral("first page"), {72, 100}}},
                                          {{QStringLiteral("second page"), {72, 100}}},
                                          {{QStringLiteral("third page"), {72, 100}}}});
    const auto document = SmartPDFDocument::fromData(pdf);
    ASSERT_TRUE(document);
    document->smartPage(0)->foundPage = foundA4({item(QStringLiteral("stored"), 1, 2, 3, 4)});
    SmartFoundPage empty = foundA4({});
    document->smartPage(1)->foundPage = empty;

    const SmartFoundDocument found = document->foundDocument();
    EXPECT_EQ(found.source, QStringLiteral("pdf"));
    EXPECT_EQ(found.author, QString());
    EXPECT_EQ(found.creator, QString());
    EXPECT_FALSE(found.text);
    ASSERT_EQ(found.pages->size(), 3);
    EXPECT_EQ(found.pages->at(0), *document->smartPage(0)->foundPage);
    ASSERT_EQ(found.pages->at(1).items->size(), 1);
    EXPECT_EQ(found.pages->at(1).items->at(0).text, QStringLiteral("second page"));
    // Extraction ignores what is stored: page 0 gives its drawn text and not "stored".
    EXPECT_EQ(document->extractFoundDocument().pages->at(0).items->at(0).text, QStringLiteral("first page"));
}

// One line of text on each of three pages, shared by the tests of cut and encrypted files, which
// expect the lines back in this order.
const QList<QList<DrawnText>> kThreePages = {{{QStringLiteral("first page"), {72, 100}}},
                                             {{QStringLiteral("second page"), {72, 100}}},
                                             {{QStringLiteral("third page"), {72, 100}}}};

// The PDF written again by qpdf, encrypted (AES-256) with these passwords;
// the owner allows everything except copying the text.
QByteArray encrypted(const QByteArray &pdf, const char *userPassword, const char *ownerPassword)
{
    QPDF qpdf;
    // qpdf does not copy this memory, so the bytes must stay alive until the writer has finished;
    // the parameter does.
    qpdf.processMemoryFile("plain", pdf.constData(), size_t(pdf.size()));
    QPDFWriter writer(qpdf);
    writer.setOutputMemory();
    // The single false among the permission flags is the one for extracting text, which
    // allowsCopying() has to report.
    writer.setR6EncryptionParameters(userPassword, ownerPassword, true, false, true, true, true, true, qpdf_r3p_full,
                                     true);
    writer.write();
    // The QByteArray copies the bytes out before the shared buffer is released at the end of the
    // function.
    std::shared_ptr<Buffer> buffer = writer.getBufferSharedPointer();
    return QByteArray(reinterpret_cast<const char *>(buffer->getBuffer()), qsizetype(buffer->getSize()));
}

TEST(SmartPDFDocument, ATruncatedFileGivesEveryPageWhenItCanBeRepairedAndNothingOtherwise)
{
    const QByteArray whole = test::textPdf(kThreePages);
    // The leading newline keeps this from matching the end of "startxref", which comes later in
    // the file and contains the same letters.
    const qsizetype table = whole.lastIndexOf("\nxref");
    const qsizetype tablePlace = whole.lastIndexOf("startxref");
    const qsizetype firstStream = whole.indexOf("stream");
    // A search that finds nothing returns -1, which would make the cuts below meaningless, so the
    // places and their order are checked first.
    ASSERT_GT(table, 0);
    ASSERT_GT(tablePlace, table);
    ASSERT_GT(firstStream, 0);
    const struct {
        const char *name;
        QByteArray bytes;
        int pages; // -1: not opened
    } cases[] = {
        {"only the header", whole.left(whole.indexOf('\n') + 1), -1},
        {"cut in the first content stream", whole.left(firstStream + 20), -1},
        {"cut in the middle", whole.left(whole.size() / 2), -1},
        // The trailer names the document's root: without it nothing is found.
        {"cut in the cross-reference table", whole.left(table + 10), -1},
        // With it the table is rebuilt from the objects.
        {"without the table's place", whole.left(tablePlace), 3},
        {"without the end-of-file line", whole.left(whole.size() - 7), 3},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto document = SmartPDFDocument::fromData(c.bytes);
        // A file that cannot be repaired gives no document at all, not one with fewer pages.
        if (c.pages < 0) {
            EXPECT_FALSE(document);
            continue;
        }
        ASSERT_TRUE(document);
        EXPECT_EQ(document->pageCount(), c.pages);
        // A repaired file is written whole, and its text is still there.
        const std::optional<QByteArray> written = document->dataRepresentation();
        ASSERT_TRUE(written);
        const auto reopened = SmartPDFDocument::fromData(*written);
        ASSERT_TRUE(reopened);
        EXPECT_EQ(reopened->pageCount(), c.pages);
        // Asked of the repaired document after it has been written, so writing must leave it
        // readable. The page texts are joined by newlines.
        EXPECT_EQ(document->string(), QStringLiteral("first page\nsecond page\nthird page"));
    }

    // The same from a file.
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("cut.pdf"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(whole.left(whole.size() / 2));
    // Closing flushes the bytes to disk, so fromFile() meets the intended half and not a shorter
    // or empty file.
    file.close();
    EXPECT_FALSE(SmartPDFDocument::fromFile(path));
}

// Covers both kinds of password: a user password keeps the file shut, while an owner password
// alone lets it open and only limits what is permitted.
TEST(SmartPDFDocument, AnEncryptedFileOpensOnlyWithoutAUserPasswordAndTellsItsRestrictions)
{
    const QByteArray plain = test::textPdf(kThreePages);
    EXPECT_FALSE(SmartPDFDocument::fromData(encrypted(plain, "secret", "owner"))) << "no password is asked for";

    // With an empty user password the file opens without asking, and the owner's restrictions
    // still apply.
    const QByteArray restricted = encrypted(plain, "", "owner");
    EXPECT_FALSE(SmartPDFDocument::fromData(restricted.left(restricted.size() / 2))) << "encrypted and cut";
    const auto document = SmartPDFDocument::fromData(restricted);
    ASSERT_TRUE(document);
    EXPECT_TRUE(document->isEncrypted());
    // The restriction is reported but does not stop string() from returning the text, nor the
    // document from being written and opened again.
    EXPECT_FALSE(document->allowsCopying());
    ASSERT_EQ(document->pageCount(), 3);
    EXPECT_EQ(document->string(), QStringLiteral("first page\nsecond page\nthird page"));
    const std::optional<QByteArray> written = document->dataRepresentation();
    ASSERT_TRUE(written);
    const auto reopened = SmartPDFDocument::fromData(*written);
    ASSERT_TRUE(reopened);
    EXPECT_EQ(reopened->pageCount(), 3);

    // The counterpart: the same pages without encryption must report neither encryption nor a ban
    // on copying.
    const auto open = SmartPDFDocument::fromData(plain);
    ASSERT_TRUE(open);
    EXPECT_FALSE(open->isEncrypted());
    EXPECT_TRUE(open->allowsCopying());
}

} // namespace
} // namespace kelvara
