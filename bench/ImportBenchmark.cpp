// Importing small PDFs in one run, beside a bare copy of the same files in
// the same run (the ratio is printed in a table after the runs):
//   Import/layer: the import module of a ready library (the program's import
//   operation; the files have a text layer, so no page is recognised)
//   imports N files handed over at once (N = 1,000;
//   KELVARA_BENCH_IMPORT_FILES changes it) until its queue is empty and the
//   run's report has saved. Each run gets a fresh library
//   (not timed). Counters: documents per second, and the longest time the
//   main thread spent away from its event loop ("stall_ms").
//   Import/bare: each file copied into a folder and one row inserted into an
//   SQLite table per file (its own transaction, as each import saves its
//   document).
// HOME and the XDG folders point at a temporary folder.
#include "app/inbound/ImportModuleFactory.h"
#include "core/foundation/threading/OperationQueue.h"
#include "core/foundation/types/Identifiers.h"
#include "core/library/Library.h"
#include "core/library/LibraryController.h"
#include "core/library/MVImportSession.h"
#include "core/storage/MxStorageSystem.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>

#include "BenchmarkMain.h"
#include "FilledLibrary.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace kelvara {
namespace {

const int kFiles = benchmarkCount("KELVARA_BENCH_IMPORT_FILES", 1000);
// With KELVARA_BENCH_TRACE set, main-thread stalls longer than this are
// printed.
const int kTraceMs = benchmarkCount("KELVARA_BENCH_TRACE_MS", 500);

// A one-page PDF with a line of text (enough letters that no recognition of
// the page is needed), made distinct by its number.
QByteArray smallPdf(int number)
{
    const QByteArray content = "BT /F1 12 Tf 20 150 Td (Receipt number " + QByteArray::number(number) + ") Tj ET\n";
    return "%PDF-1.4\n1 0 obj <</Type /Catalog /Pages 2 0 R>> endobj\n"
           "2 0 obj <</Type /Pages /Kids [3 0 R] /Count 1>> endobj\n"
           "3 0 obj <</Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources <</Font <</F1 4 0 R>>>> "
           "/Contents 5 0 R>> endobj\n"
           "4 0 obj <</Type /Font /Subtype /Type1 /BaseFont /Helvetica>> endobj\n"
           "5 0 obj <</Length "
           + QByteArray::number(content.size()) + ">> stream\n" + content
           + "endstream endobj\ntrailer <</Root 1 0 R>>\n%%EOF\n";
}

// The N files to import, written once.
class SourceFiles
{
public:
    SourceFiles()
    {
        for (int i = 0; i < kFiles; ++i) {
            const QString path = m_folder.filePath(QStringLiteral("receipt %1.pdf").arg(i));
            QFile file(path);
            if (!file.open(QIODevice::WriteOnly) || file.write(smallPdf(i)) < 0)
                std::abort();
            urls.append(QUrl::fromLocalFile(path));
        }
    }
    QList<QUrl> urls;

private:
    QTemporaryDir m_folder;
};

std::unique_ptr<SourceFiles> g_sources;

SourceFiles &sources()
{
    if (!g_sources)
        g_sources = std::make_unique<SourceFiles>();
    return *g_sources;
}

void importLayer(benchmark::State &state)
{
    SourceFiles &files = sources();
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
        if (!library || !library->modules().importModule()) {
            state.SkipWithError("the library did not become ready");
            break;
        }
        auto session = std::make_shared<MVImportSession>();
        session->isManualMode = true;
        state.ResumeTiming();

        library->modules().importModule()->addImportURLs(files.urls, session);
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
    if (imported != kFiles)
        state.SkipWithError("not every file became a document");
    state.counters["documents_per_s"] =
        benchmark::Counter(double(kFiles) * double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["stall_ms"] = double(longestStall);
}

void importBare(benchmark::State &state)
{
    SourceFiles &files = sources();
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir folder;
        sqlite3 *db = nullptr;
        if (sqlite3_open(QFile::encodeName(folder.filePath(QStringLiteral("bare.sqlite"))).constData(), &db) != SQLITE_OK)
            std::abort();
        sqlite3_exec(db, "PRAGMA journal_mode=WAL; CREATE TABLE doc(uid TEXT, title TEXT, asset TEXT)", nullptr,
                     nullptr, nullptr);
        sqlite3_stmt *insert = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO doc VALUES(?, ?, ?)", -1, &insert, nullptr);
        state.ResumeTiming();
        for (const QUrl &url : files.urls) {
            const QString target = folder.filePath(mxUUID());
            if (!QFile::copy(url.toLocalFile(), target))
                std::abort();
            const QByteArray uid = mxUUID().toUtf8();
            const QByteArray title = url.fileName().toUtf8();
            const QByteArray asset = target.toUtf8();
            sqlite3_bind_text(insert, 1, uid.constData(), int(uid.size()), SQLITE_STATIC);
            sqlite3_bind_text(insert, 2, title.constData(), int(title.size()), SQLITE_STATIC);
            sqlite3_bind_text(insert, 3, asset.constData(), int(asset.size()), SQLITE_STATIC);
            if (sqlite3_step(insert) != SQLITE_DONE)
                std::abort();
            sqlite3_reset(insert);
        }
        state.PauseTiming();
        sqlite3_finalize(insert);
        sqlite3_close(db);
        state.ResumeTiming();
    }
    state.counters["documents_per_s"] =
        benchmark::Counter(double(kFiles) * double(state.iterations()), benchmark::Counter::kIsRate);
}

} // namespace
} // namespace kelvara

int main(int argc, char **argv)
{
    return kelvara::runBenchmarks(
        argc, argv,
        [] {
            benchmark::RegisterBenchmark("Import/layer", kelvara::importLayer)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
            benchmark::RegisterBenchmark("Import/bare", kelvara::importBare)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
        },
        [] { kelvara::g_sources.reset(); });
}
