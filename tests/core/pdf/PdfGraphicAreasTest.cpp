/*
 * Checks which parts of a page PdfGraphicAreas reports as graphics, using one-page PDFs with
 * hand-written content streams. The first test runs a table of such streams against the expected
 * rectangles, or against no answer at all. The second keeps the page and changes the joining
 * distance around the real gap between its marks. Areas compared by position go through rounded(),
 * so neither their order nor tiny floating-point differences matter.
 */
#include "core/pdf/PdfGraphicAreas.h"

#include "PdfFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace kelvara {
namespace {

using test::PdfBuilder;

// The areas rounded to thousandths of a point, top to bottom, left to right.
QList<QRectF> rounded(QList<QRectF> areas)
{
    for (QRectF &area : areas) {
        const auto round = [](double value) { return std::round(value * 1000) / 1000; };
        area = QRectF(round(area.x()), round(area.y()), round(area.width()), round(area.height()));
    }
    // Sorting comes after rounding, so areas whose heights differ only by floating-point noise tie
    // on y and are ordered by x.
    std::sort(areas.begin(), areas.end(), [](const QRectF &a, const QRectF &b) {
        return std::pair(a.y(), a.x()) < std::pair(b.y(), b.x());
    });
    return areas;
}

TEST(PdfGraphicAreas, ImagesAndPaintedPathsMakeAreasPlainTextNone)
{
    // A code of 3 × 3 modules, 4 points each, dark where (row + column) is
    // even: drawn square by square, 4 points of light between dark ones.
    QByteArray squares;
    // Five squares are dark, the four corners and the middle. Together they span 300 to 312 across
    // and 100 to 112 up, the 12 by 12 area expected below.
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column) {
            if ((row + column) % 2 == 0)
                squares += QByteArray::number(300 + column * 4) + ' ' + QByteArray::number(100 + row * 4) + " 4 4 re f\n";
        }
    }
    QByteArray manyMarks;
    // The `<=` makes one mark more than kMaxMarks. They are laid out 500 to a row, so mark 501
    // sits at (1, 1).
    for (int i = 0; i <= PdfGraphicAreas::kMaxMarks; ++i)
        manyMarks += QByteArray::number(i % 500) + ' ' + QByteArray::number(i / 500) + " 0.5 0.5 re f\n";
    struct Case
    {
        const char *name;
        QByteArray content;
        // An empty list means that the page has no graphics; no value means that the question
        // could not be answered.
        std::optional<QList<QRectF>> areas;
    };
    // Two of the rectangles worked out: the stroked line runs from (50, 400) to (550, 400) after
    // scaling by 2, and half its scaled width, 3 points, is added on every side, giving 47 to 553
    // by 397 to 403. In the moved form the 50-point image is shifted by 100 and then doubled, so
    // it starts at 200 and is 100 points wide.
    const Case cases[] = {
        {"plain text", "BT /F1 10 Tf 60 700 Td (Total 12,50 EUR) Tj ET", QList<QRectF>{}},
        {"an image", "BT /F1 10 Tf 60 700 Td (Pay) Tj ET q 100 0 0 100 400 50 cm /Big Do Q",
         QList<QRectF>{QRectF(400, 50, 100, 100)}},
        {"an image of fewer samples a side than a code has modules", "q 100 0 0 100 400 50 cm /Small Do Q",
         QList<QRectF>{}},
        {"a code drawn square by square", squares, QList<QRectF>{QRectF(300, 100, 12, 12)}},
        {"marks far apart", "10 10 20 20 re f 500 700 20 20 re f",
         QList<QRectF>{QRectF(10, 10, 20, 20), QRectF(500, 700, 20, 20)}},
        // Half the line's width on either side of it, scaled with it.
        {"a stroked line", "q 2 0 0 2 0 0 cm 3 w 25 200 m 275 200 l S Q", QList<QRectF>{QRectF(47, 397, 506, 6)}},
        {"a path only clipped to", "0 0 100 100 re W n BT /F1 10 Tf 60 700 Td (Text) Tj ET", QList<QRectF>{}},
        {"an image in a form moved by its matrix", "q 2 0 0 2 0 0 cm /Moved Do Q", QList<QRectF>{QRectF(200, 0, 100, 100)}},
        {"an inline image", "q 40 0 0 40 10 10 cm BI /W 2 /H 2 /CS /G /BPC 8 ID abcd EI Q",
         QList<QRectF>{QRectF(10, 10, 40, 40)}},
        // What cannot be told apart from a code.
        {"a form drawing itself", "/Loop Do", std::nullopt},
        {"text in a Type 3 font", "BT /T3 10 Tf 60 700 Td (a) Tj ET", std::nullopt},
        {"more marks than are followed", manyMarks, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PdfBuilder builder;
        // /XObject starts out empty because its entries are streams, which PDF allows only as
        // indirect objects and which cannot be written inside this text.
        QPDFObjectHandle resources = PdfBuilder::object(
            "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> "
            "/T3 << /Type /Font /Subtype /Type3 /FontBBox [0 0 1 1] /FontMatrix [1 0 0 1 0 0] /CharProcs << >> "
            "/Encoding << /Differences [] >> /FirstChar 0 /LastChar 0 /Widths [0] >> >> /XObject << >> >>");
        // The handle shares the dictionary inside `resources`, so entries added through it reach
        // the page.
        QPDFObjectHandle objects = resources.getKey("/XObject");
        // 30 by 30 samples of 8 bits make the 900 bytes given; the small image needs 20 by 30, or
        // 600.
        QPDFObjectHandle big = builder.stream(
            "<< /Type /XObject /Subtype /Image /Width 30 /Height 30 /ColorSpace /DeviceGray /BitsPerComponent 8 >>",
            QByteArray(900, '\x80'));
        objects.replaceKey("/Big", big);
        objects.replaceKey("/Small",
                           builder.stream("<< /Type /XObject /Subtype /Image /Width 20 /Height 30 /ColorSpace "
                                          "/DeviceGray /BitsPerComponent 8 >>",
                                          QByteArray(600, '\x80')));
        // The content of a form looks names up in the form's own resources, so /Big is listed
        // there again.
        QPDFObjectHandle moved = builder.stream("<< /Type /XObject /Subtype /Form /BBox [0 0 100 100] "
                                                "/Matrix [1 0 0 1 100 0] >>",
                                                "q 50 0 0 50 0 0 cm /Big Do Q");
        moved.getDict().replaceKey("/Resources", PdfBuilder::object("<< /XObject << >> >>"));
        moved.getDict().getKey("/Resources").getKey("/XObject").replaceKey("/Big", big);
        objects.replaceKey("/Moved", moved);
        QPDFObjectHandle loop = builder.stream("<< /Type /XObject /Subtype /Form /BBox [0 0 100 100] >>", "/Loop Do");
        loop.getDict().replaceKey("/Resources", PdfBuilder::object("<< /XObject << >> >>"));
        // The form lists itself, a cycle that can be written to a file because the entry is a
        // reference and not a copy.
        loop.getDict().getKey("/Resources").getKey("/XObject").replaceKey("/Loop", loop);
        objects.replaceKey("/Loop", loop);
        builder.addPage(QRectF(0, 0, 595, 842), resources, c.content);

        const PdfGraphicAreas graphics(builder.bytes());
        const std::optional<QList<QRectF>> areas = graphics.areas(0, 8);
        // This must be an ASSERT: the comparison below dereferences c.areas, which has a value
        // only if both sides agree.
        ASSERT_EQ(areas.has_value(), c.areas.has_value());
        if (areas) {
            EXPECT_EQ(rounded(*areas), rounded(*c.areas));
        }
    }
}

TEST(PdfGraphicAreas, MarksJoinWithinTheDistanceGiven)
{
    PdfBuilder builder;
    // Three squares 10 points apart in a row, and a bar 10 points above them.
    builder.addPage(QRectF(0, 0, 595, 842), PdfBuilder::object("<< >>"),
                    "0 0 10 10 re f 20 0 10 10 re f 40 0 10 10 re f 10 20 30 10 re f");
    const PdfGraphicAreas graphics(builder.bytes());
    // Every neighbouring gap is exactly 10 points, so a distance of 10 joins all four marks into
    // one area, while 9.9 joins none of them.
    EXPECT_EQ(rounded(graphics.areas(0, 10).value()), QList<QRectF>{QRectF(0, 0, 50, 30)});
    EXPECT_EQ(rounded(graphics.areas(0, 9.9).value()).size(), 4);
    // Pages count from 0, so 1 is past the only page. That gives no value, and so do bytes with a
    // PDF header but no document.
    EXPECT_FALSE(graphics.areas(1, 10));
    EXPECT_FALSE(PdfGraphicAreas(QByteArrayLiteral("%PDF-1.7\nno document follows")).areas(0, 10));
}

} // namespace
} // namespace kelvara
