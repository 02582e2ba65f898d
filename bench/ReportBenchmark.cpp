// The printable report of 10,000 documents (KELVARA_BENCH_REPORT_DOCUMENTS
// changes it): laid out to a complete preview, and on to its PDF, against
// the same rows' texts painted bare with QPainter into a QPdfWriter (a
// fixed row height, no measuring, no pagination rules). The longest turn the
// layout keeps the main thread is reported as "longestStepMs", the time of
// the PDF alone as "pdfMs", and the PDFs' sizes as "pdfBytes".
#include "BenchmarkMain.h"

#include "core/exporter/ColumnConfig.h"
#include "core/exporter/MVPrintDocumentSectionDefault.h"
#include "core/exporter/MVReportController.h"
#include "core/exporter/print/PrintPage.h"
#include "core/exporter/print/SFPrintDocumentSection.h"
#include "core/model/AppWorkspace.h"
#include "core/model/Context.h"
#include "core/model/ContextHelpers.h"
#include "core/model/CoreDataStack.h"
#include "core/model/DocumentSchema.h"
#include "core/model/LocalSchema.h"
#include "core/model/SettingsSchema.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>
#include <QUrl>

#include <algorithm>
#include <memory>

namespace kelvara {
namespace {

// Stands in for the window the report controller talks to, so a run needs no sheet, printer or
// dialog. printPdfFile calls finished(true) before it returns, and moveToTrash reports success
// without touching the file.
class NoHost : public ReportHost
{
public:
    void endReportSheet(int) override {}
    void printPdfFile(const QString &, bool, std::function<void(bool)> finished) override { finished(true); }
    bool moveToTrash(const QString &) override { return true; }
    void showAlert(const QString &, const QString &) override {}
};

// One filled store shared by the three benchmarks, so they all work on the same documents. It is
// built once, and controller() then makes a fresh report over it for each caller.
struct ReportLibraryFixture
{
    // Declared before the context and so destroyed after it: the folder with library.sqlite is
    // still there while the context goes away.
    QTemporaryDir folder;
    std::shared_ptr<Context> context;
    // Plain pointers to records created in the context; the fixture never deletes them, and they
    // are used only while it lives.
    QList<DocumentSchema *> documents;
    LocalSchema *local = nullptr;
    SettingsSchema *share = nullptr;
    NoHost host;

    ReportLibraryFixture()
    {
        context = mxSetupCoreDataStack(QUrl::fromLocalFile(folder.filePath(QStringLiteral("library.sqlite"))),
                                       std::make_shared<AppWorkspace>());
        const int count = benchmarkCount("KELVARA_BENCH_REPORT_DOCUMENTS", 10000);
        share = SettingsSchema::mxCreateRecord(context.get(), QStringLiteral("00000000000000000000000001"));
        share->setSTaxRatesJson(QByteArray(R"({"19":{"rate":19},"7":{"rate":7}})"));
        local = LocalSchema::mxCreateRecord(context.get(), QStringLiteral("device"));
        local->setLReportLandscape(true);
        local->setLReportSum(true);
        local->setLReportTitle(QStringLiteral("Receipts"));
        for (int i = 0; i < count; ++i) {
            DocumentSchema *doc = DocumentSchema::mxCreateRecord(context.get(), QStringLiteral("doc%1").arg(i),
                                                                 QStringLiteral("Receipt %1").arg(i));
            // The remainder keeps the day between 1 and 28: i = 27 gives 20240128 and i = 28
            // starts again at 20240101, so every date exists.
            doc->setDate(20240101 + (i % 28));
            // Amounts run from 100 to 1099 and then repeat, i = 1000 giving 100 again.
            doc->setGross(Decimal(100 + i % 1000));
            doc->setAmount(Decimal(100 + i % 1000));
            doc->setTax(Decimal(19));
            doc->setCurrencyCode(QStringLiteral("EUR"));
            doc->setTaxDetailsJson(QStringLiteral(R"({"19":19})"));
            // Every tenth document (0, 10, 20 and so on) gets the long note, so the rows do not
            // all carry text of the same length.
            doc->setNotes(i % 10 == 0 ? QStringLiteral("a longer note that wraps over two lines of its cell %1").arg(i)
                                      : QStringLiteral("note %1").arg(i));
            documents.append(doc);
        }
        mxSaveAndHandleError(*context);
    }

    // Returns a new controller with its settings loaded but no documents; the caller passes those
    // with setDocuments, which lets the benchmark time that step. The tax columns, 19 and 7, match
    // the rates stored in the settings record.
    std::unique_ptr<MVReportController> controller()
    {
        auto made = std::make_unique<MVReportController>(
            ReportLibrary{local, share, QStringLiteral("EUR"), QString()},
            defaultColumns(QStringLiteral("EUR"), QList<Decimal>{Decimal(19), Decimal(7)}), host);
        made->loadSettings();
        return made;
    }
};

// A pointer rather than a static object inside library(), so that the callback in main can destroy
// the fixture explicitly instead of leaving it to static destruction.
std::unique_ptr<ReportLibraryFixture> g_library;
ReportLibraryFixture &library()
{
    if (!g_library)
        g_library = std::make_unique<ReportLibraryFixture>();
    return *g_library;
}

// Turns of the event loop until `done`; the longest one in milliseconds.
double runUntil(const std::function<bool()> &done)
{
    // The condition is tested before each turn, so one that already holds gives 0 and runs no
    // events.
    double longest = 0;
    QElapsedTimer clock;
    while (!done()) {
        // Restarted on each turn, so the clock measures one turn and not the sum; 2,500,000 ns
        // become 2.5 ms.
        clock.start();
        QCoreApplication::processEvents();
        longest = std::max(longest, clock.nsecsElapsed() / 1e6);
    }
    return longest;
}

// Times a whole report, from making the controller to the last page, and with `pdf` set also the
// PDF. The longest step is kept over all iterations, not averaged.
void reportLayer(benchmark::State &state, bool pdf)
{
    ReportLibraryFixture &lib = library();
    double longest = 0;
    qsizetype pdfBytes = 0;
    double pdfMs = 0;
    for (auto _ : state) {
        std::unique_ptr<MVReportController> report = lib.controller();
        QElapsedTimer build;
        build.start();
        report->setDocuments(lib.documents);
        // setDocuments runs outside the event loop, where runUntil cannot see it, so its time is
        // entered as a step of its own.
        longest = std::max(longest, build.nsecsElapsed() / 1e6);
        SFPrintDocument *document = report->printDocument();
        longest = std::max(longest, runUntil([document] { return document->isCompleted(); }));
        if (pdf) {
            // The callback writes to this local by reference, so the loop has to wait for it
            // before the iteration ends.
            bool made = false;
            QElapsedTimer pdfClock;
            pdfClock.start();
            document->buildPdf([&made, &pdfBytes](const std::optional<QByteArray> &bytes) {
                made = bytes && !bytes->isEmpty();
                pdfBytes = bytes ? bytes->size() : 0;
            });
            longest = std::max(longest, runUntil([&made] { return made; }));
            // Summed over the iterations and divided by their number at the end: 300 and 320 ms
            // give 310. The clock starts before buildPdf, so the call itself is included.
            pdfMs += pdfClock.nsecsElapsed() / 1e6;
        }
        benchmark::DoNotOptimize(document->pages().size());
    }
    state.counters["longestStepMs"] = longest;
    if (pdf) {
        state.counters["pdfBytes"] = static_cast<double>(pdfBytes);
        // The PDF alone, beside the bare painting's time.
        state.counters["pdfMs"] = pdfMs / static_cast<double>(std::max<benchmark::IterationCount>(1, state.iterations()));
    }
}

// The report is laid out once before the timed loop, only to get its row values and column
// identifiers. The loop then times nothing but painting these texts and writing the PDF.
void reportBare(benchmark::State &state)
{
    ReportLibraryFixture &lib = library();
    // The texts the report shows, taken as the report takes them.
    std::unique_ptr<MVReportController> report = lib.controller();
    report->setDocuments(lib.documents);
    report->printDocument()->renderToCompletion();
    const QList<QVariantMap> rows = report->section()->values;
    QStringList ids;
    for (const SFPrintColumn &column : report->section()->columns())
        ids.append(column.identifier);
    qsizetype pdfBytes = 0;
    for (auto _ : state) {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QPdfWriter writer(&buffer);
        // At 72 dpi one painter unit is one point, so the coordinates below are in the same unit
        // as the 842 x 595 page.
        writer.setResolution(72);
        writer.setPageSize(QPageSize(QSizeF(842, 595), QPageSize::Point));
        writer.setPageMargins(QMarginsF());
        QPainter painter(&writer);
        QFont font = MVReportController::defaultBaseFont();
        painter.setFont(font);
        // Columns share 782 points equally, from 40 to 822; ten columns get 78.2 each. The lower
        // bound of 1 avoids dividing by zero when there are no columns.
        const double width = 782.0 / std::max<qsizetype>(1, ids.size());
        double y = 20;
        for (const QVariantMap &row : rows) {
            // Rows start at 20, 38, 56 and so on up to 524, which makes 29 to a page; the next
            // would start at 542 and opens a new page instead.
            if (y > 535) {
                writer.newPage();
                y = 20;
            }
            for (qsizetype c = 0; c < ids.size(); ++c)
                painter.drawText(QRectF(40 + c * width, y, width, 18), row.value(ids.at(c)).toString());
            y += 18;
        }
        // Ending the painter finishes the PDF, so the size must be read after this.
        painter.end();
        pdfBytes = bytes.size();
        benchmark::DoNotOptimize(bytes.size());
    }
    state.counters["pdfBytes"] = static_cast<double>(pdfBytes);
}

// Building the fixture here keeps the cost of creating and saving the documents out of the first
// benchmark's time.
void registerBenchmarks()
{
    const auto ms = benchmark::kMillisecond;
    (void)library();
    benchmark::RegisterBenchmark("Report/layerPreview", [](benchmark::State &state) { reportLayer(state, false); })
        ->Unit(ms)
        ->UseRealTime()
        ->Iterations(2);
    benchmark::RegisterBenchmark("Report/layerPdf", [](benchmark::State &state) { reportLayer(state, true); })
        ->Unit(ms)
        ->UseRealTime()
        ->Iterations(2);
    benchmark::RegisterBenchmark("Report/bare", reportBare)->Unit(ms)->UseRealTime()->Iterations(2);
}

} // namespace
} // namespace kelvara

int main(int argc, char **argv)
{
    // Set before the application object is made, since Qt picks its platform plugin then; a
    // platform chosen by the user is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    return kelvara::runBenchmarks(
        argc, argv, kelvara::registerBenchmarks, [] { kelvara::g_library.reset(); },
        [](int &count, char **arguments) -> std::unique_ptr<QCoreApplication> {
            return std::make_unique<QGuiApplication>(count, arguments);
        });
}
