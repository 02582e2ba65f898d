// The document viewer against bare QtPdf on the same PDFs (the ratio is
// printed in a table after the runs):
//   FirstPage/bare: a QPdfDocument loaded from the bytes and its first page
//   rendered at its size in points, for 100 varied PDFs (text, scans,
//   vector-heavy, rotated, odd sizes; 1 to 50 pages);
//   FirstPage/layer: the viewer's page view given the same bytes (the
//   document read with qpdf, then shown) and its visible area painted at
//   scale 1. Target: ratio at most 1.3.
//   PageSwitch/mode:N: going to a random page of a 50-page PDF and painting
//   the view, in each layout; the counter "p95_ms" is the 95th percentile of
//   one switch (target below 50 ms). A switch paints the visible parts of
//   pages not rendered before; the whole pages follow in the next turn of
//   the event loop, whose 95th percentile is "p95_after_ms".
//   FoundValues/layer: reading a page's found values (the feature script's
//   answer for an invoice page) into laid buttons over a shown page.
#include "core/documents/FoundValueItems.h"
#include "core/pdf/SmartPDFDocument.h"
#include "gui/viewer/MVPDFButton.h"
#include "gui/viewer/MVPDFView.h"

#include "BenchmarkMain.h"

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QPainter>
#include <QPainterPath>
#include <QPdfDocument>
#include <QPdfWriter>
#include <QRandomGenerator>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>

namespace kelvara {
namespace {

// One generated PDF of the kind `index % 5`.
QByteArray variedPdf(int index)
{
    const int kind = index % 5;
    const int pages = kind == 1 ? 1 + index % 3 : 1 + (index * 7) % 50;
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setResolution(72);
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    if (kind == 4)
        writer.setPageSize(QPageSize(QSizeF(200 + index * 9, 150 + index * 13), QPageSize::Point));
    else
        writer.setPageSize(QPageSize(QPageSize::A4));
    QRandomGenerator random(quint32(index + 1));
    QPainter painter(&writer);
    for (int page = 0; page < pages; ++page) {
        if (page > 0)
            writer.newPage();
        switch (kind) {
        case 0:
        case 3:
        case 4:
            for (int line = 0; line < 40; ++line)
                painter.drawText(QPointF(40, 40 + line * 18), QStringLiteral("Line %1 of page %2: Total 1%3.00 EUR")
                                                                  .arg(line)
                                                                  .arg(page)
                                                                  .arg(line));
            break;
        case 1: {
            QImage scan(1240, 1754, QImage::Format_Grayscale8);
            for (int y = 0; y < scan.height(); ++y) {
                uchar *row = scan.scanLine(y);
                for (int x = 0; x < scan.width(); ++x)
                    row[x] = uchar(200 + random.bounded(55));
            }
            painter.drawImage(QRectF(0, 0, 595, 842), scan);
            break;
        }
        case 2: {
            QPainterPath path;
            for (int segment = 0; segment < 3000; ++segment)
                path.lineTo(random.bounded(595), random.bounded(842));
            painter.drawPath(path);
            break;
        }
        }
    }
    painter.end();
    if (kind != 3)
        return bytes;
    // Rotated pages, as qpdf writes them.
    const std::shared_ptr<SmartPDFDocument> document = SmartPDFDocument::fromData(bytes);
    for (const std::shared_ptr<SmartPDFPage> &page : document->smartPages())
        page->setRotation(90 * (1 + index % 3));
    return document->dataRepresentation().value_or(bytes);
}

const QList<QByteArray> &variedPdfs()
{
    static const QList<QByteArray> pdfs = [] {
        QList<QByteArray> all;
        for (int index = 0; index < benchmarkCount("KELVARA_BENCH_VIEWER_PDFS", 100); ++index)
            all.append(variedPdf(index));
        return all;
    }();
    return pdfs;
}

void FirstPageBare(benchmark::State &state)
{
    const QList<QByteArray> &pdfs = variedPdfs();
    for (auto _ : state) {
        for (const QByteArray &bytes : pdfs) {
            QBuffer buffer;
            buffer.setData(bytes);
            buffer.open(QIODevice::ReadOnly);
            QPdfDocument pdf;
            pdf.load(&buffer);
            const QImage image = pdf.render(0, pdf.pagePointSize(0).toSize());
            benchmark::DoNotOptimize(image.constBits());
        }
    }
}

void FirstPageLayer(benchmark::State &state)
{
    const QList<QByteArray> &pdfs = variedPdfs();
    MVPDFView view;
    view.resize(900, 1000);
    QImage canvas(view.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        for (const QByteArray &bytes : pdfs) {
            view.setDocument(SmartPDFDocument::fromData(bytes), bytes);
            view.setScaleFactor(1.0);
            view.viewport()->render(&canvas);
            benchmark::DoNotOptimize(canvas.constBits());
        }
    }
}

void PageSwitch(benchmark::State &state)
{
    const int mode = int(state.range(0));
    static const QByteArray fifty = variedPdf(7 * 5); // kind 0, 50 pages
    MVPDFView view;
    view.resize(900, 1000);
    view.setDisplayMode(mode);
    view.setDocument(SmartPDFDocument::fromData(fifty), fifty);
    QImage canvas(view.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    QRandomGenerator random(7);
    std::vector<double> times;
    std::vector<double> after;
    QElapsedTimer timer;
    for (auto _ : state) {
        timer.start();
        view.goToPage(int(random.bounded(view.pageCount())));
        view.viewport()->render(&canvas);
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
        state.PauseTiming();
        timer.start();
        QCoreApplication::processEvents();
        after.push_back(double(timer.nsecsElapsed()) / 1e6);
        state.ResumeTiming();
    }
    const auto p95 = [](std::vector<double> &values) {
        std::sort(values.begin(), values.end());
        return values.empty() ? 0 : values[size_t(double(values.size() - 1) * 0.95)];
    };
    state.counters["p95_ms"] = p95(times);
    state.counters["p95_after_ms"] = p95(after);
}

// The feature script's answer for a page, made from its words (amounts).
QVariantMap amountsOf(const SmartPDFPage &page)
{
    QVariantList found;
    const double height = page.mediaBox().height();
    for (const SmartFoundItem &item : page.extractFoundWords().items.value_or(QList<SmartFoundItem>())) {
        bool isNumber = false;
        const double value = item.text ? item.text->toDouble(&isNumber) : 0;
        if (!item.box || !item.box->x || !item.box->y || !item.box->w || !item.box->h || !isNumber)
            continue;
        const double x = *item.box->x, y = *item.box->y, w = *item.box->w, h = *item.box->h;
        found.append(QVariantMap{{QStringLiteral("type"), QStringLiteral("amount")},
                                 {QStringLiteral("value"), value},
                                 {QStringLiteral("box"), QVariantMap{{QStringLiteral("x"), x},
                                                                     {QStringLiteral("y"), height - y - h},
                                                                     {QStringLiteral("w"), w},
                                                                     {QStringLiteral("h"), h}}}});
    }
    return {{QStringLiteral("info"), QVariantMap{{QStringLiteral("found"), found}}}};
}

void FoundValuesLayer(benchmark::State &state)
{
    static const QByteArray invoice = variedPdf(0);
    MVPDFView view;
    view.resize(900, 1000);
    const std::shared_ptr<SmartPDFDocument> document = SmartPDFDocument::fromData(invoice);
    view.setDocument(document, invoice);
    const QVariantMap answer = amountsOf(*document->smartPage(0));
    FoundValueDocumentValues values;
    values.gross = Decimal(110);
    for (auto _ : state) {
        std::vector<std::unique_ptr<MVPDFButton>> buttons;
        for (const FoundValueItem &item : foundValueItems(answer, values, false)) {
            auto button = std::make_unique<MVPDFButton>(view.viewport());
            button->setGeometry(view.convertRectFromPage(0, item.pageBox).adjusted(-2, -1, 2, 1).toAlignedRect());
            button->show();
            buttons.push_back(std::move(button));
        }
        state.counters["buttons"] = double(buttons.size());
    }
}

} // namespace
} // namespace kelvara

int main(int argc, char **argv)
{
    using namespace kelvara;
    return runBenchmarks(
        argc, argv,
        [] {
            benchmark::RegisterBenchmark("FirstPage/bare", FirstPageBare)->Unit(benchmark::kMillisecond)->Iterations(3);
            benchmark::RegisterBenchmark("FirstPage/layer", FirstPageLayer)->Unit(benchmark::kMillisecond)->Iterations(3);
            for (int mode = 0; mode < 4; ++mode)
                benchmark::RegisterBenchmark("PageSwitch/mode", PageSwitch)->Arg(mode)->Unit(benchmark::kMillisecond)->Iterations(60);
            benchmark::RegisterBenchmark("FoundValues/layer", FoundValuesLayer)->Unit(benchmark::kMillisecond);
        },
        [] {},
        [](int &count, char **arguments) { return std::make_unique<QApplication>(count, arguments); });
}
