#pragma once

#include "core/model/Predicate.h"
#include "core/model/Record.h"
#include "core/foundation/types/Result.h"
#include "core/model/Schema.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_set>
#include <vector>

struct sqlite3;

namespace kelvara {

// The error domain of the store.
inline constexpr char kStoreErrorDomain[] = "Store";

enum class StoreError {
    cannotOpen = 1, // the file cannot be opened or is no database
    incompatible,   // the database was written by an incompatible schema
    notUsable,      // the store was detached (the library is closing)
    sqlite,         // a statement failed
};

// One stored record as read from the table: its values are indexed like the
// entity's attributes (EntityDescription::attributes()).
struct StoredRow
{
    ObjectID id = 0;
    const EntityDescription *entity = nullptr;
    std::vector<QVariant> values;
};

// The writes of one save, committed in one transaction.
struct SaveBatch
{
    struct Insert
    {
        ObjectID id = 0;
        const EntityDescription *entity = nullptr;
        std::vector<QVariant> values; // every attribute, by attribute index
    };
    struct Update
    {
        ObjectID id = 0;
        const EntityDescription *entity = nullptr;
        std::vector<int> indexes; // the changed attributes only
        std::vector<QVariant> values;
    };

    std::vector<Insert> inserts;
    std::vector<Update> updates;
    std::vector<ObjectID> deletes;

    bool isEmpty() const { return inserts.empty() && updates.empty() && deletes.empty(); }
};

// Which rows to read: those of the entities, matching the condition (all
// when absent), in rowid order unless order terms are given (the rowid then
// breaks ties), from `offset`, at most `limit` (0: all).
struct RowQuery
{
    QList<const EntityDescription *> entities;
    std::optional<SqlCondition> condition;
    QStringList orderTerms;
    int limit = 0;
    int offset = 0;
};

// The local database of one library: one SQLite file holding every record in
// one table (the persistent store and its coordinator in one).
//
// On disk (the file is rebuildable from the library's log, so it is no
// exchange format, but these hold for every file this class writes):
//  1. One table "record": "pk" INTEGER PRIMARY KEY (the ObjectID), "entity"
//     TEXT NOT NULL (the entity name of the row), then one column per
//     attribute name of Schema::columns(), named like the attribute and
//     declared with its kind's SQL type (AttributeKind.h), or without type
//     where entities give one name different kinds. An attribute a row's
//     entity lacks is NULL in that row; absent values are NULL.
//  2. PRAGMA user_version holds the schema version (kSchemaVersion). A file
//     of a version from kOldestMigratedVersion up to ours whose columns are a
//     subset of ours with the same declared types is migrated in place: the
//     missing columns are added (ALTER TABLE ADD COLUMN) and the version
//     raised. Anything else (an older or a newer version, a column we do not
//     know or of another type, a file that is no database or holds other
//     tables only) is incompatible and the file is left untouched; the
//     library then rebuilds its database from the log.
//  3. The journal is in WAL mode, so readers in other processes (the
//     database window) do not block the writer; a busy database is waited
//     for up to kBusyTimeoutMs.
//  4. Object ids are allocated here, ascending, from one above the largest
//     id in the file; an allocated id is never reused within a process, also
//     when the record it was given to is never saved.
//  5. commit() writes one batch in one transaction: the whole batch or,
//     on any failure, nothing (rolled back).
//  6. Beside the table live the search indexes of SearchIndexes.h, made
//     and migrated with it (the text index kept in step by triggers).
//
// Threading: thread-safe; every public function locks `m_mutex` (a leaf
// lock: nothing else is locked while it is held, except by the caller, who
// may hold context locks). The connection is opened without SQLite's own
// mutex for that reason. A batch committed behind is written by the store's
// own writer thread, which also holds `m_mutex` while it writes.
class Store
{
public:
    // 2: the documents' folded texts beside the text index
    // (SearchIndexes.h). A file of version 1 is rebuilt from the log rather
    // than given them in place (folding every document's texts while the
    // library opens); a program of version 1 finds a newer file and
    // rebuilds likewise.
    static constexpr int kSchemaVersion = 2;
    static constexpr int kOldestMigratedVersion = 2;
    static constexpr int kBusyTimeoutMs = 10000;
    // The most page cache the writing connection keeps, in KiB.
    static constexpr int kPageCacheKiB = 32768;

    // Opens (creating when missing) and migrates the database at `path`.
    // Fails with cannotOpen or incompatible.
    static Result<std::shared_ptr<Store>> open(const QString &path);
    // A read-only connection of its own to the database at `path`, which the
    // library's store has opened (and migrated) already: for a root context
    // that reads on a worker without the library store's lock, and so never
    // makes the main thread wait, nor waits for it. WAL mode lets it read
    // the last committed state while the store writes. It changes nothing in
    // the file (no migration, no journal mode); commit() fails. Fails with
    // cannotOpen (no such file, not a database) or incompatible.
    static Result<std::shared_ptr<Store>> openForReading(const QString &path);

    ~Store();
    Q_DISABLE_COPY_MOVE(Store)

    const QString &path() const { return m_path; }
    // Opened and not detached: the "usable store" of the save checks.
    bool isUsable() const { return m_usable.load(); }

    ObjectID allocateObjectID() { return m_nextId.fetch_add(1); }

    Result<std::vector<StoredRow>> fetchRows(const RowQuery &query);
    // The same rows with only the named attribute columns read: each row's
    // values are indexed like `keys` (absent where the row's entity lacks the
    // attribute). With no keys, just the ids and entities.
    Result<std::vector<StoredRow>> fetchColumns(const RowQuery &query, const QStringList &keys);
    Result<qint64> countRows(const RowQuery &query);
    // The steps of SQLite's plan for fetchRows() of the query (EXPLAIN QUERY
    // PLAN), for checking which index a query reads.
    Result<QStringList> queryPlan(const RowQuery &query);
    // The row with this id, or nullopt when there is none.
    Result<std::optional<StoredRow>> fetchRow(ObjectID id);
    // The rows with these ids, in id order, leaving out ids without one: a
    // page of records in one statement, where fetchRow() takes two a row.
    Result<std::vector<StoredRow>> fetchRows(const std::vector<ObjectID> &ids);
    // The binding of `"pk" IN (SELECT "value" FROM json_each(?))`: the ids as
    // one JSON array, so that one statement, prepared once, reads pages of
    // any length.
    static QString idArray(const std::vector<ObjectID> &ids);

    // How a title look-up compares: the title contains the text, or begins
    // with it.
    enum class TitleMatch { contains, beginsWith };
    // The uids, in id order, of the records of `entities` (one at least)
    // that are not deleted and whose title contains or begins with `title`,
    // both folded ignoring case and diacritics: exactly the "uid" values
    // that fetchColumns() of "deleted_ <> TRUE AND title CONTAINS[cd] %@"
    // (BEGINSWITH[cd]) reads, for the contacts, categories and tags a
    // search's words name, which every search looks up. One statement per
    // kind of match and entity, prepared once on this store's connection,
    // without a condition written anew for each look-up. None for an empty
    // text or one without a UTF-8 form, which no stored title holds.
    Result<QStringList> uidsByTitle(const QList<const EntityDescription *> &entities, const QString &title,
                                    TitleMatch match);
    Result<void> commit(const SaveBatch &batch);

    // For a reading store (openForReading()): from the next read on, every
    // read sees the state of the database that the first one finds, until
    // endSnapshot(); reads that belong together agree even while the
    // library's store commits between them, and the connection takes its
    // read lock once for all of them. A store that cannot end it (reported)
    // must not be used again.
    Result<void> beginSnapshot();
    Result<void> endSnapshot();

    // Commits the batch on the store's writer thread and returns at once, so
    // the caller goes on while SQLite writes. Every later call (a read, a
    // commit, detach()) first waits until the batch is written: nothing is
    // ever read past it. Only fetchRow() of a record the batch does not
    // touch goes on meanwhile, through a second, read-only connection, which
    // sees what was committed before the batch. A failure is kept for
    // takeWriteBehindError().
    void commitBehind(SaveBatch batch);
    // Counts the batches committed (now or behind): a read on another
    // connection that began at one count and ends at another may have read
    // the state before a batch.
    quint64 commitCount() const { return m_commits.load(); }
    // Waits for the batch written behind, then gives the first failure of
    // commitBehind() since the last call (and forgets it).
    Result<void> takeWriteBehindError();

    // Filling an empty store with many records (a fresh build): when the
    // table holds no document, drops the search indexes that follow each
    // write (dropSearchIndexes()) and answers true; the rows written until
    // restoreSearchIndexes() go in without them. Answers false, changing
    // nothing, when there are documents. True at once while suspended.
    Result<bool> suspendSearchIndexes();
    // Makes the suspended search indexes from the rows, in one transaction;
    // nothing to do when none are suspended. A store detached while they
    // are suspended leaves them to its next open().
    Result<void> restoreSearchIndexes();

    // Gives back the page cache of the writing connection (after the batch
    // written behind, if any): after a scan of every record, which would
    // otherwise keep up to kPageCacheKiB of pages that the library at rest
    // does not need. Later reads read them again. The freed memory goes back
    // to the system.
    void releaseMemory();
    // The bytes the writing connection's page cache holds now (for tests
    // and measurements); 0 once detached.
    qint64 pageCacheBytes() const;

    // Closes the database (after the batch written behind, if any). Every
    // later call fails with notUsable; records already read stay as they
    // are. Idempotent.
    void detach();

private:
    Store(QString path, sqlite3 *db, ObjectID nextId);

    // Locks m_mutex once no batch waits to be written behind.
    std::unique_lock<std::mutex> lockWritten();
    // The writer thread's loop: one batch at a time. While it writes, the
    // batch is in m_behind, so every other user of m_db waits: the writer
    // uses the connection without m_mutex.
    void writeBehind();
    Result<void> commitTransactionLocked(const SaveBatch &batch);
    // The row of `id` through the read-only connection (opened on first
    // use); nullopt when that connection cannot be had.
    std::optional<Result<std::optional<StoredRow>>> fetchRowBeside(ObjectID id);

    // Prepared statements kept for reuse, by SQL text (Store.cpp).
    class StatementCache;

    // `keys` absent: every attribute of the row's entity, else those named.
    // On the connection `db` with its statements (the main one unless said).
    Result<std::vector<StoredRow>> fetchRowsLocked(const QString &sql, const QVariantList &bindings,
                                                   const QStringList *keys = nullptr);
    static Result<std::vector<StoredRow>> fetchRowsOn(sqlite3 *db, StatementCache &statements, const QString &sql,
                                                      const QVariantList &bindings, const QStringList *keys);
    static Result<std::optional<StoredRow>> fetchRowOn(sqlite3 *db, StatementCache &statements, ObjectID id);
    Result<void> commitLocked(const SaveBatch &batch);

    const QString m_path;
    mutable std::mutex m_mutex;
    sqlite3 *m_db; // guarded by m_mutex; nullptr once detached
    std::unique_ptr<StatementCache> m_statements; // guarded by m_mutex
    std::atomic<bool> m_usable{true};
    std::atomic<ObjectID> m_nextId;
    std::atomic<quint64> m_commits{0};

    // Writing behind, guarded by m_mutex: the batch waiting for or in the
    // writer, the last batch written (freed by the next commitBehind() on
    // the thread that made it, whose memory it then reuses), the first
    // failure not taken yet, the stop request. The writer thread is started
    // by the first commitBehind() and joined by detach().
    std::condition_variable m_behindChanged;
    std::optional<SaveBatch> m_behind;
    std::unordered_set<ObjectID> m_behindIds; // the records m_behind writes
    std::optional<SaveBatch> m_behindWritten;
    std::optional<Error> m_behindError;
    bool m_stopWriter = false;
    bool m_searchIndexesSuspended = false; // guarded by m_mutex
    std::thread m_writer;

    // The read-only connection of fetchRow() beside a batch being written;
    // guarded by m_readMutex (a leaf lock, taken without m_mutex held).
    std::mutex m_readMutex;
    sqlite3 *m_readDb = nullptr;
    std::unique_ptr<StatementCache> m_readStatements;
    bool m_readDbFailed = false;
};

} // namespace kelvara
