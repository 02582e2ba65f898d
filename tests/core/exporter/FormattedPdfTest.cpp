/*
 * Checks a formatted PDF writer end to end: small fixture PDFs are built in memory, written to a
 * file on disk, and that file is read back. Most fixtures are drawn with Qt and then have their
 * page boxes rewritten with qpdf. Reading back goes two ways: qpdf recovers where each document
 * page was placed and whether it was stamped, while QtPdf finds the position of visible texts. The
 * expected rectangles are worked out from the paper size and the frame margins, independently of
 * the writer. The qpdf helpers depend on the resource names and content stream layout that the
 * writer emits, so a change there has to be mirrored here.
 */
#include "core/exporter/FormattedPdf.h"
#include "core/create/DefaultTemplates.h"
#include "core/model/DocumentSchema.h"
#include "core/model/SettingsSchema.h"
#include "exporter/ExportLibrary.h"
#include "support/LogRecorder.h"
#include "support/TestImages.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QPainter>
#include <QPdfDocument>
#include <QPdfSelection>
#include <QPdfWriter>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTransform>

#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <gtest/gtest.h>

#include <map>

namespace kelvara {
namespace {

using namespace Qt::StringLiterals;

const QSizeF kLetter(612, 792);
// 210 by 297 mm in points: 210 / 25.4 * 72 = 595.2756 and 297 / 25.4 * 72 = 841.8898. The
// placeholder test compares the same four decimals as text.
const QSizeF kA4(595.2756, 841.8898);

// One page of a fixture PDF: its media box size, an optional crop box
// (llx, lly, urx, ury) and its rotation.
struct SourcePage
{
    QSizeF size;
    QRectF crop; // empty: none
    // Degrees as a PDF page stores them, clockwise. Zero leaves the key out of the page
    // altogether.
    int rotate = 0;
};

// A PDF of the pages, each showing a coloured border, a filled corner at its
// lower left and its number, so that renderings show where it went.
QByteArray sourcePdf(const QList<SourcePage> &pages)
{
    // Needs at least one page, because painting only begins inside the loop. Qt draws the pages
    // first; qpdf then reopens the result to set boxes and rotation exactly as the specification
    // gives them.
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    {
        QPdfWriter writer(&buffer);
        // At 72 dots per inch one painter unit is one point, so page sizes serve directly as
        // drawing coordinates.
        writer.setResolution(72);
        QPainter painter;
        for (int i = 0; i < pages.size(); ++i) {
            const QSizeF size = pages[i].size;
            // The layout has to be set before the page it applies to is started, hence before
            // begin() for the first page and before newPage() for the others.
            writer.setPageLayout(QPageLayout(QPageSize(size, QPageSize::Point, QString(), QPageSize::ExactMatch),
                                             QPageLayout::Portrait, QMarginsF(), QPageLayout::Point));
            if (i == 0)
                painter.begin(&writer);
            else
                writer.newPage();
            painter.fillRect(QRectF(QPointF(), size), QColor(255, 250, 220));
            painter.setPen(QPen(Qt::darkBlue, 4));
            painter.drawRect(QRectF(QPointF(2, 2), size - QSizeF(4, 4)));
            // The painter's y axis points down, so the lower left corner starts at height - 30.
            painter.fillRect(QRectF(0, size.height() - 30, 30, 30), Qt::red);
            QFont font = painter.font();
            // A quarter of the shorter side keeps the number inside narrow pages: 25 points on a
            // 300 by 100 page.
            font.setPointSizeF(std::min(size.width(), size.height()) / 4);
            painter.setFont(font);
            painter.drawText(QRectF(QPointF(), size), Qt::AlignCenter, QString::number(i + 1));
        }
        // Finishes the PDF. Its closing parts must be in the buffer before qpdf parses it below.
        painter.end();
    }
    QPDF pdf;
    // qpdf reads from this memory without copying it, so the buffer must outlive `pdf`. Being
    // declared first, it is destroyed last.
    pdf.processMemoryFile("fixture", buffer.data().constData(), size_t(buffer.data().size()));
    std::vector<QPDFPageObjectHelper> all = QPDFPageDocumentHelper(pdf).getAllPages();
    for (size_t i = 0; i < all.size(); ++i) {
        QPDFObjectHandle page = all[i].getObjectHandle();
        const SourcePage &spec = pages[int(i)];
        // Replaces whatever box Qt recorded with the exact size asked for, fractions included.
        // Pages and specifications are matched by index, both in document order.
        page.replaceKey("/MediaBox", QPDFObjectHandle::newArray(QPDFObjectHandle::Rectangle(0, 0, spec.size.width(), spec.size.height())));
        if (!spec.crop.isEmpty()) {
            // The crop rectangle is held in PDF coordinates with y pointing up, so top() is the
            // lower edge and bottom() the upper one. It may reach beyond the media box on purpose.
            page.replaceKey("/CropBox", QPDFObjectHandle::newArray(QPDFObjectHandle::Rectangle(
                                            spec.crop.left(), spec.crop.top(), spec.crop.right(), spec.crop.bottom())));
        }
        if (spec.rotate)
            page.replaceKey("/Rotate", QPDFObjectHandle::newInteger(spec.rotate));
    }
    QPDFWriter writer(pdf);
    writer.setOutputMemory();
    writer.write();
    const std::shared_ptr<Buffer> out = writer.getBufferSharedPointer();
    // Copies the bytes, so the result does not depend on the qpdf buffer, which is released on
    // return.
    return QByteArray(reinterpret_cast<const char *>(out->getBuffer()), qsizetype(out->getSize()));
}

// Identical pages without crop box or rotation, numbered from 1 to `count` by their drawn text.
QByteArray pagesOf(int count, QSizeF size = kA4) { return sourcePdf(QList<SourcePage>(count, SourcePage{size, {}, 0})); }

// What a page of the output shows, read back with qpdf.
struct WrittenPage
{
    QRectF mediaBox;
    // Stays empty when the page has no /Page form among its resources, which is how blank pages
    // are recognised.
    std::optional<QRectF> placed; // where the document page lands, in points (y up)
    bool stamped = false;         // carries the overlay of frame and stamps
};

QTransform matrixOf(QPDFObjectHandle array)
{
    // A missing key arrives here as a null object and yields the identity, which is also what PDF
    // assumes for a form without a matrix.
    if (!array.isArray() || array.getArrayNItems() != 6)
        return {};
    double m[6];
    for (int i = 0; i < 6; ++i)
        m[i] = array.getArrayItem(i).getNumericValue();
    // QTransform takes its six values in the order PDF stores them, a b c d e f, and both multiply
    // row vectors, so no transposing is needed.
    return QTransform(m[0], m[1], m[2], m[3], m[4], m[5]);
}

QRectF rectangleOf(QPDFObjectHandle array)
{
    // No flip takes place: top() of the result is the lower edge on the page, matching `placed`
    // and the expected rectangles.
    const QPDFObjectHandle::Rectangle r = array.getArrayAsRectangle();
    return QRectF(QPointF(r.llx, r.lly), QPointF(r.urx, r.ury));
}

std::vector<WrittenPage> writtenPages(const QString &path, std::map<std::string, std::string> *info = nullptr)
{
    QPDF pdf;
    pdf.processFile(QFile::encodeName(path).constData());
    // Entries are added to the caller's map. Their values are read as strings, so this suits a
    // dictionary holding text entries.
    if (info) {
        QPDFObjectHandle dictionary = pdf.getTrailer().getKey("/Info");
        for (const std::string &key : dictionary.getKeys())
            (*info)[key] = dictionary.getKey(key).getUTF8Value();
    }
    std::vector<WrittenPage> pages;
    for (QPDFPageObjectHelper &page : QPDFPageDocumentHelper(pdf).getAllPages()) {
        WrittenPage written;
        // getAttribute also finds a box inherited from the page tree, which a plain key lookup on
        // the page would miss.
        written.mediaBox = rectangleOf(page.getAttribute("/MediaBox", false));
        QPDFObjectHandle xobjects = page.getObjectHandle().getKey("/Resources").getKey("/XObject");
        written.stamped = xobjects.hasKey("/Stamps");
        if (xobjects.hasKey("/Page")) {
            // "q a b c d e f cm /Page Do Q": the placement, then the form's own matrix.
            const std::shared_ptr<Buffer> data = page.getObjectHandle().getKey("/Contents").getStreamData();
            const QString contents = QString::fromLatin1(reinterpret_cast<const char *>(data->getBuffer()), qsizetype(data->getSize()));
            // Takes the text before the first " cm" and drops the leading "q": "q 0.5 0 0 0.5 10
            // 20 cm /Page Do Q" leaves the six numbers 0.5 0 0 0.5 10 20. Any operator written
            // ahead of the placement would shift them.
            const QStringList numbers =
                contents.section(u" cm"_s, 0, 0).split(QRegularExpression(u"\\s+"_s), Qt::SkipEmptyParts).mid(1);
            // value() gives an empty string for a missing index, which converts to 0. Unexpected
            // contents therefore end in a failed comparison, not in an out-of-range access.
            const QTransform cm(numbers.value(0).toDouble(), numbers.value(1).toDouble(), numbers.value(2).toDouble(),
                                numbers.value(3).toDouble(), numbers.value(4).toDouble(), numbers.value(5).toDouble());
            QPDFObjectHandle form = xobjects.getKey("/Page").getDict();
            // The form's own matrix applies first, then the placement, hence this order of the
            // product. mapRect returns the bounding box, so a quarter turn makes a 300 by 100 box
            // come out 100 wide and 300 high.
            written.placed = (matrixOf(form.getKey("/Matrix")) * cm).mapRect(rectangleOf(form.getKey("/BBox")));
        }
        pages.push_back(written);
    }
    return pages;
}

void expectNear(const QRectF &actual, const QRectF &expected)
{
    // Tolerates small rounding in the numbers written to the file. Since y points up, top() holds
    // the lower edge and is labelled that way.
    EXPECT_NEAR(actual.left(), expected.left(), 0.01) << "left";
    EXPECT_NEAR(actual.top(), expected.top(), 0.01) << "bottom";
    EXPECT_NEAR(actual.width(), expected.width(), 0.01) << "width";
    EXPECT_NEAR(actual.height(), expected.height(), 0.01) << "height";
}

// `size` centred in `area`.
QRectF centred(QSizeF size, QRectF area)
{
    // For 200 by 100 in kLetterFrame the centre is (320.175, 396), giving a lower left corner at
    // (220.175, 346).
    return QRectF(area.center().x() - size.width() / 2, area.center().y() - size.height() / 2, size.width(), size.height());
}

// The content rectangle on Letter paper when pages are numbered, y up. Left margin 56.7 and right
// margin 28.35 add up to 85.05, as do 42.525 below and above. It thus spans x 56.7 to 583.65 and y
// 42.525 to 749.475.
const QRectF kLetterFrame(56.7, 42.525, 612 - 85.05, 792 - 85.05);

TEST(FormattedPdf, EachPageIsFittedIntoTheContentRectangleWithoutEnlarging)
{
    // 706.95 / 841.8898 is about 0.840, while the width would allow 526.95 / 595.2756, about
    // 0.885. The smaller factor wins, and the page becomes roughly 499.9 by 706.95.
    const double a4Scale = (792 - 85.05) / kA4.height(); // the height limits an A4 page in the Letter frame
    const struct {
        const char *name;
        SourcePage page;
        // Passed on as the writer's fourth argument. It decides both the area a page is fitted
        // into, frame or whole paper, and whether the overlay is expected.
        bool numbers;
        QRectF expected;
    } cases[] = {
        {"a larger page is reduced, keeping its aspect", {kA4, {}, 0}, true,
         centred(kA4 * a4Scale, kLetterFrame)},
        {"a smaller page keeps its size, centred", {QSizeF(200, 100), {}, 0}, true,
         centred(QSizeF(200, 100), kLetterFrame)},
        {"the crop box is cut to the media box", {QSizeF(400, 400), QRectF(QPointF(100, 100), QPointF(500, 300)), 0}, true,
         centred(QSizeF(300, 200), kLetterFrame)},
        {"a rotated page stands turned", {QSizeF(300, 100), {}, 90}, true, centred(QSizeF(100, 300), kLetterFrame)},
        {"turned the other way", {QSizeF(300, 100), {}, 270}, true, centred(QSizeF(100, 300), kLetterFrame)},
        {"without numbers the page fills the paper", {kA4, {}, 0}, false,
         centred(kA4 * (792 / kA4.height()), QRectF(0, 0, 612, 792))},
    };
    QTemporaryDir folder;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = folder.filePath(u"out.pdf"_s);
        // On success the call returns the path it was given. The cases share one path, so each run
        // overwrites the file of the one before.
        ASSERT_EQ(writeFormattedPDF({{sourcePdf({c.page}), {}, {}, {}, {}}}, kLetter, false, c.numbers, false, path), path);
        const std::vector<WrittenPage> pages = writtenPages(path);
        ASSERT_EQ(pages.size(), 1u);
        EXPECT_EQ(pages[0].mediaBox, QRectF(0, 0, 612, 792));
        ASSERT_TRUE(pages[0].placed);
        expectNear(*pages[0].placed, c.expected);
        EXPECT_EQ(pages[0].stamped, c.numbers);
    }
}

TEST(FormattedPdf, DuplexStartsEveryDocumentOnAFrontPageWithBlankBackSides)
{
    // The page counts are chosen so that odd and even documents alternate with a source that
    // cannot be read and one that has no file.
    const QList<FormattedPdfSource> sources{
        {pagesOf(1), {}, {}, {}, {}},
        {pagesOf(2), {}, {}, {}, {}},
        {QByteArray("no pdf at all"), {}, {}, {}, {}}, // left out
        {std::nullopt, {}, {}, {}, {}},                // no file: the placeholder page
        {pagesOf(3), {}, {}, {}, {}},
    };
    const struct {
        const char *name;
        bool duplex;
        // Whether a source without a file gets a substitute page. It has no bearing on the
        // unreadable source, which contributes nothing in any of the cases.
        bool placeholder;
        std::vector<bool> documentPages; // per output page: a document page (true) or a blank one
    } cases[] = {
        {"duplex", true, true, {true, false, true, true, true, false, true, true, true, false}},
        {"duplex, no placeholder", true, false, {true, false, true, true, true, true, true, false}},
        {"single-sided", false, true, {true, true, true, true, true, true, true}},
    };
    QTemporaryDir folder;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = folder.filePath(u"out.pdf"_s);
        ASSERT_TRUE(writeFormattedPDF(sources, kLetter, c.duplex, true, c.placeholder, path));
        std::vector<bool> documentPages;
        for (const WrittenPage &page : writtenPages(path)) {
            documentPages.push_back(page.placed.has_value());
            EXPECT_EQ(page.stamped, page.placed.has_value()); // blank pages get no frame
            EXPECT_EQ(page.mediaBox, QRectF(0, 0, 612, 792));
        }
        EXPECT_EQ(documentPages, c.documentPages);
    }
}

TEST(FormattedPdf, EdgesOfTheFileItself)
{
    QTemporaryDir folder;
    // Has to exist before the failing write below, whose warning it is asked to count.
    test::LogRecorder recorder;

    // No documents: a file without pages, with the document information.
    const QString empty = folder.filePath(u"empty.pdf"_s);
    std::map<std::string, std::string> info;
    ASSERT_EQ(writeFormattedPDF({}, kA4, true, true, true, empty), empty);
    EXPECT_TRUE(writtenPages(empty, &info).empty());
    // operator[] inserts an empty string for an absent key, so a missing entry fails the
    // comparison without throwing.
    EXPECT_EQ(info["/Title"], "Kelvara");
    EXPECT_EQ(info["/Creator"], "Kelvara");

    // A file there is replaced.
    ASSERT_TRUE(writeFormattedPDF({{pagesOf(2), {}, {}, {}, {}}}, kA4, false, true, true, empty));
    EXPECT_EQ(writtenPages(empty).size(), 2u);

    // A place that cannot take a file: nothing, and no file.
    const QString missing = folder.filePath(u"missing/out.pdf"_s);
    EXPECT_FALSE(writeFormattedPDF({{pagesOf(1), {}, {}, {}, {}}}, kA4, false, true, true, missing));
    EXPECT_FALSE(QFile::exists(missing));
    EXPECT_EQ(recorder.count(MxLogLevel_warning, u"Failed to create PDF context"_s), 1);

    // A page whose crop box lies outside its media box cannot be placed; it
    // still gets its frame.
    const QString outside = folder.filePath(u"outside.pdf"_s);
    // This QRectF constructor takes a width and height, so the crop box spans 200 to 250 on both
    // axes while the media box ends at 100. Their intersection is empty, leaving no area to scale.
    ASSERT_TRUE(writeFormattedPDF({{sourcePdf({{QSizeF(100, 100), QRectF(200, 200, 50, 50), 0}}), {}, {}, {}, {}}},
                                  kA4, false, true, false, outside));
    const std::vector<WrittenPage> pages = writtenPages(outside);
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_FALSE(pages[0].placed);
    EXPECT_TRUE(pages[0].stamped);
}

TEST(FormattedPdf, ThePlaceholderIsOneBlankA4Page)
{
    const QByteArray data = placeholderPDFData();
    EXPECT_EQ(placeholderPDFData(), data); // made once
    QPDF pdf;
    pdf.processMemoryFile("placeholder", data.constData(), size_t(data.size()));
    std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(pdf).getAllPages();
    ASSERT_EQ(pages.size(), 1u);
    // Compares the serialised array, so a change in the number of decimals fails here even if the
    // size is practically the same.
    EXPECT_EQ(pages[0].getAttribute("/MediaBox", false).unparse(), "[ 0 0 595.2756 841.8898 ]");
    // A content stream exists but holds no bytes, so nothing is drawn.
    EXPECT_EQ(pages[0].getObjectHandle().getKey("/Contents").getStreamData()->getSize(), 0u);
}

// The texts on a page of the file with where they stand (QtPdf's
// coordinates: points from the top left).
struct PageText
{
    QString text;
    // Not owned. It must still have the file loaded from which `text` was taken, because where()
    // looks up character positions in it.
    QPdfDocument *document;
    int page;

    // Finds the first occurrence only, and gives nothing if the piece is absent. The index into
    // the page's text doubles as QtPdf's character index, so `text` must be the unmodified full
    // text of the page.
    std::optional<QRectF> where(const QString &piece) const
    {
        const int index = text.indexOf(piece);
        if (index < 0)
            return std::nullopt;
        return document->getSelectionAtIndex(page, index, int(piece.size())).boundingRectangle();
    }
};

// A one-page PDF (A5) with two stamp annotations drawn by their appearance
// streams: "PAID" shown, "VOID" hidden.
QByteArray annotatedPdf()
{
    QPDF pdf;
    pdf.emptyPDF();
    QPDFObjectHandle page = QPDFObjectHandle::parse("<< /Type /Page /MediaBox [0 0 420 595] /Resources << >> >>");
    page.replaceKey("/Contents", QPDFObjectHandle::newStream(&pdf, "BT /F1 12 Tf 40 540 Td (Invoice) Tj ET\n"));
    QPDFObjectHandle font = QPDFObjectHandle::parse("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    page.getKey("/Resources").replaceKey("/Font", QPDFObjectHandle::newDictionary({{"/F1", font}}));
    // Made indirect so that the annotations can point back to the page through /P. The handle
    // keeps referring to the same object, so the /Annots set after the loop ends up in it too.
    page = pdf.makeIndirectObject(page);
    QPDFObjectHandle annotations = QPDFObjectHandle::newArray();
    // Flag 4 marks an annotation as printable and 2 as hidden, so VOID carries 6. Everything else
    // but the word is equal, which leaves the hidden flag as the reason for any difference in the
    // output.
    for (const auto &[word, flags] : {std::pair("PAID", 4), std::pair("VOID", 4 | 2)}) {
        QPDFObjectHandle appearance = QPDFObjectHandle::newStream(
            &pdf, std::string("BT /F1 20 Tf 5 5 Td (") + word + ") Tj ET\n");
        QPDFObjectHandle dictionary = appearance.getDict();
        dictionary.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
        dictionary.replaceKey("/Subtype", QPDFObjectHandle::newName("/Form"));
        // As large as the annotation's /Rect, 100 by 30, so the appearance is moved by (200, 100)
        // without scaling. The word's baseline thus starts at (205, 105) on the page.
        dictionary.replaceKey("/BBox", QPDFObjectHandle::parse("[0 0 100 30]"));
        dictionary.replaceKey("/Resources", QPDFObjectHandle::newDictionary(
                                                {{"/Font", QPDFObjectHandle::newDictionary({{"/F1", font}})}}));
        QPDFObjectHandle annotation = QPDFObjectHandle::parse("<< /Type /Annot /Subtype /Stamp /Rect [200 100 300 130] >>");
        annotation.replaceKey("/F", QPDFObjectHandle::newInteger(flags));
        annotation.replaceKey("/P", page);
        annotation.replaceKey("/AP", QPDFObjectHandle::newDictionary({{"/N", appearance}}));
        annotations.appendItem(pdf.makeIndirectObject(annotation));
    }
    page.replaceKey("/Annots", annotations);
    QPDFPageDocumentHelper(pdf).addPage(QPDFPageObjectHelper(page), false);
    QPDFWriter writer(pdf);
    writer.setOutputMemory();
    writer.write();
    const std::shared_ptr<Buffer> out = writer.getBufferSharedPointer();
    return QByteArray(reinterpret_cast<const char *>(out->getBuffer()), qsizetype(out->getSize()));
}

TEST(FormattedPdf, PagesShowTheirVisibleAnnotations)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(u"annotated.pdf"_s);
    // Without numbers the area is the whole A4 sheet. The 420 by 595 page fits and is not
    // enlarged, so distances within it survive unchanged.
    ASSERT_TRUE(writeFormattedPDF({{annotatedPdf(), {}, {}, {}, {}}}, kA4, false, false, false, path));
    QPdfDocument pdf;
    ASSERT_EQ(pdf.load(path), QPdfDocument::Error::None);
    ASSERT_EQ(pdf.pageCount(), 1);
    const QString text = pdf.getAllText(0).text();
    EXPECT_TRUE(text.contains(u"Invoice"_s)) << text.toStdString();
    EXPECT_TRUE(text.contains(u"PAID"_s)) << text.toStdString();
    EXPECT_FALSE(text.contains(u"VOID"_s)) << text.toStdString();
    // The stamp stands where it stood on its page, relative to the page's text.
    const std::optional<QRectF> paid = PageText{text, &pdf, 0}.where(u"PAID"_s);
    const std::optional<QRectF> invoice = PageText{text, &pdf, 0}.where(u"Invoice"_s);
    ASSERT_TRUE(paid && invoice);
    // PAID starts at x 205 and Invoice at x 40, 165 apart.
    EXPECT_NEAR(paid->left() - invoice->left(), 165, 3);
    // The baselines lie 540 - 105 = 435 apart, but PAID is set at 20 points against 12, so its top
    // rises further above its baseline. That brings the distance between the tops to about 430.
    EXPECT_NEAR(paid->top() - invoice->top(), 430, 6);
    // The written page carries no annotation of its own.
    QPDF written;
    written.processFile(QFile::encodeName(path).constData());
    // The visible stamp must have become part of the page's drawing; an annotation left in place
    // as well would show it twice.
    EXPECT_FALSE(QPDFPageDocumentHelper(written).getAllPages()[0].getObjectHandle().getKey("/Annots").isArray());
}

TEST(FormattedPdf, TheLibrarysStampTemplatesStampEveryPageOfTheirDocument)
{
    test::ExportLibrary fixture;
    SettingsSchema &settings = fixture.lib.settings();
    settings.setSTemplatePDFTopLeft(defaultTemplatePDFTopLeft());         // reference
    settings.setSTemplatePDFTopRight(defaultTemplatePDFTopRight());       // date
    settings.setSTemplatePDFBottomLeft(defaultTemplatePDFBottomLeft());   // title
    settings.setSTemplatePDFBottomRight(defaultTemplatePDFBottomRight()); // amount
    DocumentSchema *docA = fixture.documents[0];
    DocumentSchema *docC = fixture.documents[2];
    // The filler alone is 200 characters, so LASTWORD cannot fit on the first line and its absence
    // shows that the rest was cut.
    docC->setTitle(u"A title far too long for one line of the band, "_s + QString(u"word "_s).repeated(40) + u"LASTWORD"_s);

    FormattedPdfWriter writer(PdfStampTemplates::from(&settings));
    writer.setPaperSize(kLetter);
    // Documents are told apart by address, so the writer has to pass on the very objects it was
    // given, not copies.
    writer.setDataSource([&](DocumentSchema &document) -> std::optional<QByteArray> {
        if (&document == docA)
            return pagesOf(2);
        if (&document == docC)
            return pagesOf(1, QSizeF(300, 200));
        return std::nullopt;
    });
    QTemporaryDir folder;
    const QString path = folder.filePath(u"stamped.pdf"_s);
    ASSERT_TRUE(writer.pdf({docA, docC}, true, true, false, path));

    QPdfDocument pdf;
    ASSERT_EQ(pdf.load(path), QPdfDocument::Error::None);
    ASSERT_EQ(pdf.pageCount(), 4); // docA 2, docC 1 and its blank back side
    std::vector<PageText> pages;
    // The texts are copied, but where() still consults `pdf`. These entries must be used before
    // another file is loaded into it further down.
    for (int page = 0; page < pdf.pageCount(); ++page)
        pages.push_back({pdf.getAllText(page).text(), &pdf, page});

    for (int page : {0, 1}) {
        SCOPED_TRACE(page);
        const PageText &text = pages[size_t(page)];
        // Top band: 792 - (42.525 + 706.95) = 42.525 from the top, 20 high.
        const std::optional<QRectF> reference = text.where(u"R-1"_s);
        ASSERT_TRUE(reference);
        EXPECT_NEAR(reference->left(), 56.7, 2);
        // The band runs from 22.525 to 42.525 below the top edge, and one point of slack is
        // allowed at either side.
        EXPECT_GT(reference->top(), 42.525 - 20 - 1);
        EXPECT_LT(reference->bottom(), 42.525 + 1);
        const std::optional<QRectF> date = text.where(u"2024-05-01"_s);
        ASSERT_TRUE(date);
        // 583.65, the right edge of the content rectangle, so the date is aligned to the right.
        EXPECT_NEAR(date->right(), 612 - 28.35, 2);
        EXPECT_NEAR(date->center().y(), reference->center().y(), 1);
        // Bottom band: from 792 - 42.525 + 4 down to 20 points below.
        const std::optional<QRectF> title = text.where(u"Train"_s);
        ASSERT_TRUE(title);
        EXPECT_NEAR(title->left(), 56.7, 2);
        // The lower band covers 753.475 to 773.475 from the top, again checked with one point of
        // slack.
        EXPECT_GT(title->top(), 792 - 42.525 + 4 - 1);
        EXPECT_LT(title->bottom(), 792 - 42.525 + 24 + 1);
        // The amount as the user's locale writes it ends the bottom band.
        const qsizetype amountAt = text.text.indexOf(u"119"_s);
        ASSERT_GE(amountAt, 0);
        const QString amountText = text.text.mid(amountAt).section(QRegularExpression(u"\\s"_s), 0, 0);
        const std::optional<QRectF> amount = text.where(amountText);
        ASSERT_TRUE(amount) << text.text.toStdString();
        EXPECT_NEAR(amount->right(), 612 - 28.35, 2);
    }
    // A text longer than its band wraps; only the line that fits is drawn.
    EXPECT_TRUE(pages[2].text.contains(u"A title far too long"_s)) << pages[2].text.toStdString();
    EXPECT_FALSE(pages[2].text.contains(u"LASTWORD"_s));
    EXPECT_TRUE(pages[3].text.trimmed().isEmpty()); // the back side stays blank

    // A library whose templates are empty frames its pages without texts.
    settings.setSTemplatePDFTopLeft(QString());
    settings.setSTemplatePDFTopRight(QString());
    settings.setSTemplatePDFBottomLeft(std::nullopt);
    settings.setSTemplatePDFBottomRight(u"not a template"_s);
    FormattedPdfWriter bare(PdfStampTemplates::from(&settings));
    bare.setPaperSize(kLetter);
    bare.setDataSource([](DocumentSchema &) { return std::optional<QByteArray>(pagesOf(1)); });
    ASSERT_TRUE(bare.pdf({docA}, false, true, false, path));
    ASSERT_EQ(pdf.load(path), QPdfDocument::Error::None);
    // The fixture draws this number itself. Any stamp text would appear beside it and break the
    // equality.
    EXPECT_EQ(pdf.getAllText(0).text().trimmed(), u"1"_s); // the document page's own number
    // The overlay is still there, since the frame does not depend on the texts.
    EXPECT_TRUE(writtenPages(path)[0].stamped);
}

// Renders the pages with pdftoppm into test-images/export/ for a reviewer.
TEST(FormattedPdf, RenderingsForAReviewer)
{
    // The tool is an optional dependency, so its absence skips the test and does not fail it.
    if (QStandardPaths::findExecutable(u"pdftoppm"_s).isEmpty())
        GTEST_SKIP() << "pdftoppm is missing";
    test::ExportLibrary fixture;
    SettingsSchema &settings = fixture.lib.settings();
    settings.setSTemplatePDFTopLeft(defaultTemplatePDFTopLeft());
    settings.setSTemplatePDFTopRight(defaultTemplatePDFTopRight());
    settings.setSTemplatePDFBottomLeft(defaultTemplatePDFBottomLeft());
    settings.setSTemplatePDFBottomRight(defaultTemplatePDFBottomRight());
    // Matched to the fixture's documents by index. Together they cover a reduced page, a turned
    // one, a small one and a cropped one.
    const QList<QByteArray> files{
        sourcePdf({{kA4, {}, 0}, {QSizeF(300, 100), {}, 90}}),
        sourcePdf({{QSizeF(200, 120), {}, 0}}),
        sourcePdf({{QSizeF(400, 400), QRectF(QPointF(100, 100), QPointF(500, 300)), 0}}),
    };
    FormattedPdfWriter writer(PdfStampTemplates::from(&settings));
    writer.setPaperSize(kA4);
    writer.setDataSource([&](DocumentSchema &document) -> std::optional<QByteArray> {
        const qsizetype index = fixture.documents.indexOf(&document);
        // indexOf gives -1 for an unknown document. That is checked before the index is used, as
        // is a document beyond the three files.
        if (index < 0 || index >= files.size())
            return std::nullopt; // docD: the placeholder
        return files[index];
    });
    // A lasting folder, unlike the temporary ones above, so the images can be looked at after the
    // run.
    const QString folder = test::testImagesFolder() + u"/export"_s;
    QDir().mkpath(folder);
    const QString path = folder + u"/formatted.pdf"_s;
    ASSERT_TRUE(writer.pdf(fixture.documents, true, true, true, path));
    QProcess render;
    // At 40 dots per inch an A4 page becomes about 331 by 468 pixels, small but enough to judge
    // the placement.
    render.start(u"pdftoppm"_s, {u"-png"_s, u"-r"_s, u"40"_s, path, folder + u"/formatted"_s});
    // Waits up to 60 seconds. It also returns false if the program could not be started.
    ASSERT_TRUE(render.waitForFinished(60000));
    EXPECT_EQ(render.exitCode(), 0);
    // pdftoppm pads page numbers to the width of the last one, so this name holds while the output
    // has fewer than ten pages. The three files and one placeholder, each filled up to an even
    // count, make 2 + 2 + 2 + 2 = 8.
    EXPECT_TRUE(QFile::exists(folder + u"/formatted-1.png"_s));
}

} // namespace
} // namespace kelvara
