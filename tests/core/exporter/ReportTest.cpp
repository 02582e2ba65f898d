/*
 * Tests the report of documents as a table, from its layout to printing and saving with attached
 * PDFs. ReportFixture supplies the library, a recording host and controllers that have loaded
 * their settings. A test sets options and documents on an MVReportController, lets its print
 * document render, and then reads the rows, cells and columns of the pages, or the files and the
 * host's records. Settings live in the fixture's library, so a second controller from the same
 * fixture starts with what the first one stored. Work that goes on in the background is awaited
 * with ReportFixture::finish.
 */
#include "ExportLibrary.h"

#include "core/exporter/MVPrintDocumentSectionDefault.h"
#include "core/exporter/MVReportController.h"
#include "core/exporter/print/PrintPainter.h"
#include "core/exporter/print/PrintTextLayouts.h"
#include "core/foundation/environment/ApplicationFolders.h"
#include "core/model/CategorySchema.h"
#include "core/model/ContactSchema.h"
#include "core/model/DocumentSchema.h"
#include "core/model/LocalSchema.h"
#include "core/model/LocalSettings.h"
#include "support/Printers.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QThreadPool>
#include <QDir>
#include <QFile>
#include <QPainter>
#include <QTextLayout>
#include <QPdfDocument>
#include <QPdfWriter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace kelvara {
namespace {

using namespace Qt::StringLiterals;

using test::ExportLibrary;

// A PDF of `pages` pages of the given size, in points.
QByteArray attachmentPdf(int pages, QSizeF size)
{
    // The buffer writes into these bytes, so they must outlive it, the writer and the painter;
    // being declared first, they are destroyed last.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    // At 72 dots per inch one painter unit is one point, so positions and page sizes use the same
    // measure.
    writer.setResolution(72);
    // ExactMatch keeps the size as given; otherwise a size close to a standard paper could be
    // replaced by that paper.
    writer.setPageSize(QPageSize(size, QPageSize::Point, QString(), QPageSize::ExactMatch));
    writer.setPageMargins(QMarginsF());
    QPainter painter(&writer);
    for (int i = 0; i < pages; ++i) {
        // The writer starts with a page already open, so a new one is begun only between pages:
        // two pages need one call.
        if (i > 0)
            writer.newPage();
        painter.drawText(QPointF(20, 40), QStringLiteral("attached %1").arg(i + 1));
    }
    // Ending the painter completes the PDF. Bytes returned before that would lack its closing part
    // and could not be loaded.
    painter.end();
    return bytes;
}

// Gives one size per page, in points. A file that is missing or cannot be read gives an empty
// list, which the tests take as the sign of a failed PDF.
std::vector<QSizeF> pdfPageSizes(const QString &path)
{
    QPdfDocument pdf;
    pdf.load(path);
    std::vector<QSizeF> sizes;
    if (pdf.status() != QPdfDocument::Status::Ready)
        return sizes;
    for (int i = 0; i < pdf.pageCount(); ++i)
        sizes.push_back(pdf.pagePointSize(i));
    return sizes;
}

// Lists the PDFs in the application's temporary folder. The tests expect none once the work is
// finished, so a PDF left there by anything else would fail them too.
QStringList temporaryPdfs()
{
    return QDir(mxAppTempFolder().toLocalFile()).entryList({QStringLiteral("*.pdf")}, QDir::Files);
}

// Notes what the controller asks of its host and answers at once, so no sheet, printer or alert
// window is needed. Moving to the trash is really carried out, because the report is then saved
// under the name that became free.
class RecordingReportHost : public ReportHost
{
public:
    QList<int> endCodes;
    QStringList trashed;
    QStringList alerts;
    struct Printed
    {
        QString path;
        bool formatted;
        std::vector<QSizeF> pages;
    };
    QList<Printed> printed;

    void endReportSheet(int code) override { endCodes.append(code); }
    void printPdfFile(const QString &path, bool formatted, std::function<void(bool)> finished) override
    {
        // The page sizes are read during the call, because the joined file is temporary and gone
        // by the time a test looks at the record.
        printed.append({path, formatted, pdfPageSizes(path)});
        // A PDF without readable pages is reported back as a failed print.
        finished(!printed.last().pages.empty());
    }
    bool moveToTrash(const QString &path) override
    {
        trashed.append(path);
        return QFile::moveToTrash(path);
    }
    void showAlert(const QString &title, const QString &) override { alerts.append(title); }
};

// Holds what a report needs to live: the library with its documents and the host. Controllers
// refer to both, so a test declares the fixture first and the controllers after it.
struct ReportFixture
{
    ExportLibrary fixture;
    RecordingReportHost host;
    LocalSchema &local() { return *fixture.lib.library->settingsLocal(); }
    ReportLibrary library()
    {
        return ReportLibrary{fixture.lib.library->settingsLocal(), &fixture.lib.settings(), QStringLiteral("EUR"),
                             QStringLiteral("/somewhere/My Books.kelvara-space")};
    }
    std::unique_ptr<MVReportController> controller()
    {
        // The three tax rates give the columns tax19, tax7 and tax0. Together with the date and
        // the three normalised sums they are the seven columns of fixed width that the layout
        // tests count.
        auto made = std::make_unique<MVReportController>(
            library(),
            defaultColumns(QStringLiteral("EUR"), QList<Decimal>{test::dec(QStringLiteral("19")),
                                                                 test::dec(QStringLiteral("7")),
                                                                 test::dec(QStringLiteral("0"))}),
            host);
        // Until the settings are loaded the controller is initializing and neither stores a change
        // nor builds a report, so a test could not use it yet.
        made->loadSettings();
        return made;
    }
    // Brings saving and printing to their end, in this order: render the pages, work off the
    // requests waiting for them, let the worker threads finish, and turn the event loop so that
    // their results arrive. Such results can start new operations, which the last loop waits for.
    // Checking files or alerts earlier could miss a step.
    static void finish(MVReportController &controller)
    {
        controller.printDocument()->renderToCompletion();
        while (controller.printDocument()->operationCount() > 0)
            QCoreApplication::processEvents();
        QThreadPool::globalInstance()->waitForDone();
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
        while (controller.printDocument()->operationCount() > 0)
            QCoreApplication::processEvents();
    }
};

TEST(Report, LaysOutTitleColumnsBackgroundsSumsAndPageNumbers)
{
    ReportFixture f;
    auto report = f.controller();
    report->setShowLandscape(true);
    report->setShowSum(true);
    report->setTitleString(QStringLiteral("Quarter"));
    report->setDocuments(f.fixture.documents);
    report->printDocument()->renderToCompletion();

    MVPrintDocumentSectionDefault &section = *report->section();
    const QList<PrintPage *> pages = report->printDocument()->pages();
    ASSERT_EQ(pages.size(), 1);
    const PrintPage &page = *pages.first();
    EXPECT_GT(page.size().width(), page.size().height());
    // With a title the top margin is 50. The title test cells below show why: the title takes the
    // 30 points from 20 to 50, and the table begins under it.
    EXPECT_EQ(page.margins().top, 50);
    EXPECT_EQ(page.margins().left, 40);
    EXPECT_EQ(page.margins().bottom, 40);
    EXPECT_EQ(page.rows().first().frame.y(), 50);

    // Seven fixed columns of 70 (date, the three normalised sums, three tax
    // rates); the four others share the rest.
    const double flexible = (page.size().width() - 60 - 7 * 70) / 4;
    for (const SFPrintColumn &column : page.columns()) {
        SCOPED_TRACE(column.identifier.toStdString());
        const bool fixed = QStringList{u"date"_s, u"taxNorm"_s, u"netNorm"_s, u"amount"_s, u"tax19"_s, u"tax7"_s, u"tax0"_s}.contains(
            column.identifier);
        EXPECT_DOUBLE_EQ(column.width, fixed ? 70 : flexible);
        EXPECT_EQ(column.margins, SFPrintMargins::margins(5));
    }

    // Header, four documents, the sum.
    const QList<PrintRow> &rows = page.rows();
    ASSERT_EQ(rows.size(), 6);
    EXPECT_EQ(rows.at(0).values.value(u"type"_s), QStringLiteral("header"));
    EXPECT_TRUE(rows.at(0).cells.value(u"date"_s).font.bold());
    EXPECT_EQ(rows.at(0).cells.value(u"date"_s).text, QStringLiteral("Date"));
    EXPECT_FALSE(rows.at(0).backgroundColor);
    // The two greys alternate from the first document on. The header and the sum stay without a
    // background.
    EXPECT_EQ(rows.at(1).backgroundColor, QColor::fromRgbF(0.9, 0.9, 0.9));
    EXPECT_EQ(rows.at(2).backgroundColor, QColor::fromRgbF(0.98, 0.98, 0.98));
    EXPECT_EQ(rows.at(3).backgroundColor, QColor::fromRgbF(0.9, 0.9, 0.9));
    const PrintRow &sum = rows.at(5);
    EXPECT_TRUE(sum.values.value(u"summary"_s).toBool());
    EXPECT_FALSE(sum.backgroundColor);
    EXPECT_TRUE(sum.cells.value(u"amount"_s).font.bold());
    // Signed although the rows are not: the credit counts up, expenses down.
    EXPECT_EQ(sum.values.value(u"amount"_s).toString(), QStringLiteral("1,025.50"));
    EXPECT_EQ(rows.at(1).values.value(u"amount"_s).toString(), QStringLiteral("119.00"));

    // A rule under every row but the sum.
    EXPECT_EQ(page.frames().size(), 5);
    EXPECT_EQ(page.frames().first().frame, QRectF(40, rows.at(0).frame.bottom(), rows.at(0).frame.width(), 0.2));

    ASSERT_EQ(page.cells().size(), 2);
    EXPECT_EQ(page.cells().at(0).text, QStringLiteral("Quarter"));
    EXPECT_EQ(page.cells().at(0).frame, QRectF(40, 20, page.size().width() - 60, 30));
    EXPECT_EQ(page.cells().at(0).font.pointSizeF(), 16);
    EXPECT_EQ(page.cells().at(1).text, QStringLiteral("Page 1"));
    // The page number stands within the bottom margin of 40, so it cannot touch a row.
    EXPECT_EQ(page.cells().at(1).frame.y(), page.size().height() - 30);
    EXPECT_EQ(page.cells().at(1).alignment, SFPrintColumn::right);
    EXPECT_EQ(section.titleString, QStringLiteral("Quarter"));
}

// The dollar bill without its exchange rate (offline): its amounts in euros
// are missing and shown so, and below the sums, across the table, a line
// says that they leave it out and why (the rows were blank, the sums silent).
TEST(Report, ADocumentWithoutAnExchangeRateIsMissingAndTheSumsSayTheyLeaveItOut)
{
    ReportFixture f;
    // The third document, which is row 3 of the page because the header is row 0.
    f.fixture.documents.at(2)->setExchangeRate(std::nullopt);
    auto report = f.controller();
    report->setShowLandscape(true);
    report->setShowSum(true);
    report->setDocuments(f.fixture.documents);
    report->printDocument()->renderToCompletion();
    const QList<PrintPage *> pages = report->printDocument()->pages();
    ASSERT_EQ(pages.size(), 1);
    const PrintPage &page = *pages.first();
    // Header, four documents, the sums, the line.
    const QList<PrintRow> &rows = page.rows();
    // One row more than with all rates known: the line about the document left out follows the
    // sums.
    ASSERT_EQ(rows.size(), 7);
    for (const QString &column : {u"amount"_s, u"netNorm"_s, u"taxNorm"_s}) {
        SCOPED_TRACE(column.toStdString());
        EXPECT_EQ(rows.at(3).values.value(column).toString(), u"\u2014"_s);
    }
    EXPECT_EQ(rows.at(5).values.value(u"amount"_s).toString(), QStringLiteral("1,115.50")); // 1,234.50 - 119.00
    const PrintRow &line = rows.at(6);
    ASSERT_EQ(line.cells.size(), 1);
    const PrintCell &cell = line.cells.first();
    EXPECT_EQ(cell.text, u"1 document in another currency without an exchange rate is not included in the sums."_s);
    EXPECT_FALSE(cell.font.bold());
    // The line's only cell spans the whole table, less the column margins of 5 on either side.
    EXPECT_DOUBLE_EQ(cell.frame.width(), page.innerRect().width() - 10);
    EXPECT_FALSE(line.backgroundColor);
}

// On an upright page the seven fixed columns would leave the four text
// columns less than a fixed one (a few letters, or nothing from three rates
// on): then every shown column gets about the same share (the category's,
// whose bold header is wider than a share, takes the few points it needs
// from the others), and the text columns keep their cells.
TEST(Report, AnUprightPageCrowdedWithFixedColumnsSharesItsWidthEqually)
{
    ReportFixture f;
    auto report = f.controller();
    // On an upright page 595 wide, 535 points remain between the margins. The fixed columns would
    // take 490 and leave the four others about 11 each, so all eleven share instead, at about 48.6
    // each.
    report->setShowLandscape(false);
    report->setDocuments(f.fixture.documents);
    report->printDocument()->renderToCompletion();

    const PrintPage &page = *report->printDocument()->pages().first();
    const QList<SFPrintColumn> &columns = page.columns();
    ASSERT_EQ(columns.size(), 11);
    const double share = (page.size().width() - 60) / 11;
    double sum = 0;
    for (const SFPrintColumn &column : columns) {
        SCOPED_TRACE(column.identifier.toStdString());
        sum += column.width;
        if (column.identifier == u"category"_s) {
            EXPECT_GT(column.width, share);
        } else {
            // The category column's extra points come from these columns, so each may be a little
            // below its share, but by no more than a point.
            EXPECT_NEAR(column.width, share, 1.0);
        }
    }
    // Points only move from column to column; the table still fills the width between the margins.
    EXPECT_NEAR(sum, page.size().width() - 60, 0.01);
    const PrintRow &acme = page.rows().at(1);
    EXPECT_EQ(acme.cells.value(u"provider"_s).text, QStringLiteral("ACME; Corp"));
    EXPECT_TRUE(acme.cells.contains(u"amount"_s));
}

// The words of a cell that its lines cut.
QStringList cutWords(const PrintCell &cell)
{
    // Asks for the layout with the cell's own text, font, alignment and width, so the line breaks
    // examined are those of the cell as it is painted.
    const QTextLayout &layout =
        PrintTextLayouts::forThisThread().layout(cell.text, cell.font, cell.alignment, cell.frame.width());
    const QString &text = cell.text;
    QStringList cut;
    // The last line is left out, since it ends with the text and cuts nothing.
    for (int i = 0; i + 1 < layout.lineCount(); ++i) {
        const qsizetype end = layout.lineAt(i).textStart() + layout.lineAt(i).textLength();
        // The character at `end` begins the next line. If it or the one before it is a space, the
        // line broke between two words and nothing was cut.
        if (end <= 0 || end >= text.size() || text.at(end - 1).isSpace() || text.at(end).isSpace())
            continue;
        qsizetype start = end, stop = end;
        // Widens from the cut to the spaces around it, so the whole word is reported: "abcdef gh"
        // broken after "abc" has its cut at 3 and gives "abcdef".
        while (start > 0 && !text.at(start - 1).isSpace())
            --start;
        while (stop < text.size() && !text.at(stop).isSpace())
            ++stop;
        cut.append(text.mid(start, stop - start));
    }
    return cut;
}

// Words wrap whole where the page has room: a column whose header or cells
// hold a word wider than its share takes the room from columns that have
// more than they need (an upright page crowded with columns, a landscape
// page with a long word); only a word wider than the room of all columns
// together is still cut. The columns keep filling the page's width.
TEST(Report, WordsWrapWholeWhereThePageHasRoom)
{
    // Wider than all columns together, so no sharing of room can keep it whole. The case that uses
    // it makes sure that such a word is still broken instead of running out of its cell.
    const QString pageWide = QString(120, u'W');
    const struct {
        const char *name;
        bool landscape;
        QString note;
        QStringList stillCut;
    } cases[] = {
        {"upright, crowded", false, u"conference on bookkeeping paperwork in Hamburg, Germany"_s, {}},
        {"landscape, a long word", true, u"Rechnungseingangsbearbeitungsvermerk for the tax adviser"_s, {}},
        {"a word wider than the page", false, pageWide + u" and paperwork"_s, {pageWide}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ReportFixture f;
        Context &moc = *f.fixture.lib.library->moc();
        // The records belong to the library's context, so they are changed inside its block, and
        // before the report reads them.
        moc.performAndWait([&] {
            ContactSchema::mxGetRecord(&moc, u"conAcme"_s)->setTitle(u"Deutsche Bahn Fernverkehr"_s);
            CategorySchema::mxGetRecord(&moc, u"catTravel"_s)->setTitle(u"Büromaterial"_s);
            for (DocumentSchema *document : f.fixture.documents)
                document->setNotes(c.note);
        });
        auto report = f.controller();
        report->setShowLandscape(c.landscape);
        report->setDocuments(f.fixture.documents);
        ReportFixture::finish(*report);

        const PrintPage &page = *report->printDocument()->pages().first();
        double sum = 0;
        for (const SFPrintColumn &column : page.columns())
            sum += column.width;
        EXPECT_NEAR(sum, page.innerRect().width(), 0.01);
        QStringList cut;
        for (const PrintRow &row : page.rows()) {
            for (const PrintCell &cell : row.cells)
                cut += cutWords(cell);
        }
        // A word broken over several lines is found once for each break, and the same note stands
        // in every row. What matters is which words were cut, not how often.
        cut.removeDuplicates();
        EXPECT_EQ(cut, c.stillCut);
    }
}

TEST(Report, RowsAreCappedAndPagesNumbered)
{
    ReportFixture f;
    QList<DocumentSchema *> documents;
    for (int i = 0; i < 60; ++i) {
        documents.append(f.fixture.lib.document(QStringLiteral("many%1").arg(i), [i](DocumentSchema &doc) {
            // The remainder by 28 keeps the day between 1 and 28, so each number is a real January
            // date.
            doc.setDate(20240101 + i % 28);
            // One document has a note of 4000 characters, far more than a row may hold; it is the
            // one that reaches the cap on the row height.
            doc.setNotes(i == 3 ? QString(4000, QLatin1Char('x')).replace(7, 1, QLatin1Char(' ')) : QStringLiteral("n"));
        }));
    }
    auto report = f.controller();
    report->setShowLandscape(true);
    report->setDocuments(documents);
    report->printDocument()->renderToCompletion();
    const QList<PrintPage *> pages = report->printDocument()->pages();
    ASSERT_GE(pages.size(), 2);
    EXPECT_EQ(pages.at(0)->margins().top, 20); // no title
    double tallest = 0;
    int dataRows = 0;
    for (PrintPage *page : pages) {
        SCOPED_TRACE(page->index());
        EXPECT_EQ(page->rows().first().values.value(u"type"_s), QStringLiteral("header"));
        // Row numbers start again on each page with the header as 0, so the first document of any
        // page has index 1.
        EXPECT_EQ(page->rows().at(1).index, 1);
        EXPECT_EQ(page->cells().last().text, QStringLiteral("Page %1").arg(page->index() + 1));
        for (const PrintRow &row : page->rows()) {
            tallest = std::max(tallest, row.frame.height());
            // No row may reach into the bottom margin of 40, where the page number stands.
            EXPECT_LE(row.frame.bottom(), page->size().height() - 40);
        }
        // The header of each page is not counted. The sum over the pages shows that no document
        // was lost or repeated at a page break.
        dataRows += page->rows().size() - 1;
    }
    // Equal to the cap and not just below it: the long note would need more, so its row is cut at
    // exactly 160.
    EXPECT_EQ(tallest, 160);
    EXPECT_EQ(dataRows, 60);
}

TEST(Report, RowsAreMadeBetweenEventsWithTheSameResult)
{
    ReportFixture f;
    QList<DocumentSchema *> documents = f.fixture.documents;
    for (int i = 0; i < 30; ++i) {
        documents.append(f.fixture.lib.document(QStringLiteral("slice%1").arg(i), [i](DocumentSchema &doc) {
            doc.setDate(20240101 + i % 28);
            doc.setCurrencyCode(QStringLiteral("EUR"));
            doc.setGross(test::dec(QStringLiteral("%1.25").arg(i)));
        }));
    }
    // Collects the values of all rows across the pages, headers and sum included, so two reports
    // can be compared whatever the way they were made.
    const auto rowValues = [](const SFPrintDocument &document) {
        QList<QVariantMap> values;
        for (const PrintPage *page : document.pages()) {
            for (const PrintRow &row : page->rows())
                values.append(row.values);
        }
        return values;
    };
    auto whole = f.controller();
    whole->setShowSum(true);
    whole->setShowSign(true);
    whole->setDocuments(documents);
    whole->printDocument()->renderToCompletion();

    auto sliced = f.controller();
    // The second controller was not told to show the sum; it has this from the settings the first
    // one stored. Without it the two reports could not be equal.
    ASSERT_TRUE(sliced->showSum());
    sliced->setDocuments(documents);
    SFPrintDocument *document = sliced->printDocument();
    document->stepBudgetMs = 0; // one row a turn
    // Setting the documents only starts the work. Rows appear when the event loop turns, and after
    // one turn there are some but not all of them.
    EXPECT_TRUE(sliced->section()->values.isEmpty());
    QCoreApplication::processEvents();
    EXPECT_FALSE(sliced->section()->values.isEmpty());
    EXPECT_LT(sliced->section()->values.size(), documents.size());
    // The turns are limited, so work that never completes fails the check below instead of hanging
    // the test.
    for (int turn = 0; turn < 1000 && !document->isCompleted(); ++turn)
        QCoreApplication::processEvents();
    ASSERT_TRUE(document->isCompleted());
    // The four documents of the fixture and the 30 added here give 34 rows, and the sum makes 35.
    EXPECT_EQ(sliced->section()->values.size(), documents.size() + 1);
    EXPECT_EQ(rowValues(*document), rowValues(*whole->printDocument()));
    EXPECT_TRUE(rowValues(*document).last().value(u"summary"_s).toBool());
}

TEST(Report, EmptyReports)
{
    ReportFixture f;
    auto report = f.controller();
    report->setDocuments({});
    report->printDocument()->renderToCompletion();
    // Without documents and without a sum there is nothing to show, so no page is made, not even
    // one with a header alone.
    EXPECT_FALSE(report->printDocument()->hasPages());
    report->setShowSum(true);
    report->printDocument()->renderToCompletion();
    ASSERT_EQ(report->printDocument()->pages().size(), 1);
    const QList<PrintRow> &rows = report->printDocument()->pages().first()->rows();
    // The sum counts as a row of its own, so now there is a page with the header and a sum of
    // zero.
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows.at(1).values.value(u"amount"_s).toString(), QStringLiteral("0.00"));
}

TEST(Report, SettingsAreStoredAtEachChangeAndReloaded)
{
    ReportFixture f;
    {
        MVReportController early(f.library(), defaultColumns(QStringLiteral("EUR"), std::nullopt), f.host);
        ASSERT_TRUE(early.isInitializing());
        early.setShowSum(true); // before the settings were loaded: neither stored nor built
        EXPECT_FALSE(f.local().lReportSum());
    }
    {
        auto report = f.controller();
        EXPECT_FALSE(report->isInitializing());
        report->setTitleString(QStringLiteral("Year"));
        report->setShowSum(true);
        report->setShowSign(true);
        report->setShowLandscape(true);
        report->setAttach(true);
        report->setAttachFormatted(true);
        // Column visibility is set through the columns object and not through the controller, yet
        // it has to be stored like the other settings.
        report->columns().setHidden(0, false); // "id" shown
    }
    EXPECT_EQ(f.local().lReportTitle(), QStringLiteral("Year"));
    EXPECT_TRUE(f.local().lReportAttachFormatted());
    // A new controller on the same library: the first one is gone, so whatever is read here went
    // through the stored settings.
    auto again = f.controller();
    EXPECT_EQ(again->titleString(), QStringLiteral("Year"));
    EXPECT_TRUE(again->showSum());
    EXPECT_TRUE(again->showSign());
    EXPECT_TRUE(again->showLandscape());
    EXPECT_TRUE(again->attach());
    EXPECT_TRUE(again->attachFormatted());
    EXPECT_FALSE(again->columns().columns().first().hidden);
    // Made from the name of the library's folder without its ending: "My Books.kelvara-space"
    // gives "My Books Report".
    EXPECT_EQ(again->proposedFileName(), QStringLiteral("My Books Report"));
}

// The rows hold the columns shown; a column shown later is filled in the
// report made again.
TEST(Report, AColumnShownLaterIsFilled)
{
    ReportFixture f;
    auto report = f.controller();
    report->setShowLandscape(true); // room for one more flexible column
    report->setDocuments(f.fixture.documents);
    // Renders before reading, since a changed column makes the report anew. The row is returned as
    // a copy, so it does not depend on pages that are replaced later. Row 0 is the header.
    const auto firstDocumentRow = [&report] {
        report->printDocument()->renderToCompletion();
        return report->printDocument()->pages().first()->rows().at(1);
    };
    EXPECT_FALSE(firstDocumentRow().cells.contains(u"id"_s));
    EXPECT_FALSE(report->section()->values.first().contains(u"id"_s));
    report->columns().setHidden(0, false); // "id"
    const QString id = f.fixture.documents.first()->uid().value_or(QString());
    EXPECT_EQ(firstDocumentRow().cells.value(u"id"_s).text, id);
    EXPECT_EQ(report->section()->values.first().value(u"id"_s), id);
}

TEST(Report, SavesAloneAndWithAttachmentsLeavingNoTemporaryFiles)
{
    QTemporaryDir folder;
    struct Case
    {
        const char *name;
        bool attach;
        bool formatted;
        int attachedPages;
    };
    const Case cases[] = {
        {"alone", false, false, 0},
        {"with the files", true, false, 3},     // docA 1 page, docC 2 pages, the others none
        {"formatted", true, true, 4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ReportFixture f;
        auto report = f.controller();
        report->setAttach(c.attach);
        report->setAttachFormatted(c.formatted);
        // Returns no value for a document without a file. Such a document adds no page and is not
        // an error.
        report->setFileReader([](DocumentSchema &document) -> std::optional<QByteArray> {
            if (document.uid().value_or(QString()) == QStringLiteral("docA"))
                return attachmentPdf(1, QSizeF(300, 400));
            if (document.uid().value_or(QString()) == QStringLiteral("docC"))
                return attachmentPdf(2, QSizeF(1000, 1400));
            return std::nullopt;
        });
        QList<qsizetype> formattedCounts;
        // Writes four pages whatever the documents are, so the page count tells formatted pages
        // from attached files: 1 + 4 = 5 against 1 + 3 = 4.
        report->setFormattedPdfWriter([&](const QList<DocumentSchema *> &documents, const QString &path) {
            formattedCounts.append(documents.size());
            QFile file(path);
            return file.open(QIODevice::WriteOnly) && file.write(attachmentPdf(4, QSizeF(595, 842))) > 0;
        });
        report->setDocuments(f.fixture.documents);
        const QString target = folder.filePath(QString::fromLatin1(c.name) + QStringLiteral(".pdf"));
        // A file already stands at the target. It has to go to the trash before the report takes
        // its name, which the host's record confirms below.
        QFile old(target);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("old");
        old.close();
        report->saveReportTo(target);
        ReportFixture::finish(*report);

        EXPECT_EQ(f.host.trashed, QStringList{target});
        const std::vector<QSizeF> sizes = pdfPageSizes(target);
        ASSERT_EQ(sizes.size(), 1u + c.attachedPages);
        EXPECT_TRUE(f.host.alerts.isEmpty());
        // The writer is called once with all four documents together, and not at all unless
        // formatted pages are wanted.
        EXPECT_EQ(formattedCounts, c.formatted ? QList<qsizetype>{4} : QList<qsizetype>{});
        EXPECT_TRUE(temporaryPdfs().isEmpty()) << temporaryPdfs().join(u", "_s).toStdString();
        // Saving leaves the sheet open; no end code is sent.
        EXPECT_TRUE(f.host.endCodes.isEmpty());
    }
}

TEST(Report, PrintsJoinedFilesScaledAndRemovesThem)
{
    for (const bool formatted : {false, true}) {
        SCOPED_TRACE(formatted ? "formatted" : "files");
        ReportFixture f;
        auto report = f.controller();
        report->setAttach(true);
        report->setAttachFormatted(formatted);
        report->setFileReader([](DocumentSchema &document) -> std::optional<QByteArray> {
            if (document.uid().value_or(QString()) == QStringLiteral("docB"))
                return attachmentPdf(1, QSizeF(200, 200));
            return std::nullopt;
        });
        report->setFormattedPdfWriter([](const QList<DocumentSchema *> &, const QString &) { return false; });
        report->setDocuments(f.fixture.documents);
        // Two prints are asked for without waiting in between. Each needs a joined file of its
        // own, because with a shared path the second could overwrite or remove what the first
        // still prints.
        report->doPrintReport();
        report->doPrintReport();
        ReportFixture::finish(*report);
        ASSERT_EQ(f.host.printed.size(), 2);
        EXPECT_NE(f.host.printed.at(0).path, f.host.printed.at(1).path);
        EXPECT_EQ(f.host.printed.at(0).formatted, formatted);
        // A formatted PDF that could not be made leaves only the report.
        EXPECT_EQ(f.host.printed.at(0).pages.size(), formatted ? 1u : 2u);
        EXPECT_TRUE(f.host.endCodes.isEmpty()); // the sheet stays open
        EXPECT_TRUE(temporaryPdfs().isEmpty()) << temporaryPdfs().join(u", "_s).toStdString();
    }
}

TEST(Report, PrintingAloneClosesTheSheetAndAFailedSaveIsAnnounced)
{
    ReportFixture f;
    auto report = f.controller();
    report->setDocuments(f.fixture.documents);
    int printed = 0;
    report->setPrintHandler([&](const QByteArray &pdf, QSizeF, SFPrintDocument::Done done) {
        // Counts only data that is a PDF by its first bytes, so a call with empty or other data
        // would leave the count at 0.
        printed += pdf.startsWith("%PDF") ? 1 : 0;
        done();
    });
    report->doPrintReport();
    // The sheet ends as soon as printing is asked for; the code is already there before finish()
    // has let the work run.
    EXPECT_EQ(f.host.endCodes, QList<int>{1});
    report->saveReportTo(QStringLiteral("/nonexistent-folder/x.pdf"));
    ReportFixture::finish(*report);
    EXPECT_EQ(printed, 1);
    // The print succeeded, so the one alert belongs to the save into a folder that does not exist.
    EXPECT_EQ(f.host.alerts.size(), 1);

    // With attachments: the joined file cannot be written either.
    report->setAttach(true);
    // With attachments the save takes the path through a joined temporary file. Its failure must
    // raise a second alert and still remove that file.
    report->saveReportTo(QStringLiteral("/nonexistent-folder/y.pdf"));
    ReportFixture::finish(*report);
    EXPECT_EQ(f.host.alerts.size(), 2);
    EXPECT_TRUE(temporaryPdfs().isEmpty()) << temporaryPdfs().join(u", "_s).toStdString();
}

} // namespace
} // namespace kelvara
