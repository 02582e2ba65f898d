// The desktop-search index: a full pass of the indexer over N records
// (N = 50,000; pages of 50, each written by the sink's worker thread and
// answered on the main thread) beside bare FTS5 inserts of the same texts
// into a table of the same columns and tokenizer, 50 rows per transaction;
// and the time of one search of the filled index (the p95 of 500 searches
// is printed as a counter).
//
// A large sync round in an open library of M documents (M = 50,000,
// FilledLibrary.h): 2,100 changes (1,000 documents retitled, 100 deleted,
// 1,000 made) written straight to the store as such rounds write them, and
// the library's desktop-search controller indexing them, from the round's
// notice to the last of them written; beside a full pass of the same
// controller over the library, which is what such a round cost before. The
// ratio should follow the round's share of the library (2,100 / 50,000),
// not be near 1. The flush delay, a wait rather than work, is left out.
//
// KELVARA_BENCH_DOCUMENTS changes N, KELVARA_BENCH_LIBRARY_DOCUMENTS M. HOME
// and the XDG folders point at a temporary folder.
#include "core/desktopsearch/CoreDataSpotlightSource.h"
#include "core/desktopsearch/SearchIndexFile.h"
#include "core/desktopsearch/SpotlightLibraryController.h"
#include "core/desktopsearch/SpotlightIndexer.h"
#include "core/desktopsearch/SqliteIndexSink.h"
#include "core/desktopsearch/UserDefaultsSpotlightCursorStore.h"
#include "core/foundation/environment/UserDefaults.h"
#include "core/model/ContextHelpers.h"
#include "core/model/DocumentCreation.h"
#include "core/model/DocumentSchema.h"
#include "core/model/StandardPredicates.h"
#include "core/navigation/RefreshScheduler.h"

#include "BenchmarkMain.h"
#include "FilledLibrary.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <random>
#include <vector>

namespace kelvara {
namespace {

const int kRecords = benchmarkCount("KELVARA_BENCH_DOCUMENTS", 50000);
// A fixed iteration count, so that the p95 is always taken from the same number of samples.
constexpr int kSearches = 500;

// makeRecords() and searchLayer() draw from these with % 8, and from the words below with % 16, so
// a changed list needs its divisor changed in both places.
const char *const kVendors[] = {"Müller Bäckerei", "ACME GmbH", "Café Größe", "Office World", "Deutsche Bahn",
                                "Hotel Adler", "Tankstelle Süd", "Buchhandlung Weiß"};
const char *const kWords[] = {"Rechnung", "Quittung", "Betrag", "Summe", "Artikel", "Menge", "Steuer", "Zahlung",
                              "Kunde", "Lieferung", "Datum", "Nummer", "Preis", "Gesamt", "Rabatt", "Versand"};

// The fixed seed gives the same records on every run, so the indexer and the bare inserts are
// measured on identical texts. The vendor returns in the title, the subtitle and the keywords, and
// 80 numbered words make up the text.
std::vector<SpotlightRecord> makeRecords(int count)
{
    std::mt19937 random(7);
    std::vector<SpotlightRecord> records;
    records.reserve(size_t(count));
    for (int i = 0; i < count; ++i) {
        SpotlightRecord record;
        // Padded to six digits: record 42 becomes doc000042.
        record.id = QStringLiteral("doc%1").arg(i, 6, 10, QLatin1Char('0'));
        const QString vendor = QString::fromUtf8(kVendors[random() % 8]);
        record.title = vendor + QStringLiteral(" %1").arg(i);
        record.subtitle = QStringLiteral("Expense - %1,%2 € - %3").arg(random() % 500).arg(random() % 100).arg(vendor);
        QStringList text;
        for (int w = 0; w < 80; ++w)
            text.append(QString::fromUtf8(kWords[random() % 16]) + QString::number(random() % 1000));
        record.text = text.join(u' ');
        record.keywords = {vendor, QStringLiteral("R-%1").arg(i)};
        record.kind = QStringLiteral("Expense");
        // The dates run over 1,400 days and then start again, so record 1400 shares the day of
        // record 0.
        record.date = QDateTime(QDate(2023, 1, 1).addDays(i % 1400), QTime(12, 0));
        records.push_back(std::move(record));
    }
    return records;
}

// Made on the first call and kept until the program ends. The benchmarks call it once before their
// timed part, so that making the records is not measured.
const std::vector<SpotlightRecord> &records()
{
    static const std::vector<SpotlightRecord> all = makeRecords(kRecords);
    return all;
}

// Serves the records in memory to the indexer, so that the pass measures indexing and not the
// reading of a library. The token and the hash stay constant, since the records do not change.
class VectorSource : public SpotlightSource
{
public:
    QString domain() const override { return QStringLiteral("W"); }
    QString schemaHash() const override { return kSpotlightSchemaHash; }
    QString cursorToken() override { return QStringLiteral("T"); }
    qint64 recordCount() override { return qint64(records().size()); }
    // The end is cut to the number of records: of 120 records, offset 100 with limit 50 gives the
    // last 20, and an offset past the end gives an empty page.
    QList<SpotlightRecord> recordsPage(qint64 offset, qint64 limit) override
    {
        const qint64 end = std::min<qint64>(offset + limit, qint64(records().size()));
        QList<SpotlightRecord> page;
        for (qint64 i = offset; i < end; ++i)
            page.append(records()[size_t(i)]);
        return page;
    }
    // Single records and the enumeration yield nothing; this source has its records only in the
    // pages.
    std::optional<SpotlightRecord> record(const QString &) override { return std::nullopt; }
    void enumerateRecords(const std::function<void(const SpotlightRecord &)> &) override {}
};

// Holds the index files and the defaults of all benchmarks here, and is removed when the program
// ends.
QTemporaryDir &folder()
{
    static QTemporaryDir dir;
    return dir;
}

// Shared by indexLayer(), which leaves its filled index here, and searchLayer(), which searches
// it.
QString layerIndexPath()
{
    return folder().filePath(QStringLiteral("layer.sqlite"));
}

// Each iteration starts without an index file. The timed part runs from synchronize() to its
// completion callback; removing the old file, opening the new one and building the indexer are not
// timed.
void indexLayer(benchmark::State &state)
{
    UserDefaults defaults(folder().filePath(QStringLiteral("defaults.conf")));
    for (auto _ : state) {
        state.PauseTiming();
        QFile::remove(layerIndexPath());
        Result<std::unique_ptr<SearchIndexFile>> file = SearchIndexFile::open(layerIndexPath());
        if (!file.ok()) {
            state.SkipWithError("the index did not open");
            return;
        }
        auto store = std::make_shared<UserDefaultsSpotlightCursorStore>(defaults, QStringLiteral("Bench."));
        // The defaults file outlasts an iteration, so the cursor and the progress are cleared to
        // keep a later pass from continuing where an earlier one ended.
        store->setCursor(std::nullopt, QStringLiteral("W"));
        store->setProgress(std::nullopt, QStringLiteral("W"));
        // The page size of 50 matches the 50 rows per transaction in indexBare(); change both
        // together, or the ratio compares different batches.
        SpotlightIndexer indexer(std::make_shared<SqliteIndexSink>(std::move(file).value()), store, 50,
                                 RefreshScheduler::standard());
        auto source = std::make_shared<VectorSource>();
        (void)records();
        state.ResumeTiming();
        // The pass is answered on this thread through events, so a nested loop runs until the
        // callback quits it. The callback alone does not mean success, which is why the state is
        // checked afterwards.
        QEventLoop loop;
        indexer.synchronize(source, true, [&loop] { loop.quit(); });
        loop.exec();
        if (indexer.state().kind != SpotlightIndexer::State::Kind::upToDate)
            state.SkipWithError("the pass did not complete");
    }
    state.counters["documents"] = double(records().size());
}

// The file and the empty table are made outside the timing; preparing, encoding, inserting and
// closing are inside it.
void indexBare(benchmark::State &state)
{
    const QString path = folder().filePath(QStringLiteral("bare.sqlite"));
    (void)records();
    for (auto _ : state) {
        state.PauseTiming();
        QFile::remove(path);
        sqlite3 *db = nullptr;
        sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
        sqlite3_exec(db,
                     "CREATE VIRTUAL TABLE items USING fts5(id UNINDEXED, title, subtitle, text, keywords, kind, day, "
                     "tokenize='unicode61 remove_diacritics 2')",
                     nullptr, nullptr, nullptr);
        state.ResumeTiming();
        sqlite3_stmt *insert = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO items VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)", -1, &insert, nullptr);
        // The encoded text dies at the end of this lambda, before the step, so SQLite must take
        // its own copy (SQLITE_TRANSIENT).
        const auto bind = [insert](int index, const QString &text) {
            const QByteArray utf8 = text.toUtf8();
            sqlite3_bind_text(insert, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
        };
        const std::vector<SpotlightRecord> &all = records();
        for (size_t i = 0; i < all.size(); ++i) {
            if (i % 50 == 0)
                sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
            const SpotlightRecord &r = all[i];
            bind(1, r.id);
            bind(2, r.title.value_or(QString()));
            bind(3, r.subtitle.value_or(QString()));
            bind(4, r.text.value_or(QString()));
            bind(5, r.keywords.join(u'\n'));
            bind(6, r.kind.value_or(QString()));
            bind(7, r.date ? r.date->date().toString(Qt::ISODate) : QString());
            sqlite3_step(insert);
            sqlite3_reset(insert);
            // The second condition closes a last batch that is not full: 120 records commit after
            // the indexes 49, 99 and 119, so each BEGIN has its COMMIT.
            if (i % 50 == 49 || i + 1 == all.size())
                sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        }
        // Finalized before the close, because sqlite3_close() refuses a connection that still has
        // statements.
        sqlite3_finalize(insert);
        sqlite3_close(db);
    }
    state.counters["documents"] = double(records().size());
}

// Needs the index that indexLayer() filled. A filter that leaves that benchmark out ends here with
// an error, since an empty index would give meaningless times; a count that fails is treated as
// zero.
void searchLayer(benchmark::State &state)
{
    Result<std::unique_ptr<SearchIndexFile>> file = SearchIndexFile::open(layerIndexPath());
    if (!file.ok() || file.value()->count().valueOr(0) == 0) {
        state.SkipWithError("run IndexFullPass/layer first");
        return;
    }
    std::mt19937 random(11);
    std::vector<double> times;
    for (auto _ : state) {
        // Joins the first five characters of a vendor and the first four of a word, such as "Mülle
        // Rech", so that most queries hold beginnings of words as typed so far. The fixed seed
        // repeats the same series on every run.
        const QString query = QString::fromUtf8(kVendors[random() % 8]).left(5) + u' '
                              + QString::fromUtf8(kWords[random() % 16]).left(4);
        QElapsedTimer timer;
        timer.start();
        benchmark::DoNotOptimize(file.value()->search(query, 50));
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(times.begin(), times.end());
    // With 500 times the position is 499 * 0.95 = 474.05, cut to 474, which is the 475th smallest.
    // Without any times the counter is 0.
    state.counters["p95_ms"] = times.empty() ? 0 : times[size_t(double(times.size() - 1) * 0.95)];
}

// --- A large round in an open library -------------------------------------

constexpr int kRoundRetitled = 1000;
constexpr int kRoundDeleted = 100;
// The three parts add up to 2,100, a figure that the benchmark's name below spells out as text.
constexpr int kRoundMade = 1000;

// The flush delay left out: what is delayed runs on the next turn of the
// event loop.
class NextTurnScheduler : public RefreshScheduler
{
public:
    // Drops the delay but still goes through the event loop, so the action never runs inside the
    // call that scheduled it. The application is the timer's context.
    void runAfter(std::chrono::milliseconds, Action action) override
    {
        QTimer::singleShot(0, QCoreApplication::instance(), std::move(action));
    }
    // Background work goes to the standard scheduler unchanged, so its cost stays in the
    // measurement.
    void runInBackground(Action work, Action done) override
    {
        RefreshScheduler::standard()->runInBackground(std::move(work), std::move(done));
    }
};

// The filled library with its desktop-search controller, switched on and
// started (its first pass is the full pass measured).
struct SearchedLibrary
{
    SearchedLibrary()
    {
        Library &library = *openedLibrary().library;
        const QString workspaceId = library.sync()->config().workspaceId;
        // The workspace is switched on before the controller is created. When create() still gives
        // no controller, nothing can be measured and the program ends.
        SpotlightEnabledWorkspaces::set(defaults, workspaceId, true);
        controller = SpotlightLibraryController::create(
            library, SpotlightEnvironment{&defaults, folder().filePath(QStringLiteral("library-search")),
                                          std::make_shared<NextTurnScheduler>()});
        if (!controller)
            std::abort();
    }

    // Declared before the controller, which was given its address, so that it is destroyed after
    // it.
    UserDefaults defaults{folder().filePath(QStringLiteral("library-defaults.conf"))};
    std::unique_ptr<SpotlightLibraryController> controller;
    // Tells runFullPass() whether the controller still has to be started, and libraryRound()
    // whether a first pass has been run.
    bool started = false;
    // The number of the next round, which picks the documents it touches.
    int rounds = 0;
};

// Kept apart from searchedLibrary() so that the teardown can empty it without first building a
// library that no benchmark asked for.
std::unique_ptr<SearchedLibrary> &searchedLibrarySlot()
{
    static std::unique_ptr<SearchedLibrary> searched;
    return searched;
}

// Built on the first request and shared by both LargeRound benchmarks.
SearchedLibrary &searchedLibrary()
{
    std::unique_ptr<SearchedLibrary> &searched = searchedLibrarySlot();
    if (!searched)
        searched = std::make_unique<SearchedLibrary>();
    return *searched;
}

// A full pass of the controller over the library, to its end.
void runFullPass(SearchedLibrary &searched)
{
    SpotlightLibraryController &controller = *searched.controller;
    // The first start brings a full pass of its own; afterwards only rebuild() makes the
    // controller go over the whole library again.
    if (!searched.started) {
        controller.start();
        searched.started = true;
    } else {
        controller.rebuild();
    }
    // The pass needs this thread's event loop to get on, so events are processed while waiting,
    // for up to 5 ms a turn.
    while (controller.indexer().isPassRunning())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// Reads through a separate SearchIndexFile on the controller's index. A failure gives -1, which no
// real count equals, so the comparison in libraryRound() fails too.
qint64 indexedCount(const SpotlightLibraryController &controller)
{
    Result<std::unique_ptr<SearchIndexFile>> reader = SearchIndexFile::open(controller.indexPath());
    return reader.ok() ? reader.value()->count().valueOr(-1) : -1;
}

// The library is opened and its controller created before the loop, outside the timing.
void libraryFullPass(benchmark::State &state)
{
    SearchedLibrary &searched = searchedLibrary();
    for (auto _ : state)
        runFullPass(searched);
    if (searched.controller->indexer().state().kind != SpotlightIndexer::State::Kind::upToDate)
        state.SkipWithError("the pass did not complete");
    state.counters["documents"] = double(indexedCount(*searched.controller));
}

// The uids of `count` active documents from position `offset` in uid order.
QStringList documentUids(Context &context, int offset, int count)
{
    FetchRequest request = DocumentSchema::fetchRequest();
    request.predicate = mxPredicateActive();
    // A fixed order makes the offset and the limit pick a definite slice.
    request.sortDescriptors = {SortDescriptor{QStringLiteral("uid"), true}};
    request.fetchOffset = offset;
    request.fetchLimit = count;
    QStringList uids;
    // A failed fetch gives an empty list; libraryRound() notices it by the number of changes
    // written.
    for (const FetchedValues &row : context.fetchValues(request, {QStringLiteral("uid")}).valueOr({}))
        uids.append(row.values.front().toString());
    return uids;
}

// The round: its changes made in a private context of the library and
// written straight to the store (what a sync round of this size does); the
// (uid, object id) pairs written.
qsizetype writeRoundBehind(Library &library, int round)
{
    const std::shared_ptr<Context> context = library.moc()->mxCreatePrivateManagedObjectContext();
    // Round 0 takes the positions 0 to 1,099 and round 1 starts at 1,100, counted among the
    // documents active at that time.
    const QStringList touched = documentUids(*context, round * (kRoundRetitled + kRoundDeleted),
                                             kRoundRetitled + kRoundDeleted);
    const Result<Predicate> byUids = Predicate::fromFormat(QStringLiteral("uid IN %@"), {QVariant(touched)});
    context->performAndWait([&] {
        const QList<DocumentSchema *> documents = mxFetchRecords<DocumentSchema>(*context, byUids.value());
        for (DocumentSchema *document : documents) {
            // The place in `touched` decides, not the order of the fetch: the first 1,000 uids get
            // a new title and the remaining 100 are marked deleted.
            if (touched.indexOf(document->uid().value_or(QString())) < kRoundRetitled)
                document->setTitle(QStringLiteral("Beleg ") + document->uid().value_or(QString()));
            else
                document->setMxIsDeleted(true);
        }
        for (int i = 0; i < kRoundMade; ++i)
            createDocument(context.get())->setTitle(QStringLiteral("Gutschrift %1-%2").arg(round).arg(i));
    });
    const Result<QList<std::pair<QString, ObjectID>>> written = context->saveBypassingAncestors();
    // A failed save gives -1, which cannot match the expected number of changes.
    return written.ok() ? written.value().size() : -1;
}

// Times how the controller takes in changes that were written past the library's own context. Each
// round is written with the timer paused, so only the indexing counts.
void libraryRound(benchmark::State &state)
{
    SearchedLibrary &searched = searchedLibrary();
    SpotlightLibraryController &controller = *searched.controller;
    // The round must meet an index that is already filled. This matters when the baseline, which
    // runs the first pass, is filtered out.
    if (!searched.started)
        runFullPass(searched);
    Library &library = *openedLibrary().library;
    for (auto _ : state) {
        state.PauseTiming();
        // All 2,100 changes must have been written. A library of 600 active documents could give
        // at most 600 + 1,000 = 1,600 and stops here.
        if (writeRoundBehind(library, searched.rounds++) != kRoundRetitled + kRoundDeleted + kRoundMade) {
            state.SkipWithError("the round was not written behind the library's context");
            return;
        }
        state.ResumeTiming();
        // From the round's notice (queued to the main thread) to its last
        // document written.
        QElapsedTimer limit;
        // Ends the wait after ten minutes, so that a round that is never indexed cannot hang the
        // program.
        limit.start();
        // The controller reports no indexing both before the notice arrives and after the work is
        // done. This flag tells the two apart, and once set it stays set.
        bool noted = false;
        while ((!noted || controller.isIndexingWrittenBehind()) && limit.elapsed() < 600000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            noted = noted || controller.isIndexingWrittenBehind();
        }
        if (!noted) {
            state.SkipWithError("the round never reached the desktop search");
            return;
        }
    }
    // Checked outside the timing: the index must hold as many documents as the source counts, here
    // 1,000 more for those made and 100 fewer for those deleted.
    const qint64 indexed = indexedCount(controller);
    if (indexed != controller.source()->recordCount())
        state.SkipWithError("the index does not hold the library's documents");
    state.counters["documents"] = double(indexed);
    state.counters["changes"] = double(kRoundRetitled + kRoundDeleted + kRoundMade);
}

// The order matters: the search reads the file of IndexFullPass/layer-indexer, and the full pass
// fills the library's index before the round. RatioReporter groups by the part before the slash
// and divides by the variant whose name starts with "bare" or "baseline". Real time is used where
// work runs on other threads, which the main thread's CPU time would miss.
void registerBenchmarks()
{
    const auto ms = benchmark::kMillisecond;
    benchmark::RegisterBenchmark("IndexFullPass/layer-indexer", indexLayer)->Unit(ms)->UseRealTime()->Iterations(1);
    benchmark::RegisterBenchmark("IndexFullPass/bare-fts5-inserts", indexBare)->Unit(ms)->UseRealTime()->Iterations(1);
    benchmark::RegisterBenchmark("Search/layer-index-file", searchLayer)
        ->Unit(benchmark::kMicrosecond)
        ->Iterations(kSearches);
    benchmark::RegisterBenchmark("LargeRound/baseline-full-pass-of-the-library", libraryFullPass)
        ->Unit(ms)
        ->UseRealTime()
        ->Iterations(1);
    benchmark::RegisterBenchmark("LargeRound/layer-round-of-2100-changes", libraryRound)
        ->Unit(ms)
        ->UseRealTime()
        ->Iterations(1);
}

} // namespace
} // namespace kelvara

int main(int argc, char **argv)
{
    // The controller goes first, since it was created over the library that is closed next.
    return kelvara::runBenchmarks(argc, argv, kelvara::registerBenchmarks, [] {
        kelvara::searchedLibrarySlot().reset();
        kelvara::closeOpenedLibrary();
    });
}
