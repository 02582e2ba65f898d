// One A4 page scanned at 300 dpi, tilted by 2 degrees, in colour and in gray
// (as a black-and-white scan arrives): the whole page
// preparation of a scan (sheet detection, orientation, straightening, black
// and white, PNG in and out) against Tesseract recognising the same page
// (English with word lists, the engine pool's engine), in the same run, each
// after one untimed run that loads its engines. The table prints
// preparation ÷ recognition; the target is 0.25.
//
// The recognition alone takes from 2.0 to 2.8 s from one run to the next,
// and with the state the process is in, which scatters a single ratio by
// ±0.05. So the benchmarks run five times each, taking turns in a random
// order, and the table divides the medians (arguments given on the command
// line come after these and override them).
#include "BenchmarkMain.h"

#include "core/analysis/TesseractEnginePool.h"
#include "core/image/ImageHelpers.h"
#include "core/imageprep/PagePreparation.h"

#include <QFont>
#include <QGuiApplication>
#include <QPainter>

#include <vector>

namespace kelvara {
namespace {

QImage tiltedA4()
{
    QImage page(2480, 3508, QImage::Format_RGB32);
    page.fill(Qt::white);
    QPainter painter(&page);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.translate(1240, 1754);
    painter.rotate(-2);
    painter.translate(-1240, -1754);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(42); // 10 points at 300 dpi
    painter.setFont(font);
    painter.setPen(Qt::black);
    for (int line = 0; line < 50; ++line)
        painter.drawText(QPointF(200, 300 + line * 60),
                         QStringLiteral("Item %1  Garden chair, teak, with cushion  4 x 129.00  516.00 EUR").arg(line + 1));
    painter.end();
    page.setDotsPerMeterX(11811);
    page.setDotsPerMeterY(11811);
    return page;
}

const QImage &page()
{
    static const QImage image = tiltedA4();
    return image;
}

// What a scanner delivers for black and white: the scanner is asked for gray.
QImage grayPage()
{
    QImage gray = grayRepresentation(page());
    gray.setDotsPerMeterX(page().dotsPerMeterX());
    gray.setDotsPerMeterY(page().dotsPerMeterY());
    return gray;
}

void preparation(benchmark::State &state, bool gray)
{
    const QByteArray png = smartDataForPNG(gray ? grayPage() : page());
    PagePreparation prepare({true, true});
    // Untimed first run: the engines and the orientation data load once per
    // program, as the recognition's engine does below.
    benchmark::DoNotOptimize(prepare.normalizedPNGs(png, ScanColorMode::blackAndWhite));
    for (auto _ : state)
        benchmark::DoNotOptimize(prepare.normalizedPNGs(png, ScanColorMode::blackAndWhite));
    state.SetLabel("target: ratio <= 0.25");
}

class Never final : public TesseractEngine::Monitor
{
public:
    bool shouldStop() override { return false; }
    void progressed(double) override {}
};

void recognition(benchmark::State &state)
{
    const QImage gray = grayRepresentation(page());
    Never monitor;
    if (Result<TesseractEnginePool::Lease> lease = TesseractEnginePool::shared().acquire({QStringLiteral("eng"), true}))
        benchmark::DoNotOptimize(lease.value().engine().recognize(gray, 300, {}, monitor));
    for (auto _ : state) {
        Result<TesseractEnginePool::Lease> lease = TesseractEnginePool::shared().acquire({QStringLiteral("eng"), true});
        if (!lease) {
            state.SkipWithError("no Tesseract engine");
            return;
        }
        benchmark::DoNotOptimize(lease.value().engine().recognize(gray, 300, {}, monitor));
    }
}

void registerBenchmarks()
{
    benchmark::RegisterBenchmark("a4-300dpi/layer-preparation", preparation, false)->Unit(benchmark::kMillisecond)->Iterations(2);
    benchmark::RegisterBenchmark("a4-300dpi/bare-recognition", recognition)->Unit(benchmark::kMillisecond)->Iterations(2);
    benchmark::RegisterBenchmark("a4-300dpi-gray/layer-preparation", preparation, true)->Unit(benchmark::kMillisecond)->Iterations(2);
    benchmark::RegisterBenchmark("a4-300dpi-gray/bare-recognition", recognition)->Unit(benchmark::kMillisecond)->Iterations(2);
}

} // namespace
} // namespace kelvara

int main(int argc, char **argv)
{
    static char repetitions[] = "--benchmark_repetitions=5";
    static char interleaved[] = "--benchmark_enable_random_interleaving=true";
    static char mediansOnly[] = "--benchmark_report_aggregates_only=true";
    std::vector<char *> withDefaults{argv[0], repetitions, interleaved, mediansOnly};
    withDefaults.insert(withDefaults.end(), argv + 1, argv + argc);
    const int argumentCount = int(withDefaults.size());
    withDefaults.push_back(nullptr);
    return kelvara::runBenchmarks(argumentCount, withDefaults.data(), kelvara::registerBenchmarks, [] {},
                                  [](int &count, char **arguments) -> std::unique_ptr<QCoreApplication> {
                                      return std::make_unique<QGuiApplication>(count, arguments);
                                  });
}
