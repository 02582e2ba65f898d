// Converting a library of the earlier product, in one run (the ratio is
// printed in a table after the runs):
//   Conversion/layer: migrateEarlierLibrary() of an earlier store of N
//   documents (N = 5,000; KELVARA_BENCH_EARLIER_DOCUMENTS changes it), each
//   with a title, 2 KiB of text, a category and a tag, into a new library;
//   Conversion/bare: the same rows read with bare SQLite statements into
//   memory;
//   Refusal/layer: the conversion of a 1.3 MB store whose 20,000 documents
//   each read 1 MiB of notes (a column's default value), which is refused.
// Targets: the conversion holds at most about twice kMaxMigratedChangeBytes
// (128 MiB) of records: the peak memory a run adds ("added_mb", the peak
// resident set over the resident set before it) stays below 400 MB for the
// refusal, which ends within seconds.
#include "core/create/EarlierLibraryMigration.h"

#include "BenchmarkMain.h"
#include "ProcessMemory.h"
#include "support/create/EarlierPackage.h"

#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <sqlite3.h>

#include <memory>
#include <vector>

namespace kelvara {
namespace {

using namespace Qt::StringLiterals;

const int kDocuments = benchmarkCount("KELVARA_BENCH_EARLIER_DOCUMENTS", 5000);

// The earlier stores, made once.
test::EarlierPackage &regularPackage()
{
    static const std::unique_ptr<test::EarlierPackage> package = [] {
        auto made = std::make_unique<test::EarlierPackage>();
        const qint64 category = made->add(u"CategoryEntity"_s, {{u"uid"_s, u"c1"_s}, {u"title"_s, u"Office"_s}});
        const qint64 tag = made->add(u"TagEntity"_s, {{u"uid"_s, u"t1"_s}, {u"title"_s, u"Tax"_s}});
        made->exec(u"BEGIN"_s);
        const QString text(2048, u't');
        for (int i = 0; i < kDocuments; ++i) {
            const qint64 document = made->add(u"DocumentEntity"_s, {{u"uid"_s, u"d%1"_s.arg(i)},
                                                                    {u"title"_s, u"Invoice %1"_s.arg(i)},
                                                                    {u"content"_s, text},
                                                                    {u"gross"_s, 100.0 + i},
                                                                    {u"category"_s, category}});
            made->tag(document, tag);
        }
        made->exec(u"COMMIT"_s);
        made->close();
        return made;
    }();
    return *package;
}

test::EarlierPackage &hostilePackage()
{
    static const std::unique_ptr<test::EarlierPackage> package = [] {
        QStringList columns = test::EarlierPackage::allColumns();
        columns.removeAll(u"uid"_s);
        auto made = std::make_unique<test::EarlierPackage>(columns);
        made->exec(u"WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20000) "
                   "INSERT INTO ZBASEENTITY (Z_PK, Z_ENT, Z_OPT, ZUID) SELECT i, %1, 1, 'r' || i FROM n"_s
                       .arg(test::EarlierPackage::entityNumber(u"DocumentEntity"_s)));
        made->exec(u"ALTER TABLE ZBASEENTITY ADD COLUMN ZNOTES VARCHAR DEFAULT '%1'"_s.arg(QString(1024 * 1024, u'x')));
        made->close();
        return made;
    }();
    return *package;
}

void convert(benchmark::State &state, test::EarlierPackage &package, bool refused)
{
    double addedMB = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir places;
        resetPeakResident();
        const qint64 before = residentKB();
        state.ResumeTiming();
        const Result<EarlierLibraryConversion> result = migrateEarlierLibrary(
            package.url(), QUrl::fromLocalFile(places.path() + u"/New.kelvara-space"_s), std::nullopt);
        state.PauseTiming();
        if (result.ok() == refused)
            state.SkipWithError("the conversion ended otherwise than expected");
        addedMB = double(peakResidentKB() - before) / 1024.0;
        state.ResumeTiming();
    }
    state.counters["added_mb"] = addedMB;
    if (refused)
        state.SetLabel("target: added_mb below 400");
}

// The rows the conversion reads, read bare into memory.
void readBare(benchmark::State &state)
{
    for (auto _ : state) {
        sqlite3 *db = nullptr;
        sqlite3_open_v2(QFile::encodeName(regularPackage().storePath()).constData(), &db, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_stmt *statement = nullptr;
        sqlite3_prepare_v2(db, "SELECT Z_PK, ZUID, ZTITLE, ZCONTENT, ZGROSS, ZCATEGORY FROM ZBASEENTITY", -1,
                           &statement, nullptr);
        std::vector<QString> texts;
        while (sqlite3_step(statement) == SQLITE_ROW) {
            for (int column : {1, 2, 3}) {
                const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(statement, column));
                texts.push_back(QString::fromUtf8(text, sqlite3_column_bytes(statement, column)));
            }
        }
        sqlite3_finalize(statement);
        sqlite3_close(db);
        benchmark::DoNotOptimize(texts);
    }
}

void registerBenchmarks()
{
    constexpr auto ms = benchmark::kMillisecond;
    benchmark::RegisterBenchmark("Conversion/layer", [](benchmark::State &state) {
        convert(state, regularPackage(), false);
    })->Unit(ms)->UseRealTime()->Iterations(1);
    benchmark::RegisterBenchmark("Conversion/bare", readBare)->Unit(ms)->UseRealTime()->Iterations(1);
    benchmark::RegisterBenchmark("Refusal/layer", [](benchmark::State &state) {
        convert(state, hostilePackage(), true);
    })->Unit(ms)->UseRealTime()->Iterations(1);
}

} // namespace
} // namespace kelvara

int main(int argc, char **argv)
{
    return kelvara::runBenchmarks(argc, argv, kelvara::registerBenchmarks, [] {});
}
