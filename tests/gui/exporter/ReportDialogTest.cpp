/*
 * Takes the report dialog from its options to a printed or saved PDF and reads the result back.
 * ReportDialogFixture builds the dialog over a test library, and ScopedPrintDialog replaces the
 * print dialog by one that writes numbered PDF files. The helpers then judge those files by their
 * page count and by their share of dark pixels. The preview is laid out while events are
 * processed, so tests call waitIdle before they rely on its document. The last test goes through
 * MVReport and the file panel, where an older file is in the way.
 */
#include "core/exporter/SharedPrintSettings.h"
#include "core/exporter/print/SFPrintDocument.h"
#include "core/foundation/environment/ApplicationFolders.h"
#include "core/model/LocalSchema.h"
#include "core/model/SettingsRecords.h"
#include "exporter/ExportLibrary.h"
#include "gui/exporter/ColumnsConfigView.h"
#include "gui/exporter/MVReport.h"
#include "gui/exporter/PdfPrinting.h"
#include "gui/exporter/ReportDialog.h"
#include "gui/exporter/SFPrintDocumentView.h"
#include "support/TestImages.h"
#include "support/Waiting.h"

#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QPainter>
#include <QPdfDocument>
#include <QPdfWriter>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QScrollArea>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace kelvara {
namespace {

using namespace Qt::StringLiterals;

// The print dialog of the tests: the printer writes a PDF file, and the
// dialog is confirmed at once.
class PdfFilePrintDialog : public PrintDialogRunner
{
public:
    explicit PdfFilePrintDialog(QString folder) : m_folder(std::move(folder)) {}
    QStringList files;

    // Numbers the files from the count so far, so the first is printed-1.pdf. The printer is set
    // up and the path recorded before finished(true) is called, since the callback may go on to
    // print at once.
    void run(QWidget *, QPrinter &printer, std::function<void(bool)> finished) override
    {
        const QString path = m_folder + u"/printed-%1.pdf"_s.arg(files.size() + 1);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(path);
        files.append(path);
        finished(true);
    }

private:
    QString m_folder;
};

// Installs the file-writing dialog for as long as this object lives and takes it out afterwards,
// so later tests do not print into a folder that is gone. Declare it after the temporary folder,
// so that it is destroyed first.
struct ScopedPrintDialog
{
    std::shared_ptr<PdfFilePrintDialog> dialog;
    explicit ScopedPrintDialog(const QString &folder) : dialog(std::make_shared<PdfFilePrintDialog>(folder))
    {
        PrintDialogRunner::setCurrent(dialog);
    }
    ~ScopedPrintDialog() { PrintDialogRunner::setCurrent(nullptr); }
};

// A PDF of one page of `size` points whose top left quarter is black.
QByteArray quarterBlackPdf(QSizeF size)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    // At 72 dots per inch one unit of the painter is one point, so the sizes below can be used as
    // they are.
    writer.setResolution(72);
    // ExactMatch keeps Qt from replacing the size by a standard one that is close to it.
    writer.setPageSize(QPageSize(size, QPageSize::Point, QString(), QPageSize::ExactMatch));
    // Without margins the painter's origin is the corner of the sheet, and the black area is
    // exactly a quarter of it.
    writer.setPageMargins(QMarginsF());
    QPainter painter(&writer);
    painter.fillRect(QRectF(0, 0, size.width() / 2, size.height() / 2), Qt::black);
    // Ending the painting completes the PDF in the buffer, which has to happen before the bytes
    // are returned.
    painter.end();
    return bytes;
}

// The share of dark pixels of a page rendered small.
double darkShare(const QString &path, int page)
{
    QPdfDocument pdf;
    pdf.load(path);
    // Pages count from 0. The -1 for an unreadable file or a missing page lies far from every
    // share expected here, so it fails the comparison.
    if (pdf.status() != QPdfDocument::Status::Ready || page >= pdf.pageCount())
        return -1;
    // About the proportions of an A4 sheet, 1 to 1.41, and small enough to visit pixel by pixel.
    QImage image(100, 141, QImage::Format_Grayscale8);
    image.fill(Qt::white); // what a page leaves transparent is paper
    QPainter painter(&image);
    painter.drawImage(0, 0, pdf.render(page, image.size()));
    painter.end();
    int dark = 0;
    for (int y = 0; y < image.height(); ++y) {
        // Values below 64 of 255 count as dark, which leaves out the lighter greys that smoothing
        // puts along an edge. Of the 14100 pixels a black quarter gives about 3525, a share of
        // 0.25.
        for (int x = 0; x < image.width(); ++x)
            dark += qGray(image.pixel(x, y)) < 64 ? 1 : 0;
    }
    return double(dark) / (image.width() * image.height());
}

// Gives -1 while the file is missing or cannot be read as a PDF, so a test can poll it until the
// writing is done.
int pageCount(const QString &path)
{
    QPdfDocument pdf;
    pdf.load(path);
    return pdf.status() == QPdfDocument::Status::Ready ? pdf.pageCount() : -1;
}

// pdftoppm's rendering of every page into <test-images>/report/<name>-N.png.
void renderForReview(const QString &pdf, const QString &name)
{
    const QString folder = test::testImagesFolder() + u"/report"_s;
    QDir().mkpath(folder);
    QProcess process;
    process.start(u"pdftoppm"_s, {u"-png"_s, u"-r"_s, u"60"_s, pdf, folder + u"/"_s + name});
    // Also fails when pdftoppm is not installed, since the process then never starts. The assert
    // leaves just this helper; the calling test goes on.
    ASSERT_TRUE(process.waitForFinished(60000));
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    // pdftoppm pads page numbers to the width of the highest one, so "-1.png" is the first page of
    // a PDF of up to nine pages.
    EXPECT_TRUE(QFileInfo::exists(folder + u"/"_s + name + u"-1.png"_s));
}

// Names of the PDFs now lying in the application's temporary folder. The printing test expects
// none once a run is over.
QStringList temporaryPdfs()
{
    return QDir(mxAppTempFolder().toLocalFile()).entryList({u"*.pdf"_s}, QDir::Files);
}

// As the dialog holds pointers into the library's settings, it is declared last and so destroyed
// first.
struct ReportDialogFixture
{
    test::ExportLibrary fixture;
    LocalSchema &local = *fixture.lib.library->settingsLocal();
    ReportDialog dialog{ReportLibrary{&local, &fixture.lib.settings(), u"EUR"_s, u"/x/Books.kelvara-space"_s},
                        defaultColumns(u"EUR"_s, mxTaxRatesList(fixture.lib.settings()))};

    // Waits until the preview's document is complete and has no operations left. The document is
    // asked for again at each poll, because a changed option can replace it with a new one.
    void waitIdle()
    {
        ASSERT_TRUE(test::processEventsUntil([&] {
            SFPrintDocument *document = dialog.controller().printDocument();
            return document && document->isCompleted() && document->operationCount() == 0;
        }));
        // One more turn, so that events queued by the last operation are delivered too.
        QCoreApplication::processEvents();
    }
};

TEST(ReportDialog, PreviewFollowsTheOptionsWhichAreStored)
{
    ReportDialogFixture f;
    f.dialog.controller().setDocuments(f.fixture.documents);
    f.dialog.show();
    // click() toggles, so the checks below count on both options being off at the start.
    f.dialog.landscapeBox()->click();
    f.dialog.sumBox()->click();
    f.dialog.titleField()->setText(u"Travel 2024"_s);
    EXPECT_TRUE(f.local.lReportLandscape());
    EXPECT_TRUE(f.local.lReportSum());
    EXPECT_EQ(f.local.lReportTitle(), u"Travel 2024"_s);
    // The formatted option depends on attaching files and stays disabled until that box is
    // checked.
    EXPECT_FALSE(f.dialog.attachFormattedBox()->isEnabled());
    f.dialog.attachBox()->click();
    EXPECT_TRUE(f.dialog.attachFormattedBox()->isEnabled());
    // The size of the view is compared below, so the layout has to be finished first.
    f.waitIdle();
    SFPrintDocument *document = f.dialog.controller().printDocument();
    ASSERT_EQ(f.dialog.preview()->document(), document);
    EXPECT_EQ(f.dialog.preview()->size(), document->viewSize().toSize());
    // Wider than high: the landscape option has reached the page itself and not just the settings.
    EXPECT_GT(document->pages().first()->size().width(), document->pages().first()->size().height());
    // Hiding a column in the editor rebuilds the preview.
    f.dialog.columnsView()->item(2)->setCheckState(Qt::Unchecked);
    // The old pointer is compared here but no longer read, as its document has been replaced.
    EXPECT_NE(f.dialog.controller().printDocument(), document);
    f.waitIdle();
    f.dialog.preview()->repaint();
    EXPECT_GE(f.dialog.preview()->pagesPaintedLastTime(), 0);
    EXPECT_TRUE(test::writeTestImage(f.dialog, u"report/ReportDialog"_s));
}

TEST(ReportDialog, PrintsThroughThePrinterAloneWithFilesAndFormatted)
{
    QTemporaryDir folder;
    ScopedPrintDialog printer(folder.path());
    struct Case
    {
        const char *name;
        bool attach;
        bool formatted;
        int pages;
        double darkOfAttached; // top-left quarter of a page twice the paper's size
    };
    const Case cases[] = {
        {"alone", false, false, 1, 0},
        {"files", true, false, 2, 0.25},      // reduced to fit: a quarter of the paper
        {"formatted", true, true, 2, 1.0},    // as it is: the quarter fills the paper
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new library and dialog for each case, so no option carries over. The printer is
        // shared, so its files count on through the cases.
        ReportDialogFixture f;
        f.dialog.controller().setAttach(c.attach);
        f.dialog.controller().setAttachFormatted(c.formatted);
        const QSizeF paper = SharedPrintSettings::shared().paperSizePoints();
        // Twice the paper in both directions. For paper of 595 by 842 points the page is 1190 by
        // 1684 and its black quarter 595 by 842, as large as the whole paper.
        const QByteArray big = quarterBlackPdf(paper * 2);
        // One document alone has a file. The report's single page and this one make the two pages
        // expected with attachments.
        f.dialog.controller().setFileReader([big](DocumentSchema &document) -> std::optional<QByteArray> {
            if (document.uid().value_or(QString()) == u"docB"_s)
                return big;
            return std::nullopt;
        });
        // Writes the same single page whatever list of documents it is given, so the formatted
        // case comes to two pages as well. A short write counts as failure.
        f.dialog.controller().setFormattedPdfWriter([big](const QList<DocumentSchema *> &, const QString &path) {
            QFile file(path);
            return file.open(QIODevice::WriteOnly) && file.write(big) == big.size();
        });
        f.dialog.controller().setTitleString(u"Printed"_s);
        // The options, the reader, the writer and the title are set before this, so a report built
        // from these documents finds them in place.
        f.dialog.controller().setDocuments(f.fixture.documents);
        f.dialog.open();
        // The list still holds the files of earlier cases, so a new print shows as growth and not
        // as a list that is no longer empty.
        const qsizetype before = printer.dialog->files.size();
        f.dialog.printButton()->click();
        // A recorded path says that the print dialog has run, not that the file is complete. That
        // is why the page count is polled further down.
        ASSERT_TRUE(test::processEventsUntil([&] { return printer.dialog->files.size() > before; }));
        f.waitIdle();
        const QString printed = printer.dialog->files.last();
        ASSERT_TRUE(test::processEventsUntil([&] { return pageCount(printed) == c.pages; }));
        if (c.attach) {
            // Page 0 is the report and page 1 the attachment. The tolerance of 0.08 leaves room
            // for rounding at the edges, while the two scalings, 0.25 and 1.0, lie far apart.
            EXPECT_NEAR(darkShare(printed, 1), c.darkOfAttached, 0.08);
            EXPECT_TRUE(f.dialog.isVisible()); // the sheet stays
        } else {
            EXPECT_FALSE(f.dialog.isVisible()); // printed: the sheet closes
            // 1 is QDialog::Accepted.
            EXPECT_EQ(f.dialog.result(), 1);
        }
        // Files made on the way to the printer must be gone by now; the message names those that
        // remain.
        EXPECT_TRUE(temporaryPdfs().isEmpty()) << temporaryPdfs().join(u", "_s).toStdString();
        renderForReview(printed, u"printed-"_s + QString::fromLatin1(c.name));
    }
}

TEST(MVReport, SaveThroughThePanelReplacesAnOldFileIntoTheTrash)
{
    test::ExportLibrary fixture;
    QList<DocumentSchema *> documents;
    // Seventy rows are meant to fill more than one page, which the wait for two pages below relies
    // on.
    for (int i = 0; i < 70; ++i) {
        documents.append(fixture.lib.document(u"row%1"_s.arg(i), [i](DocumentSchema &doc) {
            // Dates are numbers of the form yyyymmdd. The remainder keeps them between 1 and 28
            // January: row 27 gives 20240128, row 28 starts again at 20240101.
            doc.setDate(20240101 + i % 28);
            doc.setCurrencyCode(u"EUR"_s);
            doc.setGross(test::dec(u"%1.50"_s.arg(i * 7)));
            doc.setAmount(test::dec(u"%1.50"_s.arg(i * 7)));
            // Every third row is income, beginning with row 0, so the sum has to deal with both
            // signs.
            doc.setCredit(i % 3 == 0);
        }));
    }
    LocalSchema &local = *fixture.lib.library->settingsLocal();
    // Set before the module opens its dialog, which takes its options from these settings.
    local.setLReportLandscape(true);
    local.setLReportSum(true);
    local.setLReportTitle(u"Receipts of the year"_s);
    MVReport module(*fixture.lib.library);
    module.showReport(documents);
    ASSERT_TRUE(module.dialog());
    ReportDialog *dialog = module.dialog();
    module.showReport(documents); // one sheet at a time
    EXPECT_EQ(module.dialog(), dialog);

    QTemporaryDir folder;
    const QString target = folder.filePath(u"Year.pdf"_s);
    QFile old(target);
    // Puts a file with known content at the target. It is closed before the save so that its bytes
    // are on disk when it is moved.
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old report");
    old.close();

    dialog->saveButton()->click();
    QFileDialog *panel = nullptr;
    ASSERT_TRUE(test::processEventsUntil([&] {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (auto *found = qobject_cast<QFileDialog *>(widget); found && found->isVisible())
                panel = found;
        }
        return panel != nullptr;
    }));
    auto *name = panel->findChild<QLineEdit *>(u"fileNameEdit"_s);
    ASSERT_TRUE(name);
    EXPECT_TRUE(name->text().endsWith(u" Report"_s)) << name->text().toStdString();
    // Without this option the panel would ask whether to replace the existing file, and accept
    // would wait for an answer.
    panel->setOption(QFileDialog::DontConfirmOverwrite);
    panel->setDirectory(folder.path());
    name->setText(u"Year.pdf"_s);
    QMetaObject::invokeMethod(panel, "accept");
    // The old file is no PDF and counts as -1 pages, so the wait ends when the new report has
    // taken its place.
    ASSERT_TRUE(test::processEventsUntil([&] { return pageCount(target) >= 2; }));
    EXPECT_FALSE(module.dialog()); // saved: the sheet closed
    // The old file went to the Trash of the (temporary) data home.
    const QString trash = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + u"/Trash/files"_s;
    const QStringList trashed = QDir(trash).entryList(QDir::Files);
    // The file is found by being the only one there and known by its content, so its name in the
    // Trash does not matter.
    ASSERT_EQ(trashed.size(), 1);
    QFile inTrash(trash + u"/"_s + trashed.first());
    ASSERT_TRUE(inTrash.open(QIODevice::ReadOnly));
    EXPECT_EQ(inTrash.readAll(), QByteArray("old report"));
    renderForReview(target, u"saved-landscape"_s);
}

} // namespace
} // namespace kelvara
