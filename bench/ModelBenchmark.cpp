// The speed of the record store, each figure beside the same work done with
// bare SQLite statements in the same run, so that the overhead of the layer
// shows as a ratio (printed in a table after the runs):
//   insert and save N documents with typical fields (N = 50,000),
//   fetch the documents of one month by predicate,
//   look up 10,000 documents by uid,
//   count documents by a case- and diacritic-folded text predicate,
//   open the library to the sorted list of its document ids.
// The bare side does the same SQLite work: a connection set up as the
// store's (journal mode, page cache), the same columns (the rows the layer
// wrote, read back; the columns of a document the layer reads) and the same
// text encoding (UTF-8 from QString when binding, QString from UTF-8 when
// reading). Both sides of a read start warm (one pass before the timing):
// otherwise whichever runs first reads the pages from the disk and the other
// finds them cached, and the ratio shows the order of the runs.
//
// KELVARA_BENCH_DOCUMENTS and KELVARA_BENCH_LOOKUPS change the counts (for a
// quick run under a profiler). HOME and the XDG folders point at a temporary
// folder, so a run never touches the user's own.
#include "core/model/AppWorkspace.h"
#include "core/model/Context.h"
#include "core/model/ContextHelpers.h"
#include "core/model/CoreDataStack.h"
#include "core/model/EntityClasses.h"
#include "core/foundation/types/Identifiers.h"
#include "core/model/PredicateSql.h"
#include "core/model/StandardPredicates.h"
#include "core/model/Store.h"
#include "core/model/TextFolding.h"

#include <QTemporaryDir>
#include <QUrl>

#include "BareRows.h"
#include "BenchmarkMain.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>


namespace kelvara {
namespace {

int countFromEnvironment(const char *name, int fallback)
{
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    return ok && value > 0 ? value : fallback;
}

const int kDocuments = countFromEnvironment("KELVARA_BENCH_DOCUMENTS", 50000);
const int kLookups = std::min(kDocuments, countFromEnvironment("KELVARA_BENCH_LOOKUPS", 10000));
// The documents span four years; the month fetched holds about 1/48 of them.
constexpr qint64 kMonthFirst = 20230301;
constexpr qint64 kMonthLast = 20230331;
const QString kFoldedNeedle = QStringLiteral("MÜLLER"); // matches "Müller", "muller" ...

// --- The documents ------------------------------------------------------------------

// One document as an import makes it.
struct DocumentData
{
    QString uid, title, contact, category, doctype, content, tagsJson, taxDetailsJson, reference, metaData;
    Decimal amount, gross, tax;
    qint64 date = 0, dueDate = 0;
    bool credit = false;
    QDateTime dateCreated;
};

std::vector<DocumentData> makeDocuments(int count)
{
    static const char *const vendors[] = {
        "Müller GmbH",   "Office World",  "Stadtwerke",  "Bäckerei Schmidt", "Muller & Sons", "Telekom",
        "Hotel Adler",   "Deutsche Bahn", "Amazon EU",   "Café Central",     "MUELLER Druck", "Tankstelle Nord",
        "Steuerberater", "Versicherung",  "Apotheke",    "Buchhandlung",     "Elektro Meier", "Gärtnerei Rosen",
    };
    static const char *const words[] = {
        "rechnung", "invoice", "betrag",  "summe",  "netto",   "brutto", "mwst",    "datum",    "kunde",
        "nummer",   "artikel", "menge",   "preis",  "euro",    "zahlbar", "bis",    "iban",     "bic",
        "bank",     "danke",   "einkauf", "lieferung", "porto", "versand", "total", "position", "steuer",
    };
    std::mt19937 random(20240229);
    std::vector<QString> contacts, categories;
    for (int i = 0; i < 200; ++i)
        contacts.push_back(mxUUID());
    for (int i = 0; i < 20; ++i)
        categories.push_back(mxUUID());
    const QString tag = mxUUID();

    std::vector<DocumentData> made(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        DocumentData &d = made[size_t(i)];
        d.uid = mxUUID();
        const char *vendor = vendors[random() % std::size(vendors)];
        d.title = QString::fromUtf8(vendor) % QStringLiteral(" Rechnung ") % QString::number(100000 + i);
        d.contact = contacts[random() % contacts.size()];
        d.category = categories[random() % categories.size()];
        d.doctype = QString::fromLatin1(kDocumentKindExpenseUid);
        QString content;
        content.reserve(1600);
        content += QString::fromUtf8(vendor) % u'\n';
        while (content.size() < 1500) {
            content += QLatin1String(words[random() % std::size(words)]);
            content += random() % 9 == 0 ? u'\n' : u' ';
        }
        d.content = content;
        const qint64 cents = qint64(random() % 200000) + 100;
        d.gross = Decimal::fromParts(false, cents, -2);
        d.tax = Decimal::fromParts(false, cents * 19 / 119, -2);
        d.amount = d.gross;
        d.taxDetailsJson = QStringLiteral("{\"19\":") % d.tax.toString() % u'}';
        d.tagsJson = random() % 4 == 0 ? QStringLiteral("{\"") % tag % QStringLiteral("\":true}") : QStringLiteral("{}");
        const int year = 2021 + int(random() % 4), month = 1 + int(random() % 12), day = 1 + int(random() % 28);
        d.date = qint64(year) * 10000 + month * 100 + day;
        d.dueDate = qint64(year) * 10000 + month * 100 + std::min(day + 14, 28);
        d.credit = random() % 10 == 0;
        d.reference = QStringLiteral("RE-") % QString::number(random() % 1000000);
        d.metaData = QStringLiteral("rechnungnr");
        d.dateCreated = QDateTime::fromSecsSinceEpoch(1600000000 + i * 60, Qt::UTC);
    }
    return made;
}

const std::vector<DocumentData> &documents()
{
    static const std::vector<DocumentData> all = makeDocuments(kDocuments);
    return all;
}

// The uids looked up: distinct, in random order.
const std::vector<QString> &lookupUids()
{
    static const std::vector<QString> uids = [] {
        std::vector<QString> all;
        for (const DocumentData &d : documents())
            all.push_back(d.uid);
        std::shuffle(all.begin(), all.end(), std::mt19937(7));
        all.resize(size_t(kLookups));
        return all;
    }();
    return uids;
}

// --- The layer ---------------------------------------------------------------------------

void insertThroughLayer(Context *context)
{
    for (const DocumentData &d : documents()) {
        DocumentSchema *document =
            DocumentSchema::mxCreateRecord(context, d.uid, d.title, QStringLiteral("import"));
        document->setDateCreated(d.dateCreated);
        document->setContact(d.contact);
        document->setCategory(d.category);
        document->setDoctype(d.doctype);
        document->setContent(d.content);
        document->setAmount(d.amount);
        document->setGross(d.gross);
        document->setTax(d.tax);
        document->setTaxDetailsJson(d.taxDetailsJson);
        document->setTagsJson(d.tagsJson);
        document->setCurrencyCode(QStringLiteral("EUR"));
        document->setDate(d.date);
        document->setDueDate(d.dueDate);
        document->setCredit(d.credit);
        document->setOcr(true);
        document->setReference(d.reference);
        document->setMetaData(d.metaData);
    }
}

// A library in a temporary folder, opened as the library does it, with a
// receiver of the change and save events (as the sync engine has).
class Library
{
public:
    Library() : m_path(m_folder.filePath(QStringLiteral("library.sqlite")))
    {
        open();
    }
    ~Library() { close(); }

    const QString &path() const { return m_path; }
    const std::shared_ptr<Context> &root() const { return m_root; }

    void open()
    {
        m_root = mxSetupCoreDataStack(QUrl::fromLocalFile(m_path), std::make_shared<AppWorkspace>());
        QObject::connect(m_root.get(), &Context::objectsDidChange, m_root.get(),
                         [this](const ChangeEvent &event) { m_changes += event.inserted.size() + event.updated.size(); },
                         Qt::DirectConnection);
    }
    void close()
    {
        if (m_root)
            closeCoreDataStack(m_root, nullptr);
        m_root.reset();
    }

private:
    QTemporaryDir m_folder;
    QString m_path;
    std::shared_ptr<Context> m_root;
    qint64 m_changes = 0;
};

// The library every read benchmark reads (written once, by the layer).
std::unique_ptr<Library> g_filledLibrary;

Library &filledLibrary()
{
    if (!g_filledLibrary) {
        g_filledLibrary = std::make_unique<Library>();
        insertThroughLayer(g_filledLibrary->root().get());
        if (!mxSaveAndHandleError(*g_filledLibrary->root()))
            std::abort();
        g_filledLibrary->close();
        g_filledLibrary->open();
    }
    return *g_filledLibrary;
}

// --- Bare SQLite ------------------------------------------------------------------------

// A connection as the store opens its own: the same journal mode, page
// cache and SQL functions (BareRows.h), so that both sides read through a
// cache of the same size.
struct BareDatabase
{
    explicit BareDatabase(const QString &path) : db(openBareDatabase(path)) {}
    ~BareDatabase() { sqlite3_close_v2(db); }
    Q_DISABLE_COPY_MOVE(BareDatabase)

    sqlite3_stmt *prepare(const char *sql)
    {
        sqlite3_stmt *statement = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK) {
            std::fprintf(stderr, "%s: %s\n", sql, sqlite3_errmsg(db));
            std::abort();
        }
        return statement;
    }

    sqlite3 *db = nullptr;
};

// The SELECT of the columns the layer reads of a document row (the other
// entities' columns are NULL in it, and the layer leaves them unread).
std::string selectDocumentColumns()
{
    return bareSelectColumns(DocumentSchema::entityDescription()).toStdString();
}

void bindText(sqlite3_stmt *statement, int position, const QByteArray &text)
{
    sqlite3_bind_text(statement, position, text.constData(), int(text.size()), SQLITE_STATIC);
}

// The rows the layer's insert writes, in storage form: read back once from
// the library the layer filled.
const std::vector<BareRow> &bareDocumentRows()
{
    static const std::vector<BareRow> rows = readBareRows(filledLibrary().path(), DocumentSchema::entityDescription());
    return rows;
}

// --- The benchmarks ------------------------------------------------------------------------

void insertSaveLayer(benchmark::State &state, bool inChild)
{
    documents();
    for (auto _ : state) {
        state.PauseTiming();
        auto library = std::make_unique<Library>();
        state.ResumeTiming();
        if (inChild) {
            std::shared_ptr<MVPrivateManagedObjectContext> child = library->root()->mxCreatePrivateManagedObjectContext();
            child->performAndWait([&] { insertThroughLayer(child.get()); });
            child->mxSaveToParent();
        } else {
            insertThroughLayer(library->root().get());
            if (!mxSaveAndHandleError(*library->root()))
                state.SkipWithError("the save failed");
        }
        state.PauseTiming();
        library.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kDocuments);
}

void insertSaveBare(benchmark::State &state)
{
    const std::vector<BareRow> &rows = bareDocumentRows();
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("bare.sqlite"));
        Store::open(path).value()->detach(); // the same table and indexes
        auto bare = std::make_unique<BareDatabase>(path);
        state.ResumeTiming();
        insertBareRows(bare->db, DocumentSchema::entityDescription(), rows);
        state.PauseTiming();
        bare.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * qint64(rows.size()));
}

FetchRequest monthRequest()
{
    FetchRequest request = DocumentSchema::fetchRequest();
    request.predicate =
        mxActivePredicate(QStringLiteral("date >= %lld AND date <= %lld"), {kMonthFirst, kMonthLast}).value();
    request.sortDescriptors = {SortDescriptor{QStringLiteral("date"), true, SortDescriptor::Comparison::plain}};
    return request;
}

void fetchMonthLayer(benchmark::State &state)
{
    const std::shared_ptr<Context> &root = filledLibrary().root();
    const FetchRequest request = monthRequest();
    qint64 fetched = mxFetchRequest(*root, request).size(); // warm, as the bare side starts
    for (auto _ : state) {
        state.PauseTiming();
        root->reset(); // every record is read from the database again
        state.ResumeTiming();
        fetched = mxFetchRequest(*root, request).size();
    }
    state.counters["documents"] = double(fetched);
}

void fetchMonthBare(benchmark::State &state)
{
    BareDatabase bare(filledLibrary().path());
    const std::string sql = selectDocumentColumns()
        + " WHERE \"entity\" = 'DocumentSchema' AND (\"date\" >= ? AND \"date\" <= ? AND \"deleted_\" IS NOT 1)"
          " ORDER BY \"date\", \"pk\"";
    sqlite3_stmt *statement = bare.prepare(sql.c_str());
    qint64 fetched = 0, sum = 0;
    const auto fetch = [&] {
        fetched = 0;
        sqlite3_bind_int64(statement, 1, kMonthFirst);
        sqlite3_bind_int64(statement, 2, kMonthLast);
        while (sqlite3_step(statement) == SQLITE_ROW) {
            sum += readBareColumns(statement);
            ++fetched;
        }
        sqlite3_reset(statement);
    };
    fetch(); // warm, as the layer starts
    for (auto _ : state)
        fetch();
    benchmark::DoNotOptimize(sum);
    sqlite3_finalize(statement);
    state.counters["documents"] = double(fetched);
}

void lookUpLayer(benchmark::State &state, bool inChild)
{
    const std::shared_ptr<Context> &root = filledLibrary().root();
    const std::vector<QString> &uids = lookupUids();
    // Warm, as the bare lookups are: the first pass reads the pages from the
    // disk.
    for (const QString &uid : uids)
        DocumentSchema::mxGetRecord(root.get(), uid);
    qint64 found = 0;
    for (auto _ : state) {
        state.PauseTiming();
        root->reset();
        std::shared_ptr<Context> context = inChild ? std::shared_ptr<Context>(root->mxCreatePrivateManagedObjectContext()) : root;
        found = 0;
        state.ResumeTiming();
        for (const QString &uid : uids)
            found += DocumentSchema::mxGetRecord(context.get(), uid) ? 1 : 0;
        state.PauseTiming();
        context.reset();
        state.ResumeTiming();
    }
    if (found != qint64(uids.size()))
        state.SkipWithError("a lookup found nothing");
    state.SetItemsProcessed(state.iterations() * qint64(uids.size()));
}

void lookUpBare(benchmark::State &state)
{
    BareDatabase bare(filledLibrary().path());
    const std::string sql = selectDocumentColumns()
        + " WHERE \"entity\" = 'DocumentSchema' AND (\"deleted_\" IS NOT 1 AND \"uid\" = ?) ORDER BY \"pk\" LIMIT 1";
    sqlite3_stmt *statement = bare.prepare(sql.c_str());
    std::vector<QByteArray> uids;
    for (const QString &uid : lookupUids())
        uids.push_back(uid.toUtf8());
    qint64 found = 0, sum = 0;
    for (auto _ : state) {
        found = 0;
        for (const QByteArray &uid : uids) {
            bindText(statement, 1, uid);
            if (sqlite3_step(statement) == SQLITE_ROW) {
                sum += readBareColumns(statement);
                ++found;
            }
            sqlite3_reset(statement);
        }
    }
    benchmark::DoNotOptimize(sum);
    sqlite3_finalize(statement);
    if (found != qint64(uids.size()))
        state.SkipWithError("a lookup found nothing");
    state.SetItemsProcessed(state.iterations() * qint64(uids.size()));
}

void countFoldedLayer(benchmark::State &state)
{
    const std::shared_ptr<Context> &root = filledLibrary().root();
    const Predicate predicate =
        Predicate::fromFormat(QStringLiteral("title CONTAINS[cd] %@"), {kFoldedNeedle}).value();
    qint64 counted = mxCount(*root, QStringLiteral("DocumentSchema"), predicate); // warm, as the bare side starts
    for (auto _ : state)
        counted = mxCount(*root, QStringLiteral("DocumentSchema"), predicate);
    state.counters["documents"] = double(counted);
}

void countFoldedBare(benchmark::State &state)
{
    BareDatabase bare(filledLibrary().path());
    sqlite3_stmt *statement = bare.prepare(
        "SELECT COUNT(*) FROM \"record\" WHERE \"entity\" = 'DocumentSchema' AND instr(mx_fold(\"title\", 3), ?) > 0");
    const QByteArray needle = foldText(kFoldedNeedle).toUtf8();
    qint64 counted = 0;
    const auto count = [&] {
        bindText(statement, 1, needle);
        if (sqlite3_step(statement) == SQLITE_ROW)
            counted = sqlite3_column_int64(statement, 0);
        sqlite3_reset(statement);
    };
    count(); // warm, as the layer starts
    for (auto _ : state)
        count();
    sqlite3_finalize(statement);
    state.counters["documents"] = double(counted);
}

// Lookups by uid in a context that holds many unsaved records (as a sync
// round does that brings many records), beside the same lookups without
// them: the unsaved records must not make each lookup slower.
void lookUpAmongUnsaved(benchmark::State &state, int unsaved)
{
    const std::shared_ptr<Context> &root = filledLibrary().root();
    const std::vector<QString> &uids = lookupUids();
    const qint64 lookups = std::min<qint64>(qint64(uids.size()), 2000);
    // Warm: the first pass reads the pages of these documents, whichever of
    // the two variants runs first.
    for (qint64 i = 0; i < lookups; ++i)
        DocumentSchema::mxGetRecord(root.get(), uids[size_t(i)]);
    qint64 found = 0;
    for (auto _ : state) {
        state.PauseTiming();
        root->reset();
        const std::shared_ptr<Context> context = root->mxCreatePrivateManagedObjectContext();
        for (int i = 0; i < unsaved; ++i)
            DocumentSchema::mxCreateRecord(context.get(), mxUUID(), QStringLiteral("unsaved"));
        found = 0;
        state.ResumeTiming();
        for (qint64 i = 0; i < lookups; ++i)
            found += DocumentSchema::mxGetRecord(context.get(), uids[size_t(i)]) ? 1 : 0;
        state.PauseTiming();
        context->reset();
        state.ResumeTiming();
    }
    if (found != lookups)
        state.SkipWithError("a lookup found nothing");
    state.counters["unsaved"] = double(unsaved);
    state.SetItemsProcessed(state.iterations() * lookups);
}

// The list a library window shows first: the ids of the documents not
// deleted, newest first.
FetchRequest documentListRequest()
{
    FetchRequest request = DocumentSchema::fetchRequest();
    request.predicate = mxPredicateNotDeleted();
    request.sortDescriptors = {SortDescriptor{QStringLiteral("date"), false, SortDescriptor::Comparison::plain}};
    return request;
}

void openToIdListLayer(benchmark::State &state)
{
    Library &library = filledLibrary();
    library.close();
    qint64 listed = 0;
    for (auto _ : state) {
        const std::shared_ptr<Context> root =
            mxSetupCoreDataStack(QUrl::fromLocalFile(library.path()), std::make_shared<AppWorkspace>());
        listed = root ? root->executeForIds(documentListRequest()).valueOr({}).size() : 0;
        state.PauseTiming();
        if (root)
            closeCoreDataStack(root, nullptr);
        state.ResumeTiming();
    }
    library.open();
    if (listed != kDocuments)
        state.SkipWithError("the list misses documents");
    state.counters["documents"] = double(listed);
}

void openToIdListBare(benchmark::State &state)
{
    const QString path = filledLibrary().path();
    filledLibrary().close();
    qint64 listed = 0, sum = 0;
    for (auto _ : state) {
        BareDatabase bare(path);
        // The id and the entity, as the layer reads them.
        sqlite3_stmt *statement = bare.prepare("SELECT \"pk\", \"entity\" FROM \"record\" WHERE \"entity\" = "
                                               "'DocumentSchema' AND (\"deleted_\" IS NOT 1) ORDER BY \"date\" DESC, "
                                               "\"pk\" ASC");
        QList<ObjectID> ids;
        while (sqlite3_step(statement) == SQLITE_ROW) {
            ids.append(sqlite3_column_int64(statement, 0));
            sum += QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(statement, 1)),
                                     sqlite3_column_bytes(statement, 1))
                       .size();
        }
        sqlite3_finalize(statement);
        listed = ids.size();
    }
    benchmark::DoNotOptimize(sum);
    filledLibrary().open();
    state.counters["documents"] = double(listed);
}

void registerBenchmarks()
{
    const auto ms = benchmark::kMillisecond;
    benchmark::RegisterBenchmark("InsertSave/layer-library-context", insertSaveLayer, false)->Unit(ms)->UseRealTime()->Iterations(3);
    benchmark::RegisterBenchmark("InsertSave/layer-private-context", insertSaveLayer, true)->Unit(ms)->UseRealTime()->Iterations(3);
    benchmark::RegisterBenchmark("InsertSave/bare", insertSaveBare)->Unit(ms)->UseRealTime()->Iterations(3);
    benchmark::RegisterBenchmark("FetchMonth/layer", fetchMonthLayer)->Unit(ms)->UseRealTime();
    benchmark::RegisterBenchmark("FetchMonth/bare", fetchMonthBare)->Unit(ms)->UseRealTime();
    benchmark::RegisterBenchmark("LookUpByUid/layer-library-context", lookUpLayer, false)->Unit(ms)->UseRealTime();
    benchmark::RegisterBenchmark("LookUpByUid/layer-private-context", lookUpLayer, true)->Unit(ms)->UseRealTime();
    benchmark::RegisterBenchmark("LookUpByUid/bare", lookUpBare)->Unit(ms)->UseRealTime();
    benchmark::RegisterBenchmark("CountFoldedTitle/layer", countFoldedLayer)->Unit(ms)->UseRealTime();
    benchmark::RegisterBenchmark("CountFoldedTitle/bare", countFoldedBare)->Unit(ms)->UseRealTime();
    benchmark::RegisterBenchmark("LookUpAmongUnsaved/layer-20000-unsaved", lookUpAmongUnsaved, 20000)->Unit(ms)->UseRealTime()->Iterations(3);
    benchmark::RegisterBenchmark("LookUpAmongUnsaved/baseline-none-unsaved", lookUpAmongUnsaved, 0)->Unit(ms)->UseRealTime()->Iterations(3);
    benchmark::RegisterBenchmark("OpenToIdList/layer", openToIdListLayer)->Unit(ms)->UseRealTime()->Iterations(3);
    benchmark::RegisterBenchmark("OpenToIdList/bare", openToIdListBare)->Unit(ms)->UseRealTime()->Iterations(3);
}

} // namespace
} // namespace kelvara

int main(int argc, char **argv)
{
    return kelvara::runBenchmarks(argc, argv, kelvara::registerBenchmarks, [] { kelvara::g_filledLibrary.reset(); });
}
