#pragma once

#include "core/foundation/types/Result.h"

#include <QByteArrayView>
#include <QString>
#include <QVariant>
#include <QVariantList>

#include <functional>
#include <optional>
#include <memory>
#include <atomic>

struct sqlite3;
struct sqlite3_stmt;

namespace kelvara {

class SqlStatementCache;

// The order by value of two plain decimal texts (an optional "-", digits,
// optionally "." and digits: the stored form of amounts), without parsing
// them: <0, 0 or >0; nothing when either text has another form. The
// collation mx_decimal takes it before parsing, which sorting many amounts
// would otherwise do at every comparison.
std::optional<int> comparePlainDecimalTexts(const char *a, int lengthA, const char *b, int lengthB);

// The error domain of the reader.
inline constexpr char kLibraryReaderErrorDomain[] = "LibraryReader";

enum class LibraryReaderError {
    cannotOpen = 1, // the database file cannot be opened for reading
    sqlite,         // a statement failed (the message says which and why)
};

// One row of a query: its columns by position, in storage form.
class ReaderRow
{
public:
    explicit ReaderRow(sqlite3_stmt *statement) : m_statement(statement) {}

    enum class Type { null, integer, real, text, blob };

    Type type(int column) const;
    bool isNull(int column) const;
    qint64 integer(int column) const;
    QString text(int column) const;
    // The text's UTF-8 bytes, valid until the next row.
    QByteArrayView utf8(int column) const;
    // NULL: an invalid QVariant; else qint64, double, QString or QByteArray.
    QVariant value(int column) const;

private:
    sqlite3_stmt *m_statement;
};

// A read-only connection of its own to a library's local database, for the
// sidebar and the searches: it reads without taking the store's lock, so a
// tree build or a search on another thread never waits for the main
// thread's saves, nor they for it. WAL mode lets it read the last committed
// state while the store writes; unsaved changes of contexts are not seen.
//
// The connection has the predicate SQL functions (mx_fold, mx_dec_cmp, the
// collation mx_standard), the collation mx_decimal, which orders decimal
// texts by value (texts that are no number first), and mx_net(gross, tax),
// a document's net as decimal text (mxNet()); it maps the file into
// memory, since searches and counts visit many rows.
//
// Ownership: owns the sqlite3 handle and its prepared statements. Threading:
// used by one thread at a time (asserted); it may be handed from one thread
// to another through a lock (MVTreeFactory keeps one between its tasks, so
// that the mapped pages stay mapped).
class LibraryReader
{
public:
    static Result<std::unique_ptr<LibraryReader>> open(const QString &databasePath);
    ~LibraryReader();
    Q_DISABLE_COPY_MOVE(LibraryReader)

    // Runs one SELECT with its bindings (storage form: null, integers,
    // doubles, texts, data) and calls onRow for each row in order.
    Result<void> query(const QString &sql, const QVariantList &bindings,
                       const std::function<void(const ReaderRow &)> &onRow);
    // The first column of the first row (an invalid QVariant for no row).
    Result<QVariant> scalar(const QString &sql, const QVariantList &bindings);
    // A number that changes whenever another connection commits to the
    // database (PRAGMA data_version): equal before and after a query, the
    // query read the state of that moment.
    Result<qint64> dataVersion();

    // From the next query on, every query reads the state of the database
    // that the first one finds, until endSnapshot(): queries that belong
    // together agree even while the store commits between them, and the
    // connection takes its read lock once for all of them.
    Result<void> beginSnapshot();
    // Lets go of that state; a reader that cannot (reported) must not be
    // used again.
    Result<void> endSnapshot();

    // Lets SQLite keep up to this many KiB of the file's pages (2 MiB
    // unless set).
    Result<void> setPageCacheKiB(int kib);

    // Makes the query running now (if any) stop at its next step and fail
    // (SQLITE_INTERRUPT). The one call that any thread may make, also while
    // another thread runs a query.
    void interrupt();

private:
    explicit LibraryReader(sqlite3 *db);

    sqlite3 *m_db;
    std::atomic<bool> m_running{false}; // a query runs: a second thread may not start one
    std::unique_ptr<SqlStatementCache> m_statements;
};

} // namespace kelvara
