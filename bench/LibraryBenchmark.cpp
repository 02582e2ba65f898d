// Opening a library to ready, beside bare SQLite on the same database file
// in the same run (the ratio is printed in a table after the runs):
//   OpenToReady/layer: the document controller opens a library of N
//   documents (N = 50,000; KELVARA_BENCH_LIBRARY_DOCUMENTS changes it) until
//   it is ready: the package read and checked, the sync manager and the
//   local database opened, the modules made, the first sync round (nothing
//   new to read; the duplicate cache filled), the busy documents fixed and
//   the active documents counted. The close after each opening is not timed
//   (it runs to its end before the next opening); counter "close_ms": its
//   mean time, the status written back included.
//   OpenToReady/bare: the SQL work of that opening by hand on the same
//   database file: the connection set up as the store's, the schema checked
//   as the store reads it and its version written in one transaction (the
//   one write of an opening), the next object id, the three singletons by
//   uid, the duplicate cache's columns of the documents not deleted, the busy
//   documents and the count of the active ones, each reading the columns
//   the layer reads.
// The library is written once, before the runs: an opening makes the N
// documents in one save and closes, which leaves its local database and
// status on this machine, as a library opened before. HOME and the XDG
// folders point at a temporary folder.
#include "core/foundation/types/Identifiers.h"
#include "core/library/Library.h"
#include "core/library/LibraryController.h"
#include "core/model/Context.h"
#include "core/model/ContextHelpers.h"
#include "core/model/DocumentCreation.h"
#include "core/model/DocumentSchema.h"
#include "core/model/Schema.h"
#include "core/model/Store.h"
#include "core/storage/MxStorageSystem.h"
#include "core/sync/LocalFolder.h"
#include "core/sync/MxSyncManager.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QUrl>

#include "BareRows.h"
#include "FilledLibrary.h"
#include "BenchmarkMain.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace kelvara {
namespace {

std::unique_ptr<FilledLibrary> g_library;

FilledLibrary &filledLibrary()
{
    if (!g_library)
        g_library = std::make_unique<FilledLibrary>();
    return *g_library;
}

void openToReadyLayer(benchmark::State &state)
{
    FilledLibrary &filled = filledLibrary();
    LibraryController controller{LibraryServices{}};
    qint64 counted = 0;
    double closeMs = 0;
    int closes = 0;
    for (auto _ : state) {
        const std::shared_ptr<Library> library = openToReady(controller, filled.url());
        state.PauseTiming();
        if (!library) {
            state.SkipWithError("the library did not become ready");
            break;
        }
        counted = library->documentCount();
        // To its end: a close still running (writing the status) would be
        // timed as the next opening's work.
        QElapsedTimer closing;
        closing.start();
        closeToEnd(controller);
        closeMs += double(closing.nsecsElapsed()) / 1e6;
        ++closes;
        state.ResumeTiming();
    }
    state.counters["close_ms"] = closes ? closeMs / closes : 0;
    if (counted != kDocuments)
        state.SkipWithError("the ready library counts another number of documents");
    state.counters["documents"] = double(counted);
}

// A statement of the bare opening: prepared, bound to `texts`, stepped
// through with every column read; aborts on failure.
qint64 runBare(sqlite3 *db, const QString &sql, const QList<QByteArray> &texts = {})
{
    sqlite3_stmt *statement = nullptr;
    const QByteArray utf8 = sql.toUtf8();
    if (sqlite3_prepare_v2(db, utf8.constData(), int(utf8.size()), &statement, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "%s: %s\n", utf8.constData(), sqlite3_errmsg(db));
        std::abort();
    }
    for (qsizetype i = 0; i < texts.size(); ++i)
        sqlite3_bind_text(statement, int(i + 1), texts.at(i).constData(), int(texts.at(i).size()), SQLITE_STATIC);
    qint64 sum = 0;
    int rc;
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW)
        sum += readBareColumns(statement);
    if (rc != SQLITE_DONE) {
        std::fprintf(stderr, "%s: %s\n", utf8.constData(), sqlite3_errmsg(db));
        std::abort();
    }
    sqlite3_finalize(statement);
    return sum;
}

// The uid of the library's LocalSchema record (one per machine), which the
// opening looks up.
QByteArray localRecordUid(const QString &path)
{
    sqlite3 *db = openBareDatabase(path);
    sqlite3_stmt *statement = nullptr;
    QByteArray uid;
    if (sqlite3_prepare_v2(db, "SELECT \"uid\" FROM \"record\" WHERE \"entity\" = 'LocalSchema'", -1, &statement,
                           nullptr)
            == SQLITE_OK
        && sqlite3_step(statement) == SQLITE_ROW)
        uid = QByteArray(reinterpret_cast<const char *>(sqlite3_column_text(statement, 0)));
    sqlite3_finalize(statement);
    sqlite3_close_v2(db);
    if (uid.isEmpty())
        std::abort();
    return uid;
}

void openToReadyBare(benchmark::State &state)
{
    const QString path = filledLibrary().databasePath();
    const QByteArray localUid = localRecordUid(path);
    const QString byUid = QStringLiteral(" WHERE \"entity\" = ? AND \"uid\" = ? ORDER BY \"pk\"");
    const QString documents = bareSelectColumns(DocumentSchema::entityDescription())
        + QStringLiteral(" WHERE \"entity\" = 'DocumentSchema' AND \"busy\" = 1 ORDER BY \"pk\"");
    const QList<std::pair<const EntityDescription *, QByteArray>> singletons{
        {Schema::shared().entity(QStringLiteral("SettingsSchema")), QByteArray(kSharedSettingsUid)},
        {Schema::shared().entity(QStringLiteral("LocalSchema")), localUid},
        {Schema::shared().entity(QStringLiteral("DocumentTypeSchema")), QByteArray(kDocumentKindDocumentUid)},
    };
    qint64 counted = 0, sum = 0;
    for (auto _ : state) {
        sqlite3 *db = openBareDatabase(path);
        sum += runBare(db, QStringLiteral("PRAGMA user_version"));
        sum += runBare(db, QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'"));
        sum += runBare(db, QStringLiteral("PRAGMA table_info(\"record\")"));
        runBare(db, QStringLiteral("BEGIN IMMEDIATE"));
        runBare(db, QStringLiteral("PRAGMA user_version = %1").arg(Store::kSchemaVersion));
        runBare(db, QStringLiteral("COMMIT"));
        sum += runBare(db, QStringLiteral("SELECT COALESCE(MAX(\"pk\"), 0) + 1 FROM \"record\""));
        for (const auto &[entity, uid] : singletons)
            sum += runBare(db, bareSelectColumns(*entity) + byUid, {entity->name().toUtf8(), uid});
        sum += runBare(db, QStringLiteral("SELECT \"pk\", \"entity\", \"uid\", \"asset\", \"assetOriginal\" FROM \"record\" "
                                          "WHERE \"entity\" = 'DocumentSchema' AND \"deleted_\" IS NOT 1 ORDER BY \"pk\""));
        sum += runBare(db, documents);
        counted = runBare(db, QStringLiteral("SELECT COUNT(*) FROM \"record\" WHERE \"entity\" = 'DocumentSchema' AND "
                                             "\"deleted_\" IS NOT 1 AND \"archived\" IS NOT 1"));
        sqlite3_close_v2(db);
    }
    benchmark::DoNotOptimize(sum);
    if (counted != kDocuments)
        state.SkipWithError("the bare count differs from the documents written");
    state.counters["documents"] = double(counted);
}

void registerBenchmarks()
{
    const auto ms = benchmark::kMillisecond;
    benchmark::RegisterBenchmark("OpenToReady/layer", openToReadyLayer)->Unit(ms)->UseRealTime()->Iterations(5);
    benchmark::RegisterBenchmark("OpenToReady/bare", openToReadyBare)->Unit(ms)->UseRealTime();
}

} // namespace
} // namespace kelvara

int main(int argc, char **argv)
{
    return kelvara::runBenchmarks(argc, argv, kelvara::registerBenchmarks, [] { kelvara::g_library.reset(); });
}
