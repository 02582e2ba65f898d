// The speed of rebuilding a library's local database from its transaction
// log, beside bare SQLite inserts of the same final rows in the same run, so
// that the cost of the sync engine shows as a ratio (printed in a table
// after the runs):
//   one device writes N documents, each in one transaction and then edited
//   in a second one (N = 50,000, so 2N = 100,000 transaction files); a new
//   opening of the library rebuilds its database from that log in one sync
//   round, started the way the library starts its first round.
//
// KELVARA_BENCH_SYNC_DOCUMENTS changes N (for a quick run under a
// profiler). HOME and the XDG folders point at a temporary folder, so a run
// never touches the user's own.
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
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

#include "BenchmarkMain.h"
#include "support/sync/LibraryOpening.h"
#include "support/sync/TestLibrary.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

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

const int kDocuments = countFromEnvironment("KELVARA_BENCH_SYNC_DOCUMENTS", 50000);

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

// The package with the log of every document: written once, by a device
// that creates each document in one event and edits it in a second.
class LoggedPackage
{
public:
    LoggedPackage()
        : m_url(QUrl::fromLocalFile(m_folder.filePath(QStringLiteral("Bench.kelvara-space")))),
          m_storage(std::make_shared<MxStorageSystem>(m_url))
    {
        QDir().mkpath(m_url.toLocalFile());
        if (!m_storage->writeReadme().ok() || !m_storage->createInfoFile(mxUUID(), std::nullopt, std::nullopt).ok())
            std::abort();
        Opening writer(m_url, m_storage, false);
        int events = 0;
        const auto event = [&](const std::function<void()> &change) {
            change();
            writer.moc->processPendingChanges();
            if (++events % 5000 == 0 && !mxSaveAndHandleError(*writer.moc))
                std::abort();
        };
        std::vector<DocumentSchema *> made;
        made.reserve(documents().size());
        for (const DocumentData &d : documents()) {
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
        for (size_t i = 0; i < made.size(); ++i) {
            event([&] {
                made[i]->setTitle(documents()[i].editedTitle);
                made[i]->setConfirmed(true);
            });
        }
        if (!mxSaveAndHandleError(*writer.moc))
            std::abort();
        writer.manager->writeQueue().waitUntilAllOperationsAreFinished();
        m_transactions = writer.manager->statusStorage().value().localIndex;
    }

    const QUrl &url() const { return m_url; }
    const std::shared_ptr<MxStorage> &storage() const { return m_storage; }
    qint64 transactions() const { return m_transactions; }

private:
    QTemporaryDir m_folder;
    QUrl m_url;
    std::shared_ptr<MxStorage> m_storage;
    qint64 m_transactions = 0;
};

std::unique_ptr<LoggedPackage> g_package;

LoggedPackage &loggedPackage()
{
    if (!g_package)
        g_package = std::make_unique<LoggedPackage>();
    return *g_package;
}

// --- Bare SQLite ------------------------------------------------------------------------

void bindText(sqlite3_stmt *statement, int position, const QByteArray &text)
{
    sqlite3_bind_text(statement, position, text.constData(), int(text.size()), SQLITE_TRANSIENT);
}

// The final rows, inserted into the same table in one transaction.
void insertBare(const QString &path)
{
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr)
        != SQLITE_OK)
        std::abort();
    sqlite3_exec(db, "PRAGMA journal_mode = WAL", nullptr, nullptr, nullptr);
    sqlite3_stmt *insert = nullptr;
    if (sqlite3_prepare_v2(db,
                           "INSERT INTO \"record\" (\"entity\", \"uid\", \"title\", \"via\", \"dateCreated\", "
                           "\"dateUpdated\", \"deleted_\", \"archived\", \"contact\", \"category\", \"doctype\", "
                           "\"content\", \"amount\", \"gross\", \"tax\", \"currencyCode\", \"date\", \"credit\", "
                           "\"confirmed\", \"reference\") VALUES "
                           "('DocumentSchema', ?, ?, 'import', ?, ?, 0, 0, ?, ?, ?, ?, ?, ?, ?, 'EUR', ?, ?, 1, ?)",
                           -1, &insert, nullptr)
        != SQLITE_OK) {
        std::fprintf(stderr, "%s\n", sqlite3_errmsg(db));
        std::abort();
    }
    const QByteArray doctype = QByteArray(kDocumentKindExpenseUid);
    const double now = double(QDateTime::currentSecsSinceEpoch());
    sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    for (const DocumentData &d : documents()) {
        bindText(insert, 1, d.uid.toUtf8());
        bindText(insert, 2, d.editedTitle.toUtf8());
        sqlite3_bind_double(insert, 3, now);
        sqlite3_bind_double(insert, 4, now);
        bindText(insert, 5, d.contact.toUtf8());
        bindText(insert, 6, d.category.toUtf8());
        bindText(insert, 7, doctype);
        bindText(insert, 8, d.content.toUtf8());
        bindText(insert, 9, d.gross.toString().toUtf8());
        bindText(insert, 10, d.gross.toString().toUtf8());
        bindText(insert, 11, d.tax.toString().toUtf8());
        sqlite3_bind_int64(insert, 12, d.date);
        sqlite3_bind_int(insert, 13, d.credit ? 1 : 0);
        bindText(insert, 14, d.reference.toUtf8());
        if (sqlite3_step(insert) != SQLITE_DONE)
            std::abort();
        sqlite3_reset(insert);
    }
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_finalize(insert);
    sqlite3_close_v2(db);
}

// --- The benchmarks ------------------------------------------------------------------------

void rebuildFromLog(benchmark::State &state)
{
    LoggedPackage &package = loggedPackage();
    qint64 rebuilt = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // A forced rebuild: a new client id and an empty database.
        auto opening = std::make_unique<Opening>(package.url(), package.storage(), true);
        state.ResumeTiming();
        opening->manager->triggerSyncImmediate(kSyncReasonInitialSetup);
        while (opening->manager->syncQueue().operationCount() > 0)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QCoreApplication::processEvents();
        state.PauseTiming();
        opening->moc->reset();
        // Every document, each with its edit applied.
        rebuilt = mxCount(*opening->moc, QStringLiteral("DocumentSchema"),
                                        Predicate::compare(QStringLiteral("confirmed"), Predicate::Operator::equal, true));
        opening.reset();
        state.ResumeTiming();
    }
    if (rebuilt != kDocuments)
        state.SkipWithError("the rebuilt database does not hold every edited document");
    state.counters["documents"] = double(rebuilt);
    state.counters["transactions"] = double(package.transactions());
    state.SetItemsProcessed(state.iterations() * package.transactions());
}

void insertFinalRowsBare(benchmark::State &state)
{
    documents();
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("bare.sqlite"));
        Store::open(path).value()->detach(); // the same table and indexes
        state.ResumeTiming();
        insertBare(path);
    }
    state.counters["documents"] = double(kDocuments);
    state.SetItemsProcessed(state.iterations() * kDocuments);
}

void registerBenchmarks()
{
    const auto ms = benchmark::kMillisecond;
    benchmark::RegisterBenchmark("RebuildFromLog/layer-sync-round", rebuildFromLog)
        ->Unit(ms)
        ->UseRealTime()
        ->Iterations(1);
    benchmark::RegisterBenchmark("RebuildFromLog/bare-inserts", insertFinalRowsBare)
        ->Unit(ms)
        ->UseRealTime()
        ->Iterations(3);
}

} // namespace
} // namespace kelvara

int main(int argc, char **argv)
{
    return kelvara::runBenchmarks(argc, argv, kelvara::registerBenchmarks, [] { kelvara::g_package.reset(); });
}
