// Importing one-page text PDFs in one run, beside a bare pipeline doing the
// same work in the same run (the ratio is printed in a table after the runs,
// the target beside it):
//   Import/layer: the import module of a ready library (the program's import
//   operation, four at a time; the files have a text layer, so no page is
//   recognised, and a payment code is looked for on page 1) imports N A4
//   files handed over at once (N = 50; KELVARA_BENCH_IMPORT_FILES changes
//   it; every tenth file carries an EPC payment code as an image beside its
//   text) until its queue is empty and the run's report has saved. Each run
//   gets a fresh library (not timed). Counters: documents per second, and
//   the longest time the main thread spent away from its event loop
//   ("stall_ms").
//   Import/bare: four threads take the files in turn; each reads the file,
//   reads the words of every page with their boxes in one pass with poppler
//   (as `pdftotext -bbox-layout` reads them; the import's feature script
//   needs both) and joins them into the text, renders page 1 at 150 dpi with
//   QtPdf, turns it grey over white in place and hands it to ZXing for QR
//   codes (counter "codes": the codes it found), copies the file into a
//   folder (the copy and the folder synced to disk before the row names it,
//   as the import stores its file) and inserts one row into an SQLite table
//   (its own transaction, as each import saves its document). It does not run a script over the
//   words, write a copy of the PDF with qpdf, look for an embedded e-invoice
//   or for duplicates, or keep a transaction log, as the import does.
//   ImportScanned/layer: the same import of M scanned A4 pages (300 dpi grey
//   PNGs in image-only PDFs, a page each; M = 20,
//   KELVARA_BENCH_IMPORT_SCANS changes it): each page is recognised, its
//   text layer written, its text read and page 1 scanned for a code.
//   ImportScanned/bare: the `tesseract` command on the same pages as PNG
//   files (English, words with boxes out as TSV), four at a time, each with
//   OMP_THREAD_LIMIT=1 as the program's engines run.
// HOME and the XDG folders point at a temporary folder.
#include "app/inbound/ImportModuleFactory.h"
#include "core/foundation/threading/OperationQueue.h"
#include "core/foundation/types/Identifiers.h"
#include "core/library/Library.h"
#include "core/library/LibraryModuleRegistry.h"
#include "core/library/LibraryController.h"
#include "core/library/MVImportSession.h"
#include "core/pdf/PageImages.h"
#include "core/pdf/PdfTextExtractor.h"
#include "core/pdf/ScannedPagesPdf.h"
#include "core/payments/PaymentQRCodeImage.h"
#include "core/storage/MxStorageSystem.h"

#include <QCoreApplication>
#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QPdfDocument>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>

#include <ZXing/ReadBarcode.h>

#include <poppler-document.h>
#include <poppler-page.h>

#include "BenchmarkMain.h"
#include "FilledLibrary.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

namespace kelvara {
namespace {

const int kFiles = benchmarkCount("KELVARA_BENCH_IMPORT_FILES", 50);
// The import queue's width once the library is ready; the bare side uses as
// many threads.
constexpr int kWidth = 4;
const int kScans = benchmarkCount("KELVARA_BENCH_IMPORT_SCANS", 20);
constexpr double kTargetRatio = 1.5;
// With KELVARA_BENCH_TRACE set, main-thread stalls longer than this are
// printed.
const int kTraceMs = benchmarkCount("KELVARA_BENCH_TRACE_MS", 500);


// The samples of an EPC code of the invoice's total, a pixel a module.
QByteArray codeSamples(int &side)
{
    const QImage code = paymentQRCodeImage(QStringLiteral("BCD\n002\n1\nSCT\n\nAcme Trading GmbH\n"
                                                          "DE89370400440532013000\nEUR1469.06"),
                                           1)
                            .value();
    side = code.width();
    QByteArray samples;
    for (int y = 0; y < code.height(); ++y)
        samples.append(reinterpret_cast<const char *>(code.constScanLine(y)), code.width());
    return samples;
}

// A one-page A4 invoice (enough letters that no recognition of the page is
// needed), made distinct by its number; its text in the standard Helvetica;
// every tenth with its payment code as an image, 2.5 points a module.
QByteArray smallPdf(int number)
{
    QByteArray content;
    const auto line = [&content](double y, const QByteArray &text) {
        content += "BT /F1 10 Tf 60 " + QByteArray::number(y) + " Td (" + text + ") Tj ET\n";
    };
    line(780, "Acme Trading GmbH - Invoice number 2024-" + QByteArray::number(number) + "   Date 03.04.2024");
    line(764, "Customer: Example Retail Ltd, 12 High Street, London");
    for (int row = 0; row < 24; ++row) {
        const int quantity = 1 + (row * 7 + number) % 9;
        line(730 - row * 22, QByteArray::number(row + 1) + "  Article " + QByteArray::number(4711 + row * 13)
                                 + " stainless fitting   " + QByteArray::number(quantity) + " x 12,50   "
                                 + QByteArray::number(quantity * 12.5, 'f', 2).replace('.', ',') + " EUR");
    }
    line(150, "Total net 1.234,50 EUR   VAT 19% 234,56 EUR   Total 1.469,06 EUR");
    line(120, "IBAN DE89 3704 0044 0532 0130 00   Payable within 14 days");
    QByteArray code;
    if (number % 10 == 0) {
        int side = 0;
        const QByteArray samples = codeSamples(side);
        const QByteArray drawn = QByteArray::number(side * 2.5);
        content += "q " + drawn + " 0 0 " + drawn + " 430 20 cm /Code Do Q\n";
        code = "6 0 obj <</Type /XObject /Subtype /Image /Width " + QByteArray::number(side) + " /Height "
               + QByteArray::number(side) + " /ColorSpace /DeviceGray /BitsPerComponent 8 /Length "
               + QByteArray::number(samples.size()) + ">> stream\n" + samples + "\nendstream endobj\n";
    }
    return "%PDF-1.4\n1 0 obj <</Type /Catalog /Pages 2 0 R>> endobj\n"
           "2 0 obj <</Type /Pages /Kids [3 0 R] /Count 1>> endobj\n"
           "3 0 obj <</Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources <</Font <</F1 4 0 R>>"
           + QByteArray(code.isEmpty() ? "" : " /XObject <</Code 6 0 R>>")
           + ">> /Contents 5 0 R>> endobj\n"
             "4 0 obj <</Type /Font /Subtype /Type1 /BaseFont /Helvetica>> endobj\n"
             "5 0 obj <</Length "
           + QByteArray::number(content.size()) + ">> stream\n" + content + "endstream endobj\n" + code
           + "trailer <</Root 1 0 R>>\n%%EOF\n";
}

// The invoice as a scanner gives it: 300 dpi grey PNG bytes, with noise.
QByteArray scannedPng(int number)
{
    QByteArray pdf = smallPdf(number);
    QBuffer buffer(&pdf);
    buffer.open(QIODevice::ReadOnly);
    QPdfDocument document;
    document.load(&buffer);
    QImage grey = PageImages::grayOnWhite(document.render(0, QSize(2480, 3508)));
    QRandomGenerator noise(quint32(number + 1));
    for (int y = 0; y < grey.height(); ++y) {
        uchar *row = grey.scanLine(y);
        for (int x = 0; x < grey.width(); ++x)
            row[x] = uchar(std::clamp(int(row[x]) + int(noise.bounded(25)) - 12, 0, 255));
    }
    grey.setDotsPerMeterX(11811);
    grey.setDotsPerMeterY(11811);
    QByteArray png;
    QBuffer out(&png);
    out.open(QIODevice::WriteOnly);
    if (!grey.save(&out, "PNG"))
        std::abort();
    return png;
}

// The N files to import and the M scans (image-only PDFs to import, the
// same pages as PNG files for the bare side), written once.
class SourceFiles
{
public:
    SourceFiles()
    {
        for (int i = 0; i < kFiles; ++i)
            urls.append(write(QStringLiteral("receipt %1.pdf").arg(i), smallPdf(i)));
        for (int i = 0; i < kScans; ++i) {
            const QByteArray png = scannedPng(i);
            scannedUrls.append(write(QStringLiteral("scan %1.pdf").arg(i), ScannedPagesPdf::build({png}).value_or(QByteArray())));
            scannedPngs.append(write(QStringLiteral("scan %1.png").arg(i), png).toLocalFile());
        }
    }
    QList<QUrl> urls;
    QList<QUrl> scannedUrls;
    QStringList scannedPngs;

private:
    QUrl write(const QString &name, const QByteArray &bytes)
    {
        const QString path = m_folder.filePath(name);
        QFile file(path);
        if (bytes.isEmpty() || !file.open(QIODevice::WriteOnly) || file.write(bytes) < 0)
            std::abort();
        return QUrl::fromLocalFile(path);
    }

    QTemporaryDir m_folder;
};

std::unique_ptr<SourceFiles> g_sources;

SourceFiles &sources()
{
    if (!g_sources)
        g_sources = std::make_unique<SourceFiles>();
    return *g_sources;
}

void importLayer(benchmark::State &state, const QList<QUrl> &urls)
{
    LibraryServices services;
    services.makeImportModule = [](Library &library) { return makeImportModule(library, ImportModuleHooks{}); };
    qint64 longestStall = 0;
    int imported = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir folder;
        const QUrl url = emptyLibraryIn(folder, QStringLiteral("Bench.kelvara-space"));
        LibraryController controller{services};
        const std::shared_ptr<Library> library = openToReady(controller, url);
        if (!library || !importModuleOf(*library)) {
            state.SkipWithError("the library did not become ready");
            break;
        }
        auto session = std::make_shared<MVImportSession>();
        session->isManualMode = true;
        state.ResumeTiming();

        importModuleOf(*library)->addImportURLs(urls, session);
        // The loop sleeps until an event comes; the tick wakes it at least
        // every 5 ms, so a longer gap is time the main thread was kept away.
        QTimer tick;
        tick.start(5);
        QElapsedTimer sinceLoop;
        sinceLoop.start();
        while (library->importQueue()->operationCount() > 0) {
            const qint64 gap = sinceLoop.restart();
            if (gap > kTraceMs && qEnvironmentVariableIsSet("KELVARA_BENCH_TRACE"))
                std::fprintf(stderr, "stall %lld ms, %lld queued\n", gap, library->importQueue()->operationCount());
            longestStall = std::max(longestStall, gap);
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
        tick.stop();
        QCoreApplication::processEvents();

        state.PauseTiming();
        imported = session->importCount.load();
        controller.closeAllDocuments();
        QElapsedTimer closing;
        closing.start();
        while (library->libraryState() != LibraryState::closed && closing.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        state.ResumeTiming();
    }
    if (imported != urls.size())
        state.SkipWithError("not every file became a document");
    state.counters["documents_per_s"] =
        benchmark::Counter(double(urls.size()) * double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["stall_ms"] = double(longestStall);
}

// Writes the bytes as a new file and syncs it and its folder to disk.
void writeSynced(const QString &path, const QByteArray &bytes)
{
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.flush()
        || ::fsync(out.handle()) != 0)
        std::abort();
    out.close();
    const int folder = ::open(QFile::encodeName(QFileInfo(path).absolutePath()).constData(),
                              O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0 || ::fsync(folder) != 0)
        std::abort();
    ::close(folder);
}

// What the bare pipeline does with one file besides the insert: read it,
// read every page's words with their boxes in one pass and join them into
// the text, render page 1 at 150 dpi, turn it grey over white in place, look
// for QR codes, copy it to disk. The number of codes found.
int readRenderScanCopy(const QString &source, const QString &target, QString &text)
{
    QFile file(source);
    if (!file.open(QIODevice::ReadOnly))
        std::abort();
    QByteArray bytes = file.readAll();
    const std::unique_ptr<poppler::document> words(
        poppler::document::load_from_raw_data(bytes.constData(), int(bytes.size())));
    if (!words)
        std::abort();
    for (int page = 0; page < words->pages(); ++page) {
        const std::unique_ptr<poppler::page> read(words->create_page(page));
        for (const poppler::text_box &word : read->text_list()) {
            const poppler::ustring unicode = word.text();
            text += QString::fromUtf16(reinterpret_cast<const char16_t *>(unicode.data()), qsizetype(unicode.size()));
            text += word.has_space_after() ? u' ' : u'\n';
            benchmark::DoNotOptimize(word.bbox());
        }
    }
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QPdfDocument document;
    document.load(&buffer);
    if (document.status() != QPdfDocument::Status::Ready)
        std::abort();
    const QSizeF points = document.pagePointSize(0);
    const QSize pixels(int(std::lround(points.width() * 150 / 72)), int(std::lround(points.height() * 150 / 72)));
    QImage rendered = document.render(0, pixels);
    if (rendered.format() != QImage::Format_ARGB32)
        std::abort();
    uchar *bits = rendered.bits();
    for (int y = 0; y < rendered.height(); ++y) {
        uchar *row = bits + y * rendered.bytesPerLine();
        for (int x = 0; x < rendered.width(); ++x) {
            const QRgb pixel = reinterpret_cast<const QRgb *>(row)[x];
            const int alpha = qAlpha(pixel);
            row[x] = uchar((qGray(pixel) * alpha + 255 * (255 - alpha)) / 255);
        }
    }
    const ZXing::ImageView view(bits, rendered.width(), rendered.height(), ZXing::ImageFormat::Lum,
                                int(rendered.bytesPerLine()));
    const int codes =
        int(ZXing::ReadBarcodes(view, ZXing::DecodeHints().setFormats(ZXing::BarcodeFormat::QRCode)).size());
    writeSynced(target, bytes);
    return codes;
}

void importBare(benchmark::State &state)
{
    SourceFiles &files = sources();
    std::atomic<int> codes{0};
    // Keeps PDFium and poppler's global state between the documents, as
    // the program does.
    QPdfDocument keptOpen;
    const QByteArray keptBytes = smallPdf(1);
    const std::unique_ptr<poppler::document> keptWords(
        poppler::document::load_from_raw_data(keptBytes.constData(), int(keptBytes.size())));
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir folder;
        sqlite3 *db = nullptr;
        if (sqlite3_open(QFile::encodeName(folder.filePath(QStringLiteral("bare.sqlite"))).constData(), &db) != SQLITE_OK)
            std::abort();
        sqlite3_exec(db, "PRAGMA journal_mode=WAL; CREATE TABLE doc(uid TEXT, title TEXT, asset TEXT, content TEXT)",
                     nullptr, nullptr, nullptr);
        sqlite3_stmt *insert = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO doc VALUES(?, ?, ?, ?)", -1, &insert, nullptr);
        QMutex insertLock;
        std::atomic<int> next{0};
        state.ResumeTiming();
        std::vector<std::thread> workers;
        for (int w = 0; w < kWidth; ++w) {
            workers.emplace_back([&] {
                for (int i = next++; i < files.urls.size(); i = next++) {
                    const QUrl &url = files.urls.at(i);
                    const QString target = folder.filePath(mxUUID());
                    QString text;
                    codes += readRenderScanCopy(url.toLocalFile(), target, text);
                    const QByteArray uid = mxUUID().toUtf8();
                    const QByteArray title = url.fileName().toUtf8();
                    const QByteArray asset = target.toUtf8();
                    const QByteArray content = text.toUtf8();
                    QMutexLocker locker(&insertLock);
                    sqlite3_bind_text(insert, 1, uid.constData(), int(uid.size()), SQLITE_STATIC);
                    sqlite3_bind_text(insert, 2, title.constData(), int(title.size()), SQLITE_STATIC);
                    sqlite3_bind_text(insert, 3, asset.constData(), int(asset.size()), SQLITE_STATIC);
                    sqlite3_bind_text(insert, 4, content.constData(), int(content.size()), SQLITE_STATIC);
                    if (sqlite3_step(insert) != SQLITE_DONE)
                        std::abort();
                    sqlite3_reset(insert);
                }
            });
        }
        for (std::thread &worker : workers)
            worker.join();
        state.PauseTiming();
        sqlite3_finalize(insert);
        sqlite3_close(db);
        state.ResumeTiming();
    }
    state.counters["documents_per_s"] =
        benchmark::Counter(double(kFiles) * double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["codes"] = state.iterations() > 0 ? double(codes) / double(state.iterations()) : 0;
}

void importScannedBare(benchmark::State &state)
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("tesseract"));
    if (program.isEmpty()) {
        state.SkipWithError("the tesseract command is not installed");
        return;
    }
    const QStringList &pages = sources().scannedPngs;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("OMP_THREAD_LIMIT"), QStringLiteral("1"));
    std::atomic<int> failures{0};
    for (auto _ : state) {
        std::atomic<int> next{0};
        std::vector<std::thread> workers;
        for (int w = 0; w < kWidth; ++w) {
            workers.emplace_back([&] {
                for (int i = next++; i < pages.size(); i = next++) {
                    QProcess tesseract;
                    tesseract.setProcessEnvironment(environment);
                    tesseract.start(program, {pages.at(i), pages.at(i) + QStringLiteral(".bare"), QStringLiteral("-l"),
                                              QStringLiteral("eng"), QStringLiteral("tsv")});
                    if (!tesseract.waitForFinished(-1) || tesseract.exitCode() != 0)
                        ++failures;
                }
            });
        }
        for (std::thread &worker : workers)
            worker.join();
    }
    if (failures > 0)
        state.SkipWithError("the tesseract command failed");
    state.counters["documents_per_s"] =
        benchmark::Counter(double(pages.size()) * double(state.iterations()), benchmark::Counter::kIsRate);
}

} // namespace
} // namespace kelvara

int main(int argc, char **argv)
{
    return kelvara::runBenchmarks(
        argc, argv,
        [] {
            benchmark::RegisterBenchmark("Import/layer",
                                         [](benchmark::State &state) {
                                             kelvara::importLayer(state, kelvara::sources().urls);
                                         })
                ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
            benchmark::RegisterBenchmark("Import/bare", kelvara::importBare)
                ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
            benchmark::RegisterBenchmark("ImportScanned/layer",
                                         [](benchmark::State &state) {
                                             kelvara::importLayer(state, kelvara::sources().scannedUrls);
                                         })
                ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
            benchmark::RegisterBenchmark("ImportScanned/bare", kelvara::importScannedBare)
                ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
        },
        [] {
            kelvara::g_sources.reset();
            std::printf("Import: target ratio <= %.1f; the bare side reads the words with their boxes in one pass "
                        "(poppler), renders page 1 at 150 dpi and scans it for QR codes, copies (synced to disk), inserts, %d at a "
                        "time\n",
                        kelvara::kTargetRatio, kelvara::kWidth);
            std::printf("ImportScanned: target ratio <= %.1f; the bare side is the tesseract command on the same "
                        "pages, %d at a time\n",
                        kelvara::kTargetRatio, kelvara::kWidth);
        });
}
