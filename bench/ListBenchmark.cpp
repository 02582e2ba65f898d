// The document list over a large library (N = 100,000 documents), each
// figure beside bare SQLite statements that read the same ids in the same
// run:
//   refilter: the list's predicate changed as a user changes it (search
//     terms, filter-bar choices, node changes) and the list read anew: the
//     array controller's ids in order and the id-to-row hash. Median and p95
//     of the single re-filters are printed as counters;
//   sort: the whole list read in the order of each sort key;
//   scroll: the whole list scrolled to its end, each block of rows read
//     once on the model's reading thread, beside one SELECT of the same
//     rows and columns in the list's order that formats each row's gross
//     with ICU as the list does; counters "main_stall_ms" (and
//     its CPU time): the longest stretch of the main thread in the model
//     or taking a block in, and
//     "first_rows_ms": from the ids to the first row shown;
//   typing: a word typed into the search field, per keystroke (counters
//     p50, p95, max), read on the main thread and read in the background
//     narrowed, beside the bare text-index query of each keystroke;
//   memory: the list's bytes per listed document: the heap the list holds
//     once the whole library is listed (counter "bytes_per_document"; the
//     database pages SQLite maps are the file's, not the list's).
// Targets: re-filter p95 under 50 ms; under 100 bytes per document; no
// main-thread stall over 16 ms while scrolling and the scroll's ratio the
// same at every size;
// typing's p95 within 2x of the bare queries'.
//
// KELVARA_BENCH_DOCUMENTS changes the number of documents. HOME and the XDG
// folders point at a temporary folder.
#include "core/foundation/decimal/Decimal.h"
#include "core/foundation/types/Identifiers.h"
#include "core/library/Library.h"
#include "core/model/CategorySchema.h"
#include "core/model/ContactSchema.h"
#include "core/model/ContextHelpers.h"
#include "core/model/DocumentSchema.h"
#include "core/model/StandardPredicates.h"
#include "core/models/DocumentListModel.h"
#include "core/navigation/DocumentListQuery.h"
#include "core/navigation/FilterMenus.h"
#include "core/navigation/MVTreeObject.h"
#include "core/navigation/SearchNarrowing.h"
#include "gui/list/MVDocumentArrayController.h"

#include "BareRows.h"
#include "BenchmarkMain.h"
#include "ProcessMemory.h"

#include <QCoreApplication>
#include <QLocale>
#include <QElapsedTimer>
#include <QThread>
#include <malloc.h>
#if defined(KELVARA_ADDRESS_SANITIZER)
// The sanitizer's allocator keeps its own count (libasan provides it).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif
#include <QTemporaryDir>
#include <QUrl>

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unicode/decimfmt.h>

#include <algorithm>
#include <random>

#include <time.h>

namespace kelvara {
namespace {

const int kDocuments = benchmarkCount("KELVARA_BENCH_DOCUMENTS", 100000);

struct ListLibrary
{
    QTemporaryDir folder;
    std::shared_ptr<Library> library;
    QString path;
    QString category;
    QString contact;

    ListLibrary()
    {
        path = folder.filePath(QStringLiteral("library.sqlite"));
        library = Library::create();
        library->openDatabase(QUrl::fromLocalFile(path));
        Context &moc = *library->moc();
        std::mt19937 random(20251213);
        QStringList contacts, categories;
        for (int i = 0; i < 200; ++i)
            contacts.append(ContactSchema::mxCreateRecord(&moc, mxUUID(), QStringLiteral("Lieferant %1").arg(i))->uid().value());
        for (int i = 0; i < 30; ++i)
            categories.append(CategorySchema::mxCreateRecord(&moc, mxUUID(), QStringLiteral("Konto %1").arg(i))->uid().value());
        category = categories.first();
        contact = contacts.first();
        static const char *const words[] = {"Hotel", "Bahn", "Papier", "Essen", "Miete", "Strom", "Taxi", "Porto"};
        for (int i = 0; i < kDocuments; ++i) {
            DocumentSchema *document = DocumentSchema::mxCreateRecord(
                &moc, mxUUID(), QStringLiteral("%1 %2").arg(QString::fromLatin1(words[random() % 8])).arg(i));
            const Decimal gross = Decimal::fromParts(false, qint64(random() % 200000) + 100, -2);
            document->setContact(contacts[qsizetype(random() % contacts.size())]);
            document->setCategory(categories[qsizetype(random() % categories.size())]);
            document->setGross(gross);
            document->setAmount(gross);
            document->setCurrencyCode(random() % 10 == 0 ? QStringLiteral("USD") : QStringLiteral("EUR"));
            const qint64 day = qint64(2021 + random() % 5) * 10000 + (1 + random() % 12) * 100 + 1 + random() % 28;
            document->setDate(day);
            if (random() % 10 < 7)
                document->setPaymentDate(day);
            document->setConfirmed(random() % 10 < 8);
            document->setStar(random() % 20 == 0);
            if (random() % 33 == 0)
                document->setArchived(true);
            if (i % 10000 == 9999 && !mxSaveAndHandleError(moc))
                std::abort();
        }
        if (!mxSaveAndHandleError(moc))
            std::abort();
        moc.reset();
        sqlite3 *db = openBareDatabase(path);
        sqlite3_exec(db, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr);
        sqlite3_close_v2(db);
    }
};

std::unique_ptr<ListLibrary> g_library;

ListLibrary &listLibrary()
{
    if (!g_library)
        g_library = std::make_unique<ListLibrary>();
    return *g_library;
}

std::shared_ptr<MVTreeObject> node(const QString &uid, std::optional<Predicate> predicate)
{
    auto made = std::make_shared<MVTreeObject>(uid);
    made->setUid(uid);
    made->setPredicate(std::move(predicate));
    return made;
}

// The re-filters of the run, as a user makes them one after the other.
struct Refilter
{
    std::shared_ptr<MVTreeObject> node;
    QString search;
    std::optional<Predicate> filter;
};

std::vector<Refilter> refilters(const ListLibrary &library)
{
    const auto all = node(QStringLiteral("all"), mxPredicateActive());
    const auto notPaid = node(QStringLiteral("filter/notpaid"),
                              Predicate::fromFormat(QStringLiteral("(deleted_ <> TRUE AND archived <> TRUE) AND "
                                                                   "paymentDate == nil AND doctype == nil"))
                                  .value());
    const auto category = node(library.category, recordFilterPredicate(FilterRecordKind::category, library.category));
    const QList<FilterMenuItem> features = featuresMenuItems();
    const QList<FilterMenuItem> periods = periodMenuItems(QDateTime(QDate(2025, 6, 15), QTime(12, 0)), false);
    auto choice = [](const QList<FilterMenuItem> &items, const QString &title) {
        for (const FilterMenuItem &item : items) {
            if (item.title == title)
                return std::optional<Predicate>(Predicate::andPredicate({*item.predicate}));
        }
        std::abort();
    };
    return {
        {all, {}, std::nullopt},
        {all, QStringLiteral("hotel"), std::nullopt},
        {all, QStringLiteral("hotel >=50"), std::nullopt},
        {all, {}, choice(features, QStringLiteral("Not Confirmed"))},
        {all, {}, choice(periods, QStringLiteral("2024"))},
        {notPaid, {}, std::nullopt},
        {category, {}, std::nullopt},
        {all, {}, choice(features, QStringLiteral("Starred"))},
    };
}

// The bytes the heap holds now.
double heapInUse()
{
#if defined(KELVARA_ADDRESS_SANITIZER)
    return double(__sanitizer_get_current_allocated_bytes());
#else
    return double(mallinfo2().uordblks);
#endif
}

// The calling thread's CPU time.
double threadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

double quantile(std::vector<double> values, double q)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(q * double(values.size() - 1) + 0.5))];
}

void refilterLayer(benchmark::State &state)
{
    ListLibrary &library = listLibrary();
    MVDocumentArrayController controller;
    controller.setup(library.library->moc());
    controller.setSortDescriptors(listSortDescriptors(QStringLiteral("date"), false));
    Context *moc = library.library->moc().get();
    const std::vector<Refilter> steps = refilters(library);
    std::vector<double> latencies;
    size_t step = 0;
    for (auto _ : state) {
        const Refilter &next = steps[step++ % steps.size()];
        QElapsedTimer timer;
        timer.start();
        controller.safeSetFilterPredicate(listPredicate(next.node.get(), next.search, next.filter, moc));
        controller.rearrangeObjects();
        latencies.push_back(double(timer.nsecsElapsed()) / 1e6);
        benchmark::DoNotOptimize(controller.arrangedCount());
    }
    state.counters["median_ms"] = quantile(latencies, 0.5);
    state.counters["p95_ms"] = quantile(latencies, 0.95);
}

// The ids of the same documents by hand-written SQL in the same order (the
// search's terms read as the layer reads them, through the text index).
void refilterBare(benchmark::State &state)
{
    ListLibrary &library = listLibrary();
    sqlite3 *db = openBareDatabase(library.path);
    const QString active = QStringLiteral("\"entity\" = 'DocumentSchema' AND \"deleted_\" IS NOT 1 AND "
                                          "\"archived\" IS NOT 1");
    const QString order = QStringLiteral(" ORDER BY \"date\" DESC, \"pk\"");
    const QString text = QStringLiteral(" AND \"pk\" IN (SELECT rowid FROM \"record_text\" WHERE \"record_text\" MATCH "
                                        "'{content notes title name currencyCode} : \"hotel\"')");
    const QStringList statements{
        active,
        active + text,
        active + text + QStringLiteral(" AND CAST(\"gross\" AS REAL) >= 50"),
        active + QStringLiteral(" AND \"confirmed\" IS NOT 1"),
        active + QStringLiteral(" AND \"date\" >= 20240000 AND \"date\" < 20250000"),
        active + QStringLiteral(" AND \"paymentDate\" IS NULL AND \"doctype\" IS NULL"),
        active + QStringLiteral(" AND \"category\" = '%1'").arg(library.category),
        active + QStringLiteral(" AND \"star\" = 1"),
    };
    std::vector<sqlite3_stmt *> prepared;
    for (const QString &where : statements) {
        sqlite3_stmt *statement = nullptr;
        const QByteArray sql = (QStringLiteral("SELECT \"pk\" FROM \"record\" WHERE ") + where + order).toUtf8();
        if (sqlite3_prepare_v2(db, sql.constData(), -1, &statement, nullptr) != SQLITE_OK)
            std::abort();
        prepared.push_back(statement);
    }
    std::vector<double> latencies;
    size_t step = 0;
    for (auto _ : state) {
        sqlite3_stmt *statement = prepared[step++ % prepared.size()];
        QElapsedTimer timer;
        timer.start();
        std::vector<qint64> ids;
        while (sqlite3_step(statement) == SQLITE_ROW)
            ids.push_back(sqlite3_column_int64(statement, 0));
        sqlite3_reset(statement);
        latencies.push_back(double(timer.nsecsElapsed()) / 1e6);
        benchmark::DoNotOptimize(ids.size());
    }
    for (sqlite3_stmt *statement : prepared)
        sqlite3_finalize(statement);
    sqlite3_close_v2(db);
    state.counters["median_ms"] = quantile(latencies, 0.5);
    state.counters["p95_ms"] = quantile(latencies, 0.95);
}

const QStringList &sortKeys()
{
    static const QStringList keys{QStringLiteral("date"),          QStringLiteral("paymentDate"),
                                  QStringLiteral("gross"),         QStringLiteral("currencyCode"),
                                  QStringLiteral("mxContact.title"), QStringLiteral("mxCategory.title"),
                                  QStringLiteral("dateUpdated")};
    return keys;
}

void sortLayer(benchmark::State &state)
{
    ListLibrary &library = listLibrary();
    MVDocumentArrayController controller;
    controller.setup(library.library->moc());
    controller.safeSetFilterPredicate(mxPredicateActive());
    const QString key = sortKeys().at(int(state.range(0)));
    bool ascending = false;
    for (auto _ : state) {
        ascending = !ascending; // another order each time: the list is read anew
        controller.setSortDescriptors(listSortDescriptors(key, ascending));
        controller.rearrangeObjects();
        benchmark::DoNotOptimize(controller.arrangedCount());
    }
    state.SetLabel(key.toStdString());
}

void sortBare(benchmark::State &state)
{
    ListLibrary &library = listLibrary();
    sqlite3 *db = openBareDatabase(library.path);
    const QString key = sortKeys().at(int(state.range(0)));
    QString orderBy = u'"' + key + u'"';
    if (key == u"mxContact.title" || key == u"mxCategory.title") {
        const QString column = key == u"mxContact.title" ? QStringLiteral("contact") : QStringLiteral("category");
        orderBy = QStringLiteral("(SELECT \"title\" FROM \"record\" t WHERE t.\"uid\" = d.\"%1\" LIMIT 1)").arg(column);
    }
    bool ascending = false;
    for (auto _ : state) {
        ascending = !ascending;
        const QByteArray sql = (QStringLiteral("SELECT d.\"pk\" FROM \"record\" d WHERE d.\"entity\" = 'DocumentSchema' "
                                               "AND d.\"deleted_\" IS NOT 1 AND d.\"archived\" IS NOT 1 ORDER BY ")
                                + orderBy + (ascending ? QStringLiteral(" ASC") : QStringLiteral(" DESC"))
                                + QStringLiteral(", d.\"pk\""))
                                   .toUtf8();
        sqlite3_stmt *statement = nullptr;
        if (sqlite3_prepare_v2(db, sql.constData(), -1, &statement, nullptr) != SQLITE_OK)
            std::abort();
        std::vector<qint64> ids;
        while (sqlite3_step(statement) == SQLITE_ROW)
            ids.push_back(sqlite3_column_int64(statement, 0));
        sqlite3_finalize(statement);
        benchmark::DoNotOptimize(ids.size());
    }
    sqlite3_close_v2(db);
    state.SetLabel(key.toStdString());
}

// The whole list scrolled to its end as the table asks for its rows, one
// after the other, each row asked for until its block has arrived from the
// model's reading thread (which reads the next block ahead). Each call into
// the model and each turn of the event loop that takes the blocks in is
// main-thread time: the longest is the stall a user would feel.
void scrollLayer(benchmark::State &state)
{
    ListLibrary &library = listLibrary();
    MVDocumentArrayController controller;
    controller.setup(library.library->moc());
    controller.safeSetFilterPredicate(mxPredicateActive());
    controller.setSortDescriptors(listSortDescriptors(QStringLiteral("date"), false));
    DocumentListModel &model = *controller.model();
    int column = 0;
    while (documentColumns().at(column).identifier != u"title")
        ++column;
    double first = -1;     // from the list's ids to its first rows shown
    double stall = 0;      // the longest main-thread stretch
    double stallCpu = 0;   // the same without the time other programs took the core
    auto timed = [&](const auto &work) {
        QElapsedTimer timer;
        timer.start();
        const double cpuBefore = threadCpuMs();
        work();
        stallCpu = std::max(stallCpu, threadCpuMs() - cpuBefore);
        stall = std::max(stall, double(timer.nsecsElapsed()) / 1e6);
    };
    int rows = 0;
    for (auto _ : state) {
        state.PauseTiming();
        model.clear(); // nothing cached from the last pass
        state.ResumeTiming();
        QElapsedTimer opened;
        opened.start();
        controller.rearrangeObjects(); // the re-filter's figure, not the scroll's stall
        QCoreApplication::sendPostedEvents(); // what the re-filter announced
        rows = model.rowCount();
        qint64 seen = 0;
        for (int row = 0; row < rows; ++row) {
            const QModelIndex index = model.index(row, column);
            QVariant title;
            // Within a block a row is the cache's answer: timing every row
            // would time the clock; a block's first row asks for the block.
            if (row % DocumentListModel::kBlockSize == 0)
                timed([&] { title = model.data(index); });
            else
                title = model.data(index);
            while (!title.isValid()) {
                timed([] { QCoreApplication::processEvents(QEventLoop::AllEvents); });
                timed([&] { title = model.data(index); });
                if (!title.isValid())
                    QThread::usleep(20);
            }
            if (row == 0 && first < 0)
                first = double(opened.nsecsElapsed()) / 1e6;
            seen += title.toString().size();
        }
        benchmark::DoNotOptimize(seen);
    }
    state.counters["rows"] = rows;
    state.counters["first_rows_ms"] = first;
    state.counters["main_stall_ms"] = stall;
    state.counters["main_stall_cpu_ms"] = stallCpu;
    state.SetLabel("target: main-thread stall <= 16 ms (main_stall_ms); ratio flat from 5k to 200k");
}

// The same rows with the same columns in the list's order, in one pass, each
// row's gross formatted as the list formats it for its rows: ICU's decimal
// format "#,##0.00" in the user's locale (half-even rounding to cents).
void scrollBare(benchmark::State &state)
{
    ListLibrary &library = listLibrary();
    sqlite3 *db = openBareDatabase(library.path);
    sqlite3_stmt *statement = nullptr;
    const char *sql = "SELECT \"uid\", \"title\", \"contact\", \"category\", \"date\", \"paymentDate\", \"gross\", "
                      "\"tax\", \"currencyCode\", \"star\", \"confirmed\", \"credit\", \"doctype\", \"archived\", "
                      "\"statusCode\", \"dateUpdated\" FROM \"record\" WHERE \"entity\" = 'DocumentSchema' AND "
                      "\"deleted_\" IS NOT 1 AND \"archived\" IS NOT 1 ORDER BY \"date\" DESC, \"pk\"";
    if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK)
        std::abort();
    UErrorCode status = U_ZERO_ERROR;
    auto *symbols = new icu::DecimalFormatSymbols(icu::Locale(QLocale().name().toLatin1().constData()), status);
    icu::DecimalFormat format(icu::UnicodeString::fromUTF8("#,##0.00"), symbols, status);
    if (U_FAILURE(status))
        std::abort();
    qint64 formattedRows = 0;
    for (auto _ : state) {
        qint64 seen = 0;
        formattedRows = 0;
        while (sqlite3_step(statement) == SQLITE_ROW) {
            seen += sqlite3_column_bytes(statement, 1);
            if (sqlite3_column_type(statement, 6) != SQLITE_NULL) {
                ++formattedRows;
                const char *gross = reinterpret_cast<const char *>(sqlite3_column_text(statement, 6));
                icu::UnicodeString text;
                UErrorCode formatted = U_ZERO_ERROR;
                format.format(icu::StringPiece(gross, sqlite3_column_bytes(statement, 6)), text, nullptr, formatted);
                if (U_FAILURE(formatted))
                    std::abort();
                seen += text.length();
            }
        }
        sqlite3_reset(statement);
        benchmark::DoNotOptimize(seen);
    }
    state.counters["formatted"] = double(formattedRows);
    sqlite3_finalize(statement);
    sqlite3_close_v2(db);
}

const QString kTypedWord = QStringLiteral("hotel");

// A word typed into the search field at a user's pace (each keystroke
// answered before the next), per keystroke from the key to the list's new
// ids: the predicate built with its name look-ups, the ids read (on the
// main thread as a re-filter reads them, or in the background and narrowed
// as typing reads them) and the model reset.
void typingLayer(benchmark::State &state)
{
    const bool background = state.range(0) != 0;
    ListLibrary &library = listLibrary();
    const auto all = node(QStringLiteral("all"), mxPredicateActive());
    Context *moc = library.library->moc().get();
    std::vector<double> latencies;
    // One list for every word, as the window keeps one while the user types.
    MVDocumentArrayController controller;
    controller.setup(library.library->moc());
    controller.setSortDescriptors(listSortDescriptors(QStringLiteral("date"), false));
    for (auto _ : state) {
        controller.safeSetFilterPredicate(listPredicate(all.get(), {}, std::nullopt, moc));
        controller.rearrangeObjects(); // the field emptied
        QString before;
        Predicate last = *controller.filterPredicate();
        for (qsizetype typed = 1; typed <= kTypedWord.size(); ++typed) {
            const QString text = kTypedWord.left(typed);
            QElapsedTimer timer;
            timer.start();
            const Predicate predicate = listPredicate(all.get(), text, std::nullopt, moc);
            controller.safeSetFilterPredicate(predicate);
            if (background) {
                controller.rearrangeObjectsInBackground(searchNarrows(before, text) ? std::optional(last)
                                                                                   : std::nullopt);
                while (controller.model()->isReloading())
                    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            } else {
                controller.rearrangeObjects();
            }
            latencies.push_back(double(timer.nsecsElapsed()) / 1e6);
            before = text;
            last = predicate;
        }
        benchmark::DoNotOptimize(controller.arrangedCount());
    }
    state.counters["p50_ms"] = quantile(latencies, 0.5);
    state.counters["p95_ms"] = quantile(latencies, 0.95);
    state.counters["max_ms"] = quantile(latencies, 1.0);
    state.SetLabel(background ? "background, narrowed; target: p95 within 2x of bare" : "main thread, as a re-filter");
}

// The same keystrokes as bare SQL: the documents whose texts hold the typed
// letters, through the text index's phrase query from three letters on
// (shorter needles it cannot answer: a scan of the same texts), in order.
void typingBare(benchmark::State &state)
{
    ListLibrary &library = listLibrary();
    sqlite3 *db = openBareDatabase(library.path);
    const QString active = QStringLiteral("SELECT \"pk\" FROM \"record\" WHERE \"entity\" = 'DocumentSchema' AND "
                                          "\"deleted_\" IS NOT 1 AND \"archived\" IS NOT 1 AND ");
    const QString order = QStringLiteral(" ORDER BY \"date\" DESC, \"pk\"");
    const QByteArray indexed = (active + QStringLiteral("\"pk\" IN (SELECT rowid FROM \"record_text\" WHERE "
                                                         "\"record_text\" MATCH ?)") + order).toUtf8();
    QStringList texts;
    for (const char *column : {"content", "notes", "title", "name", "currencyCode"})
        texts.append(QStringLiteral("instr(lower(\"%1\"), ?1) > 0").arg(QLatin1String(column)));
    const QByteArray scanned = (active + u'(' + texts.join(QStringLiteral(" OR ")) + u')' + order).toUtf8();
    sqlite3_stmt *byIndex = nullptr;
    sqlite3_stmt *byScan = nullptr;
    if (sqlite3_prepare_v2(db, indexed.constData(), -1, &byIndex, nullptr) != SQLITE_OK
        || sqlite3_prepare_v2(db, scanned.constData(), -1, &byScan, nullptr) != SQLITE_OK)
        std::abort();
    std::vector<double> latencies;
    for (auto _ : state) {
        for (qsizetype typed = 1; typed <= kTypedWord.size(); ++typed) {
            const QByteArray needle = kTypedWord.left(typed).toUtf8();
            QElapsedTimer timer;
            timer.start();
            sqlite3_stmt *statement = typed >= 3 ? byIndex : byScan;
            const QByteArray bound = typed >= 3
                ? QByteArrayLiteral("{content notes title name currencyCode} : \"") + needle + '"'
                : needle;
            sqlite3_bind_text(statement, 1, bound.constData(), int(bound.size()), SQLITE_TRANSIENT);
            std::vector<qint64> ids;
            while (sqlite3_step(statement) == SQLITE_ROW)
                ids.push_back(sqlite3_column_int64(statement, 0));
            sqlite3_reset(statement);
            latencies.push_back(double(timer.nsecsElapsed()) / 1e6);
            benchmark::DoNotOptimize(ids.size());
        }
    }
    sqlite3_finalize(byIndex);
    sqlite3_finalize(byScan);
    sqlite3_close_v2(db);
    state.counters["p50_ms"] = quantile(latencies, 0.5);
    state.counters["p95_ms"] = quantile(latencies, 0.95);
    state.counters["max_ms"] = quantile(latencies, 1.0);
}

void listMemory(benchmark::State &state)
{
    ListLibrary &library = listLibrary();
    auto controller = std::make_unique<MVDocumentArrayController>();
    controller->setup(library.library->moc());
    controller->safeSetFilterPredicate(mxPredicateActive());
    controller->rearrangeObjects(); // the reader opened, its statements prepared
    for (auto _ : state) {
        controller->safeSetFilterPredicate(Predicate::falsePredicate());
        controller->rearrangeObjects(); // nothing listed
        const double before = heapInUse();
        controller->safeSetFilterPredicate(mxPredicateNotDeleted());
        controller->rearrangeObjects();
        const double after = heapInUse();
        const int listed = controller->arrangedCount();
        state.counters["documents"] = listed;
        state.counters["bytes_per_document"] = listed ? (after - before) / listed : 0;
        state.counters["resident_MB"] = double(residentKB()) / 1024.0;
    }
}

void registerBenchmarks()
{
    listLibrary();
    benchmark::RegisterBenchmark("refilter/layer", refilterLayer)->Unit(benchmark::kMillisecond)->Iterations(80);
    benchmark::RegisterBenchmark("refilter/bare", refilterBare)->Unit(benchmark::kMillisecond)->Iterations(80);
    for (int key = 0; key < sortKeys().size(); ++key) {
        const std::string work = "sort_" + sortKeys().at(key).toStdString();
        benchmark::RegisterBenchmark((work + "/layer").c_str(), sortLayer)->Arg(key)->Unit(benchmark::kMillisecond)->Iterations(6);
        benchmark::RegisterBenchmark((work + "/bare").c_str(), sortBare)->Arg(key)->Unit(benchmark::kMillisecond)->Iterations(6);
    }
    benchmark::RegisterBenchmark("scroll/layer", scrollLayer)->Unit(benchmark::kMillisecond)->Iterations(3);
    benchmark::RegisterBenchmark("scroll/bare", scrollBare)->Unit(benchmark::kMillisecond)->Iterations(3);
    benchmark::RegisterBenchmark("typing/layer-main-thread", typingLayer)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(5);
    benchmark::RegisterBenchmark("typing/layer-background", typingLayer)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5);
    benchmark::RegisterBenchmark("typing/bare", typingBare)->Unit(benchmark::kMillisecond)->Iterations(5);
    benchmark::RegisterBenchmark("memory", listMemory)->Iterations(1);
}

} // namespace
} // namespace kelvara

int main(int argc, char **argv)
{
    return kelvara::runBenchmarks(argc, argv, kelvara::registerBenchmarks, [] { kelvara::g_library.reset(); });
}
