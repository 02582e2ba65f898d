/*
 * Builds small PDFs in memory, runs them through SmartPDFDeskew::process and reads the result back
 * to see what happened to the pages. pdfWith draws a known defect for each page kind, and process
 * answers with either a Result or a Failure. The tests turn trimming off where they look at
 * turning and flattening, so that a cropped page does not count as changed.
 */
#include "core/imageprep/SmartPDFDeskew.h"

#include "core/pdf/SmartPDFDocument.h"
#include "core/pdf/SmartPDFPage.h"

#include "PageFixtures.h"
#include "support/Pdfs.h"

#include <gtest/gtest.h>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include <QBuffer>
#include <QPageSize>
#include <QPainter>
#include <QPdfDocument>
#include <QPdfWriter>

using namespace kelvara;
using kelvara::SmartPDFDeskew::Failure;

namespace {

enum class PageKind { text, tiltedText, photo, band };

// A4 pages drawn in points: text lines (turned by 3 degrees for a tilted
// page), a photographed sheet without text, or a text page under a dark band.
QByteArray pdfWith(const QList<PageKind> &pages)
{
    // The writer and the painter both write into this buffer, so it is declared first and outlives
    // them.
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    // At 72 dots per inch one painter unit is one point, so the page measures 595 × 842 units.
    writer.setResolution(72);
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    QPainter painter(&writer);
    for (int i = 0; i < pages.size(); ++i) {
        // The writer opens the first page itself; a call before it would put a blank page in
        // front.
        if (i > 0)
            writer.newPage();
        painter.save();
        if (pages[i] == PageKind::photo) {
            QPolygonF corners;
            // The corners are pixels of the 1984 × 2806 photo. The top edge is 860 pixels wide and
            // the bottom one 940, so the sheet is distorted as well as tilted.
            corners << QPointF(560, 250) << QPointF(1420, 290) << QPointF(1460, 1540) << QPointF(520, 1530);
            painter.drawImage(QRectF(0, 0, 595, 842), test::photoOfPage(QSize(1984, 2806), corners));
        } else {
            if (pages[i] == PageKind::tiltedText) {
                // Turns about the page centre, half of 595 × 842. The negative angle is
                // counterclockwise in QPainter, which the estimate reports as +3.
                painter.translate(297.5, 421);
                painter.rotate(-3);
                painter.translate(-297.5, -421);
            }
            QFont font(QStringLiteral("DejaVu Sans"));
            font.setPointSizeF(13);
            painter.setFont(font);
            for (int line = 0; line < 14; ++line)
                painter.drawText(QPointF(60, 160 + line * 40), test::sampleLine(line));
            if (pages[i] == PageKind::band) {
                painter.resetTransform();
                // The band ends at 60 and the first baseline is at 160, which leaves a clear strip
                // between them.
                painter.fillRect(QRectF(0, 0, 595, 60), QColor(30, 30, 30));
            }
        }
        painter.restore();
    }
    // Ending the painter completes the PDF, so the buffer may only be read after this.
    painter.end();
    return buffer.data();
}

SmartPDFDeskew::Options withoutTrim()
{
    SmartPDFDeskew::Options options;
    // Trimming is on in default options, as the crop box test relies on; an empty optional
    // switches it off.
    options.trim.reset();
    return options;
}

} // namespace

TEST(SmartPDFDeskew, TurnsTiltedPagesAndFlattensPhotographedOnes)
{
    const QByteArray source = pdfWith({PageKind::tiltedText, PageKind::photo, PageKind::text});
    // One page of each kind, so that the turned, flattened and untouched outcomes are seen side by
    // side in one document.
    const auto outcome = SmartPDFDeskew::process(source, withoutTrim());
    ASSERT_TRUE(std::holds_alternative<SmartPDFDeskew::Result>(outcome));
    const auto &result = std::get<SmartPDFDeskew::Result>(outcome);
    ASSERT_EQ(result.pages.size(), 3u);
    ASSERT_TRUE(result.pages[0].angleDegrees);
    EXPECT_NEAR(*result.pages[0].angleDegrees, 3, 0.5);
    EXPECT_FALSE(result.pages[0].flattened);
    EXPECT_TRUE(result.pages[1].flattened);
    EXPECT_FALSE(result.pages[1].angleDegrees);
    EXPECT_FALSE(result.pages[2].isChanged());
    EXPECT_EQ(result.changedPageCount(), 2);

    // Read again by QtPdf and by qpdf.
    QBuffer buffer;
    // QBuffer takes new data only while it is closed, so this comes before open.
    buffer.setData(result.data);
    buffer.open(QIODevice::ReadOnly);
    QPdfDocument pdf;
    pdf.load(&buffer);
    ASSERT_EQ(pdf.status(), QPdfDocument::Status::Ready);
    EXPECT_EQ(pdf.pageCount(), 3);
    QPDF qpdf;
    // qpdf reads from this memory without copying it, so result.data has to outlive the QPDF
    // object.
    qpdf.processMemoryFile("result", result.data.constData(), std::size_t(result.data.size()));
    EXPECT_EQ(QPDFPageDocumentHelper(qpdf).getAllPages().size(), 3u);

    const auto document = SmartPDFDocument::fromData(result.data);
    ASSERT_TRUE(document);
    // The turned page keeps its text, now on straight lines.
    EXPECT_TRUE(document->smartPage(0)->string().contains(QStringLiteral("garden furniture")));
    EXPECT_EQ(document->smartPage(0)->mediaBox().size().toSize(), QSize(595, 842));
    // The flattened sheet keeps its aspect (1240 × 1754) on the long side of A4.
    const QSizeF flat = document->smartPage(1)->mediaBox().size();
    EXPECT_NEAR(flat.height(), 842, 1);
    // At a height of 842 the expected width is 842 × 1240 / 1754, about 595 points; the tolerance
    // allows about 25 points either way.
    EXPECT_NEAR(flat.width() / flat.height(), 1240.0 / 1754.0, 0.03);
    EXPECT_TRUE(document->smartPage(1)->string().trimmed().isEmpty());
    // A second pass finds nothing left to turn: the text stands straight.
    EXPECT_EQ(std::get<Failure>(SmartPDFDeskew::process(result.data, withoutTrim())), Failure::nothingToDo);
}

TEST(SmartPDFDeskew, EndsWithAReasonWhenNothingIsWritten)
{
    EXPECT_EQ(std::get<Failure>(SmartPDFDeskew::process(QByteArray("no pdf"))), Failure::notAPDF);
    EXPECT_EQ(std::get<Failure>(SmartPDFDeskew::process(test::pdfOfPages(0, 595))), Failure::noPages);
    int asked = 0;
    // The callback counts its calls and returns false, which stops the run; the count of one shows
    // that it is not asked again afterwards.
    EXPECT_EQ(std::get<Failure>(SmartPDFDeskew::process(pdfWith({PageKind::text}), {}, [&](int, int) { return ++asked, false; })),
              Failure::cancelled);
    EXPECT_EQ(asked, 1);
}

TEST(SmartPDFDeskew, TrimsToTheContentWithACropBox)
{
    const auto outcome = SmartPDFDeskew::process(pdfWith({PageKind::band}));
    ASSERT_TRUE(std::holds_alternative<SmartPDFDeskew::Result>(outcome));
    const auto &result = std::get<SmartPDFDeskew::Result>(outcome);
    EXPECT_TRUE(result.pages[0].trimmed);
    const auto document = SmartPDFDocument::fromData(result.data);
    ASSERT_TRUE(document);
    const QRectF crop = document->smartPage(0)->cropBox();
    // Cutting off the band of 60 points leaves 782 of 842, while the width stays as it was.
    EXPECT_NEAR(crop.height(), 842 - 60, 4);
    EXPECT_NEAR(crop.width(), 595, 1);
}

TEST(SmartPDFDeskew, AcceptsTiltsWithinInclusiveBounds)
{
    struct Case
    {
        PageSkewEstimate estimate;
        bool accepted;
    };
    // An angle passes from 0.3 to 10 degrees, and -0.3 shows that the sign does not matter at the
    // lower bound. The second value must reach 4 and the third must not exceed 0.8; the rows on
    // either side of a limit differ in that value's verdict.
    const Case cases[] = {
        {{0.3, 4, 0.8}, true}, {{10.0, 9, 0.1}, true}, {{-0.3, 9, 0.1}, true}, {{0.29, 9, 0.1}, false},
        {{10.1, 9, 0.1}, false}, {{2, 3, 0.1}, false}, {{2, 9, 0.81}, false},
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.estimate.angleDegrees);
        EXPECT_EQ(SmartPDFDeskew::accepts(row.estimate, {}), row.accepted);
    }
}
