// Opening a library to its shown window, beside the headless opening in the
// same run (the ratio is printed in a table after the runs):
//   OpenToWindow/baseline: the document controller opens a library of N
//   documents (N = 50,000; KELVARA_BENCH_LIBRARY_DOCUMENTS changes it) until
//   it is ready;
//   OpenToWindow/layer: the same opening, then the classic main view in a
//   shown window (offscreen) until its sidebar holds the tree and the first
//   badge counts are applied. The refresh's waits (0.3 s before a rebuild,
//   0.5 s before a recount) are set to 0: they are pauses by design, not
//   work, and would only add a constant.
// Target: ratio at most 1.25. The counter "stall_ms" is the longest the main
// thread went without returning to its event loop from the moment the
// library was ready until the counts were shown (target below 50 ms);
// "show_ms" the longest of these stalls that was the window's first showing.
#include "core/navigation/SidebarRefresh.h"
#include "gui/window/MVKelvaraWindow.h"
#include "gui/window/MVMainViewController.h"

#include "BenchmarkMain.h"
#include "FilledLibrary.h"

#include <QApplication>
#include <QElapsedTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>

namespace kelvara {
namespace {

std::unique_ptr<FilledLibrary> g_library;

FilledLibrary &filledLibrary()
{
    if (!g_library) {
        g_library = std::make_unique<FilledLibrary>();
        // The writer's close ends on later turns of the main thread.
        QElapsedTimer settle;
        settle.start();
        while (settle.elapsed() < 1000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return *g_library;
}

// Closes the library and runs the main thread until its close has ended,
// so that the next opening finds the package free.
void closeAndSettle(LibraryController &controller, std::shared_ptr<Library> library)
{
    const std::weak_ptr<Library> weak = library;
    library.reset();
    controller.closeAllDocuments();
    while (const std::shared_ptr<Library> open = weak.lock()) {
        if (open->libraryState() == LibraryState::closed)
            break;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
}

void openToWindowBaseline(benchmark::State &state)
{
    FilledLibrary &filled = filledLibrary();
    LibraryController controller{LibraryServices{}};
    qint64 longestStallMs = 0;
    for (auto _ : state) {
        std::shared_ptr<Library> library = openToReady(controller, filled.url());
        state.PauseTiming();
        if (!library) {
            state.SkipWithError("the library did not become ready");
            break;
        }
        // The library's own work after ready, for comparison with the
        // window's stalls: 300 ms of its main thread.
        QElapsedTimer window, stall;
        window.start();
        while (window.elapsed() < 300) {
            stall.restart();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            longestStallMs = std::max(longestStallMs, stall.elapsed());
        }
        closeAndSettle(controller, std::move(library));
        state.ResumeTiming();
    }
    state.counters["stall_ms"] = double(longestStallMs);
}

void openToWindowLayer(benchmark::State &state)
{
    FilledLibrary &filled = filledLibrary();
    LibraryController controller{LibraryServices{}};
    qint64 longestStallMs = 0;
    qint64 longestShowMs = 0;
    qint64 shownTotal = 0;
    for (auto _ : state) {
        std::shared_ptr<Library> library = openToReady(controller, filled.url());
        if (!library) {
            state.SkipWithError("the library did not become ready");
            break;
        }
        QElapsedTimer stall;
        stall.start();
        auto *window = new MVKelvaraWindow;
        MVMainViewController *view = makeController<MVMainViewController>(library);
        view->refresh().setIntervals({std::chrono::milliseconds(0), std::chrono::milliseconds(0)});
        bool counted = false;
        QObject::connect(&view->refresh(), &SidebarRefresh::badgesApplied, view, [&](qint64 total) {
            counted = true;
            shownTotal = total;
        });
        window->setCentralWidget(view->view());
        window->resize(1200, 800);
        window->show();
        longestShowMs = std::max(longestShowMs, stall.elapsed());
        while (!counted || view->treeContent().isEmpty()) {
            stall.restart();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            longestStallMs = std::max(longestStallMs, stall.elapsed());
        }
        state.PauseTiming();
        delete window;
        delete view;
        closeAndSettle(controller, std::move(library));
        state.ResumeTiming();
    }
    state.counters["stall_ms"] = double(std::max(longestStallMs, longestShowMs));
    state.counters["show_ms"] = double(longestShowMs);
    state.counters["unconfirmed"] = double(shownTotal);
}

void registerBenchmarks()
{
    const auto ms = benchmark::kMillisecond;
    benchmark::RegisterBenchmark("OpenToWindow/baseline", openToWindowBaseline)->Unit(ms)->UseRealTime()->Iterations(5);
    benchmark::RegisterBenchmark("OpenToWindow/layer", openToWindowLayer)->Unit(ms)->UseRealTime()->Iterations(5);
}

} // namespace
} // namespace kelvara

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return kelvara::runBenchmarks(
        argc, argv, kelvara::registerBenchmarks, [] { kelvara::g_library.reset(); },
        [](int &count, char **arguments) -> std::unique_ptr<QCoreApplication> {
            return std::make_unique<QApplication>(count, arguments);
        });
}
