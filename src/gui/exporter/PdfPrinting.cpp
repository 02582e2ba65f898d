/*
 * Prints a PDF from memory through a replaceable print dialog, drawing the pages as images.
 * printPdf() loads the data, prepares the printer and passes it to the current runner with a
 * callback; drawPages() runs only if the dialog is accepted. The caller's `finished` gets false,
 * false at once for a PDF that cannot be loaded, and otherwise true and the dialog's answer.
 */
#include "gui/exporter/PdfPrinting.h"

#include <QBuffer>
#include <QPainter>
#include <QPdfDocument>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>

#include <algorithm>
#include <mutex>

namespace kelvara {
namespace {

class DesktopPrintDialogRunner : public PrintDialogRunner
{
public:
    void run(QWidget *parent, QPrinter &printer, std::function<void(bool accepted)> finished) override
    {
        auto *dialog = new QPrintDialog(&printer, parent);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->setOptions(QAbstractPrintDialog::PrintToFile | QAbstractPrintDialog::PrintPageRange
                           | QAbstractPrintDialog::PrintShowPageSize);
        QObject::connect(dialog, &QDialog::finished, dialog,
                         [finished = std::move(finished)](int result) { finished(result == QDialog::Accepted); });
        dialog->open();
    }
};

std::shared_ptr<PrintDialogRunner> &runnerSlot()
{
    static std::shared_ptr<PrintDialogRunner> runner = std::make_shared<DesktopPrintDialogRunner>();
    return runner;
}

// Pages are drawn as images of at most this resolution.
constexpr double maximumDpi = 300;

void drawPages(QPrinter &printer, QPdfDocument &document, PdfPageScaling scaling)
{
    QPainter painter;
    for (int i = 0; i < document.pageCount(); ++i) {
        const QSizeF pageSize = document.pagePointSize(i);
        // Skipping an empty page also keeps its zero sides out of the divisions below.
        if (pageSize.isEmpty())
            continue;
        // Set before begin() or newPage(), since it applies to the page these start.
        printer.setPageOrientation(pageSize.width() > pageSize.height() ? QPageLayout::Landscape
                                                                        : QPageLayout::Portrait);
        if (!painter.isActive()) {
            if (!painter.begin(&printer))
                return;
        } else if (!printer.newPage()) {
            return;
        }
        const QSizeF paper = printer.paperRect(QPrinter::Point).size();
        // A page of 600 by 1000 points on paper of 500 by 800 gets the smallest of 1, 0.83 and
        // 0.8, so it is drawn 480 by 800; smaller pages are not enlarged.
        double factor = 1;
        if (scaling == PdfPageScaling::downToFit && !paper.isEmpty())
            factor = std::min({1.0, paper.width() / pageSize.width(), paper.height() / pageSize.height()});
        const double dpi = std::min<double>(printer.resolution(), maximumDpi);
        const QSizeF target = pageSize * factor;
        // At 1200 dpi the cap gives 300, so 480 by 800 points become 2000 by 3333 pixels.
        const QSize pixels = (target * dpi / 72).toSize();
        const QImage image = document.render(i, pixels);
        painter.save();
        // The painter counts in printer dots; this scale lets the image be placed in points, 16.67
        // dots each at 1200 dpi.
        const double deviceScale = printer.resolution() / 72.0;
        painter.scale(deviceScale, deviceScale);
        painter.drawImage(QRectF(QPointF(0, 0), target), image);
        painter.restore();
    }
    if (painter.isActive())
        painter.end();
}

} // namespace

PrintDialogRunner &PrintDialogRunner::current() { return *runnerSlot(); }

void PrintDialogRunner::setCurrent(std::shared_ptr<PrintDialogRunner> runner)
{
    // Null brings back the desktop dialog, so the slot is not left empty and current() can
    // dereference it.
    runnerSlot() = runner ? std::move(runner) : std::make_shared<DesktopPrintDialogRunner>();
}

void printPdf(QWidget *parent, PdfPrintRequest request, std::function<void(bool opened, bool printed)> finished)
{
    // The dialog outlives this call and the document reads from the buffer, so both are shared and
    // the callback below holds them with the printer.
    auto buffer = std::make_shared<QBuffer>();
    buffer->setData(request.pdf);
    buffer->open(QIODevice::ReadOnly);
    auto document = std::make_shared<QPdfDocument>();
    document->load(buffer.get());
    if (document->status() != QPdfDocument::Status::Ready) {
        qWarning("#print the PDF to print could not be opened");
        finished(false, false);
        return;
    }
    auto printer = std::make_shared<QPrinter>(QPrinter::HighResolution);
    // Full page and zero margins put the painter's origin at the paper's corner, which drawPages()
    // measures from.
    printer->setFullPage(true);
    if (request.paper.isValid())
        printer->setPageSize(request.paper);
    printer->setPageMargins(QMarginsF(), QPageLayout::Point);
    printer->setDocName(request.jobTitle);
    if (document->pageCount() > 0) {
        const QSizeF first = document->pagePointSize(0);
        if (first.width() > first.height())
            printer->setPageOrientation(QPageLayout::Landscape);
    }
    const PdfPageScaling scaling = request.scaling;
    PrintDialogRunner::current().run(parent, *printer,
                                     [printer, document, buffer, scaling, finished](bool accepted) {
                                         if (accepted)
                                             drawPages(*printer, *document, scaling);
                                         finished(true, accepted);
                                     });
}

} // namespace kelvara
