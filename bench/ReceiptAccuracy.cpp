// How right the import reads receipts, beside plain Tesseract with one naive
// rule, on the same receipts in the same run, for two sets of receipts:
//   made: the receipts the tests draw (tests/support/Receipts.h: German,
//   British, US, GST and GST sales layouts, 150 to 600 dpi, an A4 colour page
//   among them; N = 40, KELVARA_BENCH_RECEIPTS changes it), written as JPEG
//   files.
//   real: scanned till receipts with a person's truth, from the folder
//   KELVARA_BENCH_REAL_RECEIPTS names: each NNN.jpg beside an NNN.json with
//   "date" (day first: "24-01-18", "15/APR/2017", "18 JUN 2018", year first
//   "2016/05/01") and "total" ("2.50", "RM78.30"), as the SROIE 2019 set
//   gives them. Without the folder the real set is skipped.
// For each set:
//   Receipts-<set>/layer: the files imported into a fresh library through
//   the program's import (recognition, the feature script, the appliers),
//   with the settings the program registers at launch. Each document's day,
//   total and currency are compared with the truth.
//   Receipts-<set>/bare: `tesseract FILE - -l eng` on the same files (as many
//   at once as there are cores, OMP_THREAD_LIMIT=1), and the naive rule: the
//   total is the largest amount on a line that says TOTAL, the day the first
//   date-looking token (day first; month first when that is no date), the
//   currency the first currency mark anywhere in the text.
// KELVARA_BENCH_RECEIPTS_DIR keeps the made receipt files in that folder;
// KELVARA_BENCH_TRACE prints each receipt's reading beside its truth, and
// KELVARA_BENCH_TEXTS names a folder that gets each receipt's text as the
// program and as Tesseract read it (NAME.program.txt, NAME.tesseract.txt).
// The last lines give each field's match rate for both readers and both
// sets, the receipts each took in, and the seconds per receipt. The library
// is day first. The real set's truth names no currency.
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
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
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

// What one reader made of one set of receipts.
struct Score
{
    int count = 0; // receipts in the set
    int taken = 0; // receipts that gave a document (or a text)
    int date = 0;
    int total = 0;
    int currency = 0;
    double secondsPerReceipt = 0;
};

// By set, then by reader.
std::map<std::string, std::map<std::string, Score>> &scores()
{
    static std::map<std::string, std::map<std::string, Score>> kept;
    return kept;
}

// Receipt files and what a person reads on each.
struct ReceiptFiles
{
    virtual ~ReceiptFiles() = default;
    QList<QUrl> urls;
    QMap<QString, test::ReceiptTruth> truthByPath;
    QString skipped; // why the set is empty
};

// The made receipts as files, written once.
class MadeReceipts : public ReceiptFiles
{
public:
    MadeReceipts()
    {
        const QString kept = qEnvironmentVariable("KELVARA_BENCH_RECEIPTS_DIR");
        if (!kept.isEmpty())
            QDir().mkpath(kept);
        for (test::Receipt &receipt : test::receiptSet(kReceipts)) {
            const QString path = kept.isEmpty() ? m_folder.filePath(receipt.name) : QDir(kept).filePath(receipt.name);
            QFile file(path);
            if (!file.open(QIODevice::WriteOnly) || file.write(receipt.jpeg) < 0)
                std::abort();
            truthByPath.insert(path, receipt.truth);
            urls.append(QUrl::fromLocalFile(path));
        }
    }

private:
    QTemporaryDir m_folder;
};

// "24-01-18", "15/APR/2017", "18 JUN 2018", "2016/05/01": day first unless
// the year comes first.
QDate truthDate(const QString &text)
{
    static const QRegularExpression yearFirst(QStringLiteral("^(\\d{4})[./-](\\d{1,2})[./-](\\d{1,2})$"));
    static const QRegularExpression dayFirst(QStringLiteral("^(\\d{1,2})[./-](\\d{1,2})[./-](\\d{2}|\\d{4})$"));
    static const QRegularExpression monthName(QStringLiteral("^(\\d{1,2})[ ./-]*([A-Za-z]{3})[A-Za-z]*[ ./-]*(\\d{2}|\\d{4})$"));
    const auto year = [](const QString &digits) { return digits.toInt() + (digits.size() == 2 ? 2000 : 0); };
    const QString trimmed = text.trimmed();
    if (const QRegularExpressionMatch m = yearFirst.match(trimmed); m.hasMatch())
        return QDate(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    if (const QRegularExpressionMatch m = dayFirst.match(trimmed); m.hasMatch())
        return QDate(year(m.captured(3)), m.captured(2).toInt(), m.captured(1).toInt());
    if (const QRegularExpressionMatch m = monthName.match(trimmed); m.hasMatch()) {
        for (int month = 1; month <= 12; ++month) {
            if (QLocale::c().monthName(month, QLocale::ShortFormat).compare(m.captured(2), Qt::CaseInsensitive) == 0)
                return QDate(year(m.captured(3)), month, m.captured(1).toInt());
        }
    }
    return {};
}

// The real receipts of the folder KELVARA_BENCH_REAL_RECEIPTS names.
ReceiptFiles realReceipts()
{
    ReceiptFiles files;
    const QString folder = qEnvironmentVariable("KELVARA_BENCH_REAL_RECEIPTS");
    if (folder.isEmpty()) {
        files.skipped = QStringLiteral("KELVARA_BENCH_REAL_RECEIPTS names no folder of NNN.jpg with NNN.json");
        return files;
    }
    const QDir dir(folder);
    for (const QFileInfo &image : dir.entryInfoList({QStringLiteral("*.jpg")}, QDir::Files, QDir::Name)) {
        QFile json(dir.filePath(image.completeBaseName() + QStringLiteral(".json")));
        if (!json.open(QIODevice::ReadOnly))
            continue;
        const QJsonObject truth = QJsonDocument::fromJson(json.read(1 << 16)).object();
        QString total = truth.value(QStringLiteral("total")).toString();
        total.remove(QRegularExpression(QStringLiteral("[^0-9.,]")));
        if (total.contains(u'.'))
            total.remove(u',');
        total.replace(u',', u'.');
        files.truthByPath.insert(image.filePath(),
                                 {truthDate(truth.value(QStringLiteral("date")).toString()), total, QString()});
        files.urls.append(QUrl::fromLocalFile(image.filePath()));
    }
    if (files.urls.isEmpty())
        files.skipped = QStringLiteral("no NNN.jpg with NNN.json in ") + folder;
    return files;
}

std::map<std::string, std::unique_ptr<ReceiptFiles>> g_sets;

ReceiptFiles &receiptSet(const std::string &name)
{
    std::unique_ptr<ReceiptFiles> &set = g_sets[name];
    if (set)
        return *set;
    if (name == "made")
        set = std::make_unique<MadeReceipts>();
    else
        set = std::make_unique<ReceiptFiles>(realReceipts());
    return *set;
}

qint64 dayNumber(QDate date)
{
    return date.isValid() ? date.year() * 10000 + date.month() * 100 + date.day() : 0;
}

bool sameAmount(double found, const QString &truth)
{
    return std::abs(found - truth.toDouble()) < 0.005;
}

// Writes a receipt's text as a reader read it into KELVARA_BENCH_TEXTS.
void keepText(const QString &path, const char *reader, const QString &text)
{
    const QString folder = qEnvironmentVariable("KELVARA_BENCH_TEXTS");
    if (folder.isEmpty())
        return;
    QDir().mkpath(folder);
    QFile file(QDir(folder).filePath(QFileInfo(path).completeBaseName() + u'.' + QLatin1String(reader) + QStringLiteral(".txt")));
    if (file.open(QIODevice::WriteOnly))
        file.write(text.toUtf8());
}

void trace(const char *reader, const QString &path, qint64 day, const QString &total, const QString &currency,
           const test::ReceiptTruth &truth)
{
    if (!qEnvironmentVariableIsSet("KELVARA_BENCH_TRACE"))
        return;
    std::fprintf(stderr, "%s %s: date %lld (%lld), total %s (%s), currency %s (%s)\n", reader,
                 qPrintable(QFileInfo(path).fileName()), day, dayNumber(truth.date), qPrintable(total),
                 qPrintable(truth.total), qPrintable(currency), qPrintable(truth.currency));
}

void receiptsLayer(benchmark::State &state, const std::string &setName)
{
    ReceiptFiles &receipts = receiptSet(setName);
    if (receipts.urls.isEmpty()) {
        state.SkipWithError(receipts.skipped.toUtf8().constData());
        return;
    }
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
        score.count = int(receipts.urls.size());
        score.secondsPerReceipt = double(timer.nsecsElapsed()) / 1e9 / double(receipts.urls.size());
        library->moc()->performAndWait([&] {
            for (DocumentSchema *doc : mxFetchRecords<DocumentSchema>(*library->moc())) {
                const QString path = QUrl(doc->urlString().value_or(QString())).toLocalFile();
                if (!receipts.truthByPath.contains(path))
                    continue;
                const test::ReceiptTruth &truth = receipts.truthByPath.value(path);
                ++score.taken;
                score.date += doc->date() == dayNumber(truth.date);
                score.total += doc->gross() && sameAmount(doc->gross()->toDouble(), truth.total);
                score.currency += !truth.currency.isEmpty() && doc->currencyCode() == truth.currency;
                trace("program", path, qint64(doc->date().value_or(0)),
                      doc->gross() ? doc->gross()->toString() : QStringLiteral("-"),
                      doc->currencyCode().value_or(QString()), truth);
                keepText(path, "program", doc->content().value_or(QString()));
            }
        });
        closeToEnd(controller);
        state.ResumeTiming();
    }
    scores()[setName]["the program"] = score;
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

void receiptsBare(benchmark::State &state, const std::string &setName)
{
    const QString tesseract = QStandardPaths::findExecutable(QStringLiteral("tesseract"));
    if (tesseract.isEmpty()) {
        state.SkipWithError("no tesseract command");
        return;
    }
    ReceiptFiles &receipts = receiptSet(setName);
    if (receipts.urls.isEmpty()) {
        state.SkipWithError(receipts.skipped.toUtf8().constData());
        return;
    }
    const int width = TesseractEnginePool::shared().threadCount();
    Score score;
    for (auto _ : state) {
        score = Score{};
        score.count = int(receipts.urls.size());
        QElapsedTimer timer;
        timer.start();
        QList<QString> paths = receipts.truthByPath.keys();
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
        score.secondsPerReceipt = double(timer.nsecsElapsed()) / 1e9 / double(receipts.urls.size());
        for (auto it = texts.cbegin(); it != texts.cend(); ++it) {
            const test::ReceiptTruth &truth = receipts.truthByPath.value(it.key());
            const NaiveReading reading = naiveReading(it.value());
            score.taken += !it.value().trimmed().isEmpty();
            score.date += reading.date == truth.date;
            score.total += reading.total && sameAmount(*reading.total, truth.total);
            score.currency += !truth.currency.isEmpty() && reading.currency == truth.currency;
            trace("tesseract", it.key(), dayNumber(reading.date),
                  reading.total ? QString::number(*reading.total, 'f', 2) : QStringLiteral("-"), reading.currency, truth);
            keepText(it.key(), "tesseract", it.value());
        }
    }
    scores()[setName]["tesseract + naive rule"] = score;
    state.counters["taken"] = score.taken;
    state.counters["s_per_receipt"] = score.secondsPerReceipt;
}

void printScores()
{
    const auto rate = [](int right, int of) { return of > 0 ? 100.0 * right / of : 0.0; };
    for (const auto &[set, readers] : scores()) {
        const bool currencies = set == "made";
        std::printf("\n%s receipts; match rate of all receipts (a refused receipt counts as wrong)\n", set.c_str());
        std::printf("%-24s %8s %8s %8s %8s %8s %12s\n", "reader", "receipts", "taken", "date", "total", "currency",
                    "s/receipt");
        for (const auto &[reader, score] : readers) {
            std::printf("%-24s %8d %8d %7.1f%% %7.1f%% ", reader.c_str(), score.count, score.taken,
                        rate(score.date, score.count), rate(score.total, score.count));
            if (currencies)
                std::printf("%7.1f%% ", rate(score.currency, score.count));
            else
                std::printf("%8s ", "-");
            std::printf("%12.2f\n", score.secondsPerReceipt);
        }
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
            for (const std::string set : {"made", "real"}) {
                // "Receipts-made/layer": the ratio table divides by the
                // "bare" figure of the same work.
                benchmark::RegisterBenchmark(("Receipts-" + set + "/layer").c_str(), kelvara::receiptsLayer, set)
                    ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
                benchmark::RegisterBenchmark(("Receipts-" + set + "/bare").c_str(), kelvara::receiptsBare, set)
                    ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
            }
        },
        [] {
            kelvara::printScores();
            kelvara::g_sets.clear();
        },
        [](int &count, char **arguments) { return std::make_unique<QGuiApplication>(count, arguments); });
}
