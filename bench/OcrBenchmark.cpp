// Text recognition of twenty scanned invoice pages on all cores: the
// recogniser alone (its engine pool, a page per core), the import's
// recognition (image-only PDF in, text layer written out) of the pages as one
// document and as one-page documents through an import queue, against bare
// Tesseract, the `tesseract` command run once per page, as many at a time as
// there are cores, on the same pages as PNG files, and against `ocrmypdf`
// with a job per core on the same pages as one PDF.
//
// All do the same work: Tesseract's defaults (English, automatic page
// layout, word lists on, doubtful lines read again inverted), words with
// boxes out (the command writes TSV). The recogniser and the command read
// the PNG files inside the timing. The command runs with OMP_THREAD_LIMIT=1,
// as the recogniser's engines do: OpenMP teams in parallel processes only
// oversubscribe the cores. Each command pays for loading its language data;
// that is what one process per page costs.
//
// The import queue runs as many imports at once as its width: 4 once the
// library is ready. With more cores than that, the queue is timed at a width
// of one import per core as well. The last lines give the core count, the
// width and each import figure's ratio to ocrmypdf.
#include "BenchmarkMain.h"

#include "core/analysis/AnalysisFixtures.h" // tests/core/analysis: rasterisedPage()
#include "core/analysis/ImportOCR.h"
#include "core/analysis/TesseractEnginePool.h"
#include "core/analysis/mxVisionOCR.h"
#include "core/foundation/threading/OperationQueue.h"
#include "core/pdf/ScannedPagesPdf.h"

#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThreadPool>

#include <atomic>
#include <cstdio>
#include <map>
#include <memory>
#include <string>

namespace kelvara {
namespace {

const int kPages = benchmarkCount("KELVARA_BENCH_OCR_PAGES", 20);
// The import queue's width once the library is ready.
constexpr int kReadyWidth = 4;

int cores()
{
    return TesseractEnginePool::shared().threadCount();
}

// Seconds per run of each variant, for the ratios to ocrmypdf.
std::map<std::string, double> &secondsPerRun()
{
    static std::map<std::string, double> seconds;
    return seconds;
}

void noteSeconds(const std::string &variant, const QElapsedTimer &timer, const benchmark::State &state)
{
    if (state.iterations() > 0)
        secondsPerRun()[variant] = double(timer.nsecsElapsed()) / 1e9 / double(state.iterations());
}

// A one-page PDF written by hand, with its text in the standard Helvetica
// (QtPdf draws it with its own built-in font, so no font set-up is needed).
QByteArray invoicePdf(int number)
{
    QByteArray content = "BT /F1 16 Tf 60 780 Td (Acme Trading GmbH - Invoice) Tj ET\n";
    const auto line = [&content](double x, double y, double size, const QByteArray &text) {
        content += "BT /F1 " + QByteArray::number(size) + " Tf " + QByteArray::number(x) + ' ' + QByteArray::number(y)
            + " Td (" + text + ") Tj ET\n";
    };
    line(60, 750, 10, "Invoice number 2024-" + QByteArray::number(100 + number) + "   Date 03.04.2024");
    line(60, 736, 10, "Customer: Example Retail Ltd, 12 High Street, London");
    for (int row = 0; row < 28; ++row) {
        const double y = 700 - row * 20;
        const int quantity = 1 + (row * 7 + number) % 9;
        line(60, y, 10, QByteArray::number(row + 1) + "  Article " + QByteArray::number(4711 + row * 13)
                            + " stainless fitting type " + QByteArray("ABCDEFGH").mid(row % 8, 1));
        line(360, y, 10, QByteArray::number(quantity) + " x 12,50");
        line(470, y, 10, QByteArray::number(quantity * 12.5, 'f', 2).replace('.', ',') + " EUR");
    }
    line(360, 120, 11, "Total net 1.234,50 EUR");
    line(360, 104, 11, "VAT 19% 234,56 EUR");
    line(360, 88, 11, "Total 1.469,06 EUR");
    line(60, 60, 8, "IBAN DE89 3704 0044 0532 0130 00   Payable within 14 days");

    QByteArray pdf = "%PDF-1.4\n";
    QList<qsizetype> offsets;
    const auto object = [&](const QByteArray &body) {
        offsets.append(pdf.size());
        pdf += QByteArray::number(offsets.size()) + " 0 obj\n" + body + "\nendobj\n";
    };
    object("<< /Type /Catalog /Pages 2 0 R >>");
    object("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    object("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 4 0 R "
           "/Resources << /Font << /F1 5 0 R >> >> >>");
    object("<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "endstream");
    object("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    const qsizetype xref = pdf.size();
    pdf += "xref\n0 " + QByteArray::number(offsets.size() + 1) + "\n0000000000 65535 f \n";
    for (const qsizetype offset : offsets)
        pdf += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    pdf += "trailer\n<< /Size " + QByteArray::number(offsets.size() + 1) + " /Root 1 0 R >>\nstartxref\n"
        + QByteArray::number(xref) + "\n%%EOF\n";
    return pdf;
}

// The page as a scanner gives it: 300 dpi grey, a little turned, with noise.
QImage scannedPage(const QByteArray &pdf, int number)
{
    const QImage rendered = test::rasterisedPage(pdf, 300);
    QImage page(rendered.size(), QImage::Format_RGB32);
    page.fill(Qt::white);
    QPainter painter(&page);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.translate(page.width() / 2.0, page.height() / 2.0);
    painter.rotate(number % 2 ? 0.4 : -0.3);
    painter.translate(-page.width() / 2.0, -page.height() / 2.0);
    painter.drawImage(0, 0, rendered);
    painter.end();
    QImage gray = page.convertToFormat(QImage::Format_Grayscale8);
    QRandomGenerator noise(quint32(number + 1));
    for (int y = 0; y < gray.height(); ++y) {
        uchar *row = gray.scanLine(y);
        for (int x = 0; x < gray.width(); ++x)
            row[x] = uchar(std::clamp(int(row[x]) + int(noise.bounded(25)) - 12, 0, 255));
    }
    gray.setDotsPerMeterX(rendered.dotsPerMeterX());
    gray.setDotsPerMeterY(rendered.dotsPerMeterY());
    return gray;
}

struct ScannedPages
{
    QTemporaryDir folder;
    QStringList files;      // PNG, a page each
    QList<QByteArray> pdfs; // image-only PDFs, a page each
    QByteArray document;    // the image-only PDF of all pages
};

ScannedPages &scannedPages()
{
    static ScannedPages *pages = [] {
        auto made = new ScannedPages;
        QList<QByteArray> images;
        for (int i = 0; i < kPages; ++i) {
            const QString file = made->folder.filePath(QStringLiteral("page-%1.png").arg(i + 1));
            scannedPage(invoicePdf(i), i).save(file);
            made->files.append(file);
            QFile read(file);
            read.open(QIODevice::ReadOnly);
            images.append(read.readAll());
            made->pdfs.append(ScannedPagesPdf::build({images.last()}).value_or(QByteArray()));
        }
        made->document = ScannedPagesPdf::build(images).value_or(QByteArray());
        return made;
    }();
    return *pages;
}

void recogniser(benchmark::State &state)
{
    const QStringList &files = scannedPages().files;
    qsizetype words = 0;
    scannedPages(); // made before the timing
    QElapsedTimer timer;
    timer.start();
    for (auto _ : state) {
        QList<QFuture<Result<SmartFoundPage>>> futures;
        QList<std::shared_ptr<mxVisionOCR>> recognisers;
        for (const QString &file : files) {
            auto ocr = mxVisionOCR::create({}, std::nullopt, false, mxVisionOCR::RecognitionLevel::accurate, true);
            futures.append(ocr->performAsync(QImage(file)));
            recognisers.append(std::move(ocr));
        }
        words = 0;
        for (QFuture<Result<SmartFoundPage>> &future : futures) {
            const Result<SmartFoundPage> page = future.result();
            if (!page) {
                state.SkipWithError(page.error().message.toStdString().c_str());
                return;
            }
            words += page.value().items->size();
        }
    }
    noteSeconds("engine-pool", timer, state);
    state.counters["pages"] = kPages;
    state.counters["words"] = double(words);
    state.counters["cores"] = cores();
}

void bareTesseract(benchmark::State &state)
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("tesseract"));
    if (program.isEmpty()) {
        state.SkipWithError("the tesseract command is not installed");
        return;
    }
    const QStringList &files = scannedPages().files;
    QThreadPool processes;
    processes.setMaxThreadCount(cores());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("OMP_THREAD_LIMIT"), QStringLiteral("1"));
    std::atomic_int failures = 0;
    scannedPages(); // made before the timing
    QElapsedTimer timer;
    timer.start();
    for (auto _ : state) {
        for (const QString &file : files) {
            processes.start([&, file] {
                QProcess tesseract;
                tesseract.setProcessEnvironment(environment);
                tesseract.start(program, {file, file + QStringLiteral(".bare"), QStringLiteral("-l"),
                                          QStringLiteral("eng"), QStringLiteral("tsv")});
                if (!tesseract.waitForFinished(-1) || tesseract.exitCode() != 0)
                    ++failures;
            });
        }
        processes.waitForDone();
    }
    noteSeconds("tesseract-command", timer, state);
    if (failures > 0)
        state.SkipWithError("the tesseract command failed");
    state.counters["pages"] = kPages;
    state.counters["cores"] = cores();
}

// The recognition settings of the other variants (Tesseract's defaults): the
// accurate level with the word lists.
class TesseractDefaults final : public SmartOCRDelegate
{
public:
    std::optional<bool> shouldPerformBest() override { return true; }
    std::optional<bool> shouldPerformLanguageCorrection() override { return true; }
};

ImportOCR::Options importOptions(int maxPages)
{
    static const auto defaults = std::make_shared<TesseractDefaults>();
    ImportOCR::Options options;
    options.delegate = defaults;
    options.maxPages = maxPages;
    return options;
}

// The import's recognition of the pages as one image-only PDF: every page
// recognised, all sent to the pool at once, the text layer written into the
// PDF.
void importDocument(benchmark::State &state)
{
    const ImportOCR::Options options = importOptions(kPages);
    scannedPages(); // made before the timing
    QElapsedTimer timer;
    timer.start();
    for (auto _ : state) {
        if (!ImportOCR::recognizePDFText(scannedPages().document, options)) {
            state.SkipWithError("the import's recognition failed");
            return;
        }
    }
    noteSeconds("import-document", timer, state);
    state.counters["pages"] = kPages;
    state.counters["cores"] = cores();
}

// The pages as one-page documents imported through a queue of `width`
// imports at a time, each recognising its page as an import does.
void importQueue(benchmark::State &state, int width)
{
    std::atomic_int failures = 0;
    scannedPages(); // made before the timing
    QElapsedTimer timer;
    timer.start();
    for (auto _ : state) {
        OperationQueue queue(width);
        for (const QByteArray &pdf : scannedPages().pdfs) {
            queue.addOperation(std::make_shared<BlockOperation>([&pdf, &failures] {
                if (!ImportOCR::recognizePDFText(pdf, importOptions(ImportOCR::kMaxPages)))
                    ++failures;
            }));
        }
        queue.waitUntilAllOperationsAreFinished();
    }
    noteSeconds("import-queue-width-" + std::to_string(width), timer, state);
    if (failures > 0)
        state.SkipWithError("the import's recognition failed");
    state.counters["pages"] = kPages;
    state.counters["cores"] = cores();
    state.counters["width"] = width;
}

// ocrmypdf over the same pages as one image-only PDF, one job per core.
// Named as a layer so that the table prints its ratio to bare Tesseract
// beside the import's.
void ocrmypdf(benchmark::State &state)
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("ocrmypdf"));
    if (program.isEmpty()) {
        state.SkipWithError("the ocrmypdf command is not installed");
        return;
    }
    const QString input = scannedPages().folder.filePath(QStringLiteral("pages.pdf"));
    {
        QFile out(input);
        out.open(QIODevice::WriteOnly);
        out.write(scannedPages().document);
    }
    const QString output = scannedPages().folder.filePath(QStringLiteral("pages-ocr.pdf"));
    scannedPages(); // made before the timing
    QElapsedTimer timer;
    timer.start();
    for (auto _ : state) {
        QProcess process;
        process.start(program, {QStringLiteral("-q"), QStringLiteral("-l"), QStringLiteral("eng"), QStringLiteral("-j"),
                                QString::number(cores()), QStringLiteral("--output-type"), QStringLiteral("pdf"),
                                QStringLiteral("--force-ocr"), input, output});
        if (!process.waitForFinished(-1) || process.exitCode() != 0) {
            state.SkipWithError("the ocrmypdf command failed");
            return;
        }
    }
    noteSeconds("ocrmypdf-command", timer, state);
    state.counters["pages"] = kPages;
    state.counters["cores"] = cores();
}

// The widths the queue is timed at: the ready width, and one import per
// core when there are more cores.
QList<int> queueWidths()
{
    QList<int> widths{kReadyWidth};
    if (cores() > kReadyWidth)
        widths.append(cores());
    return widths;
}

void registerBenchmarks()
{
    const std::string work = "Recognise" + std::to_string(kPages) + "Pages/";
    const auto add = [&](const std::string &variant, auto function) {
        benchmark::RegisterBenchmark((work + variant).c_str(), function)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->Iterations(3);
    };
    add("layer-import-document", importDocument);
    for (const int width : queueWidths())
        add("layer-import-queue-width-" + std::to_string(width),
            [width](benchmark::State &state) { importQueue(state, width); });
    add("layer-ocrmypdf-command", ocrmypdf);
    add("layer-engine-pool", recogniser);
    add("bare-tesseract-command", bareTesseract);
}

// The import figures beside ocrmypdf's, with the cores and the queue's width.
void printRatiosToOcrmypdf()
{
    const std::map<std::string, double> &seconds = secondsPerRun();
    std::printf("\n%d pages, %d cores, import queue width %d once ready\n", kPages, cores(), kReadyWidth);
    const auto ocrmypdf = seconds.find("ocrmypdf-command");
    const auto bare = seconds.find("tesseract-command");
    for (const auto &[variant, value] : seconds) {
        if (variant.rfind("import", 0) != 0 && variant != "engine-pool")
            continue;
        std::printf("%-28s %9.0f ms", variant.c_str(), value * 1000);
        if (bare != seconds.end() && bare->second > 0)
            std::printf("   %5.2fx tesseract command", value / bare->second);
        if (ocrmypdf != seconds.end() && ocrmypdf->second > 0)
            std::printf("   %5.2fx ocrmypdf -j %d", value / ocrmypdf->second, cores());
        std::printf("\n");
    }
}

} // namespace
} // namespace kelvara

int main(int argc, char **argv)
{
    return kelvara::runBenchmarks(argc, argv, kelvara::registerBenchmarks, kelvara::printRatiosToOcrmypdf);
}
