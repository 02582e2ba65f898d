/*
 * Lays the rows of its sections out on pages in short timed steps, then runs queued operations
 * such as printing or saving on the finished pages. setSections() resets the state, render()
 * starts a timer, and renderStep() adds pages until its time budget is spent. Operations wait for
 * m_completed and run one after another, each ending by calling its `done`. Both output operations
 * go through buildPdf(), which paints the pages in steps of its own and keeps the bytes for the
 * next request. Cancelling an unfinished rendering also drops the queue.
 */
#include "core/exporter/print/SFPrintDocument.h"

#include "core/foundation/files/AtomicFile.h"
#include "core/exporter/print/PrintPainter.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPointer>

#include <cmath>
#include <limits>

namespace kelvara {

namespace {

// A PDF without pages (the writer always starts one).
QByteArray emptyPdf()
{
    QByteArray pdf = "%PDF-1.4\n";
    // The cross-reference table needs the byte offset of each object, so the size is noted just
    // before each is appended. The header is 9 bytes long, which puts the catalog at 9 and the
    // page tree at 58.
    const qsizetype catalog = pdf.size();
    pdf += "1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n";
    const qsizetype pages = pdf.size();
    pdf += "2 0 obj\n<< /Type /Pages /Kids [] /Count 0 >>\nendobj\n";
    const qsizetype xref = pdf.size();
    pdf += "xref\n0 3\n0000000000 65535 f \n";
    // A table entry must be exactly 20 bytes, hence the padding to ten digits and the space before
    // the line end: 9 becomes 0000000009.
    pdf += QByteArray::number(catalog).rightJustified(10, '0') + " 00000 n \n";
    pdf += QByteArray::number(pages).rightJustified(10, '0') + " 00000 n \n";
    pdf += "trailer\n<< /Size 3 /Root 1 0 R >>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
    return pdf;
}

} // namespace

// State of one PDF being built across several timer steps. The order of the members matters: the
// painter is destroyed before the writer it paints on, the writer before its buffer, and the
// buffer before the bytes it fills.
struct SFPrintDocument::PdfBuild
{
    QByteArray data;
    QBuffer buffer{&data};
    std::unique_ptr<QPdfWriter> writer;
    QPainter painter;
    size_t next = 0;
    // The last page's size, made again only when a page's size changes.
    QSizeF pointSize;
    QPageSize pageSize;
    // Everyone who asked for the PDF while it was being built; they get the bytes, or nothing when
    // the build is cancelled.
    std::vector<std::function<void(const std::optional<QByteArray> &)>> waiting;
};

SFPrintDocument::SFPrintDocument(QObject *parent) : QObject(parent)
{
    font = QFont(QStringLiteral("Helvetica"));
    font.setPointSizeF(8);
    // With an interval of 0 a step runs each time the event loop comes round, so the interface
    // stays responsive between steps.
    m_renderTimer.setInterval(0);
    connect(&m_renderTimer, &QTimer::timeout, this, &SFPrintDocument::renderStep);
    m_pdfTimer.setInterval(0);
    connect(&m_pdfTimer, &QTimer::timeout, this, &SFPrintDocument::pdfStep);
}

SFPrintDocument::~SFPrintDocument()
{
    if (m_pdfBuild && m_pdfBuild->painter.isActive())
        m_pdfBuild->painter.end();
}

void SFPrintDocument::setSections(QList<std::shared_ptr<SFPrintDocumentSection>> sections)
{
    m_renderTimer.stop();
    m_rendering = false;
    m_cancelled = false;
    m_completed = false;
    // The sections hold plain pointers to pages that m_pages owns, so their lists are emptied
    // before the pages are destroyed.
    for (const auto &section : m_sections)
        section->pages.clear();
    m_pages.clear();
    m_pageWidth = 0;
    m_viewSize = QSizeF();
    m_pdf.reset();
    m_sections = std::move(sections);
    for (const auto &section : m_sections) {
        section->document = this;
        section->pages.clear();
    }
}

// The pointers are not owned by the caller and end with the next setSections().
QList<PrintPage *> SFPrintDocument::pages() const
{
    QList<PrintPage *> result;
    result.reserve(static_cast<qsizetype>(m_pages.size()));
    for (const auto &page : m_pages)
        result.append(page.get());
    return result;
}

// Does nothing while a rendering runs or after one has completed; setSections() has to come first
// for a new one. A cancel likewise stays in force until then.
void SFPrintDocument::render()
{
    if (m_rendering || m_completed)
        return;
    m_completed = false;
    m_rendering = true;
    Q_EMIT hasPagesChanged();
    // The widest section sets the width within which addPage() centres narrower pages.
    for (const auto &section : m_sections)
        m_pageWidth = std::max(m_pageWidth, section->pageSize.width());
    m_sectionIndex = 0;
    m_rowPosition = 0;
    m_sectionPrepared = false;
    m_pagesThisJob = 0;
    m_renderTimer.start();
}

// Drives the steps directly instead of through the timer. A rendering already under way is carried
// on from where it stands. The loop is needed even with an unlimited budget, since a step also
// returns when a section is not yet prepared.
void SFPrintDocument::renderToCompletion()
{
    render();
    const int budget = stepBudgetMs;
    stepBudgetMs = std::numeric_limits<int>::max();
    while (m_rendering)
        renderStep();
    stepBudgetMs = budget;
}

void SFPrintDocument::renderStep()
{
    QElapsedTimer clock;
    clock.start();
    while (m_rendering) {
        if (m_sectionIndex >= m_sections.size()) {
            finishRendering();
            return;
        }
        SFPrintDocumentSection &section = *m_sections.at(m_sectionIndex);
        if (m_cancelled) {
            m_renderTimer.stop();
            m_rendering = false;
            return;
        }
        if (!m_sectionPrepared) {
            // Preparation gets only what is left of this step's budget. If it does not finish, the
            // flag stays false and the next step calls it again.
            const qint64 left = std::max<qint64>(0, stepBudgetMs - clock.elapsed());
            m_sectionPrepared = section.prepareValues(this, QDeadlineTimer(left));
            if (!m_sectionPrepared)
                return;
        }
        // A section without rows is passed over here and gets no page.
        if (m_rowPosition >= section.values.size()) {
            ++m_sectionIndex;
            m_rowPosition = 0;
            m_sectionPrepared = false;
            continue;
        }
        addPage(section);
        PrintPage &page = *m_pages.back();
        section.pages.append(&page);
        // Returns the first row that did not go on this page. It has to move forward, or the loop
        // would go on adding pages for the same row.
        m_rowPosition = page.addValuesFrom(section.values, m_rowPosition);
        section.didAddPage(this, page);
        Q_EMIT pageAdded(&page);
        // The view size is announced for pages 1 to 5 and then for 26, 51 and so on;
        // finishRendering() announces the final one.
        if (m_pagesThisJob < 5 || m_pagesThisJob % 25 == 0)
            refreshFrame();
        ++m_pagesThisJob;
        // Checked after the page, so a prepared section gains at least one page per step, however
        // small the budget.
        if (clock.elapsed() >= stepBudgetMs)
            return;
    }
}

void SFPrintDocument::addPage(SFPrintDocumentSection &section)
{
    const QSizeF size = section.pageSize;
    const double y = m_pages.empty() ? documentMargins.top : m_pages.back()->frame().bottom() + documentMargins.top;
    // Centred and rounded down to a whole point: with a widest page of 842, a page of 595 and a
    // left margin of 20, x is 143.5 and becomes 143.
    const double x = std::floor(documentMargins.left + (m_pageWidth - size.width()) * 0.5);
    m_pages.push_back(std::make_unique<PrintPage>(section, QRectF(QPointF(x, y), size),
                                                  static_cast<qsizetype>(m_pages.size()), font));
    Q_EMIT hasPagesChanged();
}

void SFPrintDocument::refreshFrame()
{
    const double bottom = m_pages.empty() ? 0 : m_pages.back()->frame().bottom();
    m_viewSize = QSizeF(m_pageWidth + documentMargins.left + documentMargins.right, bottom + documentMargins.bottom);
    Q_EMIT frameRefreshed(m_viewSize);
}

void SFPrintDocument::finishRendering()
{
    m_renderTimer.stop();
    m_rendering = false;
    refreshFrame();
    // Must be set before runNextOperation(), which starts nothing until the rendering is complete.
    m_completed = true;
    const QList<PrintPage *> all = pages();
    Q_EMIT finishedRendering();
    for (const auto &section : m_sections)
        section->didFinishRenderingPages(this, all);
    runNextOperation();
}

// After a completed rendering this leaves the queue alone, and operations added later still run.
void SFPrintDocument::cancel()
{
    m_cancelled = true;
    if (m_rendering) {
        m_renderTimer.stop();
        m_rendering = false;
    }
    // Nothing queued could run on a rendering that never completes.
    if (!m_completed)
        cancelOperations();
}

void SFPrintDocument::addOperation(Operation operation)
{
    m_operations.push_back(std::move(operation));
    Q_EMIT operationCountChanged(operationCount());
    if (m_cancelled && !m_rendering && !m_completed) {
        cancelOperations();
        return;
    }
    runNextOperation();
}

void SFPrintDocument::runNextOperation()
{
    if (!m_completed || m_operationRunning || m_operations.empty())
        return;
    Operation operation = std::move(m_operations.front());
    m_operations.pop_front();
    m_operationRunning = true;
    // Cancelling raises the generation, so a late `done` from a cancelled operation no longer
    // matches and cannot end the one running by then. The guard covers a document destroyed before
    // `done` is called. An operation that never calls it holds up the queue.
    const quint64 generation = m_operationGeneration;
    QPointer<SFPrintDocument> guard(this);
    operation(*this, [guard, generation] {
        if (guard && guard->m_operationGeneration == generation && guard->m_operationRunning)
            guard->operationFinished();
    });
}

void SFPrintDocument::operationFinished()
{
    m_operationRunning = false;
    Q_EMIT operationCountChanged(operationCount());
    runNextOperation();
}

void SFPrintDocument::cancelOperations()
{
    const bool any = !m_operations.empty() || m_operationRunning;
    m_operations.clear();
    m_operationRunning = false;
    ++m_operationGeneration;
    if (m_pdfBuild) {
        m_pdfTimer.stop();
        // Moved out before the callbacks run, so that one asking for a PDF again starts a new
        // build instead of joining this one.
        std::unique_ptr<PdfBuild> build = std::move(m_pdfBuild);
        if (build->painter.isActive())
            build->painter.end();
        for (const auto &waiting : build->waiting)
            waiting(std::nullopt);
    }
    if (any)
        Q_EMIT operationCountChanged(0);
}

void SFPrintDocument::printDocument()
{
    addOperation([](SFPrintDocument &document, Done done) {
        document.buildPdf([&document, done](const std::optional<QByteArray> &pdf) {
            Q_EMIT document.dismissProgressWindow();
            // Without a PDF or a handler the operation ends here; otherwise the handler receives
            // `done` and decides when the next one may start.
            if (!pdf || !document.m_printHandler) {
                done();
                return;
            }
            const QSizeF paper = document.m_sections.isEmpty() ? QSizeF() : document.m_sections.first()->pageSize;
            document.m_printHandler(*pdf, paper, done);
        });
    });
}

void SFPrintDocument::writeToFile(const QString &path, WriteFinished finished)
{
    addOperation([path, finished](SFPrintDocument &document, Done done) {
        document.buildPdf([&document, path, finished, done](const std::optional<QByteArray> &pdf) {
            QString error;
            bool written = false;
            // After a cancelled build there is no PDF, and the caller gets false with an empty
            // error text.
            if (pdf) {
                if (const Result<void> saved = writeFileAtomically(path, *pdf); !saved)
                    error = saved.error().message;
                else
                    written = true;
                if (!written)
                    qWarning("#print writing the PDF to %s failed: %s", qUtf8Printable(path), qUtf8Printable(error));
            }
            Q_EMIT document.dismissProgressWindow();
            if (finished)
                finished(written, error);
            done();
        });
    });
}

void SFPrintDocument::buildPdf(std::function<void(const std::optional<QByteArray> &)> finished)
{
    // A finished PDF is handed over at once, before this call returns; otherwise the callback
    // comes from a later step. The bytes are kept until setSections().
    if (m_pdf) {
        finished(m_pdf);
        return;
    }
    if (m_pdfBuild) {
        m_pdfBuild->waiting.push_back(std::move(finished));
        return;
    }
    ++m_pdfBuildCount;
    m_pdfBuild = std::make_unique<PdfBuild>();
    m_pdfBuild->waiting.push_back(std::move(finished));
    m_pdfBuild->buffer.open(QIODevice::WriteOnly);
    m_pdfBuild->writer = std::make_unique<QPdfWriter>(&m_pdfBuild->buffer);
    // At 72 dpi one painter unit is one point, the unit of the page coordinates, and without
    // margins the origin is the corner of the paper.
    m_pdfBuild->writer->setResolution(72);
    m_pdfBuild->writer->setCreator(QStringLiteral("Kelvara"));
    m_pdfBuild->writer->setPageMargins(QMarginsF());
    m_pdfTimer.start();
}

void SFPrintDocument::pdfStep()
{
    QElapsedTimer clock;
    clock.start();
    PdfBuild &build = *m_pdfBuild;
    while (build.next < m_pages.size()) {
        const PrintPage &page = *m_pages.at(build.next);
        if (build.next == 0 || page.size() != build.pointSize) {
            build.pointSize = page.size();
            // ExactMatch keeps the given size instead of snapping to a similar standard one.
            build.pageSize = QPageSize(page.size(), QPageSize::Point, QString(), QPageSize::ExactMatch);
        }
        if (build.next == 0) {
            // The size has to be set before begin(), which opens the first page; later pages are
            // opened by newPage(), again after their size is set.
            build.writer->setPageSize(build.pageSize);
            build.painter.begin(build.writer.get());
        } else {
            build.writer->setPageSize(build.pageSize);
            build.writer->newPage();
        }
        paintPrintPage(build.painter, page);
        ++build.next;
        Q_EMIT pdfProgress(static_cast<int>(build.next), static_cast<int>(m_pages.size()));
        // After the last page the step goes on to finish the file, even over budget.
        if (clock.elapsed() >= stepBudgetMs && build.next < m_pages.size())
            return;
    }
    m_pdfTimer.stop();
    std::unique_ptr<PdfBuild> done = std::move(m_pdfBuild);
    // With no pages the painter was never started, and the hand-made empty PDF is used instead.
    const bool painted = done->painter.isActive();
    if (painted)
        done->painter.end();
    // The painter ends and the writer goes before the bytes are read, so that all output has
    // reached the buffer.
    done->writer.reset();
    done->buffer.close();
    // Stored before the callbacks, so that one calling buildPdf() again gets this result.
    m_pdf = painted ? done->data : emptyPdf();
    for (const auto &waiting : done->waiting)
        waiting(m_pdf);
}

} // namespace kelvara
