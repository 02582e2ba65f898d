// The assistant's search and detail services over a library of 50,000
// documents (amounts, payment dates, tags), each query's p95 latency beside
// bare SQLite statements that read the same rows (the count, the sums of the
// amounts and the page) from the same database file through the same
// indexes the layer reads: the word through the text index, the amount
// through the amounts' value indexes, the tag through the tag's documents
// (kBareSide, printed with the table).
//
// Queries: no query, a word, an amount, a tag, a date range, paid; and one
// document's details. The same word, amount and tag searches and the
// details also go over HTTP to the running endpoint ("http": a client on
// its own thread, the tool work hopping to this thread), each request a
// whole round trip. Last, "mcp_load": 50 clients searching at once over
// HTTP, their p50, p95, p99 and failed connections beside the p99 of bare
// SQLite running the same searches on 50 threads.

#include "BenchmarkMain.h"
#include "FilledLibrary.h"

#include "core/foundation/environment/UserDefaults.h"
#include "core/library/CurrentLibrarySlot.h"
#include "core/mcp/KelvaraActionServices.h"
#include "core/mcp/MxMcpServer.h"
#include "core/model/DocumentTags.h"
#include "core/model/TagSchema.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>

#include <httplib.h>

#include <sqlite3.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <map>
#include <mutex>
#include <thread>

namespace kelvara {
namespace {

constexpr int kPage = 20;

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
};

std::vector<Query> queries(const SearchLibrary &library)
{
    const auto make = [](auto set) {
        ReceiptSearchQuery search;
        search.limit = kPage;
        set(search);
        return search;
    };
    return {
        {"no query", make([](auto &) {}), QStringLiteral("1")},
        {"a word", make([](auto &s) { s.query = QStringLiteral("123456"); }),
         QStringLiteral("\"pk\" IN (SELECT rowid FROM \"record_text\" WHERE \"record_text\" MATCH "
                        "'{content notes title name currencyCode} : \"123456\"')")},
        {"an amount", make([](auto &s) { s.query = QStringLiteral("512.50"); }),
         QStringLiteral("(CAST(\"gross\" AS REAL) = 512.5 OR CAST(\"amount\" AS REAL) = 512.5)")},
        {"a tag", make([](auto &s) { s.query = QStringLiteral("#travel"); }),
         QStringLiteral("\"pk\" IN (SELECT \"pk\" FROM \"record_tag_documents\" WHERE \"tag\" = '") + library.tagUid
             + QStringLiteral("')")},
        {"a date range", make([](auto &s) {
             s.dateFrom = QDateTime(QDate(2024, 1, 5), QTime(12, 0));
             s.dateTo = QDateTime(QDate(2024, 1, 10), QTime(12, 0));
         }),
         QStringLiteral("\"date\" BETWEEN 20240105 AND 20240110")},
        {"paid", make([](auto &s) { s.paid = true; }), QStringLiteral("\"paymentDate\" IS NOT NULL")},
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

void searchLayer(benchmark::State &state)
{
    SearchLibrary &library = searchLibrary();
    const std::vector<Query> all = queries(library);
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

sqlite3 *openBare(const QString &path)
{
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
        std::abort();
    sqlite3_exec(db, "PRAGMA mmap_size = 1073741824", nullptr, nullptr, nullptr);
    return db;
}

void searchBare(benchmark::State &state)
{
    SearchLibrary &library = searchLibrary();
    sqlite3 *db = openBare(library.databasePath);
    const QString active = QStringLiteral(" FROM \"record\" WHERE \"entity\" = 'DocumentSchema' AND "
                                          "IFNULL(\"deleted_\", 0) <> 1 AND IFNULL(\"archived\", 0) <> 1 AND ");
    std::vector<std::pair<std::string, std::vector<sqlite3_stmt *>>> statements;
    for (const Query &query : queries(library)) {
        const QString where = active + query.bareCondition;
        statements.push_back(
            {query.name,
             {prepare(db, QStringLiteral("SELECT COUNT(*)") + where),
              prepare(db, QStringLiteral("SELECT \"credit\", COUNT(*), SUM(CAST(\"gross\" AS REAL)), "
                                         "SUM(CAST(\"tax\" AS REAL))")
                              + where + QStringLiteral(" AND \"doctype\" IS NULL GROUP BY \"credit\"")),
              prepare(db, QStringLiteral("SELECT \"uid\", \"title\", \"date\", \"paymentDate\", \"gross\", \"tax\", "
                                         "\"currencyCode\", \"tagsJson\"")
                              + where + QStringLiteral(" ORDER BY \"date\" DESC LIMIT %1").arg(kPage))}});
    }
    double sum = 0;
    for (auto _ : state) {
        for (const auto &[name, prepared] : statements) {
            timed("bare", name, [&] {
                for (sqlite3_stmt *statement : prepared) {
                    while (sqlite3_step(statement) == SQLITE_ROW)
                        sum += sqlite3_column_double(statement, 1);
                    sqlite3_reset(statement);
                }
            });
        }
    }
    benchmark::DoNotOptimize(sum);
    for (const auto &[name, prepared] : statements) {
        for (sqlite3_stmt *statement : prepared)
            sqlite3_finalize(statement);
    }
    sqlite3_close_v2(db);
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

// The endpoint on a free port of 127.0.0.1, its token in a file of its own.
class Endpoint
{
public:
    Endpoint() : m_defaults(m_folder.filePath(QStringLiteral("kelvara.conf")))
    {
        // A port that was free a moment ago; the probe's socket is closed
        // before the endpoint binds it (the endpoint never shares a port).
        const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ::bind(probe, reinterpret_cast<sockaddr *>(&address), sizeof address);
        ::getsockname(probe, reinterpret_cast<sockaddr *>(&address), &length);
        ::close(probe);
        port = ntohs(address.sin_port);
        m_defaults.setValue(QStringLiteral("McpServerPort"), port);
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
    }

    // One tools/call, timed on the client's thread while this thread serves
    // the tool's hop.
    void call(const std::string &variant, const std::string &query, const std::string &tool, const std::string &arguments)
    {
        const std::string body = R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":")" + tool
                                 + R"(","arguments":)" + arguments + "}}";
        std::atomic<bool> done{false};
        int status = 0;
        std::thread client([&] {
            httplib::Client http("127.0.0.1", port);
            const httplib::Headers headers{{"Authorization", "Bearer " + token}, {"Accept", "application/json"}};
            timed(variant, query, [&] {
                const httplib::Result answer = http.Post("/mcp", headers, body, "application/json");
                status = answer ? answer->status : -1;
            });
            done = true;
        });
        while (!done)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        client.join();
        if (status != 200)
            std::abort();
    }

    int port = 0;
    std::string token;
    std::unique_ptr<MxMcpServer> server;

private:
    QTemporaryDir m_folder;
    UserDefaults m_defaults;
};

std::unique_ptr<Endpoint> g_endpoint;

void searchHttp(benchmark::State &state)
{
    SearchLibrary &library = searchLibrary();
    if (!g_endpoint)
        g_endpoint = std::make_unique<Endpoint>();
    const std::pair<const char *, std::string> searches[] = {
        {"a word", R"({"query":"123456"})"},
        {"an amount", R"({"query":"512.50"})"},
        {"a tag", R"({"query":"#travel"})"},
    };
    const std::string details = R"({"uid":")" + library.detailUid.toStdString() + R"("})";
    for (auto _ : state) {
        for (const auto &[name, arguments] : searches)
            g_endpoint->call("http", name, "search_receipts", arguments);
        g_endpoint->call("http", "details", "get_receipt", details);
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
constexpr int kClients = 50;
constexpr int kSearchesPerClient = 100;

struct LoadFigures
{
    std::vector<double> latencies; // ms, of the answered searches
    int failed = 0;                // closed or refused without a 200 answer
};
LoadFigures g_loadEndpoint;
LoadFigures g_loadKeptAlive;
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

void runEndpointLoad(const SearchLibrary &library, bool keepAlive, LoadFigures &figures)
{
    std::vector<std::string> arguments;
    std::vector<QString> bare;
    loadQueries(library, arguments, bare);
    std::mutex mutex;
    std::atomic<int> running{kClients};
    QEventLoop loop;
    std::vector<std::thread> clients;
    for (int c = 0; c < kClients; ++c) {
        clients.emplace_back([&, c] {
            std::vector<double> mine;
            int failed = 0;
            const httplib::Headers headers{{"Authorization", "Bearer " + g_endpoint->token},
                                           {"Accept", "application/json"}};
            httplib::Client http("127.0.0.1", g_endpoint->port);
            http.set_connection_timeout(60);
            http.set_read_timeout(120);
            http.set_keep_alive(keepAlive);
            for (int i = 0; i < kSearchesPerClient; ++i) {
                const std::string body = R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":)"
                                         R"("search_receipts","arguments":)"
                                         + arguments[std::size_t(c + i) % arguments.size()] + "}}";
                QElapsedTimer timer;
                timer.start();
                const httplib::Result answer = http.Post("/mcp", headers, body, "application/json");
                if (answer && answer->status == 200)
                    mine.push_back(double(timer.nsecsElapsed()) / 1e6);
                else
                    ++failed;
            }
            {
                const std::lock_guard lock(mutex);
                figures.latencies.insert(figures.latencies.end(), mine.begin(), mine.end());
                figures.failed += failed;
            }
            if (--running == 0)
                QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
        });
    }
    loop.exec();
    for (std::thread &client : clients)
        client.join();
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

void loadHttp(benchmark::State &state)
{
    // A library of the size the load is measured on, in place of the large one.
    g_library.reset();
    g_library = std::make_unique<SearchLibrary>(kLoadDocuments);
    if (!g_endpoint)
        g_endpoint = std::make_unique<Endpoint>();
    for (auto _ : state) {
        runEndpointLoad(*g_library, false, g_loadEndpoint);
        runEndpointLoad(*g_library, true, g_loadKeptAlive);
        runBareLoad(*g_library, g_loadBare);
    }
    g_loadRan = true;
}

void printLoadTable()
{
    if (!g_loadRan)
        return;
    const double bare99 = quantile(g_loadBare.latencies, 0.99);
    std::printf("\n%d clients x %d searches over HTTP, %d documents; bare: %d threads, p50 %.1f ms, p95 %.1f ms\n",
                kClients, kSearchesPerClient, kLoadDocuments, kClients, quantile(g_loadBare.latencies, 0.5),
                quantile(g_loadBare.latencies, 0.95));
    std::printf("%-22s %9s %9s %9s %9s %11s %7s %6s\n", "connections", "p50 ms", "p95 ms", "p99 ms", "max ms",
                "bare p99 ms", "failed", "ratio");
    for (const auto &[name, figures] : {std::pair<const char *, const LoadFigures &>{"one per search", g_loadEndpoint},
                                        {"kept alive", g_loadKeptAlive}}) {
        const std::vector<double> &http = figures.latencies;
        const double http99 = quantile(http, 0.99);
        std::printf("%-22s %9.1f %9.1f %9.1f %9.1f %11.1f %7d %6.1f\n", name, quantile(http, 0.5),
                    quantile(http, 0.95), http99, quantile(http, 1.0), bare99, figures.failed,
                    bare99 > 0 ? http99 / bare99 : 0.0);
    }
}

constexpr const char *kBareSide =
    "bare: one read-only connection, per query COUNT(*), the sums by credit and the first page by date of the "
    "active documents, the word through record_text MATCH, the amount through the CAST(gross/amount AS REAL) "
    "indexes, the tag through record_tag_documents, details by uid";

void printLatencyTable()
{
    std::printf("\n%s\n", kBareSide);
    std::printf("\n%-14s %14s %14s %14s %14s %8s\n", "query", "layer p95 ms", "http p50 ms", "http p95 ms",
                "bare p95 ms", "ratio");
    for (const auto &[query, values] : g_latencies["layer"]) {
        const double layer = quantile(values, 0.95);
        const auto http = g_latencies["http"].find(query);
        const bool overHttp = http != g_latencies["http"].end();
        const double httpMedian = overHttp ? quantile(http->second, 0.5) : 0.0;
        const double http95 = overHttp ? quantile(http->second, 0.95) : 0.0;
        const double bare = quantile(g_latencies["bare"][query], 0.95);
        std::printf("%-14s %14.3f %14.3f %14.3f %14.3f %8.1f\n", query.c_str(), layer, httpMedian, http95, bare,
                    bare > 0 ? std::max(layer, http95) / bare : 0.0);
    }
}

void registerBenchmarks()
{
    benchmark::RegisterBenchmark("mcp_search/layer", searchLayer)->Unit(benchmark::kMillisecond)->MinTime(2);
    benchmark::RegisterBenchmark("mcp_search/bare", searchBare)->Unit(benchmark::kMillisecond)->MinTime(2);
    benchmark::RegisterBenchmark("mcp_details/layer", detailsLayer)->Unit(benchmark::kMillisecond)->MinTime(1);
    benchmark::RegisterBenchmark("mcp_details/bare", detailsBare)->Unit(benchmark::kMillisecond)->MinTime(1);
    benchmark::RegisterBenchmark("mcp_http/search_and_details", searchHttp)->Unit(benchmark::kMillisecond)->MinTime(2);
    // Last: it replaces the large library by a smaller one.
    benchmark::RegisterBenchmark("mcp_load/http_and_bare", loadHttp)->Unit(benchmark::kMillisecond)->Iterations(1);
}

} // namespace
} // namespace kelvara

int main(int argc, char **argv)
{
    return kelvara::runBenchmarks(argc, argv, kelvara::registerBenchmarks, [] {
        kelvara::printLatencyTable();
        kelvara::printLoadTable();
        kelvara::g_endpoint.reset();
        kelvara::g_library.reset();
    });
}
