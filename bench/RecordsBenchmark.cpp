// Importing a batch of document records into a library shown in its window,
// with and without thousands of tags, in one run (the ratio is printed in a
// table after the runs):
//   Records/baseline: a fresh library without tags, shown in the classic
//   main view (offscreen) with the sidebar's usual refresh waits, imports
//   one JSON file of N untagged records (N = 50,000;
//   KELVARA_BENCH_RECORDS changes it) until its import queue is empty;
//   Records/layer: the same import into a library that holds T tags
//   (T = 5,000; KELVARA_BENCH_RECORD_TAGS), made before the run.
// Targets: time ratio at most 1.5; the peak memory the import adds
// ("added_mb", the peak resident set over the resident set before the
// import) at most 1.2 times that without tags (printed at the end); after
// the import the resident set stays flat over 10 s at rest
// ("idle_growth_mb").
#include "app/inbound/ImportModuleFactory.h"
#include "core/foundation/threading/OperationQueue.h"
#include "core/foundation/types/Identifiers.h"
#include "core/library/Library.h"
#include "core/library/LibraryModuleRegistry.h"
#include "core/library/LibraryController.h"
#include "core/library/MVImportSession.h"
#include "core/model/ContextHelpers.h"
#include "core/model/TagSchema.h"
#include "core/storage/MxStorageSystem.h"
#include "gui/window/MVKelvaraWindow.h"
#include "gui/window/MVMainViewController.h"

#include "BenchmarkMain.h"
#include "FilledLibrary.h"
#include "ProcessMemory.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>

namespace kelvara {
namespace {

const int kRecords = benchmarkCount("KELVARA_BENCH_RECORDS", 50000);
const int kTags = benchmarkCount("KELVARA_BENCH_RECORD_TAGS", 5000);

std::map<std::string, double> g_addedMB;

// The records, one JSON file written once.
const QString &recordsFile()
{
    static QTemporaryDir folder;
    static const QString path = [] {
        QJsonArray records;
        for (int i = 0; i < kRecords; ++i)
            records.append(QJsonObject{{QStringLiteral("title"), QStringLiteral("Record %1").arg(i)},
                                       {QStringLiteral("gross"), QStringLiteral("%1.50").arg(i)}});
        const QString file = folder.filePath(QStringLiteral("records.json"));
        QFile out(file);
        if (!out.open(QIODevice::WriteOnly) || out.write(QJsonDocument(records).toJson(QJsonDocument::Compact)) < 0)
            std::abort();
        return file;
    }();
    return path;
}

void settle(int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

void importRecords(benchmark::State &state, int tags, const std::string &name)
{
    const QUrl records = QUrl::fromLocalFile(recordsFile());
    LibraryServices services;
    services.makeImportModule = [](Library &library) { return makeImportModule(library, ImportModuleHooks{}); };
    int imported = 0;
    double addedMB = 0;
    double idleGrowthMB = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir folder;
        const QUrl url = emptyLibraryIn(folder, QStringLiteral("Bench.kelvara-space"));
        LibraryController controller{services};
        std::shared_ptr<Library> library = openToReady(controller, url);
        if (!library || !importModuleOf(*library)) {
            state.SkipWithError("the library did not become ready");
            break;
        }
        if (tags > 0) {
            const std::shared_ptr<Context> moc = library->moc();
            moc->performAndWait([&] {
                for (int i = 0; i < tags; ++i)
                    TagSchema::mxCreateRecord(moc.get(), mxUUID(), QStringLiteral("Tag %1").arg(i));
            });
            moc->processPendingChanges();
            if (!mxSaveAndHandleError(*moc))
                std::abort();
        }
        auto *window = new MVKelvaraWindow;
        MVMainViewController *view = makeController<MVMainViewController>(library);
        window->setCentralWidget(view->view());
        window->resize(1200, 800);
        window->show();
        settle(2000); // the tree and its counts shown
        resetPeakResident();
        const qint64 before = residentKB();
        auto session = std::make_shared<MVImportSession>();
        session->isManualMode = true;
        state.ResumeTiming();

        importModuleOf(*library)->addImportURLs({records}, session);
        // The file is read on the queue and its records imported one by
        // one: done when every record is a document and the queue is empty.
        const std::shared_ptr<Context> moc = library->moc();
        QElapsedTimer poll;
        poll.start();
        for (;;) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            if (poll.elapsed() < 200)
                continue;
            poll.restart();
            qint64 documents = 0;
            moc->performAndWait([&] { documents = mxCount(*moc, QStringLiteral("DocumentSchema"), std::nullopt); });
            if (documents >= kRecords && library->importQueue()->operationCount() == 0)
                break;
        }

        state.PauseTiming();
        addedMB = double(peakResidentKB() - before) / 1024.0;
        // At rest after the import: what the window still does settles,
        // then the resident set must stay flat.
        settle(3000);
        const qint64 rested = residentKB();
        settle(10000);
        idleGrowthMB = double(residentKB() - rested) / 1024.0;
        moc->performAndWait([&] { imported = int(mxCount(*moc, QStringLiteral("DocumentSchema"), std::nullopt)); });
        delete window;
        delete view;
        library.reset();
        closeToEnd(controller);
        state.ResumeTiming();
    }
    if (imported < 1)
        state.SkipWithError("no record became a document");
    state.counters["records_per_s"] =
        benchmark::Counter(double(kRecords) * double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["added_mb"] = addedMB;
    state.counters["idle_growth_mb"] = idleGrowthMB;
    state.counters["imports"] = double(imported);
    g_addedMB[name] = addedMB;
}

void registerBenchmarks()
{
    const auto ms = benchmark::kMillisecond;
    benchmark::RegisterBenchmark("Records/baseline", [](benchmark::State &state) { importRecords(state, 0, "baseline"); })
        ->Unit(ms)->UseRealTime()->Iterations(1);
    benchmark::RegisterBenchmark("Records/layer", [](benchmark::State &state) { importRecords(state, kTags, "layer"); })
        ->Unit(ms)->UseRealTime()->Iterations(1);
}

} // namespace
} // namespace kelvara

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return kelvara::runBenchmarks(
        argc, argv, kelvara::registerBenchmarks,
        [] {
            const double base = kelvara::g_addedMB["baseline"];
            if (base > 0)
                std::printf("Records: added memory with tags / without: %.2f (target at most 1.2)\n",
                            kelvara::g_addedMB["layer"] / base);
        },
        [](int &count, char **arguments) -> std::unique_ptr<QCoreApplication> {
            return std::make_unique<QApplication>(count, arguments);
        });
}
