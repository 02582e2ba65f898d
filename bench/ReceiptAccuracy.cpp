// How right the import reads receipts, beside plain Tesseract with one naive
// rule, on the same receipts in the same run:
//   Receipts/layer: the receipts (tests/support/Receipts.h: German, British,
//   US, GST and GST sales layouts, 150 to 600 dpi, an A4 colour page among them;
//   N = 40, KELVARA_BENCH_RECEIPTS changes it) imported as JPEG files into a
//   fresh library through the program's import (recognition, the feature
//   script, the appliers), with the settings the program registers at launch.
//   Each document's day, total and currency are compared with the truth.
//   Receipts/bare: `tesseract FILE - -l eng` on the same files (as many at
//   once as there are cores, OMP_THREAD_LIMIT=1), and the naive rule: the
//   total is the largest amount on a line that says TOTAL, the day the first
//   date-looking token (day first; month first when that is no date), the
//   currency the first currency mark anywhere in the text.
// KELVARA_BENCH_RECEIPTS_DIR keeps the receipt files in that folder.
// The last lines give each field's match rate for both, the receipts each
// took in, and the seconds per receipt. The library is day first.
#include "app/AppDefaults.h"
#include "app/inbound/ImportModuleFactory.h"
#include "core/analysis/TesseractEnginePool.h"
#include "core/foundation/environment/UserDefaults.h"
#include "core/foundation/types/Identifiers.h"
#include "core/library/Library.h"
#include "core/library/LibraryModuleRegistry.h"
#include "core/library/LibraryController.h"
#include "core/library/MVImportSession.h"
#include "core/model/ContextHelpers.h"
#include "core/model/DocumentSchema.h"
#include "core/storage/MxStorageSystem.h"

#include "support/Receipts.h"

#include "BenchmarkMain.h"
#include "FilledLibrary.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>

#include <cstdio>
#include <map>
#include <memory>

namespace kelvara {
namespace {

const int kReceipts = benchmarkCount("KELVARA_BENCH_RECEIPTS", 40);

// What one reader made of the receipts.
struct Score
{
    int taken = 0; // receipts that gave a document (or a text)
    int date = 0;
    int total = 0;
    int currency = 0;
    double secondsPerReceipt = 0;
};

std::map<std::string, Score> &scores()
{
    static std::map<std::string, Score> kept;
    return kept;
}

// The receipts as files, written once.
class ReceiptFiles
{
public:
    ReceiptFiles()
    {
        // KELVARA_BENCH_RECEIPTS_DIR keeps the receipts there, to look at.
        const QString kept = qEnvironmentVariable("KELVARA_BENCH_RECEIPTS_DIR");
        if (!kept.isEmpty())
            QDir().mkpath(kept);
        for (test::Receipt &receipt : test::receiptSet(kReceipts)) {
            const QString path = kept.isEmpty() ? m_folder.filePath(receipt.name) : QDir(kept).filePath(receipt.name);
            QFile file(path);
            if (!file.open(QIODevice::WriteOnly) || file.write(receipt.jpeg) < 0)
                std::abort();
            receipt.jpeg.clear();
            byPath.insert(path, receipt);
            urls.append(QUrl::fromLocalFile(path));
        }
    }
    QList<QUrl> urls;
    QMap<QString, test::Receipt> byPath;

private:
    QTemporaryDir m_folder;
};

std::unique_ptr<ReceiptFiles> g_files;

ReceiptFiles &files()
{
    if (!g_files)
        g_files = std::make_unique<ReceiptFiles>();
    return *g_files;
}

qint64 dayNumber(QDate date)
{
    return date.isValid() ? date.year() * 10000 + date.month() * 100 + date.day() : 0;
}

bool sameAmount(double found, const QString &truth)
{
    return std::abs(found - truth.toDouble()) < 0.005;
}

void receiptsLayer(benchmark::State &state)
{
    ReceiptFiles &receipts = files();
    LibraryServices services;
    services.makeImportModule = [](Library &library) { return makeImportModule(library, ImportModuleHooks{}); };
    Score score;
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir folder;
        const QUrl url = emptyLibraryIn(folder, QStringLiteral("Receipts.kelvara-space"));
        LibraryController controller{services};
        const std::shared_ptr<Library> library = openToReady(controller, url);
        if (!library || !importModuleOf(*library)) {
            state.SkipWithError("the library did not become ready");
            break;
        }
        auto session = std::make_shared<MVImportSession>();
        session->isManualMode = true;
        QElapsedTimer timer;
        timer.start();
        state.ResumeTiming();

        importModuleOf(*library)->addImportURLs(receipts.urls, session);
        while (library->importQueue()->operationCount() > 0)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        QCoreApplication::processEvents();

        state.PauseTiming();
        score = Score{};
        score.secondsPerReceipt = double(timer.nsecsElapsed()) / 1e9 / double(receipts.urls.size());
        library->moc()->performAndWait([&] {
            for (DocumentSchema *doc : mxFetchRecords<DocumentSchema>(*library->moc())) {
                const QString path = QUrl(doc->urlString().value_or(QString())).toLocalFile();
                if (!receipts.byPath.contains(path))
                    continue;
                const test::ReceiptTruth &truth = receipts.byPath.value(path).truth;
                ++score.taken;
                score.date += doc->date() == dayNumber(truth.date);
                score.total += doc->gross() && sameAmount(doc->gross()->toDouble(), truth.total);
                score.currency += doc->currencyCode() == truth.currency;
                if (qEnvironmentVariableIsSet("KELVARA_BENCH_TRACE")) {
                    std::fprintf(stderr, "%s: date %lld (%lld), total %s (%s), currency %s (%s)\n",
                                 qPrintable(QFileInfo(path).fileName()), qint64(doc->date().value_or(0)),
                                 dayNumber(truth.date),
                                 qPrintable(doc->gross() ? doc->gross()->toString() : QStringLiteral("-")),
                                 qPrintable(truth.total), qPrintable(doc->currencyCode().value_or(QString())),
                                 qPrintable(truth.currency));
                }
            }
        });
        closeToEnd(controller);
        state.ResumeTiming();
    }
    scores()["the program"] = score;
    state.counters["taken"] = score.taken;
    state.counters["s_per_receipt"] = score.secondsPerReceipt;
}

// The naive reading of Tesseract's text.
struct NaiveReading
{
    std::optional<double> total;
    QDate date;
    QString currency;
};

NaiveReading naiveReading(const QString &text)
{
    NaiveReading reading;
    static const QRegularExpression amount(QStringLiteral("(\\d{1,3}(?:[.,]\\d{3})*|\\d+)[.,](\\d{2})(?!\\d)"));
    for (const QString &line : text.split(u'\n')) {
        if (!line.contains(QLatin1String("total"), Qt::CaseInsensitive))
            continue;
        for (const QRegularExpressionMatch &match : amount.globalMatch(line)) {
            const double value = QString(match.captured(1)).remove(QRegularExpression(QStringLiteral("[.,]"))).toDouble()
                                 + match.captured(2).toDouble() / 100;
            if (!reading.total || value > *reading.total)
                reading.total = value;
        }
    }
    static const QRegularExpression date(
        QStringLiteral("(?<!\\d)(?:(\\d{4})-(\\d{1,2})-(\\d{1,2})|(\\d{1,2})[./-](\\d{1,2})[./-](\\d{4}|\\d{2}))(?!\\d)"));
    const QRegularExpressionMatch found = date.match(text);
    if (found.hasMatch()) {
        if (!found.captured(1).isEmpty()) {
            reading.date = QDate(found.captured(1).toInt(), found.captured(2).toInt(), found.captured(3).toInt());
        } else {
            int year = found.captured(6).toInt();
            year += year < 100 ? 2000 : 0;
            reading.date = QDate(year, found.captured(5).toInt(), found.captured(4).toInt());
            if (!reading.date.isValid())
                reading.date = QDate(year, found.captured(4).toInt(), found.captured(5).toInt());
        }
    }
    static const QRegularExpression mark(QStringLiteral("(€|£|\\$|¥|\\bEUR\\b|\\bUSD\\b|\\bGBP\\b|\\bCHF\\b|\\bRM\\b)"));
    static const QMap<QString, QString> codes{{QStringLiteral("€"), QStringLiteral("EUR")},
                                              {QStringLiteral("£"), QStringLiteral("GBP")},
                                              {QStringLiteral("$"), QStringLiteral("USD")},
                                              {QStringLiteral("¥"), QStringLiteral("JPY")},
                                              {QStringLiteral("RM"), QStringLiteral("MYR")}};
    const QRegularExpressionMatch currency = mark.match(text);
    if (currency.hasMatch())
        reading.currency = codes.value(currency.captured(1), currency.captured(1));
    return reading;
}

void receiptsBare(benchmark::State &state)
{
    const QString tesseract = QStandardPaths::findExecutable(QStringLiteral("tesseract"));
    if (tesseract.isEmpty()) {
        state.SkipWithError("no tesseract command");
        return;
    }
    ReceiptFiles &receipts = files();
    const int width = TesseractEnginePool::shared().threadCount();
    Score score;
    for (auto _ : state) {
        score = Score{};
        QElapsedTimer timer;
        timer.start();
        QList<QString> paths = receipts.byPath.keys();
        QMap<QString, QString> texts;
        std::vector<std::pair<QString, std::unique_ptr<QProcess>>> running;
        while (!paths.isEmpty() || !running.empty()) {
            while (!paths.isEmpty() && int(running.size()) < width) {
                auto process = std::make_unique<QProcess>();
                QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
                environment.insert(QStringLiteral("OMP_THREAD_LIMIT"), QStringLiteral("1"));
                process->setProcessEnvironment(environment);
                process->start(tesseract, {paths.first(), QStringLiteral("-"), QStringLiteral("-l"), QStringLiteral("eng")});
                running.emplace_back(paths.takeFirst(), std::move(process));
            }
            running.front().second->waitForFinished(-1);
            texts.insert(running.front().first, QString::fromUtf8(running.front().second->readAllStandardOutput()));
            running.erase(running.begin());
        }
        score.secondsPerReceipt = double(timer.nsecsElapsed()) / 1e9 / double(receipts.byPath.size());
        for (auto it = texts.cbegin(); it != texts.cend(); ++it) {
            const test::ReceiptTruth &truth = receipts.byPath.value(it.key()).truth;
            const NaiveReading reading = naiveReading(it.value());
            score.taken += !it.value().trimmed().isEmpty();
            score.date += reading.date == truth.date;
            score.total += reading.total && sameAmount(*reading.total, truth.total);
            score.currency += reading.currency == truth.currency;
        }
    }
    scores()["tesseract + naive rule"] = score;
    state.counters["taken"] = score.taken;
    state.counters["s_per_receipt"] = score.secondsPerReceipt;
}

void printScores()
{
    const auto rate = [](int right, int of) { return of > 0 ? 100.0 * right / of : 0.0; };
    std::printf("\n%d receipts; match rate of all receipts (a refused receipt counts as wrong)\n", kReceipts);
    std::printf("%-24s %8s %8s %8s %8s %12s\n", "reader", "taken", "date", "total", "currency", "s/receipt");
    for (const auto &[reader, score] : scores()) {
        std::printf("%-24s %8d %7.1f%% %7.1f%% %7.1f%% %12.2f\n", reader.c_str(), score.taken,
                    rate(score.date, kReceipts), rate(score.total, kReceipts), rate(score.currency, kReceipts),
                    score.secondsPerReceipt);
    }
    std::fflush(stdout);
}

} // namespace
} // namespace kelvara

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    return kelvara::runBenchmarks(
        argc, argv,
        [] {
            // The recognition settings the program registers at launch.
            kelvara::registerAppDefaults(kelvara::UserDefaults::standard(), false);
            benchmark::RegisterBenchmark("Receipts/layer", kelvara::receiptsLayer)
                ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
            benchmark::RegisterBenchmark("Receipts/bare", kelvara::receiptsBare)
                ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
        },
        [] {
            kelvara::printScores();
            kelvara::g_files.reset();
        },
        [](int &count, char **arguments) { return std::make_unique<QGuiApplication>(count, arguments); });
}
