// A feeder run of SANE's own test device into a library, beside a bare
// `scanimage` of the same pages in the same run (the ratio is printed in a
// table after the runs):
//   ScanToLibrary/layer-import: from the last page read to the document in
//   the library: the pages handed to the scanned-pages import as one new
//   document (a PDF built from them, then the program's import operation)
//   until the import queue is empty and the library counts the document.
//   Each run gets a fresh library and a fresh scan (neither timed).
//   ScanToLibrary/layer-engine-scan: the scanner engine's own run of the
//   same pages (open, select the feeder, scan, pages read), for scale.
//   ScanToLibrary/bare-scanimage: `scanimage --batch` of the same pages
//   (feeder, gray, the same resolution) into PNG files.
// The table's CPU ratio means nothing here: scanimage works in a process of
// its own, whose time the benchmark's CPU clock does not see.
// N pages = the test device's 10-sheet feeder; the resolution is 150 dpi
// (KELVARA_BENCH_SCAN_DPI changes it). HOME and the XDG folders point at a
// temporary folder; SANE reads a configuration with the test device alone.
#include "app/AppDefaults.h"
#include "app/inbound/ImportModuleFactory.h"
#include "app/inbound/ScannedPagesImport.h"
#include "core/foundation/environment/UserDefaults.h"
#include "core/foundation/types/Identifiers.h"
#include "core/library/Library.h"
#include "core/library/LibraryModuleRegistry.h"
#include "core/library/LibraryController.h"
#include "core/scanner/SaneBackend.h"
#include "core/scanner/ScanDeviceSession.h"
#include "core/storage/MxStorageSystem.h"

#include "support/scanner/SaneTestDevice.h"

#include "BenchmarkMain.h"
#include "FilledLibrary.h"

#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <optional>

namespace kelvara {
namespace {

const int kDpi = benchmarkCount("KELVARA_BENCH_SCAN_DPI", 150);
constexpr int kFeederSheets = 10; // the test device's feeder runs out after ten

template<typename Done>
void waitFor(const Done &done)
{
    while (!done())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// One feeder run through the scanner engine: the pages as PNG data.
std::optional<QList<QByteArray>> scanFeeder(const QString &temporaryRoot)
{
    ScanDeviceSession session(std::make_shared<SaneBackend>(QStringLiteral("test:0")), QStringLiteral("test:0"), temporaryRoot);
    std::optional<ScanStatus> opened;
    session.open([&](ScanStatus status) { opened = status; });
    waitFor([&] { return opened.has_value(); });
    if (opened->has_value())
        return std::nullopt;
    std::optional<bool> selected;
    session.select(ScanSourceKind::documentFeeder, [&](ScanOutcome<ScanCapabilities> result) { selected = result.ok(); });
    waitFor([&] { return selected.has_value(); });
    if (!*selected)
        return std::nullopt;
    ScanSettings settings;
    settings.source = ScanSourceKind::documentFeeder;
    settings.resolution = kDpi;
    settings.colorMode = ScanColorMode::grayscale;
    std::optional<ScanOutcome<QList<ScannedPage>>> scanned;
    session.scan(settings, [&](ScanOutcome<QList<ScannedPage>> result) { scanned = std::move(result); });
    waitFor([&] { return scanned.has_value(); });
    session.close();
    if (!scanned->ok())
        return std::nullopt;
    QList<QByteArray> pages;
    for (const ScannedPage &page : scanned->value())
        pages.append(page.data);
    return pages;
}

void importLayer(benchmark::State &state)
{
    LibraryServices services;
    services.makeImportModule = [](Library &library) { return makeImportModule(library, ImportModuleHooks{}); };
    for (auto _ : state) {
        QTemporaryDir folder;
        const std::optional<QList<QByteArray>> pages = scanFeeder(folder.path());
        if (!pages || pages->size() != kFeederSheets) {
            state.SkipWithError("the test device's feeder did not give its pages");
            break;
        }
        const QUrl url = emptyLibraryIn(folder, QStringLiteral("Bench.kelvara-space"));
        LibraryController controller{services};
        const std::shared_ptr<Library> library = openToReady(controller, url);
        if (!library || !importModuleOf(*library)) {
            state.SkipWithError("the library did not become ready");
            break;
        }

        QElapsedTimer timer;
        timer.start();
        ScannedPagesImport::importScannedPages(*library, *pages, ScanDestination::newDocument);
        waitFor([&] { return library->importQueue()->operationCount() == 0 && library->documentCount() == 1; });
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);

        closeToEnd(controller);
    }
    state.counters["pages"] = kFeederSheets;
}

void engineScanLayer(benchmark::State &state)
{
    for (auto _ : state) {
        QTemporaryDir folder;
        QElapsedTimer timer;
        timer.start();
        const std::optional<QList<QByteArray>> pages = scanFeeder(folder.path());
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        if (!pages || pages->size() != kFeederSheets) {
            state.SkipWithError("the test device's feeder did not give its pages");
            break;
        }
    }
    state.counters["pages"] = kFeederSheets;
}

void scanimageBare(benchmark::State &state)
{
    for (auto _ : state) {
        QTemporaryDir folder;
        QProcess scanimage;
        scanimage.setStandardErrorFile(QProcess::nullDevice()); // its page-by-page chatter
        QElapsedTimer timer;
        timer.start();
        scanimage.start(QStringLiteral("scanimage"),
                        {QStringLiteral("--device-name=test:0"), QStringLiteral("--source=Automatic Document Feeder"),
                         QStringLiteral("--mode=Gray"), QStringLiteral("--resolution=%1").arg(kDpi),
                         QStringLiteral("--format=png"), QStringLiteral("--batch=") + folder.filePath(QStringLiteral("page%d.png"))});
        if (!scanimage.waitForFinished(120000)) {
            state.SkipWithError("scanimage did not finish");
            break;
        }
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        if (QDir(folder.path()).entryList({QStringLiteral("page*.png")}, QDir::Files).size() != kFeederSheets) {
            state.SkipWithError("scanimage did not write the feeder's pages");
            break;
        }
    }
    state.counters["pages"] = kFeederSheets;
}

} // namespace
} // namespace kelvara

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Before SANE starts: it reads its configuration once.
    if (!kelvara::test::useSaneTestDevice()) {
        std::fprintf(stderr, "no SANE test backend configuration on this system\n");
        return 1;
    }
    return kelvara::runBenchmarks(
        argc, argv,
        [] {
            kelvara::registerAppDefaults(kelvara::UserDefaults::standard(), false);
            benchmark::RegisterBenchmark("ScanToLibrary/layer-import", kelvara::importLayer)
                ->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
            benchmark::RegisterBenchmark("ScanToLibrary/layer-engine-scan", kelvara::engineScanLayer)
                ->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
            benchmark::RegisterBenchmark("ScanToLibrary/bare-scanimage", kelvara::scanimageBare)
                ->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
        },
        [] {},
        [](int &count, char **arguments) -> std::unique_ptr<QCoreApplication> {
            return std::make_unique<QGuiApplication>(count, arguments);
        });
}
