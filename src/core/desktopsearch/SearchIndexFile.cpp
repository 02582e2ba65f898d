/*
 * Keeps index records in one SQLite file and finds them by full text. open() readies the file and
 * its schema and hands out the object that owns the connection. index(), remove() and removeAll()
 * change only the items table, and its triggers carry inserts and deletes over to items_text. No
 * trigger covers updates, so a changed record has to be deleted and inserted anew. search()
 * matches in items_text and joins back to items for the columns of a hit, while items() and
 * count() read items directly. Errors are taken from the connection, so they must be built before
 * another call replaces them.
 */
#include "core/desktopsearch/SearchIndexFile.h"

#include "core/foundation/files/PrivateFiles.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTimeZone>

#include <sqlite3.h>

namespace kelvara {

const QString SearchIndexFile::kErrorDomain = QStringLiteral("SearchIndex");

namespace {

// The items, and beside them the full-text table over the searchable
// columns, kept in step by triggers (an FTS5 table with external content).
constexpr const char *kIndexSchema = R"sql(
CREATE TABLE IF NOT EXISTS items (
    rowid INTEGER PRIMARY KEY,
    id TEXT NOT NULL UNIQUE,
    domain TEXT NOT NULL,
    title TEXT, subtitle TEXT, text TEXT, keywords TEXT, kind TEXT,
    day TEXT, date REAL, completion REAL, modified REAL,
    contentType TEXT NOT NULL, ranking INTEGER, curated INTEGER NOT NULL);
CREATE INDEX IF NOT EXISTS items_domain ON items(domain);
CREATE VIRTUAL TABLE IF NOT EXISTS items_text USING fts5(
    title, subtitle, text, keywords, kind, day,
    content='items', content_rowid='rowid',
    tokenize='unicode61 remove_diacritics 2');
CREATE TRIGGER IF NOT EXISTS items_inserted AFTER INSERT ON items BEGIN
    INSERT INTO items_text(rowid, title, subtitle, text, keywords, kind, day)
    VALUES (new.rowid, new.title, new.subtitle, new.text, new.keywords, new.kind, new.day);
END;
CREATE TRIGGER IF NOT EXISTS items_deleted AFTER DELETE ON items BEGIN
    INSERT INTO items_text(items_text, rowid, title, subtitle, text, keywords, kind, day)
    VALUES ('delete', old.rowid, old.title, old.subtitle, old.text, old.keywords, old.kind, old.day);
END;
)sql";

// Lets a unique pointer finalize the statement on every way out of a method, early error returns
// included.
struct StatementCloser
{
    void operator()(sqlite3_stmt *statement) const { sqlite3_finalize(statement); }
};
using StatementPtr = std::unique_ptr<sqlite3_stmt, StatementCloser>;

void bindText(sqlite3_stmt *statement, int index, const std::optional<QString> &text)
{
    // A missing text is bound as NULL, which columnText() gives back as no value, so it stays
    // distinct from an empty one.
    if (!text) {
        sqlite3_bind_null(statement, index);
        return;
    }
    const QByteArray utf8 = text->toUtf8();
    // SQLITE_TRANSIENT makes SQLite take its own copy, needed because `utf8` is gone when this
    // function returns, before the statement is stepped.
    sqlite3_bind_text(statement, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
}

void bindDate(sqlite3_stmt *statement, int index, const std::optional<QDateTime> &date)
{
    // Dates are stored as seconds since 1970 with a fraction: 1500 ms becomes 1.5, and
    // columnDate() multiplies it back. An invalid date is stored as NULL.
    if (!date || !date->isValid())
        sqlite3_bind_null(statement, index);
    else
        sqlite3_bind_double(statement, index, double(date->toMSecsSinceEpoch()) / 1000.0);
}

std::optional<QString> columnText(sqlite3_stmt *statement, int column)
{
    if (sqlite3_column_type(statement, column) == SQLITE_NULL)
        return std::nullopt;
    // The text is fetched before its byte count, so that the count is that of the UTF-8 form. The
    // explicit length also keeps text that follows an embedded NUL.
    const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(statement, column));
    return QString::fromUtf8(text, sqlite3_column_bytes(statement, column));
}

std::optional<QDateTime> columnDate(sqlite3_stmt *statement, int column)
{
    if (sqlite3_column_type(statement, column) == SQLITE_NULL)
        return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(qint64(sqlite3_column_double(statement, column) * 1000.0), QTimeZone::utc());
}

// An FTS5 query that matches every word of `text` as a prefix: each word
// quoted (so no character of the user's text is query syntax) and starred.
QString prefixQuery(QString text)
{
    // FTS5 reads a query only up to a NUL: one inside a quoted word would
    // leave the quote open.
    text.replace(QChar(u'\0'), u' ');
    QStringList terms;
    for (QString word : text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts)) {
        // Doubling is how FTS5 escapes a quote inside a quoted string. The input foo "bar becomes
        // "foo"* """bar"*, and phrases set side by side must both match.
        word.replace(u'"', QStringLiteral("\"\""));
        terms.append(u'"' + word + QStringLiteral("\"*"));
    }
    return terms.join(u' ');
}

// hitFromRow() reads these columns by position, so the two must change together.
constexpr const char *kHitColumns = "items.id, items.domain, items.title, items.subtitle, items.date";

SearchIndexHit hitFromRow(sqlite3_stmt *statement)
{
    return SearchIndexHit{columnText(statement, 0).value_or(QString()), columnText(statement, 1).value_or(QString()),
                          columnText(statement, 2), columnText(statement, 3), columnDate(statement, 4)};
}

} // namespace

SearchIndexFile::SearchIndexFile(sqlite3 *db, QString path) : m_db(db), m_path(std::move(path)) {}

SearchIndexFile::~SearchIndexFile()
{
    // Statements live no longer than the method that prepares them, so none is left open here.
    sqlite3_close_v2(m_db);
}

Result<std::unique_ptr<SearchIndexFile>> SearchIndexFile::open(const QString &path, bool *created)
{
    const QFileInfo info(path);
    // Checked before anything is made. SQLITE_OPEN_NOFOLLOW below has SQLite refuse a link as
    // well.
    if (info.isSymLink())
        return Error::make(kErrorDomain, 1, QStringLiteral("a link stands in place of the index %1").arg(path));
    if (!makePrivateFolder(info.absolutePath()))
        return Error::make(kErrorDomain, 1, QStringLiteral("could not make the folder of %1").arg(path));
    // Must be asked before makePrivateFile(), after which the file's presence would no longer tell
    // whether it is new.
    const bool isNew = !info.exists();
    if (!makePrivateFile(path))
        return Error::make(kErrorDomain, 1, QStringLiteral("could not make %1 private").arg(path));
    // Written before the database is opened, so the caller's flag is set even when a later step
    // fails.
    if (created)
        *created = isNew;

    sqlite3 *db = nullptr;
    // Without SQLITE_OPEN_CREATE, SQLite does not make a missing file: it has to be there already.
    // SQLITE_OPEN_NOMUTEX leaves the connection without a lock of its own, so one object must not
    // be used by two threads at the same time.
    const int rc = sqlite3_open_v2(QFile::encodeName(path).constData(), &db,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW, nullptr);
    if (rc != SQLITE_OK) {
        // The message is copied before the handle is closed. A failed open usually still returns a
        // handle, which has to be closed too; closing a null one does nothing.
        const QString message = QString::fromUtf8(db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
        sqlite3_close_v2(db);
        return Error::make(kErrorDomain, rc, QStringLiteral("could not open %1: %2").arg(path, message));
    }
    // From here on the object owns the connection, so a failure in the schema step closes it on
    // return.
    std::unique_ptr<SearchIndexFile> file(new SearchIndexFile(db, path));
    // Set before the schema runs, as that step may already meet another connection's lock. SQLite
    // then keeps trying for up to 2000 ms before it reports the file as busy.
    sqlite3_busy_timeout(db, 2000);
    // Runs at every open; its IF NOT EXISTS clauses leave existing tables and triggers as they
    // are.
    if (Result<void> made = file->execute(kIndexSchema); !made.ok())
        return made.error();
    return file;
}

Error SearchIndexFile::failure(const QString &what) const
{
    // Reads the error of the connection's latest failed call, so it has to come before rollback(),
    // which would replace it.
    return Error::make(kErrorDomain, sqlite3_errcode(m_db),
                       QStringLiteral("%1: %2").arg(what, QString::fromUtf8(sqlite3_errmsg(m_db))));
}

Result<void> SearchIndexFile::execute(const char *sql) const
{
    char *message = nullptr;
    if (sqlite3_exec(m_db, sql, nullptr, nullptr, &message) == SQLITE_OK)
        return {};
    const QString text = QString::fromUtf8(message ? message : "unknown error");
    // sqlite3_exec() allocates the message and leaves freeing it to the caller. It is null when
    // there was none, which sqlite3_free() accepts.
    sqlite3_free(message);
    return Error::make(kErrorDomain, sqlite3_errcode(m_db), QStringLiteral("index write failed: %1").arg(text));
}

void SearchIndexFile::rollback() const
{
    // The failure being reported matters more than one of the rollback.
    sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
}

Result<void> SearchIndexFile::index(const QList<SpotlightRecord> &records, const QString &domain)
{
    if (records.isEmpty())
        return {};
    // IMMEDIATE takes the write lock at once, so a busy file shows up here, before any row is
    // touched. The records are then stored all together or not at all.
    if (Result<void> begun = execute("BEGIN IMMEDIATE"); !begun.ok())
        return begun;
    sqlite3_stmt *raw = nullptr;
    sqlite3_stmt *rawDelete = nullptr;
    if (sqlite3_prepare_v2(m_db,
                           "INSERT INTO items (id, domain, title, subtitle, text, keywords, kind, day, date, "
                           "completion, modified, contentType, ranking, curated) "
                           "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14)",
                           -1, &raw, nullptr) != SQLITE_OK
        || sqlite3_prepare_v2(m_db, "DELETE FROM items WHERE id = ?1", -1, &rawDelete, nullptr) != SQLITE_OK) {
        // The error is built first, since finalizing and rolling back are further calls on the
        // same connection. If the first prepare failed, `rawDelete` is still null, and finalizing
        // null does nothing.
        const Error error = failure(QStringLiteral("index write failed"));
        sqlite3_finalize(raw);
        sqlite3_finalize(rawDelete);
        rollback();
        return error;
    }
    const StatementPtr insert(raw);
    const StatementPtr erase(rawDelete);
    for (const SpotlightRecord &record : records) {
        bindText(erase.get(), 1, record.id);
        // Deleting an id that is not there also ends in SQLITE_DONE, so new and changed records
        // take the same path. A plain DELETE fires items_deleted, which takes the old words out of
        // items_text; INSERT OR REPLACE would skip that trigger unless recursive triggers were on.
        const bool erased = sqlite3_step(erase.get()) == SQLITE_DONE;
        sqlite3_reset(erase.get());
        bindText(insert.get(), 1, record.id);
        bindText(insert.get(), 2, domain);
        bindText(insert.get(), 3, record.title);
        bindText(insert.get(), 4, record.subtitle);
        bindText(insert.get(), 5, record.text);
        // Keywords share one column, a line each; a record without any stores NULL.
        bindText(insert.get(), 6, record.keywords.isEmpty() ? std::nullopt : std::optional(record.keywords.join(u'\n')));
        bindText(insert.get(), 7, record.kind);
        // The day is stored as text to make it searchable. "2024-03-05" is split at the hyphens
        // into three tokens, so the query 2024-03 finds it as a phrase with a prefix at its end.
        bindText(insert.get(), 8,
                 record.date ? std::optional(record.date->date().toString(Qt::ISODate)) : std::nullopt);
        bindDate(insert.get(), 9, record.date);
        bindDate(insert.get(), 10, record.completionDate);
        bindDate(insert.get(), 11, record.modificationDate);
        bindText(insert.get(), 12, record.contentType);
        // Bindings outlast sqlite3_reset(), so a missing hint must be bound as NULL; otherwise the
        // ranking of the record before would be stored again.
        if (record.rankingHint)
            sqlite3_bind_int64(insert.get(), 13, *record.rankingHint);
        else
            sqlite3_bind_null(insert.get(), 13);
        sqlite3_bind_int(insert.get(), 14, record.isCurated ? 1 : 0);
        // The insert is stepped only after a successful delete, so one flag covers both steps.
        const bool inserted = erased && sqlite3_step(insert.get()) == SQLITE_DONE;
        // A statement has to be reset before it can be bound again for the next record.
        sqlite3_reset(insert.get());
        if (!inserted) {
            const Error error = failure(QStringLiteral("index write failed"));
            rollback();
            return error;
        }
    }
    // A COMMIT that finds the file busy leaves the transaction open. The rollback ends it, so that
    // a later BEGIN on this connection does not fail.
    if (Result<void> committed = execute("COMMIT"); !committed.ok()) {
        rollback();
        return committed;
    }
    return {};
}

Result<void> SearchIndexFile::remove(const QStringList &ids)
{
    if (ids.isEmpty())
        return {};
    if (Result<void> begun = execute("BEGIN IMMEDIATE"); !begun.ok())
        return begun;
    sqlite3_stmt *raw = nullptr;
    if (sqlite3_prepare_v2(m_db, "DELETE FROM items WHERE id = ?1", -1, &raw, nullptr) != SQLITE_OK) {
        const Error error = failure(QStringLiteral("index removal failed"));
        rollback();
        return error;
    }
    const StatementPtr erase(raw);
    for (const QString &id : ids) {
        bindText(erase.get(), 1, id);
        // An id that is not in the index is no error: the DELETE matches nothing and still ends in
        // SQLITE_DONE.
        const bool done = sqlite3_step(erase.get()) == SQLITE_DONE;
        sqlite3_reset(erase.get());
        if (!done) {
            const Error error = failure(QStringLiteral("index removal failed"));
            rollback();
            return error;
        }
    }
    if (Result<void> committed = execute("COMMIT"); !committed.ok()) {
        rollback();
        return committed;
    }
    return {};
}

Result<void> SearchIndexFile::removeAll(const QString &domain)
{
    sqlite3_stmt *raw = nullptr;
    // A single statement is a transaction of its own in SQLite, so no BEGIN is needed here. The
    // delete trigger still runs for each row removed.
    if (sqlite3_prepare_v2(m_db, "DELETE FROM items WHERE domain = ?1", -1, &raw, nullptr) != SQLITE_OK)
        return failure(QStringLiteral("index removal failed"));
    const StatementPtr erase(raw);
    bindText(erase.get(), 1, domain);
    if (sqlite3_step(erase.get()) != SQLITE_DONE)
        return failure(QStringLiteral("index removal failed"));
    return {};
}

Result<QList<SearchIndexHit>> SearchIndexFile::search(const QString &query, int limit) const
{
    const QString match = prefixQuery(query);
    // Text without words gives an empty match, which FTS5 would reject as a syntax error, so it is
    // answered with no hits. A limit of 0 or less must stop here too, since SQLite reads a
    // negative LIMIT as none.
    if (match.isEmpty() || limit <= 0)
        return QList<SearchIndexHit>{};
    // Curated items come first whatever their score. bm25() gives smaller numbers to better
    // matches, hence the ascending order, and the id settles ties so that equal scores keep a
    // stable order. The domain is not filtered: the whole file is searched.
    const QByteArray sql = QByteArray("SELECT ") + kHitColumns
                           + " FROM items_text JOIN items ON items.rowid = items_text.rowid"
                             " WHERE items_text MATCH ?1 ORDER BY items.curated DESC, bm25(items_text), items.id"
                             " LIMIT ?2";
    sqlite3_stmt *raw = nullptr;
    if (sqlite3_prepare_v2(m_db, sql.constData(), -1, &raw, nullptr) != SQLITE_OK)
        return failure(QStringLiteral("index search failed"));
    const StatementPtr select(raw);
    bindText(select.get(), 1, match);
    sqlite3_bind_int(select.get(), 2, limit);
    QList<SearchIndexHit> hits;
    int rc = SQLITE_ROW;
    while ((rc = sqlite3_step(select.get())) == SQLITE_ROW)
        hits.append(hitFromRow(select.get()));
    // The loop ends on an error as well as at the last row; only SQLITE_DONE means the list is
    // complete, so hits read before an error are dropped.
    if (rc != SQLITE_DONE)
        return failure(QStringLiteral("index search failed"));
    return hits;
}

Result<QList<SearchIndexHit>> SearchIndexFile::items(const QStringList &ids) const
{
    const QByteArray sql = QByteArray("SELECT ") + kHitColumns + " FROM items WHERE id = ?1";
    sqlite3_stmt *raw = nullptr;
    if (sqlite3_prepare_v2(m_db, sql.constData(), -1, &raw, nullptr) != SQLITE_OK)
        return failure(QStringLiteral("index read failed"));
    const StatementPtr select(raw);
    QList<SearchIndexHit> hits;
    // One prepared statement serves every id, keeping the hits in the order asked. Unknown ids are
    // skipped, and an id given twice is returned twice.
    for (const QString &id : ids) {
        bindText(select.get(), 1, id);
        const int rc = sqlite3_step(select.get());
        // The row is copied out before the reset, which ends access to its columns. `rc` keeps the
        // outcome of the step for the check below.
        if (rc == SQLITE_ROW)
            hits.append(hitFromRow(select.get()));
        sqlite3_reset(select.get());
        if (rc != SQLITE_ROW && rc != SQLITE_DONE)
            return failure(QStringLiteral("index read failed"));
    }
    return hits;
}

Result<qint64> SearchIndexFile::count() const
{
    sqlite3_stmt *raw = nullptr;
    if (sqlite3_prepare_v2(m_db, "SELECT count(*) FROM items", -1, &raw, nullptr) != SQLITE_OK)
        return failure(QStringLiteral("index read failed"));
    const StatementPtr select(raw);
    // count(*) gives one row even for an empty table, so anything but a row is a failure. Items of
    // every domain in the file are counted.
    if (sqlite3_step(select.get()) != SQLITE_ROW)
        return failure(QStringLiteral("index read failed"));
    return qint64(sqlite3_column_int64(select.get(), 0));
}

} // namespace kelvara
