/*
 * Prints documents as the pages of one PDF. printDocuments gets that PDF from a single document's
 * own bytes or from a temporary file that it has exported or joined, and hands it as a job to a
 * presenter, by default a print dialog. On acceptance printPdfPages draws the pages on the
 * printer, or copies them if the output is a PDF file at page size. The path of the temporary file
 * is state shared by the whole process: the file is removed when the presenter reports its end,
 * when it cannot be opened as a PDF, and before another one is written.
 */
#include "gui/list/DocumentPrinting.h"

#include "core/documents/DocumentFiles.h"
#include "core/foundation/environment/AppWebsite.h"
#include "core/foundation/environment/ApplicationFolders.h"
#include "core/foundation/logging/MxLogger.h"
#include "core/library/Library.h"
#include "core/library/LibraryModuleRegistry.h"
#include "core/library/LibraryModules.h"
#include "core/model/DocumentSchema.h"
#include "core/pdf/PdfJoiner.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QPainter>
#include <QPdfDocument>
#include <QPdfDocumentRenderOptions>
#include <QPrintDialog>
#include <QPrinter>
#include <QUuid>

#include <algorithm>
#include <cmath>

namespace kelvara {

namespace {

std::optional<QString> g_printFile;
std::shared_ptr<PrintPresenter> g_presenter;

// Highest resolution pages are rendered at: enough for paper, bounded memory.
constexpr double kMaximumRenderDpi = 300;

void logNothingToPrint()
{
    log.userWarning(QStringLiteral("Nothing to print: the document could not be loaded"),
                    QVariant(appWebsiteURL(isBetaBuild() ? QStringLiteral("/help-draft?ref=app#errnotfound")
                                                         : QStringLiteral("/help?ref=app#errnotfound"))));
}

void removePrintFile()
{
    if (g_printFile)
        QFile::remove(*g_printFile); // a failure is of no consequence
    g_printFile.reset();
}

// The PDF in the bytes (a buffer the document owns), or nothing.
std::shared_ptr<QPdfDocument> openPdf(const QByteArray &bytes)
{
    auto pdf = std::make_shared<QPdfDocument>();
    auto *buffer = new QBuffer(pdf.get());
    buffer->setData(bytes);
    buffer->open(QIODevice::ReadOnly);
    pdf->load(buffer);
    // Unreadable data and a PDF without pages both give null, so callers need to test only the
    // pointer.
    if (pdf->status() != QPdfDocument::Status::Ready || pdf->pageCount() == 0)
        return nullptr;
    return pdf;
}

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

bool printPdfPages(const PrintJob &job, QPrinter &printer)
{
    if (!job.pdf)
        return false;
    // Pages printed at their size into a PDF file are the job's own pages:
    // their text stays text.
    if (!job.scaleToFit && printer.outputFormat() == QPrinter::PdfFormat && !printer.outputFileName().isEmpty()
        && !job.bytes.isEmpty()) {
        // The page numbers count only if a range was chosen in the dialog; otherwise 0 and 0 are
        // passed.
        const bool range = printer.printRange() == QPrinter::PageRange;
        return writePdfPageRange(printer.outputFileName(), job.bytes, range ? printer.fromPage() : 0,
                                 range ? printer.toPage() : 0)
            .ok();
    }
    QPainter painter;
    if (!painter.begin(&printer))
        return false;
    const QRectF paper = printer.pageLayout().paintRectPixels(printer.resolution()).toRectF();
    // The painter's origin is the corner of the printable area, so the area starts at 0, 0
    // whatever the margins are.
    const QRectF area(0, 0, paper.width(), paper.height());
    // A PDF point is 1/72 inch, so at 600 dpi one point covers 8.33 device pixels.
    const double devicePerPoint = printer.resolution() / 72.0;
    for (int index = 0; index < job.pdf->pageCount(); ++index) {
        // The printer starts on its first page, so a new one is requested only from the second on.
        if (index > 0 && !printer.newPage())
            break;
        const QSizeF points = job.pdf->pagePointSize(index);
        if (points.isEmpty())
            continue;
        // Automatic rotation: a landscape page on portrait paper, or the reverse.
        const bool turn = job.scaleToFit && (points.width() > points.height()) != (area.width() > area.height());
        const QSizeF placed = turn ? points.transposed() : points;
        double scale = devicePerPoint;
        // Starts from actual size and can only shrink. At 600 dpi a page 595 points wide needs
        // 4958 pixels; if the paper offers 4800 and the height fits, the scale drops from 8.33 to
        // 8.07.
        if (job.scaleToFit)
            scale = std::min(scale, std::min(area.width() / placed.width(), area.height() / placed.height()));
        const QSizeF size = placed * scale;
        // Centres the page. One kept at its size and larger than the area gets a negative offset,
        // so it overhangs equally on opposite sides.
        const QRectF target(area.x() + (area.width() - size.width()) / 2, area.y() + (area.height() - size.height()) / 2,
                            size.width(), size.height());
        // The bitmap's resolution is capped and goes down with a shrunk page. At 1200 dpi the cap
        // gives 300 / 72 = 4.17 pixels per point, so an unshrunk page of 595 by 842 points becomes
        // 2479 by 3508 pixels, which drawImage stretches to the target.
        const double renderScale = std::min(kMaximumRenderDpi, double(printer.resolution())) / 72.0
                                   * std::min(1.0, scale / devicePerPoint);
        const QSize pixels(std::max(1, int(std::lround(points.width() * renderScale))),
                           std::max(1, int(std::lround(points.height() * renderScale))));
        QPdfDocumentRenderOptions options;
        options.setRenderFlags(QPdfDocumentRenderOptions::RenderFlag::Annotations);
        QImage image = job.pdf->render(index, pixels, options);
        if (image.isNull())
            continue;
        // The page was rendered in its own orientation, which is why the pixel size above uses
        // points and not placed.
        if (turn)
            image = image.transformed(QTransform().rotate(90));
        painter.drawImage(target, image);
    }
    return painter.end();
}

void DialogPrintPresenter::present(QWidget *window, const PrintJob &job, std::function<void(bool printed)> finished)
{
    // The dialog holds only a plain pointer to the printer. The copy captured by the handler below
    // keeps it alive after this method has returned, as open does not wait for the user.
    auto printer = std::make_shared<QPrinter>(QPrinter::HighResolution);
    printer->setDocName(job.title);
    auto *dialog = new QPrintDialog(printer.get(), window);
    dialog->setObjectName(QStringLiteral("printDialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    m_dialog = dialog;
    QObject::connect(dialog, &QDialog::finished, dialog, [printer, job, finished](int result) {
        bool printed = false;
        if (result == QDialog::Accepted) {
            PrintJob chosen = job;
            printed = printPdfPages(chosen, *printer);
        }
        // Reported after a cancel too, because printDocuments relies on this call to delete its
        // temporary file.
        finished(printed);
    });
    dialog->open();
}

void DocumentPrinting::printDocuments(const std::shared_ptr<Library> &library, const QList<DocumentSchema *> &documents,
                                      QWidget *window, bool formatted, bool duplex)
{
    if (documents.isEmpty() || !window)
        return;
    PrintJob job;
    if (formatted || documents.size() != 1) {
        // An earlier print's file still remembered is deleted, not only forgotten.
        removePrintFile();
        std::optional<QString> written;
        // The formatted PDF comes from the export; joining needs only the files.
        const std::shared_ptr<LibraryModuleRegistry> modules = library ? LibraryModuleRegistry::of(*library) : nullptr;
        LibraryExportModule *exporter = modules ? modules->exporter() : nullptr;
        // Joining does without the export module, but both ways need a library. Otherwise nothing
        // is written and the user gets the warning below.
        if (library && (exporter || !formatted)) {
            const QString path = QDir(mxAppTempFolder().toLocalFile())
                                     .filePath(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + u".pdf");
            if (formatted) {
                if (const std::optional<QUrl> file = exporter->pdfForPositions(documents, duplex, true, true,
                                                                               QUrl::fromLocalFile(path)))
                    written = file->toLocalFile();
            } else {
                QList<QByteArray> items;
                for (DocumentSchema *document : documents) {
                    const std::optional<QByteArray> bytes = DocumentFiles::data(*document);
                    // Documents without a file are left out, and the others keep their order.
                    if (bytes && !bytes->isEmpty())
                        items.append(*bytes);
                }
                if (writeJoinedPDF(path, items, duplex).ok())
                    written = path;
            }
        }
        // Remembered before the file is read, so it can still be deleted if it turns out not to
        // open as a PDF.
        g_printFile = written;
        if (!written) {
            logNothingToPrint();
            return;
        }
        job.bytes = fileBytes(*written);
        job.pdf = openPdf(job.bytes);
        job.title = QStringLiteral("Kelvara");
    } else {
        DocumentSchema &document = *documents.first();
        const std::optional<QByteArray> bytes = DocumentFiles::data(document);
        if (bytes && !bytes->isEmpty()) {
            job.bytes = *bytes;
            job.pdf = openPdf(job.bytes);
        }
        job.title = DocumentFiles::nameTorso(document);
        g_printFile.reset();
    }
    // Covers a single document without file data as well as bytes that are no usable PDF.
    if (!job.pdf) {
        logNothingToPrint();
        removePrintFile();
        return;
    }
    // Formatted pages print at their own size, while the documents' own files are turned and
    // shrunk to fit the paper.
    job.scaleToFit = !formatted;
    presenter().present(window, job, [](bool) { finished(); });
}

void DocumentPrinting::finished() { removePrintFile(); }

std::optional<QString> DocumentPrinting::printFilePath() { return g_printFile; }

void DocumentPrinting::setPresenter(std::shared_ptr<PrintPresenter> presenter) { g_presenter = std::move(presenter); }

PrintPresenter &DocumentPrinting::presenter()
{
    // A presenter set beforehand is used as it is; setting null brings the dialog back on the next
    // print.
    if (!g_presenter)
        g_presenter = std::make_shared<DialogPrintPresenter>();
    return *g_presenter;
}

} // namespace kelvara
