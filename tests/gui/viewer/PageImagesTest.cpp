// Pages drawn in parts at first and whole afterwards look the same, rotated
// pages are never drawn in parts, and the view keeps a bounded number of
// rendered pages however far it is scrolled.
#include "core/pdf/SmartPDFDocument.h"
#include "gui/viewer/MVPDFView.h"
#include "gui/viewer/PdfPageImages.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QPainter>
#include <QPdfDocument>
#include <QPdfWriter>

#include <gtest/gtest.h>

namespace kelvara {
namespace {

// `pages` A4 pages, each with bands of colours that differ from page to page
// and a line of text, so that a misplaced part shows in the pixels.
QByteArray bandedPdf(int pages)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setResolution(72);
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    writer.setPageSize(QPageSize(QPageSize::A4));
    QPainter painter(&writer);
    for (int page = 0; page < pages; ++page) {
        if (page > 0)
            writer.newPage();
        for (int band = 0; band < 8; ++band)
            painter.fillRect(QRectF(0, band * 105, 595, 105), QColor::fromHsv((page * 37 + band * 45) % 360, 200, 230));
        painter.drawText(QPointF(40, 60), QStringLiteral("Page %1").arg(page + 1));
    }
    painter.end();
    return bytes;
}

struct LoadedPdf
{
    explicit LoadedPdf(const QByteArray &bytes)
    {
        buffer.setData(bytes);
        buffer.open(QIODevice::ReadOnly);
        pdf.load(&buffer);
    }
    QBuffer buffer;
    QPdfDocument pdf;
};

// Largest difference of one colour channel between two images of one size.
int largestDifference(const QImage &a, const QImage &b)
{
    const QImage left = a.convertToFormat(QImage::Format_ARGB32);
    const QImage right = b.convertToFormat(QImage::Format_ARGB32);
    int largest = 0;
    for (int y = 0; y < left.height(); ++y) {
        for (int x = 0; x < left.width(); ++x) {
            const QRgb p = left.pixel(x, y), q = right.pixel(x, y);
            largest = std::max({largest, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                                std::abs(qBlue(p) - qBlue(q))});
        }
    }
    return largest;
}

TEST(PdfPageImagesTest, APartIsTheSameRegionOfTheWholePage)
{
    LoadedPdf loaded(bandedPdf(2));
    const QSize size(600, 849);
    const QImage whole = loaded.pdf.render(1, size);
    PdfPageImages images;
    for (const QRect visible : {QRect(0, 0, 600, 300), QRect(0, 500, 600, 349), QRect(120, 200, 300, 100)}) {
        const PdfPageImages::Piece piece = images.piece(loaded.pdf, 1, size, visible, true);
        ASSERT_FALSE(piece.whole);
        EXPECT_EQ(QRect(piece.origin, piece.image.size()), visible);
        EXPECT_LE(largestDifference(piece.image, whole.copy(visible)), 8) << visible.y();
    }
    EXPECT_EQ(images.count(), 0); // parts are not kept

    // Mostly in view, not to be clipped, or nothing visible: rendered and kept whole.
    EXPECT_TRUE(images.piece(loaded.pdf, 1, size, QRect(0, 10, 600, 839), true).whole);
    EXPECT_TRUE(images.piece(loaded.pdf, 0, size, QRect(0, 0, 600, 100), false).whole);
    EXPECT_EQ(images.count(), 2);
    EXPECT_TRUE(images.hasWhole(1, size));
    EXPECT_FALSE(images.hasWhole(1, QSize(300, 424))); // another scale renders again
}

TEST(PdfPageImagesTest, KeepsTheWholePagesNearestThePageInView)
{
    LoadedPdf loaded(bandedPdf(20));
    PdfPageImages images;
    const QSize size(60, 85);
    for (int page = 0; page < 20; ++page)
        images.renderWhole(loaded.pdf, page, size, page);
    EXPECT_EQ(images.count(), PdfPageImages::kMaxPages);
    for (int page = 20 - PdfPageImages::kMaxPages; page < 20; ++page)
        EXPECT_TRUE(images.hasWhole(page, size)) << page;
    images.renderWhole(loaded.pdf, 0, size, 0);
    EXPECT_TRUE(images.hasWhole(0, size));
    EXPECT_FALSE(images.hasWhole(19, size));
}

// In the continuous layout a jump paints the visible parts at once; the
// whole pages replace them after the paint without a visible change.
TEST(PdfPageViewTest, AJumpPaintsPartsThenWholePagesThatLookTheSame)
{
    for (const bool rotated : {false, true}) {
        QByteArray bytes = bandedPdf(30);
        std::shared_ptr<SmartPDFDocument> document = SmartPDFDocument::fromData(bytes);
        if (rotated) {
            for (const std::shared_ptr<SmartPDFPage> &page : document->smartPages())
                page->setRotation(90);
            bytes = document->dataRepresentation().value_or(QByteArray());
            document = SmartPDFDocument::fromData(bytes);
        }
        MVPDFView view;
        view.resize(500, 700);
        view.setDisplayMode(MVPDFView::singlePageContinuous);
        view.setDocument(document, bytes);
        view.show();
        QCoreApplication::processEvents();
        view.goToPage(17);
        const QImage first = view.viewport()->grab().toImage();
        QCoreApplication::processEvents();
        const QImage later = view.viewport()->grab().toImage();
        ASSERT_EQ(first.size(), later.size());
        EXPECT_LE(largestDifference(first, later), 8) << "rotated " << rotated;
        EXPECT_NE(first.pixel(first.width() / 2, first.height() / 2), QColor(0x9a, 0x9a, 0x9a).rgb());
    }
}

} // namespace
} // namespace kelvara
