// The assistant's search and detail services over a library of 50,000
// documents (amounts, payment dates, tags), each query's p95 latency beside
// bare SQLite statements that read the same rows (the count, the sums of the
// amounts and the page) from the same database file.
//
// Queries: no query, a word, an amount, a tag, a date range, paid; and one
// document's details. The same word, amount and tag searches and the
// details also go over HTTP to the running endpoint ("http": a client on
// its own thread, the tool work hopping to this thread), each request a
// whole round trip.

#include "BenchmarkMain.h"
#include "FilledLibrary.h"

#include "core/foundation/environment/UserDefaults.h"
#include "core/library/CurrentLibrarySlot.h"
#include "core/mcp/KelvaraActionServices.h"
#include "core/mcp/MxMcpServer.h"
#include "core/model/DocumentTags.h"
#include "core/model/TagSchema.h"

#include <QElapsedTimer>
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
#include <thread>

namespace kelvara {
namespace {

constexpr int kPage = 20;

// The package of N receipts, open and current while the benchmarks run.
class SearchLibrary
{
public:
    SearchLibrary() : m_url(QUrl::fromLocalFile(m_folder.filePath(QStringLiteral("Mcp.kelvara-space"))))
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
            for (int i = 0; i < kDocuments; ++i) {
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
                if (i == kDocuments / 2)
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
         QStringLiteral("\"title\" LIKE '%123456%'")},
        {"an amount", make([](auto &s) { s.query = QStringLiteral("512.50"); }),
         QStringLiteral("(CAST(\"gross\" AS REAL) = 512.5 OR CAST(\"amount\" AS REAL) = 512.5)")},
        {"a tag", make([](auto &s) { s.query = QStringLiteral("#travel"); }),
         QStringLiteral("\"tagsJson\" LIKE '%\"") + library.tagUid + QStringLiteral("\":true%'")},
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

void printLatencyTable()
{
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
}

} // namespace
} // namespace kelvara

int main(int argc, char **argv)
{
    return kelvara::runBenchmarks(argc, argv, kelvara::registerBenchmarks, [] {
        kelvara::printLatencyTable();
        kelvara::g_endpoint.reset();
        kelvara::g_library.reset();
    });
}
