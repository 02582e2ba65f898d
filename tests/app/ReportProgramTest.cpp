// The built program on a virtual X display: a report of a library's
// documents, asked for from the File menu, titled and saved as a PDF through
// the save dialog, as a user does it.
#include "MenuWalk.h"
#include "ProgramHome.h"
#include "ProgramOpening.h"
#include "VirtualDisplay.h"
#include "core/foundation/decimal/Decimal.h"
#include "core/model/DocumentSchema.h"
#include "support/TestImages.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QPdfDocument>

#include <gtest/gtest.h>

namespace kelvara {
namespace {


// Fills a library with forty receipts, then drives the program by keyboard through the File menu,
// the report sheet and the save dialog to a PDF on disk. Each step waits for a log line, a window
// or the keyboard focus before the next keys are sent, since keys go to whatever has the focus.
// The saved file is then read from outside the program: its first page as text, and its pages as
// images in the test images folder.
void reportDocuments(Context &moc)
{
    for (int i = 0; i < 40; ++i) {
        DocumentSchema *document = DocumentSchema::mxCreateRecord(
            &moc, QStringLiteral("doc%1").arg(i), QStringLiteral("Receipt %1").arg(i + 1));
        document->setGross(Decimal::fromString(QStringLiteral("%1.90").arg(10 + i)));
        // The day wraps after 28 so that every value stays a date in March: i = 27 gives 20250328,
        // i = 28 gives 20250301 again.
        document->setDate(20250301 + i % 28);
        document->setCurrencyCode(QStringLiteral("EUR"));
    }
}

TEST(ProgramReport, ReportFromTheMenuIsTitledAndSavedAsPdf)
{
    // The empty list drops the default need for Tesseract, as no words are read off the screen
    // here.
    test::ProgramOpening opening(QSize(1600, 1000), {});
    // The 40 must match the loop in reportDocuments(), as must the count in the log line awaited
    // below.
    auto [display, package, home, window] = opening.start(40, QString(), reportDocuments);
    // A skip or fatal failure inside start() leaves only the helper that raised it, so the test
    // has to return by itself.
    if (window.isEmpty())
        return;

    // File, then Up from its end to Report....
    const QString opened = test::openFileMenu(home, display, window);
    ASSERT_TRUE(opened.isEmpty()) << opened.toStdString();
    const QString walked = test::walkMenuTo(home, display, QStringLiteral("Up"), QStringLiteral("Report"));
    ASSERT_TRUE(walked.isEmpty()) << walked.toStdString() << home.logText().toStdString();
    EXPECT_TRUE(display.photograph(QStringLiteral("program-report-menu")));
    display.keys({QStringLiteral("Return")});
    ASSERT_TRUE(home.waitForLogLine(QStringLiteral("#report shown for 40 documents"))) << home.logText().toStdString();
    const QString report = display.findWindow(QStringLiteral("^Report$"));
    ASSERT_FALSE(report.isEmpty());

    // Typing starts once the sheet has the keyboard; its title field has
    // the focus.
    display.focus(report);
    ASSERT_TRUE(test::waitUntil([&] { return display.xdotool({QStringLiteral("getwindowfocus")}) == report; }));
    display.type(QStringLiteral("Receipts March"));
    EXPECT_TRUE(display.photograph(QStringLiteral("program-report-sheet")));
    display.keys({QStringLiteral("ctrl+s")});
    const QString panel = display.findWindow(QStringLiteral("^Save Report$"));
    ASSERT_FALSE(panel.isEmpty());
    const QString target = home.path(QStringLiteral("March report.pdf"));
    display.focus(panel);
    ASSERT_TRUE(test::saveTypedPath(display, panel, target))
        << home.logText().toStdString();
    // The file can exist before it is completely written, so each try loads it afresh until it
    // parses and has a page.
    ASSERT_TRUE(test::waitUntil([&] {
        QPdfDocument pdf;
        pdf.load(target);
        return pdf.status() == QPdfDocument::Status::Ready && pdf.pageCount() >= 1;
    })) << home.logText().toStdString();
    EXPECT_TRUE(display.photograph(QStringLiteral("program-report-saved")));

    QProcess text;
    text.start(QStringLiteral("pdftotext"), {QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"),
                                             QStringLiteral("1"), target, QStringLiteral("-")});
    ASSERT_TRUE(text.waitForFinished(60000));
    const QString firstPage = QString::fromUtf8(text.readAllStandardOutput());
    EXPECT_TRUE(firstPage.contains(QStringLiteral("Receipts March"))) << firstPage.toStdString();
    // The latest date made, 20250328, belongs to i = 27 alone, "Receipt 28".
    EXPECT_TRUE(firstPage.contains(QStringLiteral("3/28/25"))) << firstPage.toStdString();
    EXPECT_TRUE(firstPage.contains(QStringLiteral("Page 1"))) << firstPage.toStdString();

    const QString folder = test::testImagesFolder() + QStringLiteral("/report");
    QDir().mkpath(folder);
    QProcess render;
    render.start(QStringLiteral("pdftoppm"),
                 {QStringLiteral("-png"), QStringLiteral("-r"), QStringLiteral("60"), target,
                  folder + QStringLiteral("/program-report")});
    ASSERT_TRUE(render.waitForFinished(60000));
    EXPECT_EQ(render.exitCode(), 0);
    // pdftoppm pads page numbers to the width of the page count, so the name ends in "-1" only for
    // a report of under ten pages.
    EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("/program-report-1.png")));
    EXPECT_TRUE(home.quit()) << home.logText().toStdString();
}

} // namespace
} // namespace kelvara
