#pragma once

#include <QByteArray>
#include <QPageSize>
#include <QString>

#include <functional>
#include <memory>

class QPrinter;
class QWidget;

namespace kelvara {

// The print dialog between the program and the printer: it lets the user
// pick the printer and its settings, then says whether to print. The
// desktop one is QPrintDialog, shown with open(); tests put their own in
// its place (a PDF file as the printer, answered at once).
class PrintDialogRunner
{
public:
    virtual ~PrintDialogRunner() = default;
    virtual void run(QWidget *parent, QPrinter &printer, std::function<void(bool accepted)> finished) = 0;

    static PrintDialogRunner &current();
    // Replaces the runner (null: the desktop one again).
    static void setCurrent(std::shared_ptr<PrintDialogRunner> runner);
};

// How a PDF's pages are put on the paper.
enum class PdfPageScaling {
    none,      // as they are
    downToFit, // pages larger than the paper reduced, smaller ones as they are
};

struct PdfPrintRequest
{
    QByteArray pdf;
    QPageSize paper;
    PdfPageScaling scaling = PdfPageScaling::none;
    QString jobTitle;
};

// Prints the pages of a PDF through the print dialog: each page is drawn
// onto the printer (turned when it is wider than high). `finished` gets
// whether the PDF could be opened and whether it was printed. Main thread;
// nothing waits in a nested event loop.
void printPdf(QWidget *parent, PdfPrintRequest request, std::function<void(bool opened, bool printed)> finished);

} // namespace kelvara
