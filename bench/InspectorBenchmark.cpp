// Showing documents in the inspector, beside the bare reads of the same
// documents in the same run (the ratio is printed after the runs):
//   ShowDocument/baseline: the main context reads the next document of a
//   library of N documents (N = 50,000; KELVARA_BENCH_LIBRARY_DOCUMENTS
//   changes it) by uid with the values the panels show, its lock state and
//   the library's settings;
//   ShowDocument/layer: the inspector (every panel switched on, in a shown
//   window, offscreen) shows the next document: a rebuild of its panels,
//   each filled from the document, until the event loop is idle again.
// The figure to watch is the time of one rebuild (what a user waits for
// between two selected documents); "panels" counts the panels shown.
#include "core/documents/DocumentLock.h"
#include "core/model/ContextHelpers.h"
#include "core/model/DocumentSchema.h"
#include "core/model/SettingsSchema.h"
#include "gui/inspector/MVInfoViewController.h"

#include "BenchmarkMain.h"
#include "FilledLibrary.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QWidget>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

namespace kelvara {
namespace {

struct OpenLibrary
{
    FilledLibrary filled;
    std::unique_ptr<LibraryController> controller = std::make_unique<LibraryController>(LibraryServices{});
    std::shared_ptr<Library> library;
    QStringList uids;
};

std::unique_ptr<OpenLibrary> g_open;

OpenLibrary &openLibrary()
{
    if (g_open)
        return *g_open;
    g_open = std::make_unique<OpenLibrary>();
    // The writer's close ends on later turns of the main thread.
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 1000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    g_open->library = openToReady(*g_open->controller, g_open->filled.url());
    if (!g_open->library)
        std::abort();
    const std::shared_ptr<Context> moc = g_open->library->moc();
    moc->performAndWait([&] {
        SettingsSchema *settings = g_open->library->settingsShare();
        for (auto setter : {&SettingsSchema::setSShowReference, &SettingsSchema::setSShowTitle,
                            &SettingsSchema::setSShowTax, &SettingsSchema::setSShowContact,
                            &SettingsSchema::setSShowCategory, &SettingsSchema::setSShowTag,
                            &SettingsSchema::setSShowNotes, &SettingsSchema::setSShowPayment,
                            &SettingsSchema::setSShowBank, &SettingsSchema::setSShowID})
            (settings->*setter)(true);
        FetchRequest request = DocumentSchema::fetchRequest();
        request.fetchLimit = 200;
        for (const Record *record : mxFetchRequest(*moc, request))
            g_open->uids.append(record->valueForKey(QStringLiteral("uid")).toString());
    });
    mxSaveAndHandleError(*moc);
    return *g_open;
}

void showDocumentBaseline(benchmark::State &state)
{
    OpenLibrary &open = openLibrary();
    const std::shared_ptr<Context> moc = open.library->moc();
    qsizetype next = 0;
    for (auto _ : state) {
        const QString uid = open.uids.at(next++ % open.uids.size());
        moc->performAndWait([&] {
            const DocumentSchema *document = DocumentSchema::mxGetRecord(moc.get(), uid);
            benchmark::DoNotOptimize(document->dictionaryWithValues());
            benchmark::DoNotOptimize(mxIsLocked(*document));
            benchmark::DoNotOptimize(open.library->settingsShare()->sShowTitle());
        });
    }
}

void showDocumentLayer(benchmark::State &state)
{
    OpenLibrary &open = openLibrary();
    MVInfoViewController *inspector = makeController<MVInfoViewController>();
    inspector->setLibrary(open.library);
    inspector->view()->resize(318, 900);
    inspector->view()->show();
    qsizetype next = 0;
    for (auto _ : state) {
        inspector->setDocumentUid(open.uids.at(next++ % open.uids.size()));
        QCoreApplication::processEvents();
    }
    state.counters["panels"] = double(inspector->panels().size());
    delete inspector;
}

void registerBenchmarks()
{
    const auto us = benchmark::kMicrosecond;
    benchmark::RegisterBenchmark("ShowDocument/baseline", showDocumentBaseline)->Unit(us)->UseRealTime();
    benchmark::RegisterBenchmark("ShowDocument/layer", showDocumentLayer)->Unit(us)->UseRealTime();
}

} // namespace
} // namespace kelvara

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return kelvara::runBenchmarks(
        argc, argv, kelvara::registerBenchmarks,
        [] {
            std::printf("\nbaseline: the main context looks the next document up by uid (the uid index), reads "
                        "every value the panels show, its lock state and one library setting; no widgets\n");
            if (kelvara::g_open) {
                // The close runs on later turns of the main thread.
                kelvara::g_open->library.reset();
                kelvara::closeToEnd(*kelvara::g_open->controller);
            }
            kelvara::g_open.reset();
        },
        [](int &count, char **arguments) -> std::unique_ptr<QCoreApplication> {
            return std::make_unique<QApplication>(count, arguments);
        });
}
