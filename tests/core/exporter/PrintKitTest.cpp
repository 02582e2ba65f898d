/*
 * Exercises the print kit from single values up to finished PDFs: margins, papers and column
 * widths first, then rows and cells, the filling of pages, and last whole documents with preview,
 * cancelling, printing and saving. ScriptedSection answers the kit from preset heights, headers
 * and breaks and records the calls it gets. The page tests drive a PrintPage by hand and pass the
 * rows that addValues returns on to the next page. The document tests leave that to
 * SFPrintDocument, which either renders in one call or advances while the test turns the event
 * loop.
 */
#include "core/exporter/print/PrintPage.h"
#include "core/exporter/print/PrintPainter.h"
#include "core/exporter/print/WidestWords.h"
#include "core/exporter/print/SFPrintDocument.h"
#include "core/exporter/print/SFPrintDocumentSection.h"
#include "core/exporter/print/SFPrintPaper.h"
#include "support/Printers.h"

#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPdfDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <numeric>
#include <vector>

namespace kelvara {
namespace {

using namespace Qt::StringLiterals;

// A section whose rows have the heights given in their "h" value, and that
// records what the kit told it.
class ScriptedSection : public SFPrintDocumentSection
{
public:
    // Left empty, no page gets a header row; once set, the same map heads each page. It has to be
    // set before the pages are filled.
    std::optional<QVariantMap> header;
    double headerHeight = 20;
    QSet<int> breakBefore; // row numbers ("n")
    QSet<int> breakAfter;
    // Row numbers in the order of the kit's calls, so a test can compare the whole course of the
    // calls and not only the last one.
    QList<int> rejected;
    QList<int> askedBefore;

    std::optional<QVariantMap> headersForPageIndex(SFPrintDocument *, qsizetype) override { return header; }
    std::optional<double> heightForRow(SFPrintDocument *, const PrintRow *row) override
    {
        // Decided by the row's own flag: the header maps used here carry no "h", which would read
        // as a height of 0.
        if (row->header)
            return headerHeight;
        return row->values.value(QStringLiteral("h")).toDouble();
    }
    bool shouldInsertPageBreakBeforeValues(SFPrintDocument *, const QVariantMap &rowValues, PrintPage &) override
    {
        const int n = rowValues.value(QStringLiteral("n")).toInt();
        // Recorded before the answer is worked out, so a question answered with no leaves its
        // trace too.
        askedBefore.append(n);
        return breakBefore.contains(n);
    }
    bool shouldInsertPageBreakAfterValues(SFPrintDocument *, const QVariantMap &rowValues, PrintPage &) override
    {
        // A header row has no "n". Without the default of -1 it would read as row 0, and a break
        // wanted after row 0 would also match the header and part it from its rows.
        return breakAfter.contains(rowValues.value(QStringLiteral("n"), -1).toInt());
    }
    void didRejectRow(SFPrintDocument *, const PrintRow &row) override
    {
        rejected.append(row.values.value(QStringLiteral("n")).toInt());
    }
};

// Row i gets n = i, so the heights {30, 81} become rows 0 and 1. The number travels with the row,
// so it still tells which row it is after a rejection or a page break has changed its position.
QList<QVariantMap> rowsOfHeights(const QList<double> &heights)
{
    QList<QVariantMap> rows;
    for (int i = 0; i < heights.size(); ++i)
        rows.append(QVariantMap{{QStringLiteral("n"), i}, {QStringLiteral("h"), heights.at(i)}});
    return rows;
}

// Gives the rows of a page in order, with -1 for a header. Data rows count from 0, so the two
// cannot be confused: a header above the first two rows reads {-1, 0, 1}.
QList<int> placedNumbers(const PrintPage &page)
{
    QList<int> numbers;
    for (const PrintRow &row : page.rows())
        numbers.append(row.header ? -1 : row.values.value(QStringLiteral("n")).toInt());
    return numbers;
}

// Each call builds a new QFont equal to the earlier ones. The measuring test relies on this to
// show that an equal font gives the same height as the object used before.
QFont testFont()
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPointSizeF(8);
    return font;
}

TEST(PrintKit, ValuesOfMarginsAndPaper)
{
    // A point is 1/72 inch, so 10 mm are 10 / 25.4 * 72 = 28.346 points and half an inch is 36.
    EXPECT_DOUBLE_EQ(SFPrintMargins::inMillimeters(10).left, 28.346456692913385);
    EXPECT_DOUBLE_EQ(SFPrintMargins::inMillimeters(10).bottom, 28.346456692913385);
    EXPECT_DOUBLE_EQ(SFPrintMargins::inInches(0.5).top, 36);
    // The factory takes its arguments in another order than the braces do: 1, 2, 3, 4 have to
    // equal {4, 1, 3, 2}. Four different numbers make any swapped pair show.
    const SFPrintMargins ordered = SFPrintMargins::margins(1, 2, 3, 4);
    EXPECT_EQ(ordered, (SFPrintMargins{4, 1, 3, 2}));

    SFPrintPaper paper;
    // The paper keeps its short side as the width, whichever way round it is set; landscapeSize()
    // gives the long side first. For a square both are the same.
    paper.setSize(QSizeF(842, 595));
    EXPECT_EQ(paper.size(), QSizeF(595, 842));
    EXPECT_EQ(paper.landscapeSize(), QSizeF(842, 595));
    paper.setSize(QSizeF(500, 500));
    EXPECT_EQ(paper.size(), paper.landscapeSize());

    const auto papers = SFPrintPaper::papers();
    ASSERT_TRUE(papers);
    ASSERT_TRUE(papers->contains(QStringLiteral("A4")));
    // 210 mm are 595.28 points. The tolerance also admits a paper list that gives whole points.
    EXPECT_NEAR(papers->value(QStringLiteral("A4")).size().width(), 595.3, 0.5);
    EXPECT_FALSE(SFPrintPaper::defaultPaper().size().isEmpty());

    // The texts are compared letter by letter, so a change to a message has to be made here as
    // well.
    EXPECT_EQ(PrintPaperException(PrintPaperException::Kind::paperHeight).name(),
              QStringLiteral("Execption: Can't get paper height"));
    EXPECT_EQ(PrintPaperException(PrintPaperException::Kind::printerList).reason(),
              QStringLiteral("An error ocurred while creating a list of printers"));
}

TEST(PrintKit, ColumnsShareTheFreeWidthAtWholePoints)
{
    SFPrintDocumentSection section;
    // Side margins of 20 and 40 leave 540 of the 600 points. The first column has a fixed width of
    // 70, and the three without a width share the remaining 470, which is 156.67 each.
    section.pageMargins = SFPrintMargins::margins(20, 20, 20, 40);
    PrintPage page(section, QRectF(0, 0, 600, 800), 0, testFont());
    const QList<SFPrintColumn> columns = page.setupColumns({SFPrintColumn::column(QStringLiteral("a"), 70),
                                                            SFPrintColumn::column(QStringLiteral("b")),
                                                            SFPrintColumn::column(QStringLiteral("c")),
                                                            SFPrintColumn::column(QStringLiteral("d"))});
    ASSERT_EQ(columns.size(), 4);
    const double x[] = {0, 70, 226, 383};
    // Positions are cut to whole points, widths are not: 70 + 156.67 = 226.67 starts at 226 and
    // 383.33 at 383. Cutting each width before adding would put the last column at 382.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(columns.at(i).x, x[i]) << i;
    EXPECT_DOUBLE_EQ(columns.at(1).width, 470.0 / 3);

    // Margins set after the columns do not reach them.
    section.setColumns({SFPrintColumn::column(QStringLiteral("a"))});
    section.setColumnMargins(SFPrintMargins::margins(5));
    // Two points are the margins the column was made with. A section that wants others for its
    // columns must set them before it sets the columns.
    EXPECT_EQ(section.columns().first().margins, SFPrintMargins::margins(2));
}

// A column narrower than its widest word takes room from the columns with
// more than theirs, in proportion to what each can spare; when the others
// cannot spare enough, those that lack least are served first. The sum of
// the widths never changes.
TEST(PrintKit, ColumnsTakeTheRoomTheirWordsNeedFromColumnsWithRoomToSpare)
{
    // In the second case the first column lacks 10 and the others can spare 20 and 10, so they
    // give two thirds and one third of it: 6.67 and 3.33. In the fourth case the lacks are 20 and
    // 5 but only 10 can be spared: the lack of 5 is met in full, and the 5 left over bring the
    // first column from 50 to 55.
    const struct {
        const char *name;
        std::vector<double> widths, needs, expected;
    } cases[] = {
        {"every word fits", {50, 50, 50}, {40, 30, 50}, {50, 50, 50}},
        {"one lacks, two spare", {50, 50, 50}, {60, 30, 40}, {60, 50 - 20.0 / 3, 50 - 10.0 / 3}},
        {"nothing to spare", {50, 50}, {60, 50}, {50, 50}},
        {"too little to spare: the smaller lack first", {50, 50, 50}, {70, 55, 40}, {55, 55, 40}},
        {"no columns", {}, {}, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<double> fitted = widthsKeepingWordsWhole(c.widths, c.needs);
        ASSERT_EQ(fitted.size(), c.expected.size());
        for (size_t i = 0; i < fitted.size(); ++i)
            EXPECT_NEAR(fitted[i], c.expected[i], 1e-9) << i;
        // Checked apart from the expected widths, because a table whose sum changed would no
        // longer fill its page or would run over the edge. The thirds above are not exact in
        // binary, hence the tolerance.
        EXPECT_NEAR(std::accumulate(fitted.begin(), fitted.end(), 0.0),
                    std::accumulate(c.widths.begin(), c.widths.end(), 0.0), 1e-9);
    }
}

TEST(PrintKit, CellsNeedAValueAndMoreThanTenPoints)
{
    SFPrintDocumentSection section;
    section.pageMargins = SFPrintMargins::margins(0);
    PrintPage page(section, QRectF(0, 0, 200, 400), 0, testFont());
    // A cell needs a usable value and more than 10 points between its margins. With 2 points on
    // either side a width of 14 leaves exactly 10 and gives no cell, while 14.5 leaves 10.5 and
    // gives one.
    struct Case
    {
        const char *name;
        double width;
        QVariant value;
        bool cell;
    };
    const Case cases[] = {
        {"text", 40, QStringLiteral("x"), true},
        {"ten points inside", 14, QStringLiteral("x"), false},
        {"just above ten", 14.5, QStringLiteral("x"), true},
        {"missing", 40, QVariant(), false},
        {"null object", 40, QVariant::fromValue(nullptr), false},
        {"number", 40, 12, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SFPrintColumn column = SFPrintColumn::column(QStringLiteral("v"), c.width, SFPrintMargins::margins(2));
        QVariantMap values;
        // Keeps two cases apart: for "missing" the key is absent from the row, whereas the null
        // object is a valid QVariant and is stored under its key. Neither may give a cell.
        if (c.value.isValid())
            values.insert(QStringLiteral("v"), c.value);
        const PrintRow row = page.rowForValues(values, page.setupColumns({column}), false);
        EXPECT_EQ(row.cells.contains(QStringLiteral("v")), c.cell);
        // A row without a cell still takes 10 points, so a row of empty values keeps a visible
        // place in the table.
        if (!c.cell)
            EXPECT_EQ(row.frame.height(), 10);
        else
            EXPECT_GT(row.frame.height(), 10);
    }

    // A long text wraps and makes the row taller, in whole points.
    SFPrintColumn narrow = SFPrintColumn::column(QStringLiteral("v"), 60, SFPrintMargins::margins(2));
    // Makes a word of 5 letters and one of 54. The column leaves 56 points for text, so the second
    // word has to be broken inside as well.
    const PrintRow tall = page.rowForValues({{QStringLiteral("v"), QString(60, QLatin1Char('w')).replace(5, 1, QLatin1Char(' '))}},
                                            page.setupColumns({narrow}), false);
    const PrintRow single = page.rowForValues({{QStringLiteral("v"), QStringLiteral("w")}},
                                              page.setupColumns({narrow}), false);
    // Each height holds the vertical margins of 2 + 2 once. Twice a single row less 4 is therefore
    // about the height of two lines, and the tall row must exceed that.
    EXPECT_GT(tall.frame.height(), 2 * single.frame.height() - 4);
    EXPECT_EQ(tall.frame.height(), std::floor(tall.frame.height()));
}

// Texts measured and painted before are asked for again under another
// width or font: each answer must be that width's and that font's.
TEST(PrintKit, TextsAreMeasuredAndPaintedAtTheirOwnWidthAndFont)
{
    const QString text = u"amount due on the second of January"_s;
    const QFont small = testFont();
    QFont large = testFont();
    large.setPointSizeF(16);
    const int left = SFPrintColumn::left;
    // The height of one line, by which the other heights are judged: at 1000 points the text does
    // not wrap.
    const double line = printTextHeight(text, small, left, 1000);
    EXPECT_GT(printTextHeight(text, small, left, 60), 2 * line - 1);
    EXPECT_EQ(printTextHeight(text, small, left, 1000), line);
    // The font is twice the size. Line heights need not grow in exact proportion, so one and a
    // half times is enough.
    EXPECT_GT(printTextHeight(text, large, left, 1000), 1.5 * line);
    EXPECT_EQ(printTextHeight(text, testFont(), left, 1000), line); // an equal font
    EXPECT_EQ(printTextHeight(QString(), small, left, 1000), line);  // one empty line

    // The lowest row with ink of the cell painted at `width`.
    const auto lowestInk = [&](double width, const QFont &font) {
        // Paints the cell on white and scans from the bottom upwards, so the first pixel of
        // another colour lies in the lowest inked row. A blank image gives -1, which the check on
        // the first result would catch.
        QImage image(300, 200, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        QPainter painter(&image);
        paintPrintCell(painter, PrintCell::cell(QRectF(0, 1, width, 190), text, font));
        painter.end();
        for (int y = image.height() - 1; y >= 0; --y) {
            for (int x = 0; x < image.width(); ++x) {
                if (image.pixel(x, y) != qRgb(255, 255, 255))
                    return y;
            }
        }
        return -1;
    };
    const int wide = lowestInk(290, small);
    EXPECT_GT(wide, 0);
    // The cell starts at y = 1, so a single line ends near 1 + line. Ink further down would mean
    // that the text had wrapped at 290 points.
    EXPECT_LT(wide, line + 2);
    EXPECT_GT(lowestInk(60, small), wide + line);
    // Asked again after the narrow cell has been painted: a layout kept for the same text at 60
    // points must not be used here.
    EXPECT_EQ(lowestInk(290, small), wide);
    EXPECT_GT(lowestInk(290, large), wide + 0.5 * line);
}

// A row cut shorter than its text keeps the text inside it; rows whose
// cells fit are painted in their places.
TEST(PrintKit, PaintedRowsKeepTheirTextsInside)
{
    ScriptedSection section;
    section.pageMargins = SFPrintMargins::margins(10);
    section.setColumns({SFPrintColumn::column(u"v"_s, 60, SFPrintMargins::margins(2))});
    PrintPage page(section, QRectF(0, 0, 200, 300), 0, testFont());
    const QString many = u"many words in a narrow cell run over many lines"_s;
    // The section takes the heights from "h", not from the texts, so the rows span 10 to 30, 30 to
    // 130 and 130 to 170. The first text needs more lines than 20 points hold, and the second row
    // has no "v" and so nothing to paint.
    const QList<QVariantMap> rest = page.addValues({{{u"h"_s, 20}, {u"v"_s, many}},
                                                    {{u"h"_s, 100}},
                                                    {{u"h"_s, 40}, {u"v"_s, u"short"_s}}});
    ASSERT_TRUE(rest.isEmpty());
    QImage image(200, 300, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    // The image was not filled beforehand. The checks for white below therefore also require that
    // paintPrintPage paints the page's background.
    paintPrintPage(painter, page);
    painter.end();
    const auto inkBetween = [&](int top, int bottom) {
        for (int y = top; y <= bottom; ++y) {
            for (int x = 0; x < image.width(); ++x) {
                if (image.pixel(x, y) != qRgb(255, 255, 255))
                    return true;
            }
        }
        return false;
    };
    EXPECT_TRUE(inkBetween(10, 30));   // the cut row
    EXPECT_FALSE(inkBetween(32, 129)); // the empty row below it
    EXPECT_TRUE(inkBetween(130, 170)); // the short text
    EXPECT_FALSE(inkBetween(172, 299));
}

// A page is painted with the layouts its cells were measured with: the
// same as its cells painted one by one, also where a section changed a cell
// after it was measured.
TEST(PrintKit, PagesArePaintedAsTheirCellsAlsoAfterASectionChangedOne)
{
    class RewritingSection : public SFPrintDocumentSection
    {
    public:
        void didAddRow(SFPrintDocument *, PrintRow &row) override
        {
            // Row 1 gets another text and row 2 another font, the two changes that make a layout
            // measured earlier wrong for its cell. Rows 0 and 3 stay as they were.
            if (row.values.value(u"n"_s).toInt() == 1)
                row.cells[u"v"_s].text = u"changed after it was measured"_s;
            if (row.values.value(u"n"_s).toInt() == 2)
                row.cells[u"v"_s].font.setBold(true);
        }
    };
    RewritingSection section;
    section.pageMargins = SFPrintMargins::margins(10);
    section.setColumns({SFPrintColumn::column(u"v"_s, 200, SFPrintMargins::margins(2))});
    PrintPage page(section, QRectF(0, 0, 240, 120), 0, testFont());
    // Three rows share this text and one of them turns bold, so a layout looked up by its text
    // alone would paint that row wrongly.
    const QString repeated = u"a text on two rows"_s;
    ASSERT_TRUE(page.addValues({{{u"n"_s, 0}, {u"v"_s, repeated}},
                                {{u"n"_s, 1}, {u"v"_s, u"measured"_s}},
                                {{u"n"_s, 2}, {u"v"_s, repeated}},
                                {{u"n"_s, 3}, {u"v"_s, repeated}}})
                    .isEmpty());

    const auto painted = [&](const std::function<void(QPainter &)> &paint) {
        QImage image(240, 120, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        QPainter painter(&image);
        paint(painter);
        painter.end();
        return image;
    };
    const QImage whole = painted([&](QPainter &painter) { paintPrintPage(painter, page); });
    // Cells made anew, without the layouts the page measured with.
    const QImage oneByOne = painted([&](QPainter &painter) {
        for (const PrintRow &row : page.rows()) {
            // Cell frames are relative to their row, so the row's corner is passed as the offset;
            // without it all rows would be painted over each other at the top.
            for (const PrintCell &cell : row.cells)
                paintPrintCell(painter, PrintCell::cell(cell.frame, cell.text, cell.font, cell.alignment),
                               row.frame.topLeft());
        }
    });
    // Two blank images would be equal too, so the page must first differ from an empty one for the
    // next comparison to mean anything.
    EXPECT_NE(whole, painted([](QPainter &) {}));
    EXPECT_EQ(whole, oneByOne);
}

TEST(PrintKit, HeaderTextsAreNotTransformed)
{
    class Upper : public ValueTransformer
    {
    public:
        // Adds a mark to the value, so the cell's text shows whether it went through the
        // transformer.
        QVariant transformedValue(const QVariant &value) const override { return QString(value.toString() + u"!"_s); }
    };
    SFPrintDocumentSection section;
    PrintPage page(section, QRectF(0, 0, 300, 300), 0, testFont());
    SFPrintColumn column = SFPrintColumn::column(QStringLiteral("v"), 100);
    column.setValueTransformer(std::make_shared<Upper>());
    column.setValueTransformer(nullptr); // ignored
    const QList<SFPrintColumn> columns = page.setupColumns({column});
    // Only strings are exempt in a header row: "t" stays, but the number 5 becomes "5!". The same
    // "t" in a data row is transformed.
    EXPECT_EQ(page.rowForValues({{u"v"_s, u"t"_s}}, columns, true).cells.value(u"v"_s).text, QStringLiteral("t"));
    EXPECT_EQ(page.rowForValues({{u"v"_s, 5}}, columns, true).cells.value(u"v"_s).text, QStringLiteral("5!"));
    EXPECT_EQ(page.rowForValues({{u"v"_s, u"t"_s}}, columns, false).cells.value(u"v"_s).text, QStringLiteral("t!"));
}

// Pages 100 high with margins 10: inner height 80.
TEST(PrintKit, FillingPagesWithHeadersBreaksAndRejections)
{
    struct Case
    {
        const char *name;
        QList<double> heights;
        bool header;
        QSet<int> breakBefore;
        QSet<int> breakAfter;
        QList<QList<int>> pages; // row numbers per page, -1 the header
        QList<int> rejected;
    };
    // Rows of 30, 30 and 20 fill the 80 points exactly, so equal still fits and the fourth goes
    // on. A header takes 20, leaving room for two rows of 30. A row of 81 fits no page and is
    // dropped, while 70 fits a page but not the 60 below a header and is placed nevertheless.
    const Case cases[] = {
        {"no rows, no header", {}, false, {}, {}, {}, {}},
        {"three fit, the fourth goes on", {30, 30, 20, 10}, false, {}, {}, {{0, 1, 2}, {3}}, {}},
        {"header on every page", {30, 30, 30}, true, {}, {}, {{-1, 0, 1}, {-1, 2}}, {}},
        {"too tall: dropped, next in its place", {30, 81, 30}, false, {}, {}, {{0, 2}}, {1}},
        {"break before", {10, 10, 10}, false, {1}, {}, {{0}, {1, 2}}, {}},
        {"break after", {10, 10, 10}, true, {}, {0}, {{-1, 0}, {-1, 1, 2}}, {}},
        // A row that fits a page but not below its header is placed anyway:
        // every page takes at least one row, so filling ends.
        {"overflowing first row below the header", {70, 70}, true, {}, {}, {{-1, 0}, {-1, 1}}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedSection section;
        section.pageMargins = SFPrintMargins::margins(10);
        section.breakBefore = c.breakBefore;
        section.breakAfter = c.breakAfter;
        if (c.header)
            section.header = QVariantMap{{QStringLiteral("type"), QStringLiteral("header")}};
        QList<QVariantMap> remaining = rowsOfHeights(c.heights);
        QList<QList<int>> pages;
        std::vector<std::unique_ptr<PrintPage>> made;
        // No case expects more than two pages. The limit ends the loop should a page ever take no
        // row and hand all of them back.
        while (!remaining.isEmpty() && pages.size() < 10) {
            made.push_back(std::make_unique<PrintPage>(section, QRectF(0, 0, 100, 100), made.size(), testFont()));
            remaining = made.back()->addValues(remaining);
            pages.append(placedNumbers(*made.back()));
        }
        EXPECT_EQ(pages, c.pages);
        EXPECT_EQ(section.rejected, c.rejected);
        // Indices count the header row as 0.
        for (const auto &page : made) {
            for (qsizetype i = 0; c.header && i < page->rows().size(); ++i)
                EXPECT_EQ(page->rows().at(i).index, i);
        }
    }

    ScriptedSection headerOnly;
    headerOnly.header = QVariantMap{{QStringLiteral("type"), QStringLiteral("header")}};
    PrintPage page(headerOnly, QRectF(0, 0, 100, 100), 0, testFont());
    // Without data rows the page still places its header, and nothing is left over for another
    // page.
    EXPECT_TRUE(page.addValues({}).isEmpty());
    EXPECT_EQ(placedNumbers(page), QList<int>{-1});
    EXPECT_TRUE(headerOnly.askedBefore.isEmpty()); // never before the first data row
}

// Makes a section with one page for each row: with margins of 20 above and below, a row of the
// page's height less 40 fills the page. For 842 points that is 802, and the next row has no room.
std::shared_ptr<ScriptedSection> sectionOfPages(int pages, QSizeF size)
{
    auto section = std::make_shared<ScriptedSection>();
    section->pageSize = size;
    section->pageMargins = SFPrintMargins::margins(20);
    QList<double> heights(pages, size.height() - 40);
    section->values = rowsOfHeights(heights);
    return section;
}

TEST(PrintKit, DocumentStacksPagesCentredOnTheWidest)
{
    SFPrintDocument document;
    document.setSections({sectionOfPages(3, QSizeF(595, 842))});
    document.renderToCompletion();
    ASSERT_TRUE(document.isCompleted());
    const QList<PrintPage *> pages = document.pages();
    ASSERT_EQ(pages.size(), 3);
    // Pages are stacked with gaps of 20: 20 + 842 + 20 = 882, then 1744, and 1744 + 842 + 20 =
    // 2606 for the whole view. Its width is 595 with 20 on either side.
    EXPECT_EQ(pages.at(0)->frame().y(), 20);
    EXPECT_EQ(pages.at(1)->frame().y(), 882);
    EXPECT_EQ(pages.at(2)->frame().y(), 1744);
    EXPECT_EQ(document.viewSize(), QSizeF(635, 2606));

    SFPrintDocument mixed;
    mixed.setSections({sectionOfPages(1, QSizeF(595, 842)), sectionOfPages(1, QSizeF(842, 595))});
    mixed.renderToCompletion();
    EXPECT_EQ(mixed.pageWidth(), 842);
    // The narrow page is centred on the wide one: (842 - 595) / 2 = 123.5, plus the gap of 20
    // gives 143.5, cut to 143.
    EXPECT_EQ(mixed.pages().at(0)->frame().x(), 143);
    EXPECT_EQ(mixed.pages().at(1)->frame().x(), 20);

    // A section without rows makes no page.
    SFPrintDocument empty;
    empty.setSections({sectionOfPages(0, QSizeF(595, 842))});
    empty.renderToCompletion();
    EXPECT_TRUE(empty.isCompleted());
    EXPECT_FALSE(empty.hasPages());
}

TEST(PrintKit, PreviewRefreshesAfterFirstFivePagesAndEveryTwentyFifth)
{
    SFPrintDocument document;
    QList<double> heightsAtRefresh;
    QObject::connect(&document, &SFPrintDocument::frameRefreshed, [&](QSizeF size) {
        heightsAtRefresh.append(size.height());
    });
    document.setSections({sectionOfPages(60, QSizeF(100, 100))});
    document.renderToCompletion();
    QList<double> expected;
    // After the fifth page the refreshes come at 26 and 51, which are 25 and 50 counted from 0,
    // and once more at the end with 60. A page of 100 and its gap add 120 to the first gap, so
    // page 1 gives 140.
    for (int pages : {1, 2, 3, 4, 5, 26, 51, 60})
        expected.append(20 + pages * 120.0);
    EXPECT_EQ(heightsAtRefresh, expected);
}

TEST(PrintKit, CancelStopsAfterTheCurrentPageAndDropsWaitingRequests)
{
    SFPrintDocument document;
    document.stepBudgetMs = 0; // one page per turn of the event loop
    document.setSections({sectionOfPages(20, QSizeF(100, 100))});
    document.render();
    document.printDocument();
    // The print request comes while the pages are still being made, and it has to wait for them.
    // It must not reach a printer once the work is cancelled.
    EXPECT_EQ(document.operationCount(), 1);
    while (document.pages().size() < 2)
        QCoreApplication::processEvents();
    document.cancel();
    // Further turns give a step that was still waiting the chance to run. A third page here would
    // mean that cancel() had not stopped the work.
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(document.pages().size(), 2);
    EXPECT_FALSE(document.isCompleted());
    EXPECT_EQ(document.operationCount(), 0);
}

TEST(PrintKit, PdfIsMadeOnceAndSavedAtomically)
{
    QTemporaryDir folder;
    SFPrintDocument document;
    auto section = sectionOfPages(3, QSizeF(595, 842));
    section->setColumns({SFPrintColumn::column(QStringLiteral("n"))});
    document.setSections({section});
    document.render();
    int printed = 0;
    QSizeF printedPaper;
    // Receives the finished PDF and reports back through done() at once, without a printer. The
    // paper is that of the section, upright.
    document.setPrintHandler([&](const QByteArray &pdf, QSizeF paper, SFPrintDocument::Done done) {
        EXPECT_TRUE(pdf.startsWith("%PDF"));
        printedPaper = paper;
        ++printed;
        done();
    });
    QList<std::pair<bool, QString>> results;
    const auto record = [&](bool written, const QString &error) { results.append({written, error}); };
    document.writeToFile(folder.filePath(QStringLiteral("a.pdf")), record);
    document.printDocument();
    // The folder "missing" does not exist, so this write fails. The results are read in the order
    // of the requests: first a.pdf, then this one.
    document.writeToFile(folder.filePath(QStringLiteral("missing/b.pdf")), record);
    while (document.operationCount() > 0)
        QCoreApplication::processEvents();
    // Two writes and one print share a single build, as the sections did not change in between.
    EXPECT_EQ(document.pdfBuildCount(), 1);
    EXPECT_EQ(printed, 1);
    EXPECT_EQ(printedPaper, QSizeF(595, 842));
    ASSERT_EQ(results.size(), 2);
    EXPECT_TRUE(results.at(0).first);
    // A failed write is reported, not passed over.
    EXPECT_FALSE(results.at(1).first);
    EXPECT_FALSE(results.at(1).second.isEmpty());

    QPdfDocument pdf;
    pdf.load(folder.filePath(QStringLiteral("a.pdf")));
    ASSERT_EQ(pdf.status(), QPdfDocument::Status::Ready);
    EXPECT_EQ(pdf.pageCount(), 3);
    EXPECT_NEAR(pdf.pagePointSize(0).width(), 595, 0.5);
    EXPECT_NEAR(pdf.pagePointSize(0).height(), 842, 0.5);

    // New sections: a new PDF.
    document.setSections({sectionOfPages(1, QSizeF(842, 595))});
    document.render();
    document.writeToFile(folder.filePath(QStringLiteral("c.pdf")));
    while (document.operationCount() > 0)
        QCoreApplication::processEvents();
    // The count runs on over the document's life: one build for the old sections, one for the new.
    EXPECT_EQ(document.pdfBuildCount(), 2);
}

} // namespace
} // namespace kelvara
