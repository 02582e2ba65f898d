/*
 * Runs SQL on a connection of its own to a library database and hands the rows to a callback.
 * open() sets the connection up for queries only and adds a collation and a function that treat
 * amounts as decimals, not as floating point. scalar() and dataVersion() go through query(), which
 * takes a cached statement, binds, steps and resets it. One query runs at a time, and a row can be
 * read only inside its callback. SQLite's own locking is off for the connection, so callers must
 * not use it from two threads at once.
 */
#include "core/navigation/LibraryReader.h"

#include "core/foundation/decimal/Decimal.h"
#include "core/model/PredicateSql.h"
#include "core/model/SharedBindings.h"
#include "core/model/SqlStatementCache.h"

#include <QFile>
#include <QScopeGuard>

#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <string_view>

namespace kelvara {

namespace {

// How long SQLite waits for another connection's lock before the call fails as busy.
constexpr int kBusyTimeoutMs = 10000;

Error readerError(LibraryReaderError code, const QString &message)
{
    return Error::make(QString::fromLatin1(kLibraryReaderErrorDomain), code, message);
}

Error sqliteFailure(sqlite3 *db, const QString &what)
{
    // The message describes the connection's latest failed call, so it must be fetched before
    // another call is made on it.
    return readerError(LibraryReaderError::sqlite, what + QStringLiteral(": ") + QString::fromUtf8(sqlite3_errmsg(db)));
}

std::optional<Decimal> decimalText(int length, const void *bytes)
{
    return Decimal::fromString(QString::fromUtf8(static_cast<const char *>(bytes), length));
}

} // namespace

// Compares without building a Decimal, which counts in a collation that is called for pair after
// pair. Only the plain form qualifies: "1e3", "+5", ".5" or "5." give no result, and the caller
// must then parse in full. "007.10" against "7.2" becomes 7 and 1 against 7 and 2, so the result
// is -1. The views point into the caller's bytes, which must outlast the call.
std::optional<int> comparePlainDecimalTexts(const char *a, int lengthA, const char *b, int lengthB)
{
    // A plain text: an optional "-", digits, and optionally "." and digits.
    struct Plain
    {
        bool negative = false;
        std::string_view integer;  // without leading zeros
        std::string_view fraction; // without trailing zeros
    };
    const auto parse = [](const char *text, int length) -> std::optional<Plain> {
        if (length <= 0)
            return std::nullopt;
        std::string_view rest(text, size_t(length));
        Plain plain;
        if (rest.front() == '-') {
            plain.negative = true;
            rest.remove_prefix(1);
        }
        const size_t point = rest.find('.');
        std::string_view integer = rest.substr(0, point);
        std::string_view fraction = point == std::string_view::npos ? std::string_view() : rest.substr(point + 1);
        // Also turns away a lone "-", whose integer part is empty.
        if (integer.empty() || (point != std::string_view::npos && fraction.empty()))
            return std::nullopt;
        const auto digits = [](std::string_view part) {
            return std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; });
        };
        if (!digits(integer) || !digits(fraction))
            return std::nullopt;
        // Trimmed so that equal values have equal text and a longer integer part means a larger
        // number; zero becomes empty.
        while (!integer.empty() && integer.front() == '0')
            integer.remove_prefix(1);
        while (!fraction.empty() && fraction.back() == '0')
            fraction.remove_suffix(1);
        plain.integer = integer;
        plain.fraction = fraction;
        if (integer.empty() && fraction.empty())
            plain.negative = false; // -0 is 0
        return plain;
    };
    const std::optional<Plain> x = parse(a, lengthA);
    const std::optional<Plain> y = parse(b, lengthB);
    if (!x || !y)
        return std::nullopt;
    if (x->negative != y->negative)
        return x->negative ? -1 : 1;
    int magnitude = 0; // |x| against |y|
    // Without leading zeros the length decides first: 100 beats 99 although "1" sorts before "9".
    // At equal length the first differing digit decides.
    if (x->integer.size() != y->integer.size()) {
        magnitude = x->integer.size() < y->integer.size() ? -1 : 1;
    } else if (const int integer = x->integer.compare(y->integer); integer != 0) {
        magnitude = integer < 0 ? -1 : 1;
    } else if (const int fraction = x->fraction.compare(y->fraction); fraction != 0) {
        magnitude = fraction < 0 ? -1 : 1; // no trailing zeros: the shorter prefix is the smaller
    }
    // Below zero the larger magnitude is the smaller number: -3 comes before -2.
    return x->negative ? -magnitude : magnitude;
}

namespace {

// Decimal texts by value; texts that are no number (NaN) before all others,
// among themselves by their bytes.
int decimalCollation(void *, int lengthA, const void *a, int lengthB, const void *b)
{
    // The short way, taken when both texts are plain. Its answers must agree with Decimal's, or
    // the order would contradict itself between pairs and sorting would go wrong.
    if (const std::optional<int> plain = comparePlainDecimalTexts(static_cast<const char *>(a), lengthA,
                                                                  static_cast<const char *>(b), lengthB))
        return *plain;
    const std::optional<Decimal> x = decimalText(lengthA, a);
    const std::optional<Decimal> y = decimalText(lengthB, b);
    if (x && y) {
        const std::strong_ordering order = *x <=> *y;
        return order < 0 ? -1 : (order > 0 ? 1 : 0);
    }
    // Just one of them is a number, and it sorts after the other.
    if (x || y)
        return x ? 1 : -1;
    const int common = std::min(lengthA, lengthB);
    const int bytes = common > 0 ? std::memcmp(a, b, size_t(common)) : 0;
    // Equal up to the shorter length, the shorter text comes first; only identical texts count as
    // equal here.
    return bytes != 0 ? bytes : lengthA - lengthB;
}

// An amount given to mx_net(): none when it is NULL, no number or zero
// (tested as a 32-bit float, as mxNet() does).
std::optional<Decimal> decimalArgument(sqlite3_value *value)
{
    if (sqlite3_value_type(value) == SQLITE_NULL)
        return std::nullopt;
    // The text is fetched before its length, because fetching may turn a number into text and the
    // length must be that of the result.
    const auto *text = sqlite3_value_text(value);
    const std::optional<Decimal> decimal = text ? decimalText(sqlite3_value_bytes(value), text) : std::nullopt;
    // An amount such as 1e-50 is not zero as a double but becomes 0 as a float, and so counts as
    // none.
    if (!decimal || decimal->isNaN() || float(decimal->toDouble()) == 0.0f)
        return std::nullopt;
    return decimal;
}

// mx_net(gross, tax): a document's net as mxNet() reckons it, as decimal
// text: NULL without gross; gross without tax; else gross - tax.
void netFunction(sqlite3_context *context, int, sqlite3_value **arguments)
{
    const std::optional<Decimal> gross = decimalArgument(arguments[0]);
    if (!gross) {
        sqlite3_result_null(context);
        return;
    }
    // A zero tax comes back as none, so gross is passed on unchanged; 119 and 19 give 100.
    const std::optional<Decimal> tax = decimalArgument(arguments[1]);
    const QByteArray net = (tax ? *gross - *tax : *gross).toString().toUtf8();
    // SQLITE_TRANSIENT makes SQLite copy the text, since `net` ends with this call.
    sqlite3_result_text64(context, net.constData(), sqlite3_uint64(net.size()), SQLITE_TRANSIENT, SQLITE_UTF8);
}

// Binds by the variant's type, at positions that count from 1. Booleans and integers take the
// default branch as 64-bit integers, true as 1, and an invalid variant becomes NULL. SQLite copies
// text and blobs, because the byte arrays end here while the statement still has to run.
bool bind(sqlite3_stmt *statement, int position, const QVariant &value)
{
    if (!value.isValid() || value.typeId() == QMetaType::Nullptr)
        return sqlite3_bind_null(statement, position) == SQLITE_OK;
    switch (value.typeId()) {
    case QMetaType::QString: {
        const QByteArray utf8 = value.toString().toUtf8();
        return sqlite3_bind_text64(statement, position, utf8.constData(), sqlite3_uint64(utf8.size()),
                                   SQLITE_TRANSIENT, SQLITE_UTF8)
            == SQLITE_OK;
    }
    case QMetaType::QByteArray: {
        const QByteArray bytes = value.toByteArray();
        return sqlite3_bind_blob64(statement, position, bytes.constData(), sqlite3_uint64(bytes.size()),
                                   SQLITE_TRANSIENT)
            == SQLITE_OK;
    }
    case QMetaType::Double:
    case QMetaType::Float:
        return sqlite3_bind_double(statement, position, value.toDouble()) == SQLITE_OK;
    default:
        return sqlite3_bind_int64(statement, position, value.toLongLong()) == SQLITE_OK;
    }
}

} // namespace

ReaderRow::Type ReaderRow::type(int column) const
{
    switch (sqlite3_column_type(m_statement, column)) {
    case SQLITE_INTEGER:
        return Type::integer;
    case SQLITE_FLOAT:
        return Type::real;
    case SQLITE_TEXT:
        return Type::text;
    case SQLITE_BLOB:
        return Type::blob;
    default:
        return Type::null;
    }
}

bool ReaderRow::isNull(int column) const
{
    return sqlite3_column_type(m_statement, column) == SQLITE_NULL;
}

// SQLite converts what is not an integer: NULL and text that starts with no number read as 0, so
// ask type() first where that matters.
qint64 ReaderRow::integer(int column) const
{
    return sqlite3_column_int64(m_statement, column);
}

QString ReaderRow::text(int column) const
{
    // For NULL SQLite gives no pointer and length 0, which makes a null string.
    return QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(m_statement, column)),
                             sqlite3_column_bytes(m_statement, column));
}

// A view into SQLite's own memory, without a copy. It ends with the next step or reset, so it must
// not leave the row callback.
QByteArrayView ReaderRow::utf8(int column) const
{
    const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(m_statement, column));
    return QByteArrayView(text, text ? sqlite3_column_bytes(m_statement, column) : 0);
}

// Keeps SQLite's types apart: integers come out as qint64 and reals as double, which
// journalYears() tests for. NULL becomes an invalid variant.
QVariant ReaderRow::value(int column) const
{
    switch (sqlite3_column_type(m_statement, column)) {
    case SQLITE_INTEGER:
        return integer(column);
    case SQLITE_FLOAT:
        return sqlite3_column_double(m_statement, column);
    case SQLITE_TEXT:
        return text(column);
    case SQLITE_BLOB:
        return QByteArray(static_cast<const char *>(sqlite3_column_blob(m_statement, column)),
                          sqlite3_column_bytes(m_statement, column));
    default:
        return {};
    }
}

Result<std::unique_ptr<LibraryReader>> LibraryReader::open(const QString &databasePath)
{
    // Read-write without creating, but only queries: a read-only handle could
    // not set up the WAL index of a database whose store is not open.
    sqlite3 *db = nullptr;
    const int rc = sqlite3_open_v2(QFile::encodeName(databasePath).constData(), &db,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    // SQLite can hand out a handle even when opening fails, so the guard takes it before the
    // result is checked.
    std::unique_ptr<sqlite3, decltype(&sqlite3_close_v2)> guard(db, &sqlite3_close_v2);
    if (rc != SQLITE_OK) {
        return readerError(LibraryReaderError::cannotOpen,
                           db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString::fromUtf8(sqlite3_errstr(rc)));
    }
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    // No memory map of the file: a count or a scan over every document would
    // keep all of its pages in the process's resident memory for as long as
    // the connection lives. Reads go through SQLite's small page cache and
    // the system's file cache instead.
    if (sqlite3_exec(db, "PRAGMA query_only = 1; PRAGMA mmap_size = 0;", nullptr, nullptr, nullptr) != SQLITE_OK)
        return readerError(LibraryReaderError::cannotOpen, QString::fromUtf8(sqlite3_errmsg(db)));
    // Functions and collations belong to one connection, so each reader registers them anew,
    // before its first query can name them.
    if (Result<void> registered = registerPredicateSqlFunctions(db); !registered)
        return readerError(LibraryReaderError::cannotOpen, registered.error().message);
    if (sqlite3_create_collation_v2(db, "mx_decimal", SQLITE_UTF8, nullptr, decimalCollation, nullptr) != SQLITE_OK
        || sqlite3_create_function_v2(db, "mx_net", 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, netFunction,
                                      nullptr, nullptr, nullptr)
               != SQLITE_OK)
        return readerError(LibraryReaderError::cannotOpen, QString::fromUtf8(sqlite3_errmsg(db)));
    // Only now does the reader own the handle; until here a failure closes it through the guard.
    return std::unique_ptr<LibraryReader>(new LibraryReader(guard.release()));
}

LibraryReader::LibraryReader(sqlite3 *db) : m_db(db), m_statements(std::make_unique<SqlStatementCache>(db)) {}

LibraryReader::~LibraryReader()
{
    // Prepared statements belong to the connection, so their cache goes before it is closed. Left
    // to member destruction, it would go only after this body.
    m_statements.reset();
    sqlite3_close_v2(m_db);
}

Result<void> LibraryReader::query(const QString &sql, const QVariantList &bindings,
                                  const std::function<void(const ReaderRow &)> &onRow)
{
    // Where assertions are compiled in, this catches a callback that starts another query on the
    // same reader, or a second thread doing so.
    [[maybe_unused]] const bool wasRunning = m_running.exchange(true);
    Q_ASSERT_X(!wasRunning, "LibraryReader", "a query started before the last one ended");
    const auto done = qScopeGuard([this] { m_running.store(false); });
    // Returns SQL and bindings that belong together, so from here on the parameters are not used
    // again.
    const SqlCondition statement = shareEqualBindings({sql, bindings});
    sqlite3_stmt *prepared = m_statements->statement(statement.sql);
    if (!prepared)
        return sqliteFailure(m_db, QStringLiteral("cannot prepare the query"));
    // Runs on each return from here on, before m_running is cleared. A statement left unreset
    // would keep its read open, and a cached one may be used again, when the old bindings must be
    // gone.
    const auto reset = qScopeGuard([prepared] {
        sqlite3_reset(prepared);
        sqlite3_clear_bindings(prepared);
    });
    for (int i = 0; i < statement.bindings.size(); ++i) {
        if (!bind(prepared, i + 1, statement.bindings.at(i)))
            return sqliteFailure(m_db, QStringLiteral("cannot bind the query"));
    }
    // One view serves all rows: each step replaces what it shows, so onRow must copy what it wants
    // to keep.
    const ReaderRow row(prepared);
    int rc;
    while ((rc = sqlite3_step(prepared)) == SQLITE_ROW)
        onRow(row);
    // The error text is built before the guard above resets the statement.
    if (rc != SQLITE_DONE)
        return sqliteFailure(m_db, QStringLiteral("the query failed"));
    return {};
}

Result<QVariant> LibraryReader::scalar(const QString &sql, const QVariantList &bindings)
{
    QVariant first;
    bool seen = false;
    // Steps through all rows but keeps just the first, so a caller with a large result should
    // limit its SQL. No row and a NULL both give an invalid variant.
    Result<void> ran = query(sql, bindings, [&](const ReaderRow &row) {
        if (!seen)
            first = row.value(0);
        seen = true;
    });
    if (!ran)
        return ran.error();
    return first;
}

Result<qint64> LibraryReader::dataVersion()
{
    // SQLite changes this number when another connection has committed, not for this connection's
    // own changes. Only numbers from the same connection can be compared.
    Result<QVariant> version = scalar(QStringLiteral("PRAGMA data_version"), {});
    if (!version)
        return version.error();
    return version.value().toLongLong();
}

Result<void> LibraryReader::beginSnapshot()
{
    // A plain BEGIN reads nothing yet; the first query after it fixes the state that the following
    // ones see.
    if (sqlite3_exec(m_db, "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK)
        return sqliteFailure(m_db, QStringLiteral("cannot begin a read"));
    return {};
}

Result<void> LibraryReader::endSnapshot()
{
    // Fails when no read was begun, since there is then no transaction to end.
    if (sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK)
        return sqliteFailure(m_db, QStringLiteral("cannot end a read"));
    return {};
}

Result<void> LibraryReader::setPageCacheKiB(int kib)
{
    // A negative size means KiB, a positive one pages. The lower bound of 1 also keeps out a
    // second minus sign: -5 would make "--5", which SQL takes for the start of a comment.
    const QByteArray pragma = "PRAGMA cache_size = -" + QByteArray::number(std::max(kib, 1));
    if (sqlite3_exec(m_db, pragma.constData(), nullptr, nullptr, nullptr) != SQLITE_OK)
        return sqliteFailure(m_db, QStringLiteral("cannot size the page cache"));
    return {};
}

void LibraryReader::interrupt()
{
    // May be called from another thread as long as the connection stays open; a running query then
    // stops and query() returns an error.
    sqlite3_interrupt(m_db);
}

} // namespace kelvara
