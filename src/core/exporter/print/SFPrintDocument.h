#pragma once

#include "core/exporter/print/PrintPage.h"
#include "core/exporter/print/SFPrintDocumentSection.h"
#include "core/exporter/print/SFPrintMargins.h"

#include <QByteArray>
#include <QColor>
#include <QFont>
#include <QObject>
#include <QSizeF>
#include <QTimer>

#include <deque>
#include <vector>
#include <functional>
#include <memory>
#include <optional>

namespace kelvara {

// The print kit's document: it owns sections, lays out their pages one
// after another for the preview (stacked, centred on the widest page) and
// turns the pages into one PDF that it prints or saves.
//
// Pages are made on the main thread in short steps between events, so the
// window stays responsive while a long table is laid out; the preview grows
// after each of the first five pages and every 25th, and once at the end.
// Print and save requests wait in a serial queue until all pages exist; the
// PDF is made once per set of sections, also in steps.
//
// Main thread only.
class SFPrintDocument : public QObject
{
    Q_OBJECT

public:
    // The end of an operation: call it once, on the main thread.
    using Done = std::function<void()>;
    using Operation = std::function<void(SFPrintDocument &document, Done done)>;
    // Prints a PDF of the pages (paper of the first section, no scaling);
    // calls `done` when the printer dialog has ended.
    using PrintHandler = std::function<void(const QByteArray &pdf, QSizeF paperSize, Done done)>;

    explicit SFPrintDocument(QObject *parent = nullptr);
    ~SFPrintDocument() override;

    SFPrintMargins documentMargins = SFPrintMargins::margins(20);
    QFont font;
    QColor backgroundColor = QColor(128, 128, 128);
    // The longest a rendering or PDF step keeps the main thread.
    int stepBudgetMs = 8;

    // Clears `cancelled`, drops the pages and the PDF.
    void setSections(QList<std::shared_ptr<SFPrintDocumentSection>> sections);
    const QList<std::shared_ptr<SFPrintDocumentSection>> &sections() const { return m_sections; }

    // Starts laying out the pages (once per set of sections).
    void render();
    bool isRendering() const { return m_rendering; }
    bool isCompleted() const { return m_completed; }
    bool isCancelled() const { return m_cancelled; }
    bool hasPages() const { return !m_pages.empty(); }
    QList<PrintPage *> pages() const;
    double pageWidth() const { return m_pageWidth; }
    // The preview's size as of its last refresh.
    QSizeF viewSize() const { return m_viewSize; }
    // Lays out every page now (tests, headless output).
    void renderToCompletion();

    // Stops the rendering after the current page; operations waiting for it
    // are dropped (they could never run) and the progress ends.
    void cancel();

    void setPrintHandler(PrintHandler handler) { m_printHandler = std::move(handler); }
    // Queues printing the pages.
    void printDocument();
    // Queues writing the PDF to `path` (atomically). `finished` tells
    // whether it was written, and why not (no text when the operations were
    // cancelled).
    using WriteFinished = std::function<void(bool written, const QString &error)>;
    void writeToFile(const QString &path, WriteFinished finished = {});
    // Queues an operation behind the ones queued before.
    void addOperation(Operation operation);
    int operationCount() const { return static_cast<int>(m_operations.size()) + (m_operationRunning ? 1 : 0); }
    // The progress window's Cancel: every waiting operation is dropped.
    void cancelOperations();

    // The PDF of all pages, made once (in steps) and then reused; nothing
    // when the operations were cancelled meanwhile. Pages must be complete.
    void buildPdf(std::function<void(const std::optional<QByteArray> &pdf)> finished);
    int pdfBuildCount() const { return m_pdfBuildCount; }

Q_SIGNALS:
    void hasPagesChanged();
    void pageAdded(kelvara::PrintPage *page);
    void frameRefreshed(QSizeF size);
    void finishedRendering();
    void operationCountChanged(int count);
    // Progress of the PDF being made: `done` of `total` pages.
    void pdfProgress(int done, int total);
    // An operation has produced its output (the progress window may go).
    void dismissProgressWindow();

private:
    void renderStep();
    void addPage(SFPrintDocumentSection &section);
    void refreshFrame();
    void finishRendering();
    void runNextOperation();
    void operationFinished();
    void pdfStep();

    QList<std::shared_ptr<SFPrintDocumentSection>> m_sections;
    std::vector<std::unique_ptr<PrintPage>> m_pages;
    double m_pageWidth = 0;
    QSizeF m_viewSize;
    bool m_rendering = false;
    bool m_completed = false;
    bool m_cancelled = false;
    qsizetype m_sectionIndex = 0;
    qsizetype m_rowPosition = 0;
    bool m_sectionPrepared = false;
    int m_pagesThisJob = 0;
    QTimer m_renderTimer;

    std::deque<Operation> m_operations;
    bool m_operationRunning = false;
    quint64 m_operationGeneration = 0;
    PrintHandler m_printHandler;

    struct PdfBuild;
    std::unique_ptr<PdfBuild> m_pdfBuild;
    std::optional<QByteArray> m_pdf;
    int m_pdfBuildCount = 0;
    QTimer m_pdfTimer;
};

} // namespace kelvara
