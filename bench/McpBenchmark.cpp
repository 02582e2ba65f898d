// The assistant's search and detail services over a library of 50,000
// documents (amounts, payment dates, tags), each query's p95 latency beside
// bare SQLite statements that read the same rows (the count, the sums of the
// amounts and the page) from the same database file through the same
// indexes the layer reads: the word through the text index, the amount
// through the amounts' value indexes, the tag through the tag's documents
// (kBareSide, printed with the table).
//
// Over HTTP, as an assistant calls (one client that keeps its connection):
// "ping", the six searches and the details against the running endpoint,
// beside a fair bare server (BareServer: cpp-httplib, keep-alive, the token
// checked, nlohmann for the JSON-RPC, the same searches as bare SQLite on a
// connection per thread set up as the program's readers, the records' own
// JSON writer) that answers the same JSON-RPC with the same JSON from the
// same rows, checked byte for byte before anything is timed. Then an assistant's write ("update_receipt")
// beside the bare server's: the row updated in a copy of the database and
// one file written and flushed as a transaction file is.
//
// Then "mcp_stall": the longest time the main thread does not get to its
// events (a 1 ms timer, as a window's drawing would) while 50 clients search
// and a web view reads every record ("GET_/all") of the 50,000, beside the
// same with the bare server and a bare read of the records; the target is
// 16 ms. Last, "mcp_load": 50 clients searching at once over HTTP, their
// p50, p95, p99 and failed connections, beside the bare server under the
// same clients and bare SQLite running the same searches on 50 threads.

#include "BenchmarkMain.h"
#include "FilledLibrary.h"

#include "core/foundation/decimal/DecimalSum.h"
#include "core/foundation/environment/UserDefaults.h"
#include "core/foundation/logging/LogFileSyncer.h"
#include "core/foundation/logging/VarIvo.h"
#include "core/library/CurrentLibrarySlot.h"
#include "core/mcp/KelvaraActionServices.h"
#include "core/mcp/McpRecords.h"
#include "core/mcp/MxMcpServer.h"
#include "core/model/AppWorkspace.h"
#include "core/model/CategorySchema.h"
#include "core/model/ContactSchema.h"
#include "core/model/DocumentAmounts.h"
#include "core/model/DocumentTags.h"
#include "core/navigation/DocumentQuery.h"
#include "core/model/PredicateSql.h"
#include "core/model/SettingsSchema.h"
#include "core/model/TagSchema.h"
#include "core/sync/MxSyncManager.h"
#include "core/webbridge/AppRESTHandler.h"
#include "core/webbridge/ChangedRecords.h"
#include "core/webbridge/LibraryWebRoutes.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <httplib.h>

#include <sqlite3.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <time.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

namespace kelvara {
namespace {

constexpr int kPage = 20;
// The assistants at once in the load and the stall.
constexpr int kClients = 50;

// Runs the event loop until this process's threads use under 5% of a core
// over a second (at most a minute): what a write left running in the
// background (the sync's rounds, the status) is not timed with a search.
void waitUntilQuiet()
{
    const auto cpuSeconds = [] {
        timespec spent{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &spent);
        return double(spent.tv_sec) + double(spent.tv_nsec) / 1e9;
    };
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 60000) {
        const double before = cpuSeconds();
        QElapsedTimer second;
        second.start();
        runEventLoopUntil([&second] { return second.elapsed() >= 1000; });
        if (cpuSeconds() - before < 0.05)
            return;
    }
}

// The package of N receipts (kDocuments unless given), open and current
// while the benchmarks run.
class SearchLibrary
{
public:
    explicit SearchLibrary(int documents = kDocuments)
        : m_url(QUrl::fromLocalFile(m_folder.filePath(QStringLiteral("Mcp.kelvara-space"))))
    {
        QDir().mkpath(m_url.toLocalFile());
        MxStorageSystem storage(m_url);
        if (!storage.writeReadme().ok() || !storage.createInfoFile(mxUUID(), std::nullopt, std::nullopt).ok())
            std::abort();
        library = openToReady(controller, m_url);
        if (!library)
            std::abort();
        databasePath = localDatabaseUrl(library->sync()->config().workspaceId, m_url).value().toLocalFile();
        const std::shared_ptr<Context> moc = library->moc();
        TagSchema *tag = TagSchema::mxCreateRecord(moc.get(), std::nullopt, QStringLiteral("travel"));
        tagUid = *tag->uid();
        moc->performAndWait([&] {
            for (int i = 0; i < documents; ++i) {
                DocumentSchema *document = createDocument(moc.get());
                document->setTitle(QStringLiteral("Rechnung ") + QString::number(100000 + i));
                document->setDate(20240101 + i % 28);
                document->setGross(Decimal::fromString(QString(QString::number(i % 1000) + QStringLiteral(".50"))));
                document->setTax(Decimal::fromString(QString(QString::number(i % 100) + QStringLiteral(".19"))));
                document->setCredit(i % 10 == 0);
                if (i % 2 == 0)
                    document->setPaymentDate(20240201 + i % 28);
                if (i % 7 == 0)
                    mxSetTagsUIDList(*document, {tagUid});
                if (i == documents / 2)
                    detailUid = *document->uid();
            }
        });
        moc->processPendingChanges();
        if (!mxSaveAndHandleError(*moc))
            std::abort();
        // Nothing is timed while the library still writes the documents'
        // transactions in the background: a user's library at rest.
        std::atomic<bool> written = false;
        library->sync()->whenLocalChangesWritten([&written](Result<void>) { written = true; });
        runEventLoopUntil([&written] { return written.load(); });
        waitUntilQuiet();
    }
    // Closes the library to its end while the application still runs.
    ~SearchLibrary()
    {
        closeToEnd(controller);
        library.reset();
        QCoreApplication::processEvents();
    }

    LibraryController controller{LibraryServices{}};
    std::shared_ptr<Library> library;
    QString databasePath;
    QString tagUid;
    QString detailUid;

private:
    QTemporaryDir m_folder;
    QUrl m_url;
};

std::unique_ptr<SearchLibrary> g_library;

SearchLibrary &searchLibrary()
{
    if (!g_library) {
        QElapsedTimer timer;
        timer.start();
        g_library = std::make_unique<SearchLibrary>();
        std::printf("wrote %d documents in %.1f s\n", kDocuments, timer.elapsed() / 1000.0);
    }
    return *g_library;
}

struct Query
{
    const char *name;
    ReceiptSearchQuery search;
    QString bareCondition; // beside the active documents
    std::string arguments; // the same search as the tool's arguments
};

std::vector<Query> queries(const SearchLibrary &library)
{
    const auto make = [](auto set) {
        ReceiptSearchQuery search;
        search.limit = kPage;
        set(search);
        return search;
    };
    const std::string limit = R"("limit":)" + std::to_string(kPage);
    return {
        {"no query", make([](auto &) {}), QStringLiteral("1"), "{" + limit + "}"},
        {"a word", make([](auto &s) { s.query = QStringLiteral("123456"); }),
         QStringLiteral("\"pk\" IN (SELECT rowid FROM \"record_text\" WHERE \"record_text\" MATCH "
                        "'{content notes title name currencyCode} : \"123456\"')"),
         R"({"query":"123456",)" + limit + "}"},
        {"an amount", make([](auto &s) { s.query = QStringLiteral("512.50"); }),
         QStringLiteral("(CAST(\"gross\" AS REAL) = 512.5 OR CAST(\"amount\" AS REAL) = 512.5)"),
         R"({"query":"512.50",)" + limit + "}"},
        {"a tag", make([](auto &s) { s.query = QStringLiteral("#travel"); }),
         QStringLiteral("\"pk\" IN (SELECT \"pk\" FROM \"record_tag_documents\" WHERE \"tag\" = '") + library.tagUid
             + QStringLiteral("')"),
         R"({"query":"#travel",)" + limit + "}"},
        {"a date range", make([](auto &s) {
             s.dateFrom = QDateTime(QDate(2024, 1, 5), QTime(12, 0));
             s.dateTo = QDateTime(QDate(2024, 1, 10), QTime(12, 0));
         }),
         QStringLiteral("\"date\" BETWEEN 20240105 AND 20240110"),
         R"({"date_from":"2024-01-05","date_to":"2024-01-10",)" + limit + "}"},
        {"paid", make([](auto &s) { s.paid = true; }), QStringLiteral("\"paymentDate\" IS NOT NULL"),
         R"({"paid":true,)" + limit + "}"},
    };
}

std::map<std::string, std::map<std::string, std::vector<double>>> g_latencies; // variant -> query -> ms

double quantile(std::vector<double> values, double q)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(q * double(values.size() - 1) + 0.5))];
}

template<typename Run>
void timed(const std::string &variant, const std::string &query, Run run)
{
    QElapsedTimer timer;
    timer.start();
    run();
    g_latencies[variant][query].push_back(double(timer.nsecsElapsed()) / 1e6);
}

// The queries the searches time (in process and over HTTP): all, or the
// ones that KELVARA_BENCH_MCP_QUERY names, separated by commas (for a run
// under a profiler).
std::vector<Query> timedQueries(const SearchLibrary &library)
{
    std::vector<Query> all = queries(library);
    const QByteArray only = qgetenv("KELVARA_BENCH_MCP_QUERY");
    if (!only.isEmpty()) {
        const QList<QByteArray> names = only.split(',');
        std::erase_if(all, [&names](const Query &query) { return !names.contains(QByteArray(query.name)); });
    }
    return all;
}

void searchLayer(benchmark::State &state)
{
    SearchLibrary &library = searchLibrary();
    const std::vector<Query> all = timedQueries(library);
    qint64 found = 0;
    for (auto _ : state) {
        for (const Query &query : all) {
            timed("layer", query.name, [&] {
                const Result<ReceiptSearchResultDTO> result = KelvaraActionServices::searchDocuments(query.search);
                if (!result)
                    std::abort();
                found += result.value().totalCount + qint64(result.value().items.size());
            });
        }
    }
    benchmark::DoNotOptimize(found);
}

sqlite3_stmt *prepare(sqlite3 *db, const QString &sql)
{
    sqlite3_stmt *statement = nullptr;
    if (sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &statement, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "%s\n", sqlite3_errmsg(db));
        std::abort();
    }
    return statement;
}

// A bare read-only connection set up as the program's readers set up theirs
// (LibraryReader, on which its searches and record reads run): no memory
// map of the file, SQLite's own page cache.
sqlite3 *openBare(const QString &path)
{
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
        std::abort();
    sqlite3_exec(db, "PRAGMA mmap_size = 0", nullptr, nullptr, nullptr);
    return db;
}

// --- The in-process bare ---------------------------------------------------------------
//
// Each search as the layer runs it, by hand: the same statements' plans
// through the same indexes, on a connection set up as the layer's reader
// (LibraryReader: queries only, no memory map, SQLite's own page cache), with
// the same answers (the count, the page's ids and rows, the exact sums by
// credit of the net, gross and tax). A search an index answers (the word and
// the amount through the text index and the amounts' value indexes, the tag
// through its documents) reads its matches once and takes the count, the
// sums and the page (by date) from them; any other counts its matches,
// reads the page through the dates' index and sums over the documents'
// amounts index. The page's rows are read by id.

struct BarePlan
{
    QString matches; // an index answers: every match's id, gross, tax, credit, doctype, date
    QString count;   // else: these three
    QString page;
    QString sums; // gross, tax, credit of the receipts
};

const QString kBareActive = QStringLiteral("\"deleted_\" IS NOT 1 AND \"archived\" IS NOT 1");

BarePlan bareIndexed(const QString &set)
{
    return {QStringLiteral("SELECT \"pk\", \"gross\", \"tax\", \"credit\", \"doctype\", \"date\" FROM \"record\" WHERE "
                           "likely(\"entity\" = 'DocumentSchema') AND ")
                + kBareActive + QStringLiteral(" AND \"pk\" IN (") + set + u')',
            {}, {}, {}};
}

BarePlan bareScanned(const QString &condition)
{
    const QString where = QStringLiteral(" WHERE \"entity\" = 'DocumentSchema' AND ") + kBareActive + condition;
    return {{},
            QStringLiteral("SELECT COUNT(*) FROM \"record\"") + where,
            QStringLiteral("SELECT \"pk\" FROM \"record\"") + where
                + QStringLiteral(" ORDER BY \"date\" DESC, \"pk\" LIMIT %1").arg(kPage),
            QStringLiteral("SELECT \"gross\", \"tax\", \"credit\" FROM \"record\" INDEXED BY \"record_document_amounts\"")
                + where + QStringLiteral(" AND \"doctype\" IS NULL")};
}

// The documents whose gross or amount lies in [low, high), through the
// amounts' value indexes.
QString bareAmounts(const QString &low, const QString &high)
{
    QStringList selects;
    for (const char *key : {"gross", "amount"}) {
        selects.append(QStringLiteral("SELECT \"pk\" FROM \"record\" WHERE \"entity\" = 'DocumentSchema' AND "
                                      "CAST(\"%1\" AS REAL) >= %2 AND CAST(\"%1\" AS REAL) < %3")
                           .arg(QLatin1String(key), low, high));
    }
    return selects.join(QStringLiteral(" UNION ALL "));
}

QString bareText(const char *needle)
{
    return QStringLiteral("SELECT rowid FROM \"record_text\" WHERE \"record_text\" MATCH '{content notes title name "
                          "currencyCode} : \"%1\"'")
        .arg(QLatin1String(needle));
}

// By query name, as queries() names them.
std::map<std::string, BarePlan> barePlans(const SearchLibrary &library)
{
    BarePlan tag{QStringLiteral("SELECT \"pk\", \"gross\", \"tax\", \"credit\", \"doctype\", \"date\" FROM "
                                "\"record_tag_documents\" WHERE \"tag\" = '")
                     + library.tagUid + QStringLiteral("' AND ") + kBareActive,
                 {}, {}, {}};
    return {
        {"no query", bareScanned({})},
        {"a word", bareIndexed(bareText("123456") + QStringLiteral(" UNION ALL ")
                               + bareAmounts(QStringLiteral("123456"), QStringLiteral("123457")))},
        {"an amount", bareIndexed(bareText("512.50") + QStringLiteral(" UNION ALL ")
                                  + bareAmounts(QStringLiteral("512.5"), QStringLiteral("512.5000001")))},
        {"a tag", tag},
        {"a date range", bareScanned(QStringLiteral(" AND \"date\" >= 20240105 AND \"date\" <= 20240110"))},
        {"paid", bareScanned(QStringLiteral(" AND \"paymentDate\" IS NOT NULL"))},
    };
}

// A document of the page as a bare search answers it: what the layer's
// summary holds, from the row and the titles of what it names.
struct BareSummary
{
    QString uid;
    QString title, contact, category;
    QStringList tags;
    QString date, paymentDate;
    QString net, gross, tax, exchangeRate;
    bool credit = false, document = false, paid = false, confirmed = false, marked = false, file = false;
};

// What a bare search answers.
struct BareAnswer
{
    qint64 count = 0;
    std::vector<BareSummary> page;
    // By credit (false: expenses): count, then the net, gross and tax sums.
    qint64 counts[2] = {0, 0};
    DecimalSum net[2], gross[2], tax[2];
};

std::optional<Decimal> bareDecimal(sqlite3_stmt *statement, int column)
{
    if (sqlite3_column_type(statement, column) == SQLITE_NULL)
        return std::nullopt;
    return Decimal::fromString(QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(statement, column)),
                                                 sqlite3_column_bytes(statement, column)));
}

// One receipt's amounts into the sums (its net: gross less tax; no gross,
// no net; the library's own currency).
void bareAdd(BareAnswer &answer, sqlite3_stmt *statement, int first)
{
    const int credit = sqlite3_column_int(statement, first + 2) != 0 ? 1 : 0;
    ++answer.counts[credit];
    const std::optional<Decimal> gross = bareDecimal(statement, first);
    const std::optional<Decimal> tax = bareDecimal(statement, first + 1);
    if (gross && !gross->isZero()) {
        answer.gross[credit].add(*gross);
        answer.net[credit].add(tax && !tax->isZero() ? *gross - *tax : *gross);
    }
    if (tax)
        answer.tax[credit].add(*tax);
}

class BareSearcher
{
public:
    explicit BareSearcher(const QString &path)
    {
        if (sqlite3_open_v2(path.toUtf8().constData(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr)
            != SQLITE_OK)
            std::abort();
        sqlite3_exec(m_db, "PRAGMA query_only = 1; PRAGMA mmap_size = 0;", nullptr, nullptr, nullptr);
        m_row = prepare(m_db, QStringLiteral("SELECT \"uid\", \"title\", \"contact\", \"category\", \"tagsJson\", "
                                             "\"date\", \"paymentDate\", \"gross\", \"tax\", \"exchangeRate\", "
                                             "\"credit\", \"doctype\", \"confirmed\", \"star\", \"asset\" FROM "
                                             "\"record\" WHERE \"pk\" = ?"));
        m_title = prepare(m_db, QStringLiteral("SELECT \"title\" FROM \"record\" WHERE \"entity\" = ? AND \"uid\" = ? "
                                               "AND \"deleted_\" IS NOT 1 ORDER BY \"pk\" LIMIT 1"));
    }
    ~BareSearcher()
    {
        for (auto &[sql, statement] : m_statements)
            sqlite3_finalize(statement);
        sqlite3_finalize(m_row);
        sqlite3_finalize(m_title);
        sqlite3_close_v2(m_db);
    }

    BareAnswer run(const BarePlan &plan)
    {
        BareAnswer answer;
        std::vector<qint64> page;
        if (!plan.matches.isEmpty()) {
            // Every match once: the count, the sums, the newest first.
            struct Match
            {
                qint64 date;
                bool dated;
                qint64 id;
            };
            std::vector<Match> matches;
            sqlite3_stmt *statement = this->statement(plan.matches);
            while (sqlite3_step(statement) == SQLITE_ROW) {
                matches.push_back({sqlite3_column_int64(statement, 5), sqlite3_column_type(statement, 5) != SQLITE_NULL,
                                   sqlite3_column_int64(statement, 0)});
                if (sqlite3_column_type(statement, 4) == SQLITE_NULL)
                    bareAdd(answer, statement, 1);
            }
            sqlite3_reset(statement);
            answer.count = qint64(matches.size());
            const auto last = matches.begin() + std::min<qsizetype>(kPage, qsizetype(matches.size()));
            std::partial_sort(matches.begin(), last, matches.end(), [](const Match &a, const Match &b) {
                if (a.dated != b.dated || a.date != b.date)
                    return a.dated != b.dated ? a.dated : a.date > b.date;
                return a.id < b.id;
            });
            for (auto match = matches.begin(); match != last; ++match)
                page.push_back(match->id);
        } else {
            sqlite3_stmt *count = statement(plan.count);
            if (sqlite3_step(count) == SQLITE_ROW)
                answer.count = sqlite3_column_int64(count, 0);
            sqlite3_reset(count);
            sqlite3_stmt *ids = statement(plan.page);
            while (sqlite3_step(ids) == SQLITE_ROW)
                page.push_back(sqlite3_column_int64(ids, 0));
            sqlite3_reset(ids);
            sqlite3_stmt *sums = statement(plan.sums);
            while (sqlite3_step(sums) == SQLITE_ROW)
                bareAdd(answer, sums, 0);
            sqlite3_reset(sums);
        }
        for (const qint64 id : page) {
            sqlite3_bind_int64(m_row, 1, id);
            if (sqlite3_step(m_row) == SQLITE_ROW)
                answer.page.push_back(summary());
            sqlite3_reset(m_row);
        }
        return answer;
    }

private:
    QString text(sqlite3_stmt *statement, int column)
    {
        return QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(statement, column)),
                                 sqlite3_column_bytes(statement, column));
    }

    QString title(const char *entity, const QString &uid)
    {
        if (uid.isEmpty())
            return {};
        const QByteArray utf8 = uid.toUtf8();
        sqlite3_bind_text(m_title, 1, entity, -1, SQLITE_STATIC);
        sqlite3_bind_text(m_title, 2, utf8.constData(), int(utf8.size()), SQLITE_STATIC);
        const QString found = sqlite3_step(m_title) == SQLITE_ROW ? text(m_title, 0) : QString();
        sqlite3_reset(m_title);
        return found;
    }

    QString day(int column)
    {
        if (sqlite3_column_type(m_row, column) == SQLITE_NULL)
            return {};
        const qint64 number = sqlite3_column_int64(m_row, column);
        return QDateTime(QDate(int(number / 10000), int(number / 100 % 100), int(number % 100)), QTime(0, 0), Qt::UTC)
            .toString(Qt::ISODate);
    }

    // The page's row in m_row, as the layer's summary.
    BareSummary summary()
    {
        BareSummary made;
        made.uid = text(m_row, 0);
        made.title = text(m_row, 1);
        made.contact = title("ContactSchema", text(m_row, 2));
        made.category = title("CategorySchema", text(m_row, 3));
        const QJsonObject tags = QJsonDocument::fromJson(QByteArray(reinterpret_cast<const char *>(sqlite3_column_text(m_row, 4)),
                                                                     sqlite3_column_bytes(m_row, 4)))
                                     .object();
        for (auto tag = tags.begin(); tag != tags.end(); ++tag) {
            if (tag.value().toBool())
                made.tags.append(title("TagSchema", tag.key()));
        }
        made.date = day(5);
        made.paymentDate = day(6);
        const std::optional<Decimal> gross = bareDecimal(m_row, 7);
        const std::optional<Decimal> tax = bareDecimal(m_row, 8);
        made.gross = gross ? gross->toString() : QString();
        made.tax = tax ? tax->toString() : QString();
        made.net = gross && !gross->isZero() ? (tax && !tax->isZero() ? *gross - *tax : *gross).toString() : QString();
        made.exchangeRate = text(m_row, 9);
        made.credit = sqlite3_column_int(m_row, 10) != 0;
        made.document = sqlite3_column_type(m_row, 11) != SQLITE_NULL;
        made.paid = sqlite3_column_type(m_row, 6) != SQLITE_NULL;
        made.confirmed = sqlite3_column_int(m_row, 12) != 0;
        made.marked = sqlite3_column_int(m_row, 13) != 0;
        made.file = sqlite3_column_type(m_row, 14) != SQLITE_NULL;
        return made;
    }

    sqlite3_stmt *statement(const QString &sql)
    {
        sqlite3_stmt *&prepared = m_statements[sql];
        if (!prepared)
            prepared = prepare(m_db, sql);
        return prepared;
    }

    sqlite3 *m_db = nullptr;
    sqlite3_stmt *m_row = nullptr;
    sqlite3_stmt *m_title = nullptr;
    std::map<QString, sqlite3_stmt *> m_statements;
};

// The bare answers what the layer answers, or the figures compare no like
// work: aborts otherwise.
void checkSameAnswers(const Query &query, const BareAnswer &bare)
{
    const ReceiptSearchResultDTO layer = KelvaraActionServices::searchDocuments(query.search).value();
    bool samePage = layer.items.size() == bare.page.size();
    for (size_t i = 0; samePage && i < layer.items.size(); ++i) {
        const ReceiptSummaryDTO &item = layer.items[i];
        const BareSummary &row = bare.page[i];
        samePage = item.uid == row.uid && item.tags == row.tags && item.amounts.gross.value_or(QString()) == row.gross
            && item.amounts.net.value_or(QString()) == row.net && item.isCredit == row.credit;
    }
    const auto same = [](const ReceiptAmountSumDTO &sum, qint64 count, const DecimalSum &net, const DecimalSum &gross,
                         const DecimalSum &tax) {
        const auto text = [count](const DecimalSum &value) {
            return count ? std::optional<QString>(value.value().toString()) : std::nullopt;
        };
        return sum.count == count && sum.net == text(net) && sum.gross == text(gross) && sum.tax == text(tax);
    };
    if (layer.totalCount != bare.count || !samePage
        || !same(layer.totals.expenses, bare.counts[0], bare.net[0], bare.gross[0], bare.tax[0])
        || !same(layer.totals.income, bare.counts[1], bare.net[1], bare.gross[1], bare.tax[1])) {
        std::fprintf(stderr, "the bare search \"%s\" answers otherwise than the layer: %lld against %lld matches\n",
                     query.name, static_cast<long long>(bare.count), static_cast<long long>(layer.totalCount));
        std::abort();
    }
}

void searchBare(benchmark::State &state)
{
    SearchLibrary &library = searchLibrary();
    const std::map<std::string, BarePlan> plans = barePlans(library);
    BareSearcher searcher(library.databasePath);
    for (const Query &query : queries(library))
        checkSameAnswers(query, searcher.run(plans.at(query.name)));
    qint64 found = 0;
    const std::vector<Query> all = timedQueries(library);
    for (auto _ : state) {
        for (const Query &query : all) {
            timed("bare", query.name, [&] {
                const BareAnswer answer = searcher.run(plans.at(query.name));
                found += answer.count + qint64(answer.page.size());
            });
        }
    }
    benchmark::DoNotOptimize(found);
}

void detailsLayer(benchmark::State &state)
{
    SearchLibrary &library = searchLibrary();
    for (auto _ : state) {
        timed("layer", "details", [&] {
            const Result<ReceiptDetailDTO> detail =
                KelvaraActionServices::receiptDetails(library.detailUid, KelvaraActionServices::kDetailTextLimit, {});
            if (!detail)
                std::abort();
            benchmark::DoNotOptimize(detail.value().uid);
        });
    }
}

void detailsBare(benchmark::State &state)
{
    SearchLibrary &library = searchLibrary();
    sqlite3 *db = openBare(library.databasePath);
    sqlite3_stmt *statement = prepare(db, QStringLiteral("SELECT * FROM \"record\" WHERE \"uid\" = ?"));
    const QByteArray uid = library.detailUid.toUtf8();
    for (auto _ : state) {
        timed("bare", "details", [&] {
            sqlite3_bind_text(statement, 1, uid.constData(), int(uid.size()), SQLITE_STATIC);
            while (sqlite3_step(statement) == SQLITE_ROW)
                benchmark::DoNotOptimize(sqlite3_column_text(statement, 1));
            sqlite3_reset(statement);
        });
    }
    sqlite3_finalize(statement);
    sqlite3_close_v2(db);
}

// A loopback port that was free a moment ago; the probe's socket is closed
// before a server binds it (the servers never share a port).
int freeLoopbackPort()
{
    const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(probe, reinterpret_cast<sockaddr *>(&address), sizeof address);
    ::getsockname(probe, reinterpret_cast<sockaddr *>(&address), &length);
    ::close(probe);
    return ntohs(address.sin_port);
}

// Lets the listening socket on the loopback `port` queue as many waiting
// connections as the system allows, as the endpoint's does (cpp-httplib
// listens with a queue of 5, which 50 clients connecting at once overflow).
void raiseListenBacklog(int port)
{
    for (const QString &entry : QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System)) {
        const int fd = entry.toInt();
        sockaddr_in address{};
        socklen_t length = sizeof address;
        int listening = 0;
        socklen_t size = sizeof listening;
        if (::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) == 0 && address.sin_family == AF_INET
            && ntohs(address.sin_port) == port && ::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &size) == 0
            && listening)
            ::listen(fd, SOMAXCONN);
    }
}

std::string toolCall(const std::string &tool, const std::string &arguments)
{
    return R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":")" + tool + R"(","arguments":)"
           + arguments + "}}";
}

const std::string kPing = R"({"jsonrpc":"2.0","id":1,"method":"ping"})";

// An assistant's connection to a server: one client that keeps its
// connection between requests (as the official SDK does), asked from a
// thread of its own while this thread runs its event loop as the program's
// does: asleep until there is something to do (the answer wakes it), never
// polling, which would take a core from the servers' threads.
class KeptAliveClient
{
public:
    KeptAliveClient(int port, std::string token) : m_http("127.0.0.1", port), m_token(std::move(token))
    {
        m_http.set_keep_alive(true);
        m_http.set_tcp_nodelay(true);
        m_http.set_read_timeout(120);
    }

    // The answer's body; aborts on another status than 200. Timed under
    // `variant` and `query` when a variant is named.
    std::string post(const std::string &body, const std::string &variant = {}, const std::string &query = {})
    {
        std::atomic<bool> done{false};
        int status = 0;
        std::string answer;
        std::thread client([&] {
            const httplib::Headers headers{{"Authorization", "Bearer " + m_token}, {"Accept", "application/json"}};
            const auto send = [&] {
                const httplib::Result result = m_http.Post("/mcp", headers, body, "application/json");
                status = result ? result->status : -1;
                if (result)
                    answer = result->body;
            };
            if (variant.empty())
                send();
            else
                timed(variant, query, send);
            done = true;
            QMetaObject::invokeMethod(QCoreApplication::instance(), [] {}, Qt::QueuedConnection);
        });
        runEventLoopUntil([&done] { return done.load(); });
        client.join();
        if (status != 200) {
            std::fprintf(stderr, "%s answered %d: %s\n", variant.c_str(), status, answer.c_str());
            std::abort();
        }
        return answer;
    }

private:
    httplib::Client m_http;
    std::string m_token;
};

// The endpoint on a free port of 127.0.0.1, its token in a file of its own.
class Endpoint
{
public:
    Endpoint() : m_defaults(m_folder.filePath(QStringLiteral("kelvara.conf")))
    {
        port = freeLoopbackPort();
        m_defaults.setValue(QStringLiteral("McpServerPort"), port);
        m_defaults.setValue(QStringLiteral("McpServerReadWrite"), true);
        MxMcpServer::Options options;
        options.defaults = &m_defaults;
        options.tokenStore.useKeychain = false;
        options.tokenStore.fallbackFile = m_folder.filePath(QStringLiteral("token"));
        server = std::make_unique<MxMcpServer>(options);
        server->start();
        while (server->status().kind == MxMcpServer::Status::Kind::starting)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (server->status().kind != MxMcpServer::Status::Kind::running)
            std::abort();
        token = server->token().toStdString();
        client = std::make_unique<KeptAliveClient>(port, token);
    }

    int port = 0;
    std::string token;
    std::unique_ptr<MxMcpServer> server;
    std::unique_ptr<KeptAliveClient> client;

private:
    QTemporaryDir m_folder;
    UserDefaults m_defaults;
};

std::unique_ptr<Endpoint> g_endpoint;

// The fair bare server beside the endpoint: what a plain program does to
// answer the same JSON-RPC with the same JSON from the same rows.
// cpp-httplib with keep-alive, TCP_NODELAY and a thread for each client's
// connection (cpp-httplib holds one for as long as a connection stays open),
// the bearer token compared, the message read with
// nlohmann; a search as bare SQLite statements on a read-only connection of
// each thread, written once beforehand as the layer writes them (so they
// take the same plan, through the same indexes): the contacts, categories
// and tags the search's words name looked up by title (as the search
// language has every search do), the count, the amount
// columns of every match summed as decimals (the amounts' own rules,
// DocumentAmounts.h), the page with its tags' titles; the record written by
// the records' own JSON writer. Each tool call's line goes to a log file,
// as the program logs every call (one write, the disk sync on a thread of
// its own). A write
// ("update_receipt") updates the row in a copy of the database and writes
// one file as a transaction file is written (to a temporary name, flushed,
// renamed, its folder flushed), answering with the summary of the row.
class BareServer
{
public:
    BareServer(const SearchLibrary &library, QString defaultCurrency, QString totalsCurrency)
        : token("bare-server-token"),
          m_databasePath(library.databasePath),
          m_defaultCurrency(std::move(defaultCurrency)),
          m_totalsCurrency(std::move(totalsCurrency)),
          m_copyPath(m_folder.filePath(QStringLiteral("copy.sqlite")))
    {
        const EntityDescription &documents = DocumentSchema::entityDescription();
        const Result<QStringList> order = recordOrderTerms(
            documents, {SortDescriptor{QStringLiteral("date"), false, SortDescriptor::Comparison::plain}});
        for (const Query &query : queries(library)) {
            const Predicate filter = KelvaraActionServices::searchFilter(*library.library->moc(), query.search);
            const Result<SqlCondition> where = recordCondition(documents, filter);
            const Result<SqlCondition> sums = documentRowsStatement(
                Predicate::andPredicate({filter, Predicate::isNil(QStringLiteral("doctype"))}),
                {QStringLiteral("gross"), QStringLiteral("tax"), QStringLiteral("amount"),
                 QStringLiteral("currencyCode"), QStringLiteral("exchangeRate"), QStringLiteral("credit")});
            if (!where || !sums || !order)
                std::abort();
            const QString pageColumns = QStringLiteral("SELECT \"uid\", \"title\", \"tagsJson\", \"date\", "
                                                       "\"paymentDate\", \"confirmed\", \"star\", \"asset\", ")
                                        + QLatin1String(kAmountColumns) + QStringLiteral(", \"pk\" FROM \"record\" ");
            Statements statements{
                {QStringLiteral("SELECT COUNT(*) FROM \"record\" WHERE ") + where.value().sql, where.value().bindings},
                sums.value(),
                {pageColumns + QStringLiteral("WHERE ") + where.value().sql + QStringLiteral(" ORDER BY ")
                     + order.value().join(QStringLiteral(", ")) + QStringLiteral(" LIMIT %1").arg(kPage),
                 where.value().bindings},
                isIndexDriven(documents, filter),
                {},
                {}};
            if (statements.onePass) {
                const Result<SqlCondition> all = documentRowsStatement(
                    filter, {QStringLiteral("pk"), QStringLiteral("gross"), QStringLiteral("tax"),
                             QStringLiteral("amount"), QStringLiteral("currencyCode"), QStringLiteral("exchangeRate"),
                             QStringLiteral("credit"), QStringLiteral("doctype"), QStringLiteral("date")});
                if (!all)
                    std::abort();
                statements.all = all.value();
                QStringList marks;
                for (int i = 0; i < kPage; ++i)
                    marks.append(QStringLiteral("?"));
                statements.page = {pageColumns + QStringLiteral("WHERE \"pk\" IN (") + marks.join(u',') + u')', {}};
            }
            statements.names = nameLookups(query, library);
            m_statements[query.arguments] = statements;
        }
        if (m_logFd < 0)
            std::abort();
        sqlite3 *db = openBare(m_databasePath);
        const QByteArray copy = "VACUUM INTO '" + m_copyPath.toUtf8() + "'";
        if (sqlite3_exec(db, copy.constData(), nullptr, nullptr, nullptr) != SQLITE_OK)
            std::abort();
        sqlite3_close_v2(db);
        if (sqlite3_open_v2(m_copyPath.toUtf8().constData(), &m_writer, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
            std::abort();
        sqlite3_exec(m_writer, "PRAGMA journal_mode = WAL", nullptr, nullptr, nullptr);
        // The triggers that keep the text index call these, as on the store's connection.
        if (!registerPredicateSqlFunctions(m_writer, true))
            std::abort();

        m_server.new_task_queue = [] { return new httplib::ThreadPool(kClients + 8); };
        m_server.set_tcp_nodelay(true);
        m_server.set_keep_alive_max_count(std::numeric_limits<int>::max()); // as the endpoint: no cap
        m_server.Post("/mcp", [this](const httplib::Request &request, httplib::Response &response) {
            if (request.get_header_value("Authorization") != "Bearer " + token) {
                response.status = 401;
                return;
            }
            response.set_content(answer(request.body), "application/json");
        });
        port = m_server.bind_to_any_port("127.0.0.1");
        raiseListenBacklog(port);
        m_listener = std::thread([this] { m_server.listen_after_bind(); });
        while (!m_server.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~BareServer()
    {
        m_server.stop();
        m_listener.join();
        sqlite3_close_v2(m_writer);
        m_logSyncer.reset();
        ::close(m_logFd);
    }

    int port = 0;
    std::string token;

private:
    using Json = nlohmann::ordered_json;

    // The statements of one search (SQL and bindings): with `onePass`,
    // `all` reads every match once and `page` the page's rows by id;
    // otherwise the count, the sums and the page apart.
    struct Statements
    {
        SqlCondition count;
        SqlCondition sums;
        SqlCondition page;
        bool onePass = false;
        SqlCondition all;
        // The titles the search's words name, looked up as the search
        // language does on every search: each with the uids it finds.
        std::vector<std::pair<SqlCondition, QStringList>> names;
    };

    // The contacts', categories' and tags' look-ups of a search's text, as
    // the layer makes them: "#tag" the tags whose title begins with it, a
    // word the contacts, categories and tags whose title holds it (folded).
    static std::vector<std::pair<SqlCondition, QStringList>> nameLookups(const Query &query,
                                                                         const SearchLibrary &library)
    {
        std::vector<std::pair<SqlCondition, QStringList>> lookups;
        if (!query.search.query)
            return lookups;
        const auto add = [&](const EntityDescription &entity, const QString &title, bool exact,
                             const QStringList &expected) {
            const Predicate titled = Predicate::andPredicate(
                {Predicate::compare(QStringLiteral("deleted_"), Predicate::Operator::notEqual, true),
                 Predicate::compare(QStringLiteral("title"),
                                    exact ? Predicate::Operator::beginsWith : Predicate::Operator::contains, title,
                                    Predicate::Options{true, true})});
            const Result<SqlCondition> where = recordCondition(entity, titled);
            if (!where)
                std::abort();
            lookups.emplace_back(
                SqlCondition{QStringLiteral("SELECT \"uid\" FROM \"record\" WHERE ") + where.value().sql,
                             where.value().bindings},
                expected);
        };
        const QString text = *query.search.query;
        if (text.startsWith(u'#')) {
            add(TagSchema::entityDescription(), text.mid(1), true, {library.tagUid});
        } else {
            add(ContactSchema::entityDescription(), text, false, {});
            add(CategorySchema::entityDescription(), text, false, {});
            add(TagSchema::entityDescription(), text, false, {});
        }
        return lookups;
    }

    // This thread's read-only connection, with the SQL functions the
    // statements call, and its statements, each prepared once.
    struct Connection
    {
        sqlite3 *db = nullptr;
        std::map<QString, sqlite3_stmt *> statements;
    };
    Connection &reader()
    {
        thread_local std::map<const BareServer *, Connection> connections;
        Connection &connection = connections[this];
        if (!connection.db) {
            connection.db = openBare(m_databasePath);
            if (!registerPredicateSqlFunctions(connection.db))
                std::abort();
        }
        return connection;
    }

    // The statement ready to step, its bindings bound; reset when done.
    static sqlite3_stmt *prepared(Connection &connection, const SqlCondition &statement)
    {
        sqlite3_stmt *&made = connection.statements[statement.sql];
        if (!made)
            made = prepare(connection.db, statement.sql);
        int index = 1;
        for (const QVariant &value : statement.bindings) {
            switch (value.typeId()) {
            case QMetaType::Bool:
            case QMetaType::Int:
            case QMetaType::LongLong:
            case QMetaType::UInt:
            case QMetaType::ULongLong:
                sqlite3_bind_int64(made, index, value.toLongLong());
                break;
            case QMetaType::Double:
                sqlite3_bind_double(made, index, value.toDouble());
                break;
            case QMetaType::QByteArray: {
                const QByteArray bytes = value.toByteArray();
                sqlite3_bind_blob(made, index, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT);
                break;
            }
            default:
                if (!value.isValid() || value.isNull()) {
                    sqlite3_bind_null(made, index);
                } else {
                    const QByteArray text = value.toString().toUtf8();
                    sqlite3_bind_text(made, index, text.constData(), int(text.size()), SQLITE_TRANSIENT);
                }
            }
            ++index;
        }
        return made;
    }

    // Looks the search's names up; the library holds still, so they find
    // what they found when the statements were written.
    static void lookUpNames(Connection &db, const Statements &statements)
    {
        for (const auto &[lookup, expected] : statements.names) {
            sqlite3_stmt *statement = prepared(db, lookup);
            QStringList found;
            while (sqlite3_step(statement) == SQLITE_ROW)
                found.append(*text(statement, 0));
            sqlite3_reset(statement);
            if (found != expected) {
                std::fprintf(stderr, "a name look-up found %s\n", qPrintable(found.join(u',')));
                std::abort();
            }
        }
    }

    std::string answer(const std::string &body)
    {
        const Json message = Json::parse(body, nullptr, false);
        Json answer = Json::object();
        answer["jsonrpc"] = "2.0";
        answer["id"] = message.value("id", Json());
        const std::string method = message.value("method", std::string());
        if (method == "ping") {
            answer["result"] = Json::object();
        } else {
            const Json &params = message.at("params");
            const std::string tool = params.value("name", std::string());
            const Json &arguments = params.at("arguments");
            const std::string dumped = arguments.dump();
            logCall(tool, dumped);
            answer["result"] = tool == "update_receipt" ? mcpRecordResult(update(arguments))
                                                        : mcpRecordResult(search(dumped));
        }
        return answer.dump(-1, ' ', false, Json::error_handler_t::replace);
    }

    // The call's line in the log, as every tool call is logged: written at
    // once in one write to a file opened for appending, the disk sync asked
    // of a thread of its own.
    void logCall(const std::string &tool, const std::string &arguments)
    {
        const QByteArray time = VarIvo::timestampText(std::chrono::system_clock::now());
        const std::string line = "U|    " + time.toStdString() + " [] #mcp " + tool + ' ' + arguments + '\n';
        if (::write(m_logFd, line.data(), line.size()) != ssize_t(line.size()))
            std::abort();
        m_logSyncer->request();
    }

    static std::optional<Decimal> decimal(sqlite3_stmt *statement, int column)
    {
        if (sqlite3_column_type(statement, column) == SQLITE_NULL)
            return std::nullopt;
        return Decimal::fromString(text(statement, column).value_or(QString()));
    }
    static std::optional<QString> text(sqlite3_stmt *statement, int column)
    {
        if (sqlite3_column_type(statement, column) == SQLITE_NULL)
            return std::nullopt;
        return QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(statement, column)),
                                 sqlite3_column_bytes(statement, column));
    }
    static std::optional<QString> decimalText(const std::optional<Decimal> &value)
    {
        return value && !value->isNaN() ? std::optional(value->toString()) : std::nullopt;
    }
    static std::optional<QString> dayText(sqlite3_stmt *statement, int column)
    {
        if (sqlite3_column_type(statement, column) == SQLITE_NULL)
            return std::nullopt;
        const qint64 day = sqlite3_column_int64(statement, column);
        return QString::asprintf("%04lld-%02lld-%02lldT12:00:00.000Z", day / 10000, day / 100 % 100, day % 100);
    }

    // The amounts of a row whose columns `first`.. are gross, tax, amount,
    // currencyCode, exchangeRate, credit and, where given, doctype.
    DocumentAmounts amountsOf(sqlite3_stmt *statement, int first, bool withDoctype = true) const
    {
        DocumentAmounts amounts;
        amounts.gross = decimal(statement, first);
        amounts.tax = decimal(statement, first + 1);
        amounts.amount = decimal(statement, first + 2);
        const std::optional<QString> currency = text(statement, first + 3);
        amounts.defaultCurrency = currency == m_defaultCurrency;
        amounts.foreignCurrency = currency && !amounts.defaultCurrency;
        amounts.exchangeRate = decimal(statement, first + 4);
        amounts.credit = sqlite3_column_int(statement, first + 5) != 0;
        amounts.receipt = !withDoctype || sqlite3_column_type(statement, first + 6) == SQLITE_NULL;
        return amounts;
    }

    static constexpr const char *kAmountColumns =
        "\"gross\", \"tax\", \"amount\", \"currencyCode\", \"exchangeRate\", \"credit\", \"doctype\"";

    // The sums of one group of the totals.
    struct Group
    {
        qint64 count = 0;
        DecimalSum net, gross, tax;
        void add(const DocumentAmounts &amounts)
        {
            ++count;
            if (const std::optional<Decimal> value = mxNetNormalized(amounts))
                net.add(*value);
            if (const std::optional<Decimal> value = amountNormalized(amounts))
                gross.add(*value);
            if (const std::optional<Decimal> value = taxNormalized(amounts))
                tax.add(*value);
        }
        ReceiptAmountSumDTO record() const
        {
            ReceiptAmountSumDTO sum;
            sum.count = count;
            if (count > 0) {
                sum.net = decimalText(net.value());
                sum.gross = decimalText(gross.value());
                sum.tax = decimalText(tax.value());
            }
            return sum;
        }
    };

    // The summary of a row of the page's columns; its tags' uids in `tags`.
    ReceiptSummaryDTO summaryOf(sqlite3_stmt *row, QStringList &tags) const
    {
        ReceiptSummaryDTO summary;
        summary.uid = text(row, 0).value_or(QString());
        summary.title = text(row, 1);
        summary.date = dayText(row, 3);
        summary.paymentDate = dayText(row, 4);
        const DocumentAmounts amounts = amountsOf(row, 8);
        summary.amounts.net = decimalText(mxNetNormalized(amounts));
        summary.amounts.gross = decimalText(amountNormalized(amounts));
        summary.amounts.tax = decimalText(taxNormalized(amounts));
        summary.amounts.currency = m_defaultCurrency;
        summary.amounts.exchangeRate = decimalText(amounts.exchangeRate);
        summary.isCredit = amounts.credit;
        summary.isDocument = !amounts.receipt;
        summary.isPaid = summary.paymentDate.has_value();
        summary.isConfirmed = sqlite3_column_int(row, 5) != 0;
        summary.isMarked = sqlite3_column_int(row, 6) != 0;
        summary.hasFile = sqlite3_column_type(row, 7) != SQLITE_NULL;
        const Json held = Json::parse(text(row, 2).value_or(QString()).toStdString(), nullptr, false);
        if (held.is_object()) {
            for (const auto &[uid, on] : held.items()) {
                if (on == true)
                    tags.append(QString::fromStdString(uid));
            }
        }
        return summary;
    }

    // A search as the layer runs it: one pass over the matches in order
    // where an index finds them (count, sums and page at once), else the
    // count, the sums through the amounts' index and the page apart.
    ReceiptSearchResultDTO search(const std::string &arguments)
    {
        Connection &db = reader();
        const Statements &statements = m_statements.at(arguments);
        lookUpNames(db, statements);
        ReceiptSearchResultDTO result;
        Group expenses, income;
        std::vector<QStringList> tagUids;
        if (statements.onePass) {
            // pk, the amount columns, date: each match once, the page's ids
            // picked by date (newest first, then by id) as they go by.
            struct Place
            {
                bool null;
                qint64 date;
                qint64 id;
            };
            std::vector<Place> places;
            sqlite3_stmt *all = prepared(db, statements.all);
            while (sqlite3_step(all) == SQLITE_ROW) {
                const DocumentAmounts amounts = amountsOf(all, 1);
                if (amounts.receipt)
                    (amounts.credit ? income : expenses).add(amounts);
                const bool null = sqlite3_column_type(all, 8) == SQLITE_NULL;
                places.push_back({null, null ? 0 : sqlite3_column_int64(all, 8), sqlite3_column_int64(all, 0)});
            }
            sqlite3_reset(all);
            result.totalCount = qint64(places.size());
            const auto last = places.begin() + std::min<qsizetype>(kPage, qsizetype(places.size()));
            std::partial_sort(places.begin(), last, places.end(), [](const Place &a, const Place &b) {
                if (a.null != b.null)
                    return !a.null;
                return a.date != b.date ? a.date > b.date : a.id < b.id;
            });
            SqlCondition byIds = statements.page;
            for (auto place = places.begin(); place != last; ++place)
                byIds.bindings.append(place->id);
            while (byIds.bindings.size() < kPage)
                byIds.bindings.append(QVariant());
            std::map<qint64, std::pair<ReceiptSummaryDTO, QStringList>> rows;
            sqlite3_stmt *page = prepared(db, byIds);
            while (sqlite3_step(page) == SQLITE_ROW) {
                QStringList uids;
                ReceiptSummaryDTO summary = summaryOf(page, uids);
                rows[sqlite3_column_int64(page, 15)] = {std::move(summary), uids};
            }
            sqlite3_reset(page);
            for (auto place = places.begin(); place != last; ++place) {
                auto &[summary, uids] = rows.at(place->id);
                result.items.push_back(std::move(summary));
                tagUids.push_back(uids);
            }
        } else {
            sqlite3_stmt *count = prepared(db, statements.count);
            if (sqlite3_step(count) == SQLITE_ROW)
                result.totalCount = sqlite3_column_int64(count, 0);
            sqlite3_reset(count);
            sqlite3_stmt *sums = prepared(db, statements.sums);
            while (sqlite3_step(sums) == SQLITE_ROW) {
                const DocumentAmounts amounts = amountsOf(sums, 0, false);
                (amounts.credit ? income : expenses).add(amounts);
            }
            sqlite3_reset(sums);
            sqlite3_stmt *page = prepared(db, statements.page);
            while (sqlite3_step(page) == SQLITE_ROW) {
                tagUids.emplace_back();
                result.items.push_back(summaryOf(page, tagUids.back()));
            }
            sqlite3_reset(page);
        }
        result.totals.currency = m_totalsCurrency;
        result.totals.expenses = expenses.record();
        result.totals.income = income.record();

        std::set<QString> allTags;
        for (const QStringList &uids : tagUids)
            allTags.insert(uids.cbegin(), uids.cend());
        if (!allTags.empty()) {
            QStringList marks;
            for (const QString &uid : allTags)
                marks.append(u'\'' + uid + u'\'');
            sqlite3_stmt *tags = prepare(db.db, QStringLiteral("SELECT \"uid\", \"title\" FROM \"record\" WHERE "
                                                               "\"entity\" = 'TagSchema' AND IFNULL(\"deleted_\", 0) "
                                                               "<> 1 AND \"uid\" IN (%1) ORDER BY \"title\"")
                                                    .arg(marks.join(u',')));
            std::vector<std::pair<QString, QString>> titles;
            while (sqlite3_step(tags) == SQLITE_ROW)
                titles.emplace_back(*text(tags, 0), text(tags, 1).value_or(QString()));
            sqlite3_finalize(tags);
            for (size_t i = 0; i < result.items.size(); ++i) {
                for (const auto &[uid, title] : titles) {
                    if (tagUids[i].contains(uid) && !title.isEmpty())
                        result.items[i].tags.append(title);
                }
            }
        }
        return result;
    }

    ReceiptSummaryDTO update(const Json &arguments)
    {
        const std::lock_guard lock(m_writeLock);
        const QByteArray uid = QByteArray::fromStdString(arguments.at("uid").get<std::string>());
        const QByteArray title = QByteArray::fromStdString(arguments.at("title").get<std::string>());
        sqlite3_stmt *statement =
            prepare(m_writer, QStringLiteral("UPDATE \"record\" SET \"title\" = ? WHERE \"uid\" = ?"));
        sqlite3_bind_text(statement, 1, title.constData(), int(title.size()), SQLITE_STATIC);
        sqlite3_bind_text(statement, 2, uid.constData(), int(uid.size()), SQLITE_STATIC);
        if (sqlite3_step(statement) != SQLITE_DONE)
            std::abort();
        sqlite3_finalize(statement);
        // The change as a transaction file: written aside, flushed, renamed,
        // its folder flushed.
        const QByteArray line = R"({"_id":")" + uid + R"(","_type":"doc","title":")" + title + "\"}\n";
        const QString path = m_folder.filePath(QStringLiteral("transactions/%1.json").arg(m_written++));
        const QString temporary = path + QStringLiteral(".tmp");
        QDir().mkpath(m_folder.filePath(QStringLiteral("transactions")));
        const int fd = ::open(QFile::encodeName(temporary).constData(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        if (fd < 0 || ::write(fd, line.constData(), size_t(line.size())) != line.size() || ::fsync(fd) != 0)
            std::abort();
        ::close(fd);
        if (::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(path).constData()) != 0)
            std::abort();
        const int folder = ::open(QFile::encodeName(m_folder.filePath(QStringLiteral("transactions"))).constData(),
                                  O_RDONLY | O_DIRECTORY);
        ::fsync(folder);
        ::close(folder);

        sqlite3_stmt *read = prepare(m_writer, QStringLiteral("SELECT \"uid\", \"title\", \"date\" FROM \"record\" "
                                                              "WHERE \"uid\" = ?"));
        sqlite3_bind_text(read, 1, uid.constData(), int(uid.size()), SQLITE_STATIC);
        ReceiptSummaryDTO summary;
        if (sqlite3_step(read) == SQLITE_ROW) {
            summary.uid = text(read, 0).value_or(QString());
            summary.title = text(read, 1);
            summary.date = dayText(read, 2);
        }
        sqlite3_finalize(read);
        return summary;
    }

    QTemporaryDir m_folder;
    const int m_logFd = ::open(QFile::encodeName(m_folder.filePath(QStringLiteral("bare.log"))).constData(),
                               O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    std::unique_ptr<LogFileSyncer> m_logSyncer = std::make_unique<LogFileSyncer>(m_logFd);
    const QString m_databasePath;
    const QString m_defaultCurrency;
    const QString m_totalsCurrency;
    const QString m_copyPath;
    std::map<std::string, Statements> m_statements; // by the search's arguments
    std::mutex m_writeLock;
    sqlite3 *m_writer = nullptr; // guarded by m_writeLock
    int m_written = 0;           // guarded by m_writeLock
    httplib::Server m_server;
    std::thread m_listener;
};

std::unique_ptr<BareServer> g_bareServer;

BareServer &bareServer()
{
    if (!g_bareServer) {
        SearchLibrary &library = searchLibrary();
        QString totalsCurrency = QStringLiteral("USD");
        if (const SettingsSchema *settings = library.library->settingsShare()) {
            if (const std::optional<QString> stored = settings->sCurrency())
                totalsCurrency = *stored;
        }
        g_bareServer = std::make_unique<BareServer>(library, library.library->workspace()->defaultCurrency(),
                                                    totalsCurrency);
    }
    return *g_bareServer;
}

Endpoint &endpoint()
{
    if (!g_endpoint)
        g_endpoint = std::make_unique<Endpoint>();
    return *g_endpoint;
}

// The rounds over HTTP: 60, or as many as KELVARA_BENCH_MCP_ROUNDS says (for
// a run under a profiler).
const int kHttpRounds = [] {
    const int asked = qEnvironmentVariableIntValue("KELVARA_BENCH_MCP_ROUNDS");
    return asked > 0 ? asked : 60;
}();

// One client of each server, kept alive: "ping", the six searches (or the
// ones KELVARA_BENCH_MCP_QUERY names; each
// answer checked to be the bare server's, byte for byte) and the details.
void searchHttp(benchmark::State &state)
{
    SearchLibrary &library = searchLibrary();
    Endpoint &program = endpoint();
    BareServer &bare = bareServer();
    KeptAliveClient bareClient(bare.port, bare.token);
    const std::vector<Query> searches = timedQueries(library);
    for (const Query &query : searches) {
        const std::string body = toolCall("search_receipts", query.arguments);
        const std::string mine = program.client->post(body);
        const std::string theirs = bareClient.post(body);
        if (mine != theirs) {
            std::fprintf(stderr, "%s: the bare server answers otherwise\nprogram: %s\nbare:    %s\n", query.name,
                         mine.c_str(), theirs.c_str());
            std::abort();
        }
    }
    const std::string details = R"({"uid":")" + library.detailUid.toStdString() + R"("})";
    // Each call goes to both servers, the program first in one round and
    // the bare server first in the next: the second of a pair finds the
    // file's pages and the processor's caches warmed by the first, and each
    // call follows the other server's previous call every other round. Each
    // time is also kept by the call's place in its pair, whose medians
    // compare calls that found the same caches.
    bool programFirst = true;
    for (auto _ : state) {
        const auto ask = [](KeptAliveClient &client, const std::string &body, const std::string &variant,
                            const char *name, bool first) {
            client.post(body, variant, name);
            g_latencies[variant + (first ? " first" : " second")][name].push_back(g_latencies[variant][name].back());
        };
        const auto both = [&](const std::string &body, const char *name) {
            if (programFirst)
                ask(*program.client, body, "http", name, true);
            ask(bareClient, body, "bare http", name, !programFirst);
            if (!programFirst)
                ask(*program.client, body, "http", name, false);
        };
        both(kPing, "ping");
        for (const Query &query : searches)
            both(toolCall("search_receipts", query.arguments), query.name);
        program.client->post(toolCall("get_receipt", details), "http", "details");
        programFirst = !programFirst;
    }
}

// An assistant's write over its kept-alive connection: a receipt's new
// title, answered once it is in the library's files; beside the bare
// server's update of the row and its flushed file.
void writeHttp(benchmark::State &state)
{
    SearchLibrary &library = searchLibrary();
    Endpoint &program = endpoint();
    BareServer &bare = bareServer();
    KeptAliveClient bareClient(bare.port, bare.token);
    int edit = 0;
    for (auto _ : state) {
        const std::string arguments = R"({"uid":")" + library.detailUid.toStdString() + R"(","title":"Rechnung )"
                                      + std::to_string(++edit) + R"("})";
        program.client->post(toolCall("update_receipt", arguments), "http write", "update_receipt");
        bareClient.post(toolCall("update_receipt", arguments), "bare http write", "update_receipt");
    }
}


// --- Many clients at once ------------------------------------------------------------------

// The assistant's endpoint under load: kClients clients at once, each
// sending kSearchesPerClient searches, every one over a connection of its
// own, and again over one connection per client kept alive between its
// searches, while this thread runs its event loop as the program's does. Beside
// it the same searches as bare SQLite statements, kClients threads at once,
// each on a read-only connection of its own. Each figure is the latency of
// one search as its client sees it.
constexpr int kLoadDocuments = 3295;
constexpr int kSearchesPerClient = 100;

struct LoadFigures
{
    std::vector<double> latencies; // ms, of the answered searches
    int failed = 0;                // closed or refused without a 200 answer
};
LoadFigures g_loadEndpoint;
LoadFigures g_loadKeptAlive;
LoadFigures g_loadBareServer;
LoadFigures g_loadBare;
bool g_loadRan = false;

void loadQueries(const SearchLibrary &library, std::vector<std::string> &arguments, std::vector<QString> &bare)
{
    for (const Query &query : queries(library)) {
        if (!query.search.query)
            continue;
        arguments.push_back(R"({"query":")" + query.search.query->toStdString() + R"(","limit":)"
                            + std::to_string(kPage) + "}");
        bare.push_back(query.bareCondition);
    }
}

// kClients clients at once, each sending `searches` searches to the server
// on `port`; `done` is called (on the last client's thread) once all have
// their answers.
class ClientCrowd
{
public:
    ClientCrowd(const SearchLibrary &library, int port, const std::string &token, bool keepAlive, int searches,
                LoadFigures &figures, std::function<void()> done)
    {
        std::vector<QString> bare;
        loadQueries(library, m_arguments, bare);
        for (int c = 0; c < kClients; ++c) {
            m_clients.emplace_back([=, this, &figures] {
                std::vector<double> mine;
                int failed = 0;
                const httplib::Headers headers{{"Authorization", "Bearer " + token}, {"Accept", "application/json"}};
                httplib::Client http("127.0.0.1", port);
                http.set_connection_timeout(60);
                http.set_read_timeout(120);
                http.set_keep_alive(keepAlive);
                http.set_tcp_nodelay(true);
                for (int i = 0; i < searches; ++i) {
                    const std::string body =
                        toolCall("search_receipts", m_arguments[std::size_t(c + i) % m_arguments.size()]);
                    QElapsedTimer timer;
                    timer.start();
                    const httplib::Result answer = http.Post("/mcp", headers, body, "application/json");
                    if (answer && answer->status == 200)
                        mine.push_back(double(timer.nsecsElapsed()) / 1e6);
                    else
                        ++failed;
                }
                {
                    const std::lock_guard lock(m_mutex);
                    figures.latencies.insert(figures.latencies.end(), mine.begin(), mine.end());
                    figures.failed += failed;
                }
                if (--m_running == 0)
                    done();
            });
        }
    }
    ~ClientCrowd()
    {
        for (std::thread &client : m_clients)
            client.join();
    }

private:
    std::vector<std::string> m_arguments;
    std::mutex m_mutex;
    std::atomic<int> m_running{kClients};
    std::vector<std::thread> m_clients;
};

void runEndpointLoad(const SearchLibrary &library, int port, const std::string &token, bool keepAlive,
                     LoadFigures &figures)
{
    QEventLoop loop;
    ClientCrowd crowd(library, port, token, keepAlive, kSearchesPerClient, figures,
                      [&loop] { QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection); });
    loop.exec();
}

void runBareLoad(const SearchLibrary &library, LoadFigures &figures)
{
    std::vector<std::string> arguments;
    std::vector<QString> conditions;
    loadQueries(library, arguments, conditions);
    const QString active = QStringLiteral(" FROM \"record\" WHERE \"entity\" = 'DocumentSchema' AND "
                                          "IFNULL(\"deleted_\", 0) <> 1 AND IFNULL(\"archived\", 0) <> 1 AND ");
    std::mutex mutex;
    std::vector<std::thread> clients;
    for (int c = 0; c < kClients; ++c) {
        clients.emplace_back([&, c] {
            sqlite3 *db = openBare(library.databasePath);
            std::vector<std::vector<sqlite3_stmt *>> statements;
            for (const QString &condition : conditions) {
                const QString where = active + condition;
                statements.push_back(
                    {prepare(db, QStringLiteral("SELECT COUNT(*)") + where),
                     prepare(db, QStringLiteral("SELECT \"credit\", COUNT(*), SUM(CAST(\"gross\" AS REAL)), "
                                                "SUM(CAST(\"tax\" AS REAL))")
                                     + where + QStringLiteral(" AND \"doctype\" IS NULL GROUP BY \"credit\"")),
                     prepare(db, QStringLiteral("SELECT \"uid\", \"title\", \"date\", \"paymentDate\", \"gross\", "
                                                "\"tax\", \"currencyCode\", \"tagsJson\"")
                                     + where + QStringLiteral(" ORDER BY \"date\" DESC LIMIT %1").arg(kPage))});
            }
            std::vector<double> mine;
            double sum = 0;
            for (int i = 0; i < kSearchesPerClient; ++i) {
                QElapsedTimer timer;
                timer.start();
                for (sqlite3_stmt *statement : statements[std::size_t(c + i) % statements.size()]) {
                    while (sqlite3_step(statement) == SQLITE_ROW)
                        sum += sqlite3_column_double(statement, 1);
                    sqlite3_reset(statement);
                }
                mine.push_back(double(timer.nsecsElapsed()) / 1e6);
            }
            benchmark::DoNotOptimize(sum);
            for (const auto &prepared : statements) {
                for (sqlite3_stmt *statement : prepared)
                    sqlite3_finalize(statement);
            }
            sqlite3_close_v2(db);
            const std::lock_guard lock(mutex);
            figures.latencies.insert(figures.latencies.end(), mine.begin(), mine.end());
        });
    }
    for (std::thread &client : clients)
        client.join();
}

// --- The main thread under load ------------------------------------------------------------

// The longest time the main thread does not get to its events while
// kClients clients search (kStallSearches each, kept alive) and a web view
// reads every record of the library kStallReads times ("GET_/all"): the
// largest gap between two ticks of a 1 ms timer, beyond its millisecond.
// Beside it the same with the bare server answering the clients and a bare
// read of every record (the rows written as JSON, WebBridgeBenchmark's bare)
// on a thread of its own: what the machine's scheduling alone costs the
// timer under that load.
constexpr int kStallSearches = 20;
constexpr int kStallReads = 3;

struct StallFigures
{
    double longestMs = 0;
    std::vector<double> gapsMs; // beyond the timer's millisecond
    // What of each gap the main thread spent working (its processor time):
    // the part the program's own work takes; the rest of a gap is the
    // thread waiting for a core on a loaded machine.
    double longestBusyMs = 0;
    std::vector<double> busyMs;
    LoadFigures searches;
    int reads = 0;
    double readsMs = 0; // the reads' wall time, all together
};
StallFigures g_stallProgram;
StallFigures g_stallBare;
bool g_stallRan = false;

// Runs this thread's event loop with the 1 ms timer until `finished` holds
// (checked at each tick), noting the gaps.
void measureStall(StallFigures &figures, const std::function<bool()> &finished)
{
    QEventLoop loop;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(1);
    QElapsedTimer since;
    const auto threadMs = [] {
        timespec now{};
        ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
    };
    double busySince = threadMs();
    QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
        const double gap = double(since.nsecsElapsed()) / 1e6 - 1.0;
        since.restart();
        const double busyNow = threadMs();
        const double busy = busyNow - busySince;
        busySince = busyNow;
        figures.gapsMs.push_back(std::max(gap, 0.0));
        figures.longestMs = std::max(figures.longestMs, gap);
        figures.busyMs.push_back(busy);
        figures.longestBusyMs = std::max(figures.longestBusyMs, busy);
        if (finished())
            loop.quit();
    });
    since.start();
    tick.start();
    loop.exec();
}

// The bare read of every record that is not deleted, written as JSON.
qint64 bareAllRecords(const QString &databasePath)
{
    sqlite3 *db = openBare(databasePath);
    sqlite3_stmt *statement = prepare(db, QStringLiteral("SELECT * FROM \"record\" WHERE IFNULL(\"deleted_\", 0) <> 1"));
    std::string json = "[";
    while (sqlite3_step(statement) == SQLITE_ROW) {
        json += '{';
        const int columns = sqlite3_column_count(statement);
        for (int column = 0; column < columns; ++column) {
            if (sqlite3_column_type(statement, column) == SQLITE_NULL)
                continue;
            json += '"';
            json += sqlite3_column_name(statement, column);
            json += "\":\"";
            const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(statement, column));
            json += text ? text : "";
            json += "\",";
        }
        json += "},";
    }
    json += ']';
    sqlite3_finalize(statement);
    sqlite3_close_v2(db);
    return qint64(json.size());
}

void stallHttp(benchmark::State &state)
{
    SearchLibrary &library = searchLibrary();
    Endpoint &program = endpoint();
    BareServer &bare = bareServer();
    // The web view's records route, as the library web views register it.
    AppRESTHandler rest;
    auto changes = std::make_shared<ChangedRecords>();
    auto context = std::make_shared<const LibraryWebRoutes::ContextProvider>(
        [held = library.library] { return held->moc(); });
    LibraryWebRoutes::registerRecordsRoutes(rest, context, changes);
    for (auto _ : state) {
        {
            std::atomic<bool> searched{false};
            std::atomic<int> reads{0};
            QElapsedTimer readTime;
            readTime.start();
            // Each read starts from this thread when the one before has answered.
            std::function<void()> read = [&] {
                rest.start(AppRESTRequest{"GET", QUrl(QStringLiteral("app-rest://localhost/all")), std::nullopt},
                           [&](const AppRESTAnswer &answer) {
                               if (answer.failed || answer.body.size() < kDocuments * 100)
                                   std::abort();
                               if (++reads < kStallReads)
                                   QMetaObject::invokeMethod(QCoreApplication::instance(), read, Qt::QueuedConnection);
                               else
                                   g_stallProgram.readsMs = double(readTime.elapsed());
                           });
            };
            ClientCrowd crowd(library, program.port, program.token, true, kStallSearches, g_stallProgram.searches,
                              [&searched] { searched = true; });
            read();
            measureStall(g_stallProgram, [&] { return searched && reads == kStallReads; });
            g_stallProgram.reads += reads;
        }
        {
            std::atomic<bool> searched{false};
            std::atomic<bool> readDone{false};
            std::thread reader([&] {
                QElapsedTimer readTime;
                readTime.start();
                for (int i = 0; i < kStallReads; ++i)
                    benchmark::DoNotOptimize(bareAllRecords(library.databasePath));
                g_stallBare.readsMs = double(readTime.elapsed());
                readDone = true;
            });
            ClientCrowd crowd(library, bare.port, bare.token, true, kStallSearches, g_stallBare.searches,
                              [&searched] { searched = true; });
            measureStall(g_stallBare, [&] { return searched && readDone; });
            reader.join();
            g_stallBare.reads += kStallReads;
        }
    }
    g_stallRan = true;
}

void printStallTable()
{
    if (!g_stallRan)
        return;
    std::printf("\nthe main thread while %d clients search (%d each, kept alive) and a web view reads all %d "
                "documents %d times; target: longest stall 16 ms of the main thread's own work (busy); a gap "
                "is the time between two ticks of its 1 ms timer, busy the processor time it spent in it\n",
                kClients, kStallSearches, kDocuments, kStallReads);
    std::printf("%-10s %10s %10s %10s %10s %11s %11s %9s %7s\n", "side", "busy max", "busy p99", "gap max",
                "gap p99", "search p50", "search p99", "reads s", "failed");
    for (const auto &[name, figures] : {std::pair<const char *, const StallFigures &>{"program", g_stallProgram},
                                        {"bare", g_stallBare}}) {
        std::printf("%-10s %10.1f %10.2f %10.1f %10.2f %11.1f %11.1f %9.2f %7d\n", name, figures.longestBusyMs,
                    quantile(figures.busyMs, 0.99), figures.longestMs, quantile(figures.gapsMs, 0.99),
                    quantile(figures.searches.latencies, 0.5), quantile(figures.searches.latencies, 0.99),
                    figures.readsMs / 1000.0, figures.searches.failed);
    }
    std::printf("ratio of the longest stalls: busy %.1f, gaps %.1f\n",
                g_stallBare.longestBusyMs > 0 ? g_stallProgram.longestBusyMs / g_stallBare.longestBusyMs : 0.0,
                g_stallBare.longestMs > 0 ? g_stallProgram.longestMs / g_stallBare.longestMs : 0.0);
}

void loadHttp(benchmark::State &state)
{
    // A library of the size the load is measured on, in place of the large
    // one (and a bare server reading it).
    g_bareServer.reset();
    g_library.reset();
    g_library = std::make_unique<SearchLibrary>(kLoadDocuments);
    Endpoint &program = endpoint();
    BareServer &bare = bareServer();
    for (auto _ : state) {
        runEndpointLoad(*g_library, program.port, program.token, false, g_loadEndpoint);
        runEndpointLoad(*g_library, program.port, program.token, true, g_loadKeptAlive);
        runEndpointLoad(*g_library, bare.port, bare.token, true, g_loadBareServer);
        runBareLoad(*g_library, g_loadBare);
    }
    g_loadRan = true;
}

void printLoadTable()
{
    if (!g_loadRan)
        return;
    const double bare99 = quantile(g_loadBare.latencies, 0.99);
    std::printf("\n%d clients x %d searches over HTTP, %d documents; bare: %d threads, p50 %.1f ms, p95 %.1f ms, "
                "p99 %.1f ms\n",
                kClients, kSearchesPerClient, kLoadDocuments, kClients, quantile(g_loadBare.latencies, 0.5),
                quantile(g_loadBare.latencies, 0.95), bare99);
    const std::vector<double> &server = g_loadBareServer.latencies;
    const double server50 = quantile(server, 0.5);
    const double server99 = quantile(server, 0.99);
    std::printf("%-26s %9s %9s %9s %9s %7s %13s %13s\n", "connections", "p50 ms", "p95 ms", "p99 ms", "max ms",
                "failed", "p50 / server", "p99 / server");
    for (const auto &[name, figures] : {std::pair<const char *, const LoadFigures &>{"one per search", g_loadEndpoint},
                                        {"kept alive", g_loadKeptAlive},
                                        {"bare server, kept alive", g_loadBareServer}}) {
        const std::vector<double> &http = figures.latencies;
        std::printf("%-26s %9.1f %9.1f %9.1f %9.1f %7d %13.1f %13.1f\n", name, quantile(http, 0.5),
                    quantile(http, 0.95), quantile(http, 0.99), quantile(http, 1.0), figures.failed,
                    server50 > 0 ? quantile(http, 0.5) / server50 : 0.0,
                    server99 > 0 ? quantile(http, 0.99) / server99 : 0.0);
    }
}

constexpr const char *kBareSide =
    "bare: one connection set up as the layer's reader; each search in the layer's plan with its answers (the "
    "count, the page by date, the exact sums by credit): the word and the amount through record_text MATCH and the "
    "CAST(gross/amount AS REAL) indexes, the tag through record_tag_documents, each read once; the others counted, "
    "paged through the dates' index and summed over record_document_amounts. Details by uid";

void printLatencyTable()
{
    std::printf("\n%s\n", kBareSide);
    std::printf("\n%-14s %14s %14s %8s\n", "query", "layer p95 ms", "bare p95 ms", "ratio");
    for (const auto &[query, values] : g_latencies["layer"]) {
        const double layer = quantile(values, 0.95);
        const double bare = quantile(g_latencies["bare"][query], 0.95);
        std::printf("%-14s %14.3f %14.3f %8.1f\n", query.c_str(), layer, bare, bare > 0 ? layer / bare : 0.0);
    }
    std::printf("\nover HTTP, one client keeping its connection; bare: the bare server (BareServer), the same "
                "answers byte for byte\n");
    std::printf("%-16s %12s %12s %12s %12s %10s %10s\n", "call", "http p50 ms", "http p95 ms", "bare p50 ms",
                "bare p95 ms", "ratio p50", "ratio p95");
    const auto row = [](const std::string &name, const std::vector<double> &http, const std::vector<double> *bare) {
        const double bare50 = bare ? quantile(*bare, 0.5) : 0.0;
        const double bare95 = bare ? quantile(*bare, 0.95) : 0.0;
        std::printf("%-16s %12.3f %12.3f %12.3f %12.3f %10.1f %10.1f\n", name.c_str(), quantile(http, 0.5),
                    quantile(http, 0.95), bare50, bare95, bare50 > 0 ? quantile(http, 0.5) / bare50 : 0.0,
                    bare95 > 0 ? quantile(http, 0.95) / bare95 : 0.0);
    };
    for (const auto &[call, values] : g_latencies["http"]) {
        const auto bare = g_latencies["bare http"].find(call);
        row(call, values, bare == g_latencies["bare http"].end() ? nullptr : &bare->second);
    }
    if (g_latencies.count("http first")) {
        // Half of each server's calls come right after the other server's
        // same call (second), half after its previous, different one
        // (first): where the two halves lie apart, the p50 of all falls
        // between them and moves from run to run.
        std::printf("\nthe same calls by their place in each pair: first (after the other server's previous call), "
                    "second (right after the other server's same call); p50 ms\n");
        std::printf("%-16s %12s %12s %10s %12s %12s %10s\n", "call", "http first", "bare first", "ratio",
                    "http second", "bare second", "ratio");
        for (const auto &[call, first] : g_latencies["http first"]) {
            const auto bareFirst = g_latencies["bare http first"].find(call);
            if (bareFirst == g_latencies["bare http first"].end())
                continue;
            const double http1 = quantile(first, 0.5);
            const double bare1 = quantile(bareFirst->second, 0.5);
            const double http2 = quantile(g_latencies["http second"][call], 0.5);
            const double bare2 = quantile(g_latencies["bare http second"][call], 0.5);
            std::printf("%-16s %12.3f %12.3f %10.2f %12.3f %12.3f %10.2f\n", call.c_str(), http1, bare1,
                        bare1 > 0 ? http1 / bare1 : 0.0, http2, bare2, bare2 > 0 ? http2 / bare2 : 0.0);
        }
    }
    if (g_latencies.count("http write")) {
        std::printf("\nan assistant's write over its kept-alive connection; bare: the row updated in a copy of the "
                    "database and one file written, flushed, renamed, its folder flushed\n");
        row("update_receipt", g_latencies["http write"]["update_receipt"],
            &g_latencies["bare http write"]["update_receipt"]);
    }
}

void registerBenchmarks()
{
    benchmark::RegisterBenchmark("mcp_search/layer", searchLayer)->Unit(benchmark::kMillisecond)->MinTime(2);
    benchmark::RegisterBenchmark("mcp_search/bare", searchBare)->Unit(benchmark::kMillisecond)->MinTime(2);
    benchmark::RegisterBenchmark("mcp_details/layer", detailsLayer)->Unit(benchmark::kMillisecond)->MinTime(1);
    benchmark::RegisterBenchmark("mcp_details/bare", detailsBare)->Unit(benchmark::kMillisecond)->MinTime(1);
    // Real time: this thread sleeps while the servers answer. A round asks
    // every call of both servers (a third of a second at 50,000 documents):
    // the medians rest on sixty rounds, not on the few that two seconds hold.
    benchmark::RegisterBenchmark("mcp_http/kept_alive_and_bare_server", searchHttp)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(kHttpRounds)
        ->UseRealTime();
    benchmark::RegisterBenchmark("mcp_write/kept_alive_and_bare_server", writeHttp)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(200);
    benchmark::RegisterBenchmark("mcp_stall/search_and_web_view", stallHttp)->Unit(benchmark::kMillisecond)->Iterations(1);
    // Last: it replaces the large library by a smaller one.
    benchmark::RegisterBenchmark("mcp_load/http_and_bare", loadHttp)->Unit(benchmark::kMillisecond)->Iterations(1);
}

} // namespace
} // namespace kelvara

int main(int argc, char **argv)
{
    return kelvara::runBenchmarks(argc, argv, kelvara::registerBenchmarks, [] {
        kelvara::printLatencyTable();
        kelvara::printStallTable();
        kelvara::printLoadTable();
        kelvara::g_endpoint.reset();
        kelvara::g_bareServer.reset();
        kelvara::g_library.reset();
    });
}
