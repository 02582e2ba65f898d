// The page's "GET_/all" of the library web views over 50,000 documents (the
// route, its hop to the main thread, the records' JSON) against a bare
// SQLite read of the same rows, written as JSON by hand.
#include "BenchmarkMain.h"
#include "FilledLibrary.h"

#include "core/webbridge/AppRESTHandler.h"
#include "core/webbridge/ChangedRecords.h"
#include "core/webbridge/LibraryWebRoutes.h"

#include <QCoreApplication>

#include <sqlite3.h>

#include <atomic>
#include <cstdio>
#include <optional>

namespace kelvara {
namespace {

// Times one whole request per iteration: it is started through the handler, then this thread
// serves events until the callback has stored the body's size. Handler, routes and library are set
// up once, before the timed loop.
void allLayer(benchmark::State &state)
{
    OpenedLibrary &opened = openedLibrary();
    AppRESTHandler rest;
    auto changes = std::make_shared<ChangedRecords>();
    // The provider asks the library for its context at each call, not once here.
    auto context = std::make_shared<const LibraryWebRoutes::ContextProvider>(
        [library = opened.library] { return library->moc(); });
    LibraryWebRoutes::registerRecordsRoutes(rest, context, changes);
    qint64 bytes = 0;
    for (auto _ : state) {
        // Atomic because the callback may run on another thread. The callback writes `bytes`
        // before this flag, so the size is complete when the wait ends. It also holds references
        // to this iteration's locals, which must not go out of scope before the answer.
        std::atomic_bool answered = false;
        rest.start(AppRESTRequest{"GET", QUrl(QStringLiteral("app-rest://localhost/all")), std::nullopt},
                   [&](const AppRESTAnswer &answer) {
                       if (answer.failed)
                           std::abort();
                       bytes = answer.body.size();
                       answered = true;
                   });
        // The route reads the library on this (the main) thread.
        while (!answered)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    state.counters["bytes"] = double(bytes);
}

void allBare(benchmark::State &state)
{
    OpenedLibrary &opened = openedLibrary();
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(opened.filled.databasePath().toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr)
        != SQLITE_OK)
        std::abort();
    sqlite3_stmt *statement = nullptr;
    // IFNULL keeps rows whose "deleted_" is NULL: NULL becomes 0, and 0 <> 1 holds. A plain
    // comparison with NULL would drop them.
    if (sqlite3_prepare_v2(db, "SELECT * FROM \"record\" WHERE IFNULL(\"deleted_\", 0) <> 1", -1, &statement, nullptr)
        != SQLITE_OK)
        std::abort();
    qint64 bytes = 0;
    for (auto _ : state) {
        std::string json = "[";
        while (sqlite3_step(statement) == SQLITE_ROW) {
            json += '{';
            const int columns = sqlite3_column_count(statement);
            for (int column = 0; column < columns; ++column) {
                // The type is asked before sqlite3_column_text, whose conversion may change what
                // it reports.
                if (sqlite3_column_type(statement, column) == SQLITE_NULL)
                    continue;
                json += '"';
                json += sqlite3_column_name(statement, column);
                json += "\":\"";
                // SQLite converts numbers to text here, so an integer 5 is written as "5" in
                // quotes. The pointer holds only until the next step or reset, hence the immediate
                // copy.
                const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(statement, column));
                json += text ? text : "";
                json += "\",";
            }
            json += "},";
        }
        json += ']';
        // Rewinds the statement, prepared once outside the timing, for the next iteration.
        sqlite3_reset(statement);
        bytes = qint64(json.size());
        benchmark::DoNotOptimize(json.data());
    }
    state.counters["bytes"] = double(bytes);
    // The statement goes before its connection, which could not be freed while one remains.
    sqlite3_finalize(statement);
    sqlite3_close_v2(db);
}

void registerBenchmarks()
{
    benchmark::RegisterBenchmark("web_all/layer", allLayer)->Unit(benchmark::kMillisecond)->MinTime(2);
    benchmark::RegisterBenchmark("web_all/bare", allBare)->Unit(benchmark::kMillisecond)->MinTime(2);
}

} // namespace
} // namespace kelvara

int main(int argc, char **argv)
{
    return kelvara::runBenchmarks(argc, argv, kelvara::registerBenchmarks, [] {
        kelvara::closeOpenedLibrary();
    });
}
