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
// so that one does not count what the other loaded, on a virtual X display
// of their own (Xvfb, as a desktop draws; offscreen where Xvfb is missing):
//   IdleMemory/program: the built program (`kelvara`) as a user runs it:
//   started on the library of N documents, each with a file, in a home of
//   its own, with its dashboard beside the list as it shows a filled
//   library, measured from /proc once it has been idle (its processes'
//   CPU time grew by under 3% of a core for 3 s); its figures add the web
//   engine's helper processes to its own;
//   IdleMemory/bare-dashboard: its bare side doing the same work plainly: a
//   QApplication showing the same library's documents in a table read with
//   SQLite (BareDocumentTable.h) beside a plain QWebEngineView (default
//   profile, no switches of ours) with a page of the dashboard's weight (the
//   web application's style sheet, the library's monthly sums summed by one
//   statement), helpers included likewise;
//   IdleMemory/bare-qt-window: the same table in a window of its own, in a
//   program of its own (kelvara_bench_bare_window) that links neither the
//   web engine nor the layer, which this one does: the classic window's
//   baseline;
//   IdleMemory/bare-qt-window-here: the same window in this program, the
//   baseline of the engine's part below;
//   IdleMemory/layer: the library, opened and shown in the classic main view
//   of this program until its counts are shown (the duplicate cache holds
//   every document's file).
//   IdleMemory/layer-dashboard: the same with the dashboard beside the list
//   (the web application's page, as the program shows it, with the web
//   engine's switches the program sets), measured once the page shows its
//   sums; helpers included.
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
// run on (default "xcb" on the benchmark's own Xvfb display, "offscreen"
// without Xvfb, where the web engine finds no graphics back end and the
// dashboard's figures fail).
// The children with a web view run in kelvara_bench_window_web, this
// program with the web engine linked in (KELVARA_BENCH_WEB); the others run
// here, where nothing links it, as in the program, which loads the web
// engine with its first web view.
#include "core/foundation/environment/UserDefaults.h"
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

#include "BareDocumentTable.h"
#include "BenchmarkMain.h"
#include "FilledLibrary.h"
#include "ProcessMemory.h"
#include "support/TemporaryHome.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QDir>
#include <QMainWindow>
#include <QProcess>
#include <QSplitter>
#include <QStandardPaths>
#include <QTableView>
#include <QTemporaryDir>
#if defined(KELVARA_BENCH_WEB)
#include <QWebEnginePage>
#include <QWebEngineView>
#endif
#include <QVBoxLayout>
#include <QWidget>

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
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

// The report of process `pid`: its resident and proportional set, with
// those of the processes it started, one line ("idle <rss> <pss>"), then one
// line per process ("process <kind> <rss> <pss> <mapped>", see
// mappedLargeLibraries(); the first "program"). With `smapsFile`, each
// helper's /proc/<pid>/smaps goes to "<smapsFile>.<kind>-<pid>".
QByteArray idleReport(qint64 pid, const QString &smapsFile = {})
{
    qint64 resident = procFigureKB(pid, "status", "VmRSS:");
    qint64 proportional = procFigureKB(pid, "smaps_rollup", "Pss:");
    QByteArray lines = QByteArray("process program ") + QByteArray::number(resident) + ' '
                       + QByteArray::number(proportional) + ' ' + mappedLargeLibraries(pid) + '\n';
    for (const qint64 helper : descendants(pid)) {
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
    return "idle " + QByteArray::number(resident) + ' ' + QByteArray::number(proportional) + '\n' + lines;
}

// This process's report on the standard output (see idleReport()).
void printIdleFigures(const QString &smapsFile = {})
{
    std::fputs(idleReport(QCoreApplication::applicationPid(), smapsFile).constData(), stdout);
    std::fflush(stdout);
}

// The figures of a report (see idleReport()).
IdleFigures parsedIdleReport(const QByteArray &report)
{
    IdleFigures figures;
    for (const QByteArray &line : report.split('\n')) {
        const QList<QByteArray> words = line.split(' ');
        if (words.size() == 3 && words[0] == "idle") {
            figures.residentKB = words[1].toLongLong();
            figures.proportionalKB = words[2].toLongLong();
        } else if (words.size() == 5 && words[0] == "process") {
            figures.processes.push_back({words[1].toStdString(), words[2].toLongLong(), words[3].toLongLong(),
                                         words[4].toStdString()});
        }
    }
    return figures;
}

// The CPU time a process and those it started have used, in clock ticks.
qint64 cpuTicks(qint64 pid)
{
    qint64 ticks = 0;
    for (const qint64 process : QList<qint64>{pid} + descendants(pid)) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(process));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        // After "pid (comm) ": state, ppid, ... utime is the 14th field, stime the 15th.
        const QList<QByteArray> rest = line.mid(line.lastIndexOf(')') + 2).split(' ');
        ticks += rest.value(11).toLongLong() + rest.value(12).toLongLong();
    }
    return ticks;
}

// The virtual X display the idle children draw on: an Xvfb of this run, on
// a display it chooses itself; empty where Xvfb is missing or the platform
// is given (KELVARA_BENCH_IDLE_PLATFORM).
std::unique_ptr<QProcess> g_xvfb;
QString g_display;

QString childDisplay()
{
    if (g_xvfb || !qEnvironmentVariableIsEmpty("KELVARA_BENCH_IDLE_PLATFORM"))
        return g_display;
    g_xvfb = std::make_unique<QProcess>();
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (xvfb.isEmpty()) {
        std::fputs("Xvfb is not installed: the idle children run offscreen\n", stderr);
        return {};
    }
    g_xvfb->start(xvfb, {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"),
                         QStringLiteral("1440x900x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp")});
    if (!g_xvfb->waitForReadyRead(20000)) {
        std::fputs("Xvfb did not start: the idle children run offscreen\n", stderr);
        return {};
    }
    g_display = u':' + QString::fromLatin1(g_xvfb->readLine().trimmed());
    return g_display;
}

// The environment of an idle child: the platform and display it draws on.
QProcessEnvironment childEnvironment()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    const QString display = childDisplay();
    if (!qEnvironmentVariableIsEmpty("KELVARA_BENCH_IDLE_PLATFORM")) {
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), qEnvironmentVariable("KELVARA_BENCH_IDLE_PLATFORM"));
    } else if (!display.isEmpty()) {
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        environment.insert(QStringLiteral("DISPLAY"), display);
    } else {
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    }
    return environment;
}

#if defined(KELVARA_BENCH_WEB)
// Runs the main thread until `view`'s page has an element with
// data-figure="income" (the sums are shown); false after two minutes.
bool waitForSums(QWebEngineView &view)
{
    // An answer may come after the wait has ended: it writes where the wait
    // is no longer.
    const auto shown = std::make_shared<bool>(false);
    QElapsedTimer waited;
    waited.start();
    while (!*shown && waited.elapsed() < 120000) {
        settle(200);
        view.page()->runJavaScript(QStringLiteral("!!document.querySelector('[data-figure=income]')"),
                                   [shown](const QVariant &result) { *shown = *shown || result.toBool(); });
    }
    return *shown;
}

// A page of the dashboard's weight for the bare web view: the web
// application's style sheet and the table of the library's monthly sums
// (`sumRows`, BareDocumentTable::monthlySumRows()).
QString bareDashboardPage(const QString &sumRows)
{
    QFile style(QStringLiteral(":/webapp/css/app.css"));
    if (!style.open(QIODevice::ReadOnly))
        std::fputs("the web application's style sheet is missing: the bare page is lighter\n", stderr);
    const QString css = QString::fromUtf8(style.readAll());
    return QStringLiteral("<!doctype html><html><head><meta charset=\"utf-8\"><style>") + css
           + QStringLiteral("</style></head><body><div id=\"app\"><h1>Dashboard</h1><table id=\"sums\">") + sumRows
           + QStringLiteral("</table></div></body></html>");
}
#endif

// The child process: "bare:<database>" shows the library database's
// documents in a table (in this program, with all it links), "bare-web:
// <database>" the same beside a plain web view with its sums; any other
// argument is the URL of a library to open and show, after "dashboard:" with
// the dashboard beside its list.
int idleChild(int argc, char **argv, QString what)
{
    const bool dashboard = what.startsWith(u"dashboard:");
    const bool bareWeb = what.startsWith(u"bare-web:");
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
    if (what.startsWith(u"bare:")) {
        BareDocumentTable documents(what.mid(5));
        QMainWindow window;
        auto *table = new QTableView;
        table->setModel(&documents);
        window.setCentralWidget(table);
        window.resize(1200, 800);
        window.show();
        settle(3000);
        printIdleFigures();
        return 0;
    }
    const QString smaps = qEnvironmentVariable("KELVARA_BENCH_IDLE_SMAPS");
#if defined(KELVARA_BENCH_WEB)
    if (bareWeb) {
        BareDocumentTable documents(what.mid(9));
        QMainWindow window;
        auto *split = new QSplitter;
        auto *table = new QTableView;
        table->setModel(&documents);
        auto *web = new QWebEngineView;
        split->addWidget(table);
        split->addWidget(web);
        window.setCentralWidget(split);
        window.resize(1200, 800);
        window.show();
        web->setHtml(bareDashboardPage(documents.monthlySumRows()));
        if (!waitForSums(*web)) {
            std::fputs("the bare dashboard shows no sums\n", stderr);
            std::_Exit(1);
        }
        settle(3000);
        printIdleFigures(smaps.isEmpty() ? QString() : smaps + QStringLiteral(".bare-web"));
        // The figures are out; the web engine's teardown at exit may end
        // the process by a signal, which is no failure of the figures.
        std::_Exit(0);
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
        // Until the dashboard's page is made (the web views' module loads
        // first) and shows the sums; a failure ends the process before the
        // web engine's teardown, which may end it by a signal.
        QWebEngineView *web = nullptr;
        QElapsedTimer waited;
        waited.start();
        while (!web && waited.elapsed() < 120000) {
            settle(200);
            // The program places each web view in a window of its own.
            for (QWidget *widget : QApplication::allWidgets())
                web = web ? web : qobject_cast<QWebEngineView *>(widget);
        }
        if (!web || !waitForSums(*web)) {
            std::fputs(web ? "the dashboard shows no sums\n" : "no dashboard was shown\n", stderr);
            std::_Exit(1);
        }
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
    // As for the bare web view: a web engine's teardown is not measured.
    if (dashboard) {
        std::fflush(stdout);
        std::_Exit(0);
    }
    delete window;
    delete view;
    library.reset();
    closeToEnd(controller);
    return 0;
}

// The variants of the idle processes.
enum class Idle { bareWindow, bareWindowHere, bareDashboard, layer, layerDashboard, program };

// The built program started on the library as a user starts it (its last
// library opened again, in a home of its own), until it is idle: its
// report (see idleReport()), or nothing when it ended or never came to rest
// within five minutes.
std::optional<QByteArray> programAtRest(const QUrl &library)
{
    QTemporaryDir root;
    QProcessEnvironment environment = childEnvironment();
    forEachHomeFolder(root.path(), [&environment](const char *variable, const QString &path) {
        environment.insert(QString::fromUtf8(variable), path);
    });
    QDir().mkpath(root.filePath(QStringLiteral("tmp")));
    environment.insert(QStringLiteral("TMPDIR"), root.filePath(QStringLiteral("tmp")));
    // No update check leaves the machine.
    environment.insert(QStringLiteral("KELVARA_UPDATE_HOST"), QStringLiteral("http://127.0.0.1:9"));
    UserDefaults defaults(root.filePath(QStringLiteral("home/.config/kelvara/kelvara.conf")));
    defaults.setValue(QStringLiteral("MVPrefLastOpenDocumentURL"), library.toString());
    // Its text recognition warmed up at an earlier start, as on a user's machine.
    defaults.setValue(QStringLiteral("mxVisionOCRWarmedUp"),
                      QString(QStringLiteral(KELVARA_PROGRAM) + QStringLiteral("|correction=false|detect=false")));
    QProcess program;
    program.setProcessEnvironment(environment);
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    program.start(QStringLiteral(KELVARA_PROGRAM), {});
    if (!program.waitForStarted())
        return std::nullopt;
    // At rest: 3 s in which its processes used under 3% of a core, at least
    // 10 s after its start.
    const qint64 ticksPerSecond = sysconf(_SC_CLK_TCK);
    std::vector<qint64> samples; // every 0.5 s
    QElapsedTimer running;
    running.start();
    std::optional<QByteArray> report;
    while (!report && program.state() == QProcess::Running && running.elapsed() < 300000) {
        settle(500);
        samples.push_back(cpuTicks(program.processId()));
        if (running.elapsed() >= 10000 && samples.size() > 6
            && double(samples.back() - samples[samples.size() - 7]) <= 0.03 * 3 * double(ticksPerSecond))
            report = idleReport(program.processId());
    }
    program.terminate();
    if (!program.waitForFinished(60000)) {
        program.kill();
        program.waitForFinished();
    }
    return report;
}

void idleMemory(benchmark::State &state, Idle variant)
{
    const bool dashboard = variant == Idle::layerDashboard;
    if (!g_withFiles) {
        g_withFiles = std::make_unique<FilledLibrary>(true);
        settle(1000);
    }
    const QString database = g_withFiles->databasePath();
    IdleFigures figures;
    for (auto _ : state) {
        if (variant == Idle::program) {
            const std::optional<QByteArray> report = programAtRest(g_withFiles->url());
            if (!report) {
                state.SkipWithError("the program did not come to rest");
                break;
            }
            figures = parsedIdleReport(*report);
            continue;
        }
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        const QString here = g_program;
        const QString web = QFileInfo(g_program).dir().filePath(QStringLiteral("kelvara_bench_window_web"));
        QStringList arguments;
        switch (variant) {
        case Idle::bareWindow:
            arguments = {QFileInfo(g_program).dir().filePath(QStringLiteral("kelvara_bench_bare_window")), database};
            break;
        case Idle::bareWindowHere:
            arguments = {here, QStringLiteral("--idle-child"), QStringLiteral("bare:") + database};
            break;
        case Idle::bareDashboard:
            arguments = {web, QStringLiteral("--idle-child"), QStringLiteral("bare-web:") + database};
            break;
        case Idle::layer:
        case Idle::layerDashboard:
            arguments = {dashboard ? web : here, QStringLiteral("--idle-child"),
                         (dashboard ? QStringLiteral("dashboard:") : QString()) + g_withFiles->url().toString()};
            break;
        case Idle::program:
            break;
        }
        // A profiler's command before the child's, for finding where its memory goes.
        arguments = qEnvironmentVariable("KELVARA_BENCH_IDLE_PROFILER").split(u' ', Qt::SkipEmptyParts) + arguments;
        child.setProcessEnvironment(childEnvironment());
        child.start(arguments.takeFirst(), arguments);
        if (!child.waitForFinished(600000) || child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0) {
            std::fprintf(stderr, "the idle process %s ended %s with %d\n", qPrintable(arguments.join(u' ')),
                         child.exitStatus() == QProcess::NormalExit ? "normally" : "by a signal", child.exitCode());
            state.SkipWithError("the idle process failed");
            break;
        }
        figures = parsedIdleReport(child.readAllStandardOutput());
    }
    state.counters["rss_mb"] = double(figures.residentKB) / 1024.0;
    state.counters["pss_mb"] = double(figures.proportionalKB) / 1024.0;
    const char *names[] = {"bare", "bare-here", "bare-web", "layer", "dashboard", "program"};
    g_idle[names[int(variant)]] = figures;
}

void printIdleTarget()
{
    const IdleFigures layer = g_idle.contains("layer") ? g_idle.at("layer") : IdleFigures();
    const IdleFigures bare = g_idle.contains("bare") ? g_idle.at("bare") : IdleFigures();
    const double targetMB = (3.0 * double(bare.residentKB) + double(kDocuments)) / 1024.0;
    if (g_idle.contains("layer") && g_idle.contains("bare"))
        std::printf("IdleMemory at %d documents: RSS %.1f MB (bare window %.1f MB, %.2fx; target at most %.1f MB = 3 x bare "
                "+ 1 KB per document), PSS %.1f MB (bare window %.1f MB)\n",
                kDocuments, double(layer.residentKB) / 1024.0, double(bare.residentKB) / 1024.0,
                bare.residentKB > 0 ? double(layer.residentKB) / double(bare.residentKB) : 0.0, targetMB,
                double(layer.proportionalKB) / 1024.0, double(bare.proportionalKB) / 1024.0);
    if (g_idle.contains("dashboard")) {
        const IdleFigures &shown = g_idle.at("dashboard");
        std::printf("IdleMemory with the dashboard shown: RSS %.1f MB (%.2fx the bare window; target at most %.1f MB), "
                    "PSS %.1f MB, helpers included\n",
                    double(shown.residentKB) / 1024.0,
                    bare.residentKB > 0 ? double(shown.residentKB) / double(bare.residentKB) : 0.0, targetMB,
                    double(shown.proportionalKB) / 1024.0);
    }
    if (g_idle.contains("dashboard") && g_idle.contains("bare-web") && g_idle.contains("bare-here")) {
        const IdleFigures &shown = g_idle.at("dashboard");
        const IdleFigures &web = g_idle.at("bare-web");
        // Both sides less a window of this program over the same rows, which
        // maps what the web view's does.
        const IdleFigures &here = g_idle.at("bare-here");
        std::printf("IdleMemory of the web engine's part: dashboard minus library window RSS %.1f MB, PSS %.1f MB; "
                    "bare dashboard minus bare window RSS %.1f MB, PSS %.1f MB (PSS ratio %.2f)\n",
                    double(shown.residentKB - layer.residentKB) / 1024.0,
                    double(shown.proportionalKB - layer.proportionalKB) / 1024.0,
                    double(web.residentKB - here.residentKB) / 1024.0,
                    double(web.proportionalKB - here.proportionalKB) / 1024.0,
                    web.proportionalKB > here.proportionalKB
                        ? double(shown.proportionalKB - layer.proportionalKB)
                              / double(web.proportionalKB - here.proportionalKB)
                        : 0.0);
    }
    if (g_idle.contains("program") && g_idle.contains("bare-web")) {
        const IdleFigures &program = g_idle.at("program");
        const IdleFigures &web = g_idle.at("bare-web");
        std::printf("IdleMemory of the program as a user runs it at %d documents, its dashboard shown: RSS %.1f MB, "
                    "PSS %.1f MB, helpers included; its bare side (the same documents in a table beside a web view "
                    "of their sums) RSS %.1f MB, PSS %.1f MB: ratio RSS %.2f, PSS %.2f\n",
                    kDocuments, double(program.residentKB) / 1024.0, double(program.proportionalKB) / 1024.0,
                    double(web.residentKB) / 1024.0, double(web.proportionalKB) / 1024.0,
                    web.residentKB > 0 ? double(program.residentKB) / double(web.residentKB) : 0.0,
                    web.proportionalKB > 0 ? double(program.proportionalKB) / double(web.proportionalKB) : 0.0);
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
    benchmark::RegisterBenchmark("IdleMemory/bare-dashboard",
                                 [](benchmark::State &state) { idleMemory(state, Idle::bareDashboard); })
        ->Unit(ms)->UseRealTime()->Iterations(1);
    benchmark::RegisterBenchmark("IdleMemory/layer", [](benchmark::State &state) { idleMemory(state, Idle::layer); })
        ->Unit(ms)->UseRealTime()->Iterations(1);
    benchmark::RegisterBenchmark("IdleMemory/layer-dashboard",
                                 [](benchmark::State &state) { idleMemory(state, Idle::layerDashboard); })
        ->Unit(ms)->UseRealTime()->Iterations(1);
    benchmark::RegisterBenchmark("IdleMemory/program", [](benchmark::State &state) { idleMemory(state, Idle::program); })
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
            if (kelvara::g_xvfb) {
                kelvara::g_xvfb->kill();
                kelvara::g_xvfb->waitForFinished();
                kelvara::g_xvfb.reset();
            }
        },
        [](int &count, char **arguments) -> std::unique_ptr<QCoreApplication> {
            return std::make_unique<QApplication>(count, arguments);
        });
}
