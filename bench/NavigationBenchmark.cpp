// The speed of finding documents in a large library (N = 100,000 documents,
// each with a page of recognised text), each figure beside bare SQLite
// statements that read the same rows in the same run:
//   search: a fixed set of queries (a word, a phrase, an amount, a tag, a
//     negation), each as the document list runs it: the search predicate
//     built (names looked up), the matching documents counted and the first
//     page of 100 read in the list's order (newest first). Median and p95 of
//     the single queries are printed as counters and in a table per query;
//   tree: a sidebar rebuild as the refresh runs it, the node tree built and
//     the badges counted, with the user default "ShowUnconfirmed" off (only
//     the fixed nodes are counted; "tree") and on (every node is;
//     "tree_showUnconfirmed"), each beside bare statements that count the
//     same badges.
// Targets: search p95 under 20 ms, tree with counts under 300 ms.
//
// KELVARA_BENCH_DOCUMENTS changes the number of documents (for a quick run
// under a profiler). HOME and the XDG folders point at a temporary folder.
#include "core/foundation/environment/UserDefaults.h"
#include "core/foundation/types/Identifiers.h"
#include "core/library/Library.h"
#include "core/model/CategorySchema.h"
#include "core/model/ContactSchema.h"
#include "core/model/ContextHelpers.h"
#include "core/model/DocumentSchema.h"
#include "core/model/PredicateSql.h"
#include "core/model/StandardPredicates.h"
#include "core/model/TagSchema.h"
#include "core/model/TextFolding.h"
#include "core/navigation/DocumentListQuery.h"
#include "core/navigation/DocumentQuery.h"
#include "core/navigation/LibraryReader.h"
#include "core/navigation/MVTreeFactory.h"
#include "core/navigation/NodeBadges.h"
#include "core/navigation/SearchPredicateBuilder.h"

#include "BareRows.h"
#include "BenchmarkMain.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <random>

namespace kelvara {
namespace {

const int kDocuments = benchmarkCount("KELVARA_BENCH_DOCUMENTS", 100000);
constexpr int kPage = 100;

// The fixed queries, and the share of documents each is made to find.
const char *const kQueryNames[] = {"word", "phrase", "amount", "tag", "negation"};
const QString kQueries[] = {QStringLiteral("hotel"), QStringLiteral("\"net 30\""), QStringLiteral("149,90"),
                            QStringLiteral("#travel"), QStringLiteral("-hotel")};

// --- The library ---------------------------------------------------------------------------

// A vocabulary of made-up words in a Zipf distribution, for pages that read
// like recognised text: many short common words, a long tail of rare ones.
class PageWriter
{
public:
    PageWriter() : m_random(20240512)
    {
        static const char *const syllables[] = {"ka", "ro", "mi", "ne", "su", "ta", "lo", "pe", "ri", "bel", "gär",
                                                "mül", "sch", "ber", "ung", "ein", "aus", "tra", "ver", "zen", "ol",
                                                "wa", "de", "fu", "nik", "ost", "la", "ü", "é", "str"};
        for (int i = 0; i < 30000; ++i) {
            QString word;
            const int parts = 1 + int(m_random() % 4);
            for (int p = 0; p < parts; ++p)
                word += QString::fromUtf8(syllables[m_random() % std::size(syllables)]);
            m_words.push_back(word);
            m_weights.push_back(1.0 / (i + 1));
        }
        m_pick = std::discrete_distribution<int>(m_weights.begin(), m_weights.end());
    }

    QString page(const QString &header)
    {
        QString text = header;
        text.reserve(2200);
        while (text.size() < 2000) {
            text += m_words[size_t(m_pick(m_random))];
            text += m_random() % 12 == 0 ? u'\n' : u' ';
        }
        return text;
    }

    std::mt19937 &random() { return m_random; }

private:
    std::mt19937 m_random;
    std::vector<QString> m_words;
    std::vector<double> m_weights;
    std::discrete_distribution<int> m_pick;
};

// The library every benchmark reads: contacts (four of them hotels, whose
// documents mention it), categories, tags, and documents over five years,
// written once through the record store.
struct FilledLibrary
{
    QTemporaryDir folder;
    std::shared_ptr<Library> library;
    QString path;
    QStringList hotelContacts;
    QString travelTag;

    FilledLibrary()
    {
        // KELVARA_BENCH_DATABASE keeps the library in that file and reuses it
        // on later runs (for profiling the reads).
        path = qEnvironmentVariable("KELVARA_BENCH_DATABASE", folder.filePath(QStringLiteral("library.sqlite")));
        const bool reuse = QFile::exists(path);
        library = Library::create();
        library->openDatabase(QUrl::fromLocalFile(path));
        Context &moc = *library->moc();
        if (reuse) {
            for (ContactSchema *contact : mxFetchRecords<ContactSchema>(moc)) {
                if (contact->title().value_or(QString()).startsWith(u"Hotel"))
                    hotelContacts.append(*contact->uid());
            }
            travelTag = *TagSchema::recordByTitle(&moc, QStringLiteral("travel"))->uid();
            moc.reset();
            return;
        }
        PageWriter writer;
        std::mt19937 &random = writer.random();

        QStringList contacts, categories, tags;
        for (int i = 0; i < 200; ++i) {
            const bool hotel = i % 50 == 0;
            const QString title = hotel ? QStringLiteral("Hotel Nummer %1").arg(i) : QStringLiteral("Lieferant %1").arg(i);
            contacts.append(ContactSchema::mxCreateRecord(&moc, mxUUID(), title)->uid().value());
            if (hotel)
                hotelContacts.append(contacts.constLast());
        }
        for (int i = 0; i < 30; ++i)
            categories.append(CategorySchema::mxCreateRecord(&moc, mxUUID(), QStringLiteral("Konto %1").arg(i))->uid().value());
        for (int i = 0; i < 20; ++i) {
            const QString title = i == 0 ? QStringLiteral("travel") : QStringLiteral("Projekt %1").arg(i);
            tags.append(TagSchema::mxCreateRecord(&moc, mxUUID(), title)->uid().value());
        }
        travelTag = tags.constFirst();

        for (int i = 0; i < kDocuments; ++i) {
            const QString contact = contacts[qsizetype(random() % contacts.size())];
            const qint64 cents = qint64(random() % 200000) + 100;
            const Decimal gross = Decimal::fromParts(false, cents, -2);
            QString header = QStringLiteral("Rechnung %1\nSumme %2 EUR\n").arg(100000 + i).arg(gross.toString());
            if (hotelContacts.contains(contact))
                header += QStringLiteral("Hotel Übernachtung\n");
            if (random() % 20 == 0)
                header += QStringLiteral("Zahlbar net 30 Tage\n");
            DocumentSchema *document = DocumentSchema::mxCreateRecord(&moc, mxUUID(), QStringLiteral("Beleg %1").arg(i));
            document->setContent(writer.page(header));
            document->setContact(contact);
            document->setCategory(categories[qsizetype(random() % categories.size())]);
            document->setGross(gross);
            document->setAmount(gross);
            document->setCurrencyCode(QStringLiteral("EUR"));
            const qint64 day = qint64(2020 + random() % 5) * 10000 + (1 + random() % 12) * 100 + 1 + random() % 28;
            document->setDate(day);
            document->setImportGroupDate(day);
            if (random() % 10 < 7)
                document->setPaymentDate(day);
            document->setCredit(random() % 10 < 3);
            document->setConfirmed(random() % 10 < 8);
            document->setStar(random() % 20 == 0);
            if (random() % 20 != 0)
                document->setAsset(QStringLiteral("asset://%1/%2/scan.pdf").arg(i % 7).arg(i));
            if (random() % 3 == 0) {
                document->setTagsJson(QStringLiteral("{\"%1\":true}").arg(tags[qsizetype(random() % tags.size())]));
            }
            if (random() % 33 == 0)
                document->setArchived(true);
            if (random() % 100 == 0)
                document->setDeleted_(true);
            if (i % 10000 == 9999 && !mxSaveAndHandleError(moc))
                std::abort();
        }
        if (!mxSaveAndHandleError(moc))
            std::abort();
        moc.reset();
        // As a library is read after its writes have settled: the log of
        // the last writes copied into the database file.
        sqlite3 *db = openBareDatabase(path);
        sqlite3_exec(db, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr);
        sqlite3_close_v2(db);
    }
};

std::unique_ptr<FilledLibrary> g_library;

FilledLibrary &filledLibrary()
{
    if (!g_library) {
        QElapsedTimer timer;
        timer.start();
        g_library = std::make_unique<FilledLibrary>();
        std::printf("wrote %d documents through the record store (text index included) in %.1f s\n", kDocuments,
                    timer.elapsed() / 1000.0);
    }
    return *g_library;
}

std::unique_ptr<LibraryReader> openReader()
{
    Result<std::unique_ptr<LibraryReader>> reader = LibraryReader::open(filledLibrary().path);
    if (!reader)
        std::abort();
    return std::move(reader).value();
}

// --- Latencies ---------------------------------------------------------------------------

// The single query latencies of one variant, by query.
std::map<std::string, std::map<std::string, std::vector<double>>> g_latencies;

double quantile(std::vector<double> values, double q)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(q * double(values.size() - 1) + 0.5))];
}

void reportLatencies(benchmark::State &state, const std::string &variant)
{
    std::vector<double> all;
    for (const auto &[query, values] : g_latencies[variant])
        all.insert(all.end(), values.begin(), values.end());
    state.counters["median_ms"] = quantile(all, 0.5);
    state.counters["p95_ms"] = quantile(all, 0.95);
}

// --- Search --------------------------------------------------------------------------------

void searchLayer(benchmark::State &state)
{
    FilledLibrary &library = filledLibrary();
    std::unique_ptr<LibraryReader> reader = openReader();
    Context *moc = library.library->moc().get();
    const QList<SortDescriptor> order = listSortDescriptors(QStringLiteral("date"), false);
    MVTreeObject all(QStringLiteral("All")); // the node "all": the active documents
    all.setPredicate(mxPredicateActive());
    const auto run = [&](size_t q) {
        const DocumentQuery listed(listPredicate(&all, kQueries[q], std::nullopt, moc), order);
        const Result<DocumentPage> page = listed.page(*reader, kPage);
        if (!page)
            std::abort();
        return page.value().count + qint64(page.value().objectIDs.size());
    };
    for (size_t q = 0; q < std::size(kQueries); ++q)
        run(q); // warm
    auto &latencies = g_latencies["layer"];
    qint64 found = 0;
    for (auto _ : state) {
        for (size_t q = 0; q < std::size(kQueries); ++q) {
            QElapsedTimer timer;
            timer.start();
            found += run(q);
            latencies[kQueryNames[q]].push_back(double(timer.nsecsElapsed()) / 1e6);
        }
    }
    benchmark::DoNotOptimize(found);
    reportLatencies(state, "layer");
}

// The same rows by hand-written SQL over the same indexes, in the plans the
// layer's SQL leads SQLite to, on a connection set up as the layer's reader,
// the names looked up beforehand: the terms an
// index answers read all their documents in order (the count is their
// number) and keep the first page; the negation counts all active documents
// less the excluded ones and reads its page in date order.
struct BareQuery
{
    QString count; // empty: the count is the number of rows of `rows`
    QString rows;
    QList<QByteArray> texts; // bound in order, to both
};

std::vector<BareQuery> bareQueries(const FilledLibrary &library)
{
    const QString active = QStringLiteral("\"deleted_\" IS NOT 1 AND \"archived\" IS NOT 1");
    const QString text = QStringLiteral("SELECT rowid FROM \"record_text\" WHERE \"record_text\" MATCH ?");
    const QString hotelSet = text
        + QStringLiteral(" UNION ALL SELECT \"pk\" FROM \"record\" WHERE \"entity\" = 'DocumentSchema' AND "
                         "\"contact\" IN (?, ?, ?, ?)");
    QString amountSet = text;
    for (const char *key : {"gross", "amount"}) {
        amountSet += QStringLiteral(" UNION ALL SELECT \"pk\" FROM \"record\" WHERE \"entity\" = 'DocumentSchema' AND "
                                    "CAST(\"%1\" AS REAL) BETWEEN 149.8999 AND 149.9001 AND "
                                    "mx_dec_cmp(\"%1\", '149.9') = 0")
                         .arg(QString::fromLatin1(key));
    }
    const QString tagSet = QStringLiteral("SELECT rowid FROM \"record_tags\" WHERE \"record_tags\" MATCH ?");
    const auto ordered = [&](const QString &set, const QString &extra = {}) -> QString {
        return QStringLiteral("SELECT \"pk\" FROM \"record\" WHERE likely(\"entity\" = 'DocumentSchema') AND ")
            + active + QStringLiteral(" AND \"pk\" IN (") + set + u')' + extra
            + QStringLiteral(" ORDER BY +\"date\" DESC, \"pk\"");
    };
    QList<QByteArray> hotel{QByteArrayLiteral("{content notes title name currencyCode} : \"hotel\"")};
    for (const QString &uid : library.hotelContacts)
        hotel.append(uid.toUtf8());
    const QByteArray tag = '"' + library.travelTag.toUtf8() + "\":true";
    const QString allActive = QStringLiteral("FROM \"record\" WHERE \"entity\" = 'DocumentSchema' AND ") + active;
    return {
        {{}, ordered(hotelSet), hotel},
        {{}, ordered(text), {QByteArrayLiteral("{content notes title name currencyCode} : \"net 30\"")}},
        {{}, ordered(amountSet), {QByteArrayLiteral("{content notes title name currencyCode} : \"149,90\"")}},
        {{}, ordered(tagSet, QStringLiteral(" AND instr(\"tagsJson\", ?) > 0")),
         {"{tagsJson} : \"\"\"" + tag.mid(1, 7) + '"', tag}},
        {QStringLiteral("SELECT (SELECT COUNT(*) ") + allActive + QStringLiteral(") - (SELECT COUNT(*) FROM \"record\" "
                                                                          "WHERE likely(\"entity\" = 'DocumentSchema') AND ")
             + active + QStringLiteral(" AND \"pk\" IN (") + hotelSet + QStringLiteral("))"),
         QStringLiteral("SELECT \"pk\" ") + allActive + QStringLiteral(" AND \"pk\" NOT IN (") + hotelSet
             + QStringLiteral(") ORDER BY \"date\" DESC, \"pk\" LIMIT %1").arg(kPage),
         hotel},
    };
}

sqlite3_stmt *prepareBare(sqlite3 *db, const QString &sql)
{
    sqlite3_stmt *statement = nullptr;
    if (sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &statement, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "%s\n", sqlite3_errmsg(db));
        std::abort();
    }
    return statement;
}

void searchBare(benchmark::State &state)
{
    FilledLibrary &library = filledLibrary();
    // Set up as the layer's reader (LibraryReader): no memory map, SQLite's
    // own page cache; with the predicate functions the amount's exact test
    // calls.
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(library.path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr)
            != SQLITE_OK
        || !registerPredicateSqlFunctions(db))
        std::abort();
    sqlite3_exec(db, "PRAGMA query_only = 1; PRAGMA mmap_size = 0;", nullptr, nullptr, nullptr);
    const std::vector<BareQuery> queries = bareQueries(library);
    std::vector<std::pair<sqlite3_stmt *, sqlite3_stmt *>> statements;
    for (const BareQuery &query : queries)
        statements.emplace_back(query.count.isEmpty() ? nullptr : prepareBare(db, query.count), prepareBare(db, query.rows));
    const auto run = [&](size_t q) {
        qint64 count = 0;
        std::vector<qint64> page;
        for (sqlite3_stmt *statement : {statements[q].first, statements[q].second}) {
            if (!statement)
                continue;
            for (qsizetype i = 0; i < queries[q].texts.size(); ++i) {
                const QByteArray &text = queries[q].texts.at(i);
                sqlite3_bind_text(statement, int(i + 1), text.constData(), int(text.size()), SQLITE_STATIC);
            }
            const bool counting = statement == statements[q].first;
            while (sqlite3_step(statement) == SQLITE_ROW) {
                if (counting)
                    count = sqlite3_column_int64(statement, 0);
                else
                    page.push_back(sqlite3_column_int64(statement, 0));
            }
            sqlite3_reset(statement);
        }
        if (!statements[q].first)
            count = qint64(page.size());
        page.resize(std::min<size_t>(page.size(), kPage));
        return count + qint64(page.size());
    };
    for (size_t q = 0; q < queries.size(); ++q)
        run(q); // warm
    auto &latencies = g_latencies["bare"];
    qint64 found = 0;
    for (auto _ : state) {
        for (size_t q = 0; q < queries.size(); ++q) {
            QElapsedTimer timer;
            timer.start();
            found += run(q);
            latencies[kQueryNames[q]].push_back(double(timer.nsecsElapsed()) / 1e6);
        }
    }
    benchmark::DoNotOptimize(found);
    for (auto &[count, rows] : statements) {
        sqlite3_finalize(count);
        sqlite3_finalize(rows);
    }
    sqlite3_close_v2(db);
    reportLatencies(state, "bare");
}

// --- Tree ---------------------------------------------------------------------------------

void treeLayer(benchmark::State &state, bool showUnconfirmed)
{
    FilledLibrary &library = filledLibrary();
    UserDefaults::standard().setValue(QStringLiteral("ShowUnconfirmed"), showUnconfirmed);
    MVTreeFactory factory;
    factory.setLibrary(library.library);
    qint64 nodes = 0;
    for (auto _ : state) {
        const TreeNodes tree = factory.generateContent();
        factory.countBadges(tree);
        nodes = tree.size();
    }
    UserDefaults::standard().remove(QStringLiteral("ShowUnconfirmed"));
    state.counters["roots"] = double(nodes);
}

// The counts of the default tree by hand: the fixed nodes' badges, the
// financial years, the newest import day and the three record lists. With
// `showUnconfirmed` also the badge of every contact, category, tag and
// journal period and of the three "without" nodes, each group of them by one
// grouped count of the unconfirmed active documents.
void treeBare(benchmark::State &state, bool showUnconfirmed)
{
    FilledLibrary &library = filledLibrary();
    sqlite3 *db = openBareDatabase(library.path);
    sqlite3_exec(db, "PRAGMA mmap_size = 1073741824", nullptr, nullptr, nullptr);
    const QString active =
        QStringLiteral("\"entity\" = 'DocumentSchema' AND \"deleted_\" IS NOT 1 AND \"archived\" IS NOT 1");
    const QString count = QStringLiteral("SELECT COUNT(*) FROM \"record\" WHERE ") + active;
    QStringList sql{
        count + QStringLiteral(" AND \"confirmed\" IS NOT 1"),
        count + QStringLiteral(" AND \"star\" = 1"),
        count + QStringLiteral(" AND \"asset\" IS NULL"),
        QStringLiteral("SELECT \"importGroupDate\" FROM \"record\" WHERE ") + active
            + QStringLiteral(" ORDER BY \"importGroupDate\" DESC LIMIT 1"),
        count + QStringLiteral(" AND \"importGroupDate\" >= 20241227"),
        QStringLiteral("SELECT DISTINCT \"date\" / 10000 FROM \"record\" WHERE ") + active
            + QStringLiteral(" AND \"date\" IS NOT NULL"),
        QStringLiteral("SELECT \"uid\", \"title\" FROM \"record\" WHERE \"entity\" = 'ContactSchema' ORDER BY \"title\""),
        QStringLiteral("SELECT \"uid\", \"title\" FROM \"record\" WHERE \"entity\" = 'CategorySchema' ORDER BY \"title\""),
        QStringLiteral("SELECT \"uid\", \"title\" FROM \"record\" WHERE \"entity\" = 'TagSchema' ORDER BY \"title\""),
    };
    const qsizetype counted = sql.size(); // the statements whose first column is read
    if (showUnconfirmed) {
        const QString unconfirmed = QStringLiteral(" FROM \"record\" WHERE ") + active
            + QStringLiteral(" AND \"confirmed\" IS NOT 1");
        sql += {
            // The NULL group is the node without contact (category). Grouped
            // by the value, not the column: in the order of the index on
            // entity and contact SQLite would read every row beside it.
            QStringLiteral("SELECT \"contact\", COUNT(*)") + unconfirmed + QStringLiteral(" GROUP BY +\"contact\""),
            QStringLiteral("SELECT \"category\", COUNT(*)") + unconfirmed + QStringLiteral(" GROUP BY +\"category\""),
            QStringLiteral("SELECT \"tag\".\"key\", COUNT(*) FROM \"record\", json_each(\"record\".\"tagsJson\") "
                           "AS \"tag\" WHERE ")
                + active + QStringLiteral(" AND \"confirmed\" IS NOT 1 AND \"tag\".\"value\" = 1 GROUP BY \"tag\".\"key\""),
            QStringLiteral("SELECT COUNT(*)") + unconfirmed
                + QStringLiteral(" AND (\"tagsJson\" IS NULL OR \"tagsJson\" = '{}')"),
            // Months; the years and the other periods are their sums.
            QStringLiteral("SELECT \"date\" / 100, COUNT(*)") + unconfirmed
                + QStringLiteral(" AND \"date\" IS NOT NULL GROUP BY 1"),
        };
    }
    qint64 sum = 0;
    for (auto _ : state) {
        for (qsizetype i = 0; i < sql.size(); ++i) {
            sqlite3_stmt *statement = prepareBare(db, sql.at(i));
            while (sqlite3_step(statement) == SQLITE_ROW) {
                sum += sqlite3_column_int64(statement, 0);
                if (i >= counted) // a grouped count: the group and its count
                    sum += sqlite3_column_int64(statement, 1);
            }
            sqlite3_finalize(statement);
        }
    }
    benchmark::DoNotOptimize(sum);
    sqlite3_close_v2(db);
}

void printLatencyTable()
{
    if (g_latencies.empty())
        return;
    std::printf("\n%-10s %-10s %10s %10s\n", "query", "variant", "median ms", "p95 ms");
    for (const char *query : kQueryNames) {
        for (const auto &[variant, byQuery] : g_latencies) {
            const auto found = byQuery.find(query);
            if (found == byQuery.end())
                continue;
            std::printf("%-10s %-10s %10.2f %10.2f\n", query, variant.c_str(), quantile(found->second, 0.5),
                        quantile(found->second, 0.95));
        }
    }
    std::fflush(stdout);
}

// Splitting a query pasted with a long run of blanks before its terms.
void termsAfterBlanks(benchmark::State &state)
{
    const QString query = QString(qsizetype(state.range(0)), u' ') + QStringLiteral("hotel >= 50");
    for (auto _ : state) {
        const Result<QStringList> terms = searchTerms(query);
        if (!terms || terms.value().size() != 2)
            state.SkipWithError("the terms after the blanks were lost");
        benchmark::DoNotOptimize(terms);
    }
}

void registerBenchmarks()
{
    benchmark::RegisterBenchmark("search/terms_after_blanks", termsAfterBlanks)
        ->Arg(2000)
        ->Arg(100000)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("search/layer", searchLayer)->Unit(benchmark::kMillisecond)->MinTime(2);
    benchmark::RegisterBenchmark("search/bare", searchBare)->Unit(benchmark::kMillisecond)->MinTime(2);
    benchmark::RegisterBenchmark("tree/layer", [](benchmark::State &state) { treeLayer(state, false); })
        ->Unit(benchmark::kMillisecond)
        ->MinTime(2);
    benchmark::RegisterBenchmark("tree/bare", [](benchmark::State &state) { treeBare(state, false); })
        ->Unit(benchmark::kMillisecond)
        ->MinTime(2);
    // Its own work in the ratio table, beside its own bare figure.
    benchmark::RegisterBenchmark("tree_showUnconfirmed/layer", [](benchmark::State &state) { treeLayer(state, true); })
        ->Unit(benchmark::kMillisecond)
        ->MinTime(2);
    benchmark::RegisterBenchmark("tree_showUnconfirmed/bare", [](benchmark::State &state) { treeBare(state, true); })
        ->Unit(benchmark::kMillisecond)
        ->MinTime(2);
}

} // namespace
} // namespace kelvara

int main(int argc, char **argv)
{
    return kelvara::runBenchmarks(argc, argv, kelvara::registerBenchmarks, [] {
        kelvara::printLatencyTable();
        kelvara::g_library.reset();
    });
}
