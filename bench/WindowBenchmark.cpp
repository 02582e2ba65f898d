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
//   OpenToWindow/layer-usual-waits: the same with the refresh's usual waits;
//   "counts_ms" is the time from the window's showing to its first counts
//   (target at most 500 ms).
// Memory at rest, each in a process of its own (this program started again)
// so that one does not count what the other loaded:
//   IdleMemory/bare-qt-window: a QApplication showing a plain main window,
//   in a program of its own (kelvara_bench_bare_window) that links neither
//   the web engine nor the layer, which this one does: the target's
//   baseline;
//   IdleMemory/bare-qt-window-here: the same window in this program, the
//   baseline of the engine's part below;
//   IdleMemory/layer: the library of N documents, each with a file (the
//   duplicate cache holds them all), opened and shown in the classic main
//   view until its counts are shown.
//   IdleMemory/layer-dashboard: the same with the dashboard beside the list
//   (the web application's page, as the program shows it, with the web
//   engine's switches the program sets), measured once the page shows its
//   sums; its figures add the web engine's helper processes (zygote,
//   renderer, GPU, utility) to the program's;
//   IdleMemory/bare-web-view: the bare baseline of the engine's part: a
//   QApplication showing a plain QWebEngineView (default profile, no
//   switches of ours) with a page of the dashboard's weight (the web
//   application's style sheet, a table of sums a script fills in), helpers
//   included likewise.
// After the runs each process is listed with its resident and proportional
// set (PSS divides a shared library among the processes that map it: the
// fair sum; RSS counts it once per process) and which of the web engine's
// core, libLLVM and Mesa's GL driver it maps.
// Each measures its resident and proportional set 3 s after that. Target:
// the layer's resident set at most 3 times the bare window's plus 1 KB per
// document (printed at the end beside the figures). KELVARA_BENCH_IDLE_PROFILER
// names a command to start the children under (e.g. "heaptrack");
// KELVARA_BENCH_IDLE_SMAPS a file that receives the library child's
// /proc/self/smaps when it is measured (and "<file>.<kind>-<pid>" each of its
// helpers'). KELVARA_BENCH_IDLE_PLATFORM names the Qt platform the children
// run on (default "offscreen", where the web engine draws without GL; "xcb"
// under a virtual display such as xvfb-run draws as on a desktop).
// The children with a web view run in kelvara_bench_window_web, this
// program with the web engine linked in (KELVARA_BENCH_WEB); the others run
// here, where nothing links it, as in the program, which loads the web
// engine with its first web view.
#include "core/navigation/SidebarRefresh.h"
#include "gui/list/DocumentListRegistration.h"
#if defined(KELVARA_BENCH_WEB)
#include "core/pdf/web2pdf/WebEngineStartup.h"
#include "core/pdf/web2pdf/mxWebToPDFModern.h"
#include "gui/web/BundledWebViews.h"
#include "gui/web/WebBridgeSchemes.h"
#endif
#include "gui/window/MVKelvaraWindow.h"
#include "gui/window/MVMainViewController.h"

#include "BenchmarkMain.h"
#include "FilledLibrary.h"
#include "ProcessMemory.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QDir>
#include <QMainWindow>
#include <QProcess>
#if defined(KELVARA_BENCH_WEB)
#include <QWebEnginePage>
#include <QWebEngineView>
#endif
#include <QVBoxLayout>
#include <QWidget>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <vector>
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

void openToWindowLayer(benchmark::State &state, bool usualWaits)
{
    FilledLibrary &filled = filledLibrary();
    LibraryController controller{LibraryServices{}};
    qint64 longestStallMs = 0;
    qint64 longestShowMs = 0;
    qint64 shownTotal = 0;
    qint64 longestCountsMs = 0;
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
        if (!usualWaits)
            view->refresh().setIntervals({std::chrono::milliseconds(0), std::chrono::milliseconds(0)});
        bool counted = false;
        QElapsedTimer sinceShown;
        QObject::connect(&view->refresh(), &SidebarRefresh::badgesApplied, view, [&](qint64 total) {
            if (!counted)
                longestCountsMs = std::max(longestCountsMs, sinceShown.elapsed());
            counted = true;
            shownTotal = total;
        });
        window->setCentralWidget(view->view());
        window->resize(1200, 800);
        window->show();
        sinceShown.start();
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
    state.counters["counts_ms"] = double(longestCountsMs);
}

// The memory figures of the idle processes, in KB, by variant.
struct IdleFigures
{
    qint64 residentKB = 0;
    qint64 proportionalKB = 0;
    // Each process: its kind ("program", "zygote", "renderer", "gpu-process",
    // "utility"...), resident and proportional set.
    struct Process
    {
        std::string kind;
        qint64 residentKB = 0;
        qint64 proportionalKB = 0;
        std::string mapped; // what of the web engine and of GL it maps (see mappedLargeLibraries())
    };
    std::vector<Process> processes;
};
std::map<std::string, IdleFigures> g_idle;
QString g_program;
std::unique_ptr<FilledLibrary> g_withFiles;

// Runs the main thread for `ms`.
void settle(int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// A figure of /proc/<pid>/<file> ("VmRSS:", "Pss:"), in KB; 0 when unreadable.
qint64 procFigureKB(qint64 pid, const char *file, const QByteArray &key)
{
    QFile in(QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(file)));
    if (!in.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : in.readAll().split('\n')) {
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').value(0).toLongLong();
    }
    return 0;
}

// The processes this one started, and theirs (the web engine's helpers).
QList<qint64> descendants(qint64 pid)
{
    QList<qint64> found;
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const qint64 child = entry.toLongLong(&number);
        QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
        if (!number || !stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        const QList<QByteArray> rest = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (rest.size() > 1 && rest.at(1).toLongLong() == pid)
            found << child << descendants(child);
    }
    return found;
}

// The process that started `pid`; 0 when unknown.
qint64 parentOf(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray line = stat.readAll();
    return line.mid(line.lastIndexOf(')') + 2).split(' ').value(1).toLongLong();
}

// The "--type=" switch of a web engine helper; empty without one.
QByteArray helperType(qint64 pid)
{
    QFile in(QStringLiteral("/proc/%1/cmdline").arg(pid));
    if (!in.open(QIODevice::ReadOnly))
        return {};
    QByteArray type;
    for (const QByteArray &argument : in.readAll().split('\0')) {
        if (argument.startsWith("--type="))
            type = argument.mid(7);
    }
    return type;
}

// The kind of a web engine helper: its type ("zygote", "renderer",
// "gpu-process", "utility"); a zygote's fork keeps the zygote's command
// line, and the one that starts nothing itself is a renderer; "helper"
// without a type.
QByteArray helperKind(qint64 pid)
{
    const QByteArray type = helperType(pid);
    if (type == "zygote" && helperType(parentOf(pid)) == "zygote" && descendants(pid).isEmpty())
        return "renderer";
    return type.isEmpty() ? QByteArray("helper") : type;
}

// The child's report: its resident and proportional set, with those of
// the processes it started, one line ("idle <rss> <pss>"), then one line
// per process ("process <kind> <rss> <pss> <mapped>", see mappedLargeLibraries()).
// With `smapsFile`, each helper's /proc/<pid>/smaps goes to
// "<smapsFile>.<kind>-<pid>".
void printIdleFigures(const QString &smapsFile = {})
{
    const qint64 self = QCoreApplication::applicationPid();
    QByteArray lines = QByteArray("process program ") + QByteArray::number(residentKB()) + ' '
                       + QByteArray::number(proportionalKB()) + ' ' + mappedLargeLibraries(self) + '\n';
    qint64 resident = residentKB();
    qint64 proportional = proportionalKB();
    for (const qint64 helper : descendants(self)) {
        const QByteArray kind = helperKind(helper);
        const qint64 helperResident = procFigureKB(helper, "status", "VmRSS:");
        const qint64 helperProportional = procFigureKB(helper, "smaps_rollup", "Pss:");
        resident += helperResident;
        proportional += helperProportional;
        lines += "process " + kind + ' ' + QByteArray::number(helperResident) + ' '
                 + QByteArray::number(helperProportional) + ' ' + mappedLargeLibraries(helper) + '\n';
        if (!smapsFile.isEmpty()) {
            QFile in(QStringLiteral("/proc/%1/smaps").arg(helper));
            QFile out(smapsFile + u'.' + QString::fromLatin1(kind) + u'-' + QString::number(helper));
            if (in.open(QIODevice::ReadOnly) && out.open(QIODevice::WriteOnly))
                out.write(in.readAll());
        }
    }
    std::printf("idle %lld %lld\n%s", static_cast<long long>(resident), static_cast<long long>(proportional),
                lines.constData());
    std::fflush(stdout);
}

#if defined(KELVARA_BENCH_WEB)
// Runs the main thread until `view`'s page has an element with
// data-figure="income" (the sums are shown); false after two minutes.
bool waitForSums(QWebEngineView &view)
{
    bool shown = false;
    QElapsedTimer waited;
    waited.start();
    while (!shown && waited.elapsed() < 120000) {
        settle(200);
        view.page()->runJavaScript(QStringLiteral("!!document.querySelector('[data-figure=income]')"),
                                   [&shown](const QVariant &result) { shown = result.toBool(); });
    }
    return shown;
}

// A page of the dashboard's weight for the bare web view: the web
// application's style sheet and a table of monthly sums a script fills in.
QString bareDashboardPage()
{
    QFile style(QStringLiteral(":/webapp/css/app.css"));
    if (!style.open(QIODevice::ReadOnly))
        std::fputs("the web application's style sheet is missing: the bare page is lighter\n", stderr);
    const QString css = QString::fromUtf8(style.readAll());
    return QStringLiteral("<!doctype html><html><head><meta charset=\"utf-8\"><style>") + css
           + QStringLiteral("</style></head><body><div id=\"app\"><h1>Dashboard</h1><table id=\"sums\"></table></div>"
                            "<script>(function () {"
                            "  var months = ['Jan','Feb','Mar','Apr','May','Jun','Jul','Aug','Sep','Oct','Nov','Dec'];"
                            "  var table = document.getElementById('sums');"
                            "  months.forEach(function (month, i) {"
                            "    var row = table.insertRow();"
                            "    row.insertCell().textContent = month;"
                            "    ['income','expense','tax'].forEach(function (figure, j) {"
                            "      var cell = row.insertCell();"
                            "      cell.textContent = ((i + 1) * (j + 3) * 1234.5).toFixed(2);"
                            "      if (i === 0) cell.setAttribute('data-figure', figure);"
                            "    });"
                            "  });"
                            "})();</script></body></html>");
}
#endif

// The child process: "bare" shows a plain main window (in this program, with
// all it links), "bare-web" a plain web view; any other argument
// is the URL of a library to open and show, after "dashboard:" with the
// dashboard beside its list.
int idleChild(int argc, char **argv, QString what)
{
    const bool dashboard = what.startsWith(u"dashboard:");
    const bool bareWeb = what == u"bare-web";
#if !defined(KELVARA_BENCH_WEB)
    if (dashboard || bareWeb) {
        std::fputs("web views run in kelvara_bench_window_web\n", stderr);
        return 1;
    }
#else
    if (dashboard) {
        // As the program's main() prepares its web engine.
        what = what.mid(10);
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
        WebEngineStartup::prepareProcess();
        mxWebToPDFModern::registerResourceScheme();
        WebBridgeSchemes::registerSchemes();
    } else if (bareWeb) {
        // What any web engine program needs here, nothing more: as root
        // the engine runs only without its sandbox.
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
        if (WebEngineStartup::plan(WebEngineStartup::currentFacts()).sandbox
            == WebEngineStartup::Sandbox::switchedOffForRoot)
            qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    }
#endif
    QApplication app(argc, argv);
    app.setOrganizationName(QStringLiteral("kelvara"));
    app.setApplicationName(QStringLiteral("kelvara-bench"));
    if (what == u"bare") {
        QMainWindow window;
        window.setCentralWidget(new QLabel(QStringLiteral("Documents")));
        window.resize(1200, 800);
        window.show();
        settle(3000);
        printIdleFigures();
        return 0;
    }
    const QString smaps = qEnvironmentVariable("KELVARA_BENCH_IDLE_SMAPS");
#if defined(KELVARA_BENCH_WEB)
    if (bareWeb) {
        QMainWindow window;
        auto *web = new QWebEngineView;
        window.setCentralWidget(web);
        window.resize(1200, 800);
        window.show();
        web->setHtml(bareDashboardPage());
        if (!waitForSums(*web))
            return 1;
        settle(3000);
        printIdleFigures(smaps.isEmpty() ? QString() : smaps + QStringLiteral(".bare-web"));
        return 0;
    }
    if (dashboard) {
        registerDocumentLists();
        installBundledWebViews();
        registerWebDashboard();
    }
#endif
    LibraryController controller{LibraryServices{}};
    std::shared_ptr<Library> library = openToReady(controller, QUrl(what));
    if (!library)
        return 1;
    auto *window = new MVKelvaraWindow;
    MVMainViewController *view = makeController<MVMainViewController>(library);
    bool counted = false;
    QObject::connect(&view->refresh(), &SidebarRefresh::badgesApplied, view, [&] { counted = true; });
    window->setCentralWidget(view->view());
    window->resize(1200, 800);
    window->show();
    while (!counted)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
#if defined(KELVARA_BENCH_WEB)
    if (dashboard) {
        // Until the page shows the sums.
        settle(200);
        auto *web = window->findChild<QWebEngineView *>();
        if (!web || !waitForSums(*web))
            return 1;
    }
#endif
    settle(3000);
    printIdleFigures(smaps);
    // Where the resident set lies, mapping by mapping, for finding what holds it.
    if (!smaps.isEmpty()) {
        QFile in(QStringLiteral("/proc/self/smaps"));
        QFile out(smaps);
        if (in.open(QIODevice::ReadOnly) && out.open(QIODevice::WriteOnly))
            out.write(in.readAll());
    }
    // Under a profiler: what is held now is what it reports as not freed.
    if (qEnvironmentVariableIsSet("KELVARA_BENCH_IDLE_PROFILER"))
        std::exit(0);
    delete window;
    delete view;
    library.reset();
    closeToEnd(controller);
    return 0;
}

// The variants of the idle processes.
enum class Idle { bareWindow, bareWindowHere, bareWebView, layer, layerDashboard };

void idleMemory(benchmark::State &state, Idle variant)
{
    const bool layer = variant == Idle::layer || variant == Idle::layerDashboard;
    const bool dashboard = variant == Idle::layerDashboard;
    if (layer && !g_withFiles) {
        g_withFiles = std::make_unique<FilledLibrary>(true);
        settle(1000);
    }
    IdleFigures figures;
    for (auto _ : state) {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QStringList arguments =
            variant == Idle::bareWindow
                ? QStringList{QFileInfo(g_program).dir().filePath(QStringLiteral("kelvara_bench_bare_window"))}
                : QStringList{dashboard || variant == Idle::bareWebView
                                  ? QFileInfo(g_program).dir().filePath(QStringLiteral("kelvara_bench_window_web"))
                                  : g_program,
                              QStringLiteral("--idle-child"),
                              layer ? (dashboard ? QStringLiteral("dashboard:") : QString()) + g_withFiles->url().toString()
                              : variant == Idle::bareWebView ? QStringLiteral("bare-web")
                                                             : QStringLiteral("bare")};
        // A profiler's command before the child's, for finding where its memory goes.
        arguments = qEnvironmentVariable("KELVARA_BENCH_IDLE_PROFILER").split(u' ', Qt::SkipEmptyParts) + arguments;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"),
                           qEnvironmentVariable("KELVARA_BENCH_IDLE_PLATFORM", QStringLiteral("offscreen")));
        child.setProcessEnvironment(environment);
        child.start(arguments.takeFirst(), arguments);
        if (!child.waitForFinished(600000) || child.exitCode() != 0) {
            state.SkipWithError("the idle process failed");
            break;
        }
        figures = {};
        for (const QByteArray &line : child.readAllStandardOutput().split('\n')) {
            const QList<QByteArray> words = line.split(' ');
            if (words.size() == 3 && words[0] == "idle") {
                figures.residentKB = words[1].toLongLong();
                figures.proportionalKB = words[2].toLongLong();
            } else if (words.size() == 5 && words[0] == "process") {
                figures.processes.push_back({words[1].toStdString(), words[2].toLongLong(), words[3].toLongLong(),
                                             words[4].toStdString()});
            }
        }
    }
    state.counters["rss_mb"] = double(figures.residentKB) / 1024.0;
    state.counters["pss_mb"] = double(figures.proportionalKB) / 1024.0;
    const char *names[] = {"bare", "bare-here", "bare-web", "layer", "dashboard"};
    g_idle[names[int(variant)]] = figures;
}

void printIdleTarget()
{
    if (!g_idle.contains("layer") || !g_idle.contains("bare"))
        return;
    const IdleFigures &layer = g_idle["layer"];
    const IdleFigures &bare = g_idle["bare"];
    const double targetMB = (3.0 * double(bare.residentKB) + double(kDocuments)) / 1024.0;
    std::printf("IdleMemory at %d documents: RSS %.1f MB (bare window %.1f MB, %.2fx; target at most %.1f MB = 3 x bare "
                "+ 1 KB per document), PSS %.1f MB (bare window %.1f MB)\n",
                kDocuments, double(layer.residentKB) / 1024.0, double(bare.residentKB) / 1024.0,
                bare.residentKB > 0 ? double(layer.residentKB) / double(bare.residentKB) : 0.0, targetMB,
                double(layer.proportionalKB) / 1024.0, double(bare.proportionalKB) / 1024.0);
    if (g_idle.contains("dashboard")) {
        const IdleFigures &shown = g_idle["dashboard"];
        std::printf("IdleMemory with the dashboard shown: RSS %.1f MB (%.2fx the bare window; target at most %.1f MB), "
                    "PSS %.1f MB, helpers included\n",
                    double(shown.residentKB) / 1024.0,
                    bare.residentKB > 0 ? double(shown.residentKB) / double(bare.residentKB) : 0.0, targetMB,
                    double(shown.proportionalKB) / 1024.0);
    }
    if (g_idle.contains("dashboard") && g_idle.contains("bare-web") && g_idle.contains("bare-here")) {
        const IdleFigures &shown = g_idle["dashboard"];
        const IdleFigures &web = g_idle["bare-web"];
        // Both sides less a window of this program, which maps what the web view's does.
        const IdleFigures &here = g_idle["bare-here"];
        std::printf("IdleMemory of the web engine's part: dashboard minus library window RSS %.1f MB, PSS %.1f MB; "
                    "bare web view minus bare window RSS %.1f MB, PSS %.1f MB (PSS ratio %.2f)\n",
                    double(shown.residentKB - layer.residentKB) / 1024.0,
                    double(shown.proportionalKB - layer.proportionalKB) / 1024.0,
                    double(web.residentKB - here.residentKB) / 1024.0,
                    double(web.proportionalKB - here.proportionalKB) / 1024.0,
                    web.proportionalKB > here.proportionalKB
                        ? double(shown.proportionalKB - layer.proportionalKB)
                              / double(web.proportionalKB - here.proportionalKB)
                        : 0.0);
    }
    std::printf("%-12s %-24s %10s %10s  %s\n", "variant", "process", "RSS MB", "PSS MB", "maps");
    for (const auto &[name, figures] : g_idle) {
        for (const IdleFigures::Process &process : figures.processes)
            std::printf("%-12s %-24s %10.1f %10.1f  %s\n", name.c_str(), process.kind.c_str(),
                        double(process.residentKB) / 1024.0, double(process.proportionalKB) / 1024.0,
                        process.mapped.c_str());
        std::printf("%-12s %-24s %10.1f %10.1f\n", name.c_str(), "all", double(figures.residentKB) / 1024.0,
                    double(figures.proportionalKB) / 1024.0);
    }
    std::fflush(stdout);
}

void registerBenchmarks()
{
    const auto ms = benchmark::kMillisecond;
    benchmark::RegisterBenchmark("OpenToWindow/baseline", openToWindowBaseline)->Unit(ms)->UseRealTime()->Iterations(5);
    benchmark::RegisterBenchmark("OpenToWindow/layer", [](benchmark::State &state) { openToWindowLayer(state, false); })
        ->Unit(ms)->UseRealTime()->Iterations(5);
    benchmark::RegisterBenchmark("OpenToWindow/layer-usual-waits",
                                 [](benchmark::State &state) { openToWindowLayer(state, true); })
        ->Unit(ms)->UseRealTime()->Iterations(5);
    benchmark::RegisterBenchmark("IdleMemory/bare-qt-window",
                                 [](benchmark::State &state) { idleMemory(state, Idle::bareWindow); })
        ->Unit(ms)->UseRealTime()->Iterations(1);
    benchmark::RegisterBenchmark("IdleMemory/bare-qt-window-here",
                                 [](benchmark::State &state) { idleMemory(state, Idle::bareWindowHere); })
        ->Unit(ms)->UseRealTime()->Iterations(1);
    benchmark::RegisterBenchmark("IdleMemory/bare-web-view",
                                 [](benchmark::State &state) { idleMemory(state, Idle::bareWebView); })
        ->Unit(ms)->UseRealTime()->Iterations(1);
    benchmark::RegisterBenchmark("IdleMemory/layer", [](benchmark::State &state) { idleMemory(state, Idle::layer); })
        ->Unit(ms)->UseRealTime()->Iterations(1);
    benchmark::RegisterBenchmark("IdleMemory/layer-dashboard",
                                 [](benchmark::State &state) { idleMemory(state, Idle::layerDashboard); })
        ->Unit(ms)->UseRealTime()->Iterations(1);
}

} // namespace
} // namespace kelvara

int main(int argc, char **argv)
{
    // An idle child runs on the platform its parent chose for it.
    if (argc == 3 && std::strcmp(argv[1], "--idle-child") == 0)
        return kelvara::idleChild(argc, argv, QString::fromUtf8(argv[2]));
#if defined(KELVARA_BENCH_WEB)
    std::fputs("kelvara_bench_window_web runs the web views' idle processes of kelvara_bench_window\n", stderr);
    return 2;
#endif
    qputenv("QT_QPA_PLATFORM", "offscreen");
    kelvara::g_program = QString::fromLocal8Bit(argv[0]);
    return kelvara::runBenchmarks(
        argc, argv, kelvara::registerBenchmarks,
        [] {
            kelvara::printIdleTarget();
            kelvara::g_library.reset();
            kelvara::g_withFiles.reset();
        },
        [](int &count, char **arguments) -> std::unique_ptr<QCoreApplication> {
            return std::make_unique<QApplication>(count, arguments);
        });
}
