// The speed of the sync engine, each figure beside bare SQLite doing the same
// database work in the same run, so that the cost of the engine shows as a
// ratio (printed in a table after the runs):
//   RebuildFromLog: one device writes N documents, each in one transaction
//   and then edited in a second one (N = 50,000, so 2N = 100,000 transaction
//   files); a second device rebuilds its database from that log in one sync
//   round, started the way the library starts its first round. The log is
//   written by a process of its own, so the peak memory printed per document
//   above the process's start is the rebuild's alone. The bare side inserts
//   the rows the round wrote (read back from its database), over the same
//   columns, encoding texts at bind time as the store does, and like the
//   round's fresh build makes the search indexes from the rows at the end.
//   NewDocumentsRound: the first device then brings 5,000 new documents; the
//   second device's next round applies them to its library of N, beside
//   bare inserts of those rows into a table of N (CPU times of the whole
//   process, which count every thread of the round). The entries the history
//   cache keeps after the rebuild are printed too (what the open library
//   holds on to).
//   WriteLog: the write loop writing the log of M documents, one file per
//   document (M = 40,000; 200,000 with KELVARA_BENCH_LOG_DOCUMENTS): the
//   time per file of the last 10,000 files beside that of the first 10,000,
//   which should be flat (ratio about 1). Beside it, what the database alone
//   adds as it grows: bare SQLite inserting the same rows in transactions of
//   as many rows as the writer saves at once, the last 10,000 rows per row
//   beside the first 10,000.
//
// KELVARA_BENCH_SYNC_DOCUMENTS changes N (200000 for the large rebuild, or
// small for a quick run under a profiler); KELVARA_BENCH_PACKAGE names a
// folder that keeps the log between runs (for profiling the rebuild alone). HOME and the XDG folders point at
// a temporary folder, so a run never touches the user's own. Every file
// written is flushed to the disk (twice: the file and its folder); to time
// the engine rather than the disk, point TMPDIR at a tmpfs
// (TMPDIR=/dev/shm/...). KELVARA_BENCH_PERF_CONTROL names the control FIFO
// of a `perf record -D -1 --control=fifo:...` around the run: the profile
// then holds the timed new documents' round alone.
#include "core/model/AppWorkspace.h"
#include "core/model/Context.h"
#include "core/model/ContextHelpers.h"
#include "core/model/DocumentSchema.h"
#include "core/model/EntityClasses.h"
#include "core/foundation/types/Identifiers.h"
#include "core/storage/MxStorageSystem.h"
#include "core/sync/MxSyncManager.h"
#include "core/model/Predicate.h"
#include "core/model/Store.h"
#include "core/sync/SyncTriggers.h"
#include "core/sync/SyncWriteLoop.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>

#include "BareRows.h"
#include "BenchmarkMain.h"
#include "ProcessMemory.h"
#include "support/sync/LibraryOpening.h"
#include "support/sync/TestLibrary.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <tuple>
#include <vector>


namespace kelvara {
namespace {

int countFromEnvironment(const char *name, int fallback)
{
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    return ok && value > 0 ? value : fallback;
}

const int kDocuments = countFromEnvironment("KELVARA_BENCH_SYNC_DOCUMENTS", 50000);
const int kNewDocuments = 5000;
const int kEventsPerSave = 5000; // how often the writing device saves
const int kLogDocuments = countFromEnvironment("KELVARA_BENCH_LOG_DOCUMENTS", 40000);
const int kLogWindow = std::min(10000, kLogDocuments / 2); // files timed at the start and at the end

// --- The documents ------------------------------------------------------------------

// One document as the writing device makes it and then edits it; the
// final state is what the bare inserts write.
struct DocumentData
{
    QString uid, title, editedTitle, contact, category, content, reference;
    Decimal gross, tax;
    qint64 date = 0;
    bool credit = false;
};

std::vector<DocumentData> makeDocuments(int count)
{
    static const char *const vendors[] = {
        "Müller GmbH", "Office World", "Stadtwerke", "Bäckerei Schmidt", "Telekom", "Hotel Adler",
        "Deutsche Bahn", "Café Central", "Tankstelle Nord", "Versicherung", "Apotheke", "Elektro Meier",
    };
    static const char *const words[] = {
        "rechnung", "invoice", "betrag", "summe", "netto", "brutto", "mwst", "datum", "kunde",
        "nummer", "artikel", "menge", "preis", "euro", "zahlbar", "iban", "bank", "lieferung",
    };
    std::mt19937 random(20240229);
    std::vector<QString> contacts, categories;
    for (int i = 0; i < 200; ++i)
        contacts.push_back(mxUUID());
    for (int i = 0; i < 20; ++i)
        categories.push_back(mxUUID());

    std::vector<DocumentData> made(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        DocumentData &d = made[size_t(i)];
        d.uid = mxUUID();
        const char *vendor = vendors[random() % std::size(vendors)];
        d.title = QString::fromUtf8(vendor) % QStringLiteral(" Rechnung ") % QString::number(100000 + i);
        d.editedTitle = d.title % QStringLiteral(" (bezahlt)");
        d.contact = contacts[random() % contacts.size()];
        d.category = categories[random() % categories.size()];
        QString content;
        while (content.size() < 400) {
            content += QLatin1String(words[random() % std::size(words)]);
            content += u' ';
        }
        d.content = content;
        const qint64 cents = qint64(random() % 200000) + 100;
        d.gross = Decimal::fromParts(false, cents, -2);
        d.tax = Decimal::fromParts(false, cents * 19 / 119, -2);
        const int year = 2021 + int(random() % 4), month = 1 + int(random() % 12), day = 1 + int(random() % 28);
        d.date = qint64(year) * 10000 + month * 100 + day;
        d.credit = random() % 10 == 0;
        d.reference = QStringLiteral("RE-") % QString::number(random() % 1000000);
    }
    return made;
}

const std::vector<DocumentData> &documents()
{
    static const std::vector<DocumentData> all = makeDocuments(kDocuments);
    return all;
}

// --- The library -----------------------------------------------------------------------------

// The library document as the sync engine sees it: no presenter, no
// dialogs, and neither a duplicate cache nor shared settings to keep.
class BenchLibrary : public test::TestLibrary
{
public:
    using TestLibrary::TestLibrary;
    SettingsSchema *settingsShare() override { return nullptr; }
    DuplicateCache *duplicatesCache() override { return nullptr; }
};

// One opening of the library on this machine: its manager, local database
// and main context, observed by the write loop.
struct Opening
{
    Opening(const QUrl &packageUrl, const std::shared_ptr<MxStorage> &storage, bool forceRebuild)
        : library(std::make_shared<BenchLibrary>(packageUrl, storage))
    {
        Result<test::LibraryOpening> opened = test::openLibrary(library, forceRebuild);
        if (!opened) {
            std::fprintf(stderr, "opening: %s\n", qPrintable(opened.error().message));
            std::abort();
        }
        manager = opened.value().manager;
        moc = opened.value().moc;
        manager->addObservers();
    }
    ~Opening()
    {
        manager->removeObservers();
        manager.reset();
        library->setMoc(nullptr);
    }

    std::shared_ptr<BenchLibrary> library;
    std::shared_ptr<MxSyncManager> manager;
    std::shared_ptr<Context> moc;
};

// Blocks in an event loop (the round's hops to the main thread run there)
// until the sync queue has run what it holds now: the round just started.
void waitForRound(MxSyncManager &manager)
{
    QEventLoop loop;
    manager.syncQueue().addOperation(makeWriteQueueOperation(
        [&loop] { QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection); }));
    loop.exec();
    QCoreApplication::processEvents();
}

// Creates each document in one change event of the writer's main context
// (one transaction file each), then, with `edit`, edits each in a second
// event; saves every kEventsPerSave events. `afterEvent` runs after each
// event.
void writeDocuments(Opening &writer, const std::vector<DocumentData> &documents, bool edit,
                    const std::function<void()> &afterEvent = {})
{
    int events = 0;
    const auto event = [&](const std::function<void()> &change) {
        change();
        writer.moc->processPendingChanges();
        if (++events % kEventsPerSave == 0 && !mxSaveAndHandleError(*writer.moc))
            std::abort();
        if (afterEvent)
            afterEvent();
    };
    std::vector<DocumentSchema *> made;
    made.reserve(documents.size());
    for (const DocumentData &d : documents) {
        event([&] {
            DocumentSchema *document =
                DocumentSchema::mxCreateRecord(writer.moc.get(), d.uid, d.title, QStringLiteral("import"));
            document->setContact(d.contact);
            document->setCategory(d.category);
            document->setDoctype(QString::fromLatin1(kDocumentKindExpenseUid));
            document->setContent(d.content);
            document->setAmount(d.gross);
            document->setGross(d.gross);
            document->setTax(d.tax);
            document->setCurrencyCode(QStringLiteral("EUR"));
            document->setDate(d.date);
            document->setCredit(d.credit);
            document->setReference(d.reference);
            made.push_back(document);
        });
    }
    if (edit) {
        for (size_t i = 0; i < made.size(); ++i) {
            event([&] {
                made[i]->setTitle(documents[i].editedTitle);
                made[i]->setConfirmed(true);
            });
        }
    }
    if (!mxSaveAndHandleError(*writer.moc))
        std::abort();
    writer.manager->writeQueue().waitUntilAllOperationsAreFinished();
}

// Copies the files of `from` that `to` lacks (a sync service bringing
// another device's new files).
void copyMissingFiles(const QString &from, const QString &to)
{
    namespace fs = std::filesystem;
    const fs::path source = QFile::encodeName(from).toStdString();
    const fs::path target = QFile::encodeName(to).toStdString();
    for (const fs::directory_entry &entry : fs::recursive_directory_iterator(source)) {
        const fs::path copy = target / fs::relative(entry.path(), source);
        if (entry.is_directory())
            fs::create_directories(copy);
        else if (!fs::exists(copy))
            fs::copy_file(entry.path(), copy);
    }
}

// The folder of the logged package: a temporary one, or the folder named by
// KELVARA_BENCH_PACKAGE, which keeps the package for later runs (a profile
// of the rebuild then skips writing the log).
QString packageFolder(const QTemporaryDir &temporary)
{
    const QString kept = qEnvironmentVariable("KELVARA_BENCH_PACKAGE");
    return kept.isEmpty() ? temporary.path() : kept;
}

// The package with the log of every document: written once, by a device
// that creates each document in one event and edits it in a second. The
// device that rebuilds works on a copy (its own view of the synchronised
// folder), so the writing device can go on writing into the original. A kept
// package (KELVARA_BENCH_PACKAGE) is written again only when it was made
// for another number of documents or a round added documents to it.
class LoggedPackage
{
public:
    LoggedPackage()
        : m_root(packageFolder(m_folder)),
          m_url(QUrl::fromLocalFile(m_root.filePath(QStringLiteral("Bench.kelvara-space")))),
          m_storage(std::make_shared<MxStorageSystem>(m_url)),
          m_copyUrl(QUrl::fromLocalFile(m_root.filePath(QStringLiteral("Copy/Bench.kelvara-space")))),
          m_copyStorage(std::make_shared<MxStorageSystem>(m_copyUrl))
    {
        QFile marker(markerPath());
        if (marker.open(QIODevice::ReadOnly)) {
            const QList<QByteArray> counts = marker.readAll().split(' ');
            if (counts.size() == 2 && counts[0].toInt() == kDocuments) {
                m_transactions = counts[1].toLongLong();
                return;
            }
        }
        if (qEnvironmentVariableIsSet(kWritingPackage)) {
            write();
            return;
        }
        // Written by a process of its own, so that the memory figures of the
        // rebuild hold the rebuild alone.
        QProcess writer;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(kWritingPackage), QStringLiteral("1"));
        environment.insert(QStringLiteral("KELVARA_BENCH_PACKAGE"), m_root.path());
        writer.setProcessEnvironment(environment);
        writer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        writer.setStandardOutputFile(QProcess::nullDevice());
        writer.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--benchmark_list_tests=true")});
        if (!writer.waitForFinished(-1) || writer.exitStatus() != QProcess::NormalExit || writer.exitCode() != 0
            || !marker.open(QIODevice::ReadOnly))
            std::abort();
        m_transactions = marker.readAll().split(' ').value(1).toLongLong();
    }

    const QUrl &url() const { return m_url; }
    const std::shared_ptr<MxStorage> &storage() const { return m_storage; }
    const QUrl &copyUrl() const { return m_copyUrl; }
    const std::shared_ptr<MxStorage> &copyStorage() const { return m_copyStorage; }
    qint64 transactions() const { return m_transactions; }
    // Brings the original's new files into the copy.
    void syncCopy() { copyMissingFiles(m_url.toLocalFile(), m_copyUrl.toLocalFile()); }
    // The log now holds more than the documents of a rebuild.
    void forgetKept() { QFile::remove(markerPath()); }

    // Set in the environment of the process that writes the package.
    static constexpr const char *kWritingPackage = "KELVARA_BENCH_WRITING_PACKAGE";

private:
    QString markerPath() const { return m_root.filePath(QStringLiteral("documents")); }

    // Writes the log and its copy, then the marker with the counts.
    void write()
    {
        QDir(m_url.toLocalFile()).removeRecursively();
        QDir(m_copyUrl.toLocalFile()).removeRecursively();
        QDir().mkpath(m_url.toLocalFile());
        if (!m_storage->writeReadme().ok() || !m_storage->createInfoFile(mxUUID(), std::nullopt, std::nullopt).ok())
            std::abort();
        {
            Opening writer(m_url, m_storage, false);
            writeDocuments(writer, documents(), true);
            m_transactions = writer.manager->statusStorage().value().localIndex;
        }
        syncCopy();
        QFile marker(markerPath());
        if (!marker.open(QIODevice::WriteOnly)
            || marker.write(QByteArray::number(kDocuments) + ' ' + QByteArray::number(m_transactions)) < 0)
            std::abort();
    }

    QTemporaryDir m_folder;
    QDir m_root;
    QUrl m_url;
    std::shared_ptr<MxStorage> m_storage;
    QUrl m_copyUrl;
    std::shared_ptr<MxStorage> m_copyStorage;
    qint64 m_transactions = 0;
};

std::unique_ptr<LoggedPackage> g_package;

LoggedPackage &loggedPackage()
{
    if (!g_package)
        g_package = std::make_unique<LoggedPackage>();
    return *g_package;
}

// The rebuilding device's opening after the last rebuild (the library the
// new documents' round applies to), and the rows it wrote.
std::unique_ptr<Opening> g_rebuilt;
std::vector<BareRow> g_rebuiltRows;

QString databasePath(const Opening &opening, const QUrl &packageUrl)
{
    return localDatabaseUrl(opening.manager->config().workspaceId, packageUrl).value().toLocalFile();
}

// A forced rebuild of the copy (a new client id and an empty database) in
// one round; false when the database lacks an edited document.
bool rebuild(LoggedPackage &package)
{
    g_rebuilt.reset();
    g_rebuilt = std::make_unique<Opening>(package.copyUrl(), package.copyStorage(), true);
    g_rebuilt->manager->triggerSyncImmediate(kSyncReasonInitialSetup);
    waitForRound(*g_rebuilt->manager);
    g_rebuilt->moc->reset();
    const qint64 rebuilt = mxCount(*g_rebuilt->moc, QStringLiteral("DocumentSchema"),
                                   Predicate::compare(QStringLiteral("confirmed"), Predicate::Operator::equal, true));
    return rebuilt == kDocuments;
}

// Tells a profiler waiting on KELVARA_BENCH_PERF_CONTROL to start or stop
// sampling (perf's control commands "enable" and "disable").
void profilerControl(const char *command)
{
    static const QByteArray path = qgetenv("KELVARA_BENCH_PERF_CONTROL");
    if (path.isEmpty())
        return;
    QFile control(QString::fromLocal8Bit(path));
    if (control.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        control.write(QByteArray(command) + '\n');
}

// --- The benchmarks ------------------------------------------------------------------------

void rebuildFromLog(benchmark::State &state)
{
    LoggedPackage &package = loggedPackage();
    bool complete = true;
    qint64 peakAboveStart = 0, peakAboveRebuild = 0, historyEntries = 0;
    for (auto _ : state) {
        state.PauseTiming();
        g_rebuilt.reset();
        resetPeakResident();
        const qint64 before = residentKB();
        state.ResumeTiming();
        complete = rebuild(package) && complete;
        state.PauseTiming();
        peakAboveStart = peakResidentKB() - residentAtStartKB();
        peakAboveRebuild = peakResidentKB() - before;
        {
            MxSyncHistoryCache &history = g_rebuilt->manager->historyCache();
            std::lock_guard locker(history.lock);
            historyEntries = history.cache.size();
        }
        g_rebuiltRows = readBareRows(databasePath(*g_rebuilt, package.copyUrl()), DocumentSchema::entityDescription());
        state.ResumeTiming();
    }
    if (!complete)
        state.SkipWithError("the rebuilt database does not hold every edited document");
    state.counters["documents"] = double(kDocuments);
    state.counters["transactions"] = double(package.transactions());
    state.counters["peakKBperDocAboveStart"] = double(peakAboveStart) / kDocuments;
    state.counters["peakKBperDocAboveRebuild"] = double(peakAboveRebuild) / kDocuments;
    state.counters["historyCacheEntries"] = double(historyEntries); // kept for the open library
    state.SetItemsProcessed(state.iterations() * package.transactions());
    std::printf("rebuild of %d documents: peak resident %.2f KB per document above the process start, "
                "%.2f KB above the rebuild's start\n",
                kDocuments, double(peakAboveStart) / kDocuments, double(peakAboveRebuild) / kDocuments);
}

// A fresh table like the store's (the same columns and indexes), opened for
// bare statements, holding `rows`.
struct BareTable
{
    explicit BareTable(const std::vector<BareRow> &rows)
        : path(folder.filePath(QStringLiteral("bare.sqlite")))
    {
        Store::open(path).value()->detach();
        db = openBareDatabase(path);
        if (!rows.empty())
            insertBareRowsIndexedAfter(db, DocumentSchema::entityDescription(), rows);
    }
    ~BareTable() { sqlite3_close_v2(db); }
    Q_DISABLE_COPY_MOVE(BareTable)

    QTemporaryDir folder;
    QString path;
    sqlite3 *db = nullptr;
};

void insertRebuiltRowsBare(benchmark::State &state)
{
    if (g_rebuiltRows.empty() && (!rebuild(loggedPackage()) || (g_rebuiltRows = readBareRows(
            databasePath(*g_rebuilt, loggedPackage().copyUrl()), DocumentSchema::entityDescription())).empty())) {
        state.SkipWithError("no rebuilt rows");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        auto table = std::make_unique<BareTable>(std::vector<BareRow>{});
        state.ResumeTiming();
        insertBareRowsIndexedAfter(table->db, DocumentSchema::entityDescription(), g_rebuiltRows);
        state.PauseTiming();
        table.reset();
        state.ResumeTiming();
    }
    state.counters["documents"] = double(g_rebuiltRows.size());
    state.SetItemsProcessed(state.iterations() * qint64(g_rebuiltRows.size()));
}

// The rows of the new documents as the round stored them.
std::vector<BareRow> g_newRows;

void newDocumentsRound(benchmark::State &state)
{
    LoggedPackage &package = loggedPackage();
    qint64 found = 0;
    for (auto _ : state) {
        state.PauseTiming();
        if (!g_rebuilt && !rebuild(package))
            std::abort();
        const std::vector<DocumentData> added = makeDocuments(kNewDocuments);
        package.forgetKept();
        {
            Opening writer(package.url(), package.storage(), false);
            writeDocuments(writer, added, false);
        }
        package.syncCopy();
        state.ResumeTiming();
        profilerControl("enable");
        g_rebuilt->manager->triggerSyncImmediate(kSyncReasonManual);
        waitForRound(*g_rebuilt->manager);
        profilerControl("disable");
        state.PauseTiming();
        QStringList uids;
        for (const DocumentData &d : added)
            uids.append(d.uid);
        g_newRows = readBareRows(databasePath(*g_rebuilt, package.copyUrl()), DocumentSchema::entityDescription(), &uids);
        found = qint64(g_newRows.size());
        g_rebuilt.reset(); // the library now holds more than the rebuild's documents
        state.ResumeTiming();
    }
    if (found != kNewDocuments)
        state.SkipWithError("the round did not bring every new document");
    state.counters["documents"] = double(found);
    state.counters["library"] = double(kDocuments);
    state.SetLabel("target: ratio <= 2.5");
}

void newDocumentsBare(benchmark::State &state)
{
    if (g_newRows.empty() || g_rebuiltRows.empty()) {
        state.SkipWithError("run NewDocumentsRound/layer first");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        auto table = std::make_unique<BareTable>(g_rebuiltRows);
        state.ResumeTiming();
        insertBareRows(table->db, DocumentSchema::entityDescription(), g_newRows);
        state.PauseTiming();
        table.reset();
        state.ResumeTiming();
    }
    state.counters["documents"] = double(g_newRows.size());
}

// The time per file of the first and of the last kLogWindow files of a log
// of kLogDocuments documents, in ms; measured once, reported by two
// benchmarks (the first as "bare", so the table prints last / first).
struct LogWriteTimes
{
    double firstPerFile = 0;
    double lastPerFile = 0;
    double bareFirstPerRow = 0;
    double bareLastPerRow = 0;
};

// Bare SQLite inserting `rows` into an empty record table in transactions of
// kEventsPerSave rows: the time per row of the first and of the last
// kLogWindow rows, in ms.
std::pair<double, double> bareRowTimes(std::vector<BareRow> rows)
{
    std::vector<std::vector<BareRow>> batches;
    for (size_t at = 0; at < rows.size(); at += size_t(kEventsPerSave)) {
        const auto end = rows.begin() + qsizetype(std::min(rows.size(), at + size_t(kEventsPerSave)));
        batches.emplace_back(std::make_move_iterator(rows.begin() + qsizetype(at)), std::make_move_iterator(end));
    }
    const size_t window = size_t(std::max(1, kLogWindow / kEventsPerSave));
    BareTable table({});
    double first = 0, last = 0;          // ms
    size_t firstRows = 0, lastRows = 0;
    for (size_t i = 0; i < batches.size(); ++i) {
        QElapsedTimer clock;
        clock.start();
        insertBareRows(table.db, DocumentSchema::entityDescription(), batches[i]);
        const double ms = double(clock.nsecsElapsed()) / 1e6;
        if (i < window) {
            first += ms;
            firstRows += batches[i].size();
        }
        if (i + window >= batches.size()) {
            last += ms;
            lastRows += batches[i].size();
        }
    }
    return {first / double(std::max<size_t>(1, firstRows)), last / double(std::max<size_t>(1, lastRows))};
}

const LogWriteTimes &logWriteTimes()
{
    static const LogWriteTimes times = [] {
        QTemporaryDir folder;
        const QUrl url = QUrl::fromLocalFile(folder.filePath(QStringLiteral("Log.kelvara-space")));
        QDir().mkpath(url.toLocalFile());
        const auto storage = std::make_shared<MxStorageSystem>(url);
        if (!storage->writeReadme().ok() || !storage->createInfoFile(mxUUID(), std::nullopt, std::nullopt).ok())
            std::abort();
        const std::vector<DocumentData> all = makeDocuments(kLogDocuments);
        Opening writer(url, storage, false);
        // The time each mark of files written was first seen, sampled on a
        // thread of its own while the main thread makes the events.
        const qint64 marks[] = {0, kLogWindow, kLogDocuments - kLogWindow, kLogDocuments};
        std::atomic<qint64> seenAt[4] = {-1, -1, -1, -1};
        QElapsedTimer clock;
        clock.start();
        std::thread sampler([&] {
            while (seenAt[3] < 0) {
                const qint64 written =
                    writer.manager->statusStorage().mutate([](SyncStatus &status) { return status.localIndex; });
                for (int i = 0; i < 4; ++i) {
                    if (seenAt[i] < 0 && written >= marks[i])
                        seenAt[i] = clock.nsecsElapsed();
                }
                QThread::usleep(200);
            }
        });
        writeDocuments(writer, all, false);
        sampler.join();
        LogWriteTimes measured;
        measured.firstPerFile = double(seenAt[1] - seenAt[0]) / 1e6 / kLogWindow;
        measured.lastPerFile = double(seenAt[3] - seenAt[2]) / 1e6 / kLogWindow;
        std::tie(measured.bareFirstPerRow, measured.bareLastPerRow) =
            bareRowTimes(readBareRows(databasePath(writer, url), DocumentSchema::entityDescription()));
        return measured;
    }();
    return times;
}

// Registers a benchmark that reports one figure of logWriteTimes().
void registerLogFigure(const char *name, double LogWriteTimes::*figure, const char *unitCounted)
{
    benchmark::RegisterBenchmark(name,
                                 [figure, unitCounted](benchmark::State &state) {
                                     for (auto _ : state)
                                         state.SetIterationTime(logWriteTimes().*figure / 1000.0);
                                     state.counters[unitCounted] = double(kLogDocuments);
                                 })
        ->Unit(benchmark::kMicrosecond)
        ->UseManualTime()
        ->Iterations(1);
}

void registerBenchmarks()
{
    const auto ms = benchmark::kMillisecond;
    benchmark::RegisterBenchmark("RebuildFromLog/layer-sync-round", rebuildFromLog)
        ->Unit(ms)
        ->UseRealTime()
        ->Iterations(1);
    benchmark::RegisterBenchmark("RebuildFromLog/bare-inserts", insertRebuiltRowsBare)
        ->Unit(ms)
        ->UseRealTime()
        ->Iterations(3);
    // The round's work is spread over the sync queue, the store's writer
    // and the file readers: its CPU time is the whole process's, which on a
    // busy machine is the steadier figure.
    benchmark::RegisterBenchmark("NewDocumentsRound/layer-sync-round", newDocumentsRound)
        ->Unit(ms)
        ->UseRealTime()
        ->MeasureProcessCPUTime()
        ->Iterations(1);
    benchmark::RegisterBenchmark("NewDocumentsRound/bare-inserts", newDocumentsBare)
        ->Unit(ms)
        ->UseRealTime()
        ->MeasureProcessCPUTime()
        ->Iterations(3);
    registerLogFigure("WriteLogPerFile/layer-last-files", &LogWriteTimes::lastPerFile, "files");
    registerLogFigure("WriteLogPerFile/bare-first-files", &LogWriteTimes::firstPerFile, "files");
    registerLogFigure("WriteLogBareRows/sqlite-last-rows", &LogWriteTimes::bareLastPerRow, "rows");
    registerLogFigure("WriteLogBareRows/baseline-first-rows", &LogWriteTimes::bareFirstPerRow, "rows");
}

} // namespace
} // namespace kelvara

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsSet(kelvara::LoggedPackage::kWritingPackage)) {
        // Only the package, for the process that runs the benchmarks.
        return kelvara::runBenchmarks(argc, argv, [] { kelvara::loggedPackage(); }, [] { kelvara::g_package.reset(); });
    }
    return kelvara::runBenchmarks(argc, argv, kelvara::registerBenchmarks, [] {
        kelvara::g_rebuilt.reset();
        kelvara::g_package.reset();
    });
}
