// The dashboard's first paint: from showing a window with the dashboard's web
// view (made at that moment, as beside the document list) until the page,
// loaded, has drawn its first frame with the sums of a library of 50,000
// documents, all of them summarised (the program computes the sums; the
// page asks for them once it is told the documents). The bare side shows a plain QWebEngineView, on a
// profile of its own as well, with a static page the size of the web
// application's index.html in a window of the same size. A warm-up showing
// before the runs starts the web engine once (its one-time start is the
// program's, not the view's).
//   first_paint/layer  the dashboard
//   first_paint/bare   the static page
// Target: ratio at most 3. Needs a display with GLX (Xvfb does).
#include "BenchmarkMain.h"
#include "FilledLibrary.h"

#include "core/model/ContextHelpers.h"
#include "core/model/EntityClasses.h"
#include "gui/web/DropWebView.h"
#include "gui/web/MVDashboardVueWeb.h"
#include "gui/web/WebBridgeSchemes.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>
#include <QVBoxLayout>
#include <QWidget>

#include <cstdio>
#include <memory>

namespace kelvara {
namespace {

const QSize kWindowSize(1000, 700);

// Runs the main thread until `done` or 60 s; aborts on the time out.
template<typename Done>
void runUntil(const Done &done, const char *what)
{
    QElapsedTimer waited;
    waited.start();
    while (!done()) {
        if (waited.elapsed() > 60000) {
            std::fprintf(stderr, "timed out waiting for %s\n", what);
            std::abort();
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
}

// Runs the main thread until the page's `condition` (a script's value) holds.
void waitForScript(QWebEnginePage &page, const QString &condition)
{
    bool holds = false;
    while (!holds) {
        bool answered = false;
        page.runJavaScript(condition, [&](const QVariant &result) {
            holds = result.toBool();
            answered = true;
        });
        runUntil([&] { return answered; }, "a script's answer");
    }
}

// Once the page has loaded (and shows `shown`, a selector, when given):
// whether it has drawn a frame since (two animation frames: the first
// one's content is then on screen).
void waitForFirstFrame(QWebEnginePage &page, const QString &shown = {})
{
    bool loaded = false;
    QObject::connect(&page, &QWebEnginePage::loadFinished, &page, [&loaded](bool) { loaded = true; });
    runUntil([&] { return loaded; }, "the page's load");
    if (!shown.isEmpty())
        waitForScript(page, QStringLiteral("!!document.querySelector('%1')").arg(shown));
    page.runJavaScript(QStringLiteral("window.__painted = false;"
                                      "requestAnimationFrame(() => requestAnimationFrame(() => { window.__painted = true; }));"));
    waitForScript(page, QStringLiteral("window.__painted === true"));
}

QString staticPage()
{
    QFile index(QStringLiteral(":/webapp/index.html"));
    const qint64 size = index.open(QIODevice::ReadOnly) ? index.size() : 4096;
    QString page = QStringLiteral("<html><body><h1>Dashboard</h1><p>");
    while (page.size() < size)
        page += QStringLiteral("Documents 50000, unpaid 0, total 0.00. ");
    return page + QStringLiteral("</p></body></html>");
}

// A window of the benchmark's size whose one layout holds the view alone.
QVBoxLayout *viewLayout(QWidget &window)
{
    window.resize(kWindowSize);
    auto *layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    return layout;
}

double showBare(const QString &html)
{
    QWidget window;
    QVBoxLayout *layout = viewLayout(window);
    QElapsedTimer timer;
    timer.start();
    QWebEngineProfile profile;
    auto *view = new QWebEngineView(&window);
    auto *page = new QWebEnginePage(&profile, view);
    view->setPage(page);
    layout->addWidget(view);
    window.show();
    page->setHtml(html);
    waitForFirstFrame(*page);
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    delete view;
    return ms;
}

void firstPaintBare(benchmark::State &state)
{
    const QString html = staticPage();
    for (auto _ : state)
        state.SetIterationTime(showBare(html) / 1000.0);
}

void firstPaintLayer(benchmark::State &state)
{
    OpenedLibrary &opened = openedLibrary();
    QStringList all;
    const std::shared_ptr<Context> moc = opened.library->moc();
    moc->performAndWait([&] {
        for (Record *record : mxFetchRequest(*moc, DocumentSchema::fetchRequest())) {
            if (const auto *document = dynamic_cast<DocumentSchema *>(record))
                all.append(document->uid().value_or(QString()));
        }
    });
    for (auto _ : state) {
        QWidget window;
        QVBoxLayout *layout = viewLayout(window);
        QElapsedTimer timer;
        timer.start();
        auto *dashboard = new MVDashboardVueWeb;
        dashboard->setLibrary(opened.library);
        dashboard->setListSource([&all] { return MVDashboardVueWeb::ListState{all, true}; });
        layout->addWidget(dashboard);
        window.show();
        runUntil([&] { return dashboard->webView() != nullptr; }, "the web view");
        waitForFirstFrame(*dashboard->webView()->page(), QStringLiteral("[data-figure=income]"));
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        dashboard->performCleanup();
        delete dashboard;
    }
}

void registerBenchmarks()
{
    // The web engine's one-time start.
    showBare(QStringLiteral("<html><body>warm-up</body></html>"));
    benchmark::RegisterBenchmark("first_paint/layer", firstPaintLayer)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);
    benchmark::RegisterBenchmark("first_paint/bare", firstPaintBare)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);
}

} // namespace
} // namespace kelvara

int main(int argc, char **argv)
{
    kelvara::WebBridgeSchemes::registerSchemes();
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    return kelvara::runBenchmarks(
        argc, argv, kelvara::registerBenchmarks,
        [] { kelvara::closeOpenedLibrary(); },
        [](int &count, char **arguments) -> std::unique_ptr<QCoreApplication> {
            return std::make_unique<QApplication>(count, arguments);
        });
}
