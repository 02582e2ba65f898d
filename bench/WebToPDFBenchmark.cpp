// A 200 KB mail body rendered to PDF 50 times by the HTML renderer (with the
// mail's options: no scripts, no remote content) against one bare Chromium
// print of the same page per iteration: a page on a shared off-the-record
// profile, the HTML set, printToPdf into memory. The renderer pays for its
// own profile per conversion, the temporary file and the first image check
// (0.5 s after loading); the bare print pays for none of them.
//
// Beside the times each prints the resident memory after its last
// conversion and its growth over the run, per conversion.
#include "BenchmarkMain.h"
#include "ProcessMemory.h"

#include "core/pdf/web2pdf/mxWebToPDF.h"
#include "core/pdf/web2pdf/mxWebToPDFModern.h"

#include <QGuiApplication>
#include <QThread>
#include <QWebEnginePage>
#include <QWebEngineProfile>

#include <atomic>
#include <thread>

namespace kelvara {
namespace {

// About 200 KB of HTML mail: a greeting, paragraphs and an item table.
QByteArray mailBody()
{
    QByteArray html = "<html><head><meta charset=\"utf-8\"><style>td{border:1px solid #ccc;padding:2px}"
                      "</style></head><body style=\"background:#f4f4f4\"><p>Dear customer,</p>";
    int row = 0;
    while (html.size() < 200 * 1024) {
        html += "<p>Thank you for your order " + QByteArray::number(4711 + row)
                + ". Please find the details of the items we shipped today below; payment is due within "
                  "fourteen days.</p><table>";
        for (int i = 0; i < 10; ++i, ++row)
            html += "<tr><td>" + QByteArray::number(row + 1) + "</td><td>Stainless fitting type "
                    + QByteArray::number(row % 17) + "</td><td>" + QByteArray::number((row % 9) + 1)
                    + " x 12,50 EUR</td></tr>";
        html += "</table>";
    }
    return html + "<p>Kind regards</p></body></html>";
}

// Runs the main thread's events until `done` holds.
void serveMainThreadUntil(const std::atomic<bool> &done)
{
    while (!done.load()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
}

void renderer(benchmark::State &state)
{
    const QByteArray body = mailBody();
    mxWebToPDFOptions options;
    options.allowScripts = false;
    options.allowRemoteContent = false;
    qint64 failures = 0;
    const qint64 before = residentKB();
    for (auto _ : state) {
        std::atomic<bool> done{false};
        std::optional<QByteArray> pdf;
        std::thread worker([&] {
            pdf = mxWebToPDF::run(mxWebToPDFSource::data(body), options);
            done = true;
        });
        serveMainThreadUntil(done);
        worker.join();
        if (!pdf || pdf->isEmpty())
            ++failures;
    }
    const qint64 after = residentKB();
    state.counters["failures"] = double(failures);
    state.counters["rss_mb"] = double(after) / 1024.0;
    state.counters["rss_growth_kb_per_run"] = double(after - before) / double(state.iterations());
}

// One bare print of `body` on a page of `profile`.
void printBare(QWebEngineProfile &profile, const QByteArray &body)
{
    QWebEnginePage page(&profile);
    std::atomic<bool> done{false};
    QObject::connect(&page, &QWebEnginePage::loadFinished, &page, [&](bool) {
        page.printToPdf([&](const QByteArray &) { done = true; });
    });
    page.setContent(body, QStringLiteral("text/html;charset=UTF-8"));
    serveMainThreadUntil(done);
}

void barePrint(benchmark::State &state)
{
    const QByteArray body = mailBody();
    QWebEngineProfile profile; // off the record
    printBare(profile, body);  // the web engine's start is counted by neither
    const qint64 before = residentKB();
    for (auto _ : state)
        printBare(profile, body);
    const qint64 after = residentKB();
    state.counters["rss_mb"] = double(after) / 1024.0;
    state.counters["rss_growth_kb_per_run"] = double(after - before) / double(state.iterations());
}

void registerBenchmarks()
{
    installModernWebToPDF();
    const int count = benchmarkCount("KELVARA_BENCH_WEB2PDF_RUNS", 50);
    const auto ms = benchmark::kMillisecond;
    benchmark::RegisterBenchmark("MailBodyToPDF/bare", barePrint)->Unit(ms)->UseRealTime()->Iterations(count);
    benchmark::RegisterBenchmark("MailBodyToPDF/layer", renderer)->Unit(ms)->UseRealTime()->Iterations(count);
}

} // namespace
} // namespace kelvara

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("QTWEBENGINE_CHROMIUM_FLAGS"))
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--no-sandbox --disable-gpu");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    return kelvara::runBenchmarks(argc, argv, kelvara::registerBenchmarks, [] {},
                                  [](int &count, char **arguments) -> std::unique_ptr<QCoreApplication> {
                                      return std::make_unique<QGuiApplication>(count, arguments);
                                  });
}
