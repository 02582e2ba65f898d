#pragma once

#include <QPointer>
#include <QByteArray>
#include <QPrintDialog>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QPdfDocument;
class QPrinter;
class QWidget;

namespace kelvara {

class DocumentSchema;
class Library;

// One print: the PDF whose pages go to the printer, the job's title and how
// the pages are placed (scaled down to fit the paper, or at their size).
struct PrintJob
{
    std::shared_ptr<QPdfDocument> pdf;
    // The PDF's bytes, for a printer that writes a PDF file.
    QByteArray bytes;
    QString title;
    bool scaleToFit = true;
};

// Draws every page of the job onto the printer (already set up and
// confirmed), rendered by QtPdf at up to 300 dpi, centred on the paper and
// turned a quarter when page and paper lie differently. Pages printed at
// their size (not scaled to fit) into a PDF file are the job's own pages of
// the chosen range instead, so their text and drawings stay as they are.
// False when the printer cannot be drawn on or the file not written.
bool printPdfPages(const PrintJob &job, QPrinter &printer);

// The print panel and the printer behind it: the one seam tests replace.
// present() shows the panel for the job on `window` without blocking and
// calls `finished` exactly once, with whether anything was printed (false
// also when the user cancels).
class PrintPresenter
{
public:
    virtual ~PrintPresenter() = default;
    virtual void present(QWidget *window, const PrintJob &job, std::function<void(bool printed)> finished) = 0;
};

// The platform's print panel (QPrintDialog, window modal), then the pages
// through printPdfPages().
class DialogPrintPresenter : public PrintPresenter
{
public:
    void present(QWidget *window, const PrintJob &job, std::function<void(bool printed)> finished) override;
    QPrintDialog *dialog() const { return m_dialog; }

private:
    QPointer<QPrintDialog> m_dialog;
};

// Prints documents of a library: one document's own file scaled to fit,
// under its file name; several documents, or a formatted print, as one
// temporary PDF under the job title "Kelvara". The temporary file is deleted
// when the print ends, printed or cancelled; one still remembered from an
// earlier print is deleted too when a new one is made.
//
// Main thread only.
class DocumentPrinting
{
public:
    DocumentPrinting() = delete;

    // Starts the print on `window`; nothing without documents or window.
    // Logs "Nothing to print: the document could not be loaded" (with its
    // help link) when no PDF could be made or read.
    static void printDocuments(const std::shared_ptr<Library> &library, const QList<DocumentSchema *> &documents,
                               QWidget *window, bool formatted, bool duplex);

    // The temporary PDF of the print that runs now.
    static std::optional<QString> printFilePath();
    // The presenter used from now on (null: the print panel).
    static void setPresenter(std::shared_ptr<PrintPresenter> presenter);
    static PrintPresenter &presenter();

private:
    static void finished();
};

} // namespace kelvara
