/*
 * Keeps records as rows of one SQLite table and turns queries and save batches into SQL. Opening
 * checks the file, migrates it in a transaction and hands the connection to a store. Fetches build
 * their SQL first, then take the mutex and run it through cached statements. A batch is committed
 * either by its caller or by a writer thread, and while that thread works the pending batch itself
 * keeps the others off the connection: they wait in lockWritten() until it is gone. Only a single
 * row the batch does not touch can be read meanwhile, over a second connection.
 */
#include "core/model/Store.h"

#include "core/model/PredicateSql.h"
#include "core/model/SearchIndexes.h"
#include "core/model/SharedBindings.h"
#include "core/model/SqlStatementCache.h"
#include "core/model/TextFolding.h"
#include "core/model/ValueComparison.h"

#include <QDateTime>
#include <QFile>
#include <QHash>
#include <QTimeZone>
#include <QSet>

#include <sqlite3.h>

#include <algorithm>
#include <malloc.h>

namespace kelvara {

namespace {

Error storeError(StoreError code, const QString &message)
{
    return Error::make(QString::fromLatin1(kStoreErrorDomain), code, message);
}

Error sqliteError(sqlite3 *db, const QString &what)
{
    // sqlite3_errmsg() describes the latest call on the connection, so this has to run before any
    // other SQLite call there, a reset by a Statement guard included.
    return storeError(StoreError::sqlite, what % QStringLiteral(": ") % QString::fromUtf8(sqlite3_errmsg(db)));
}

QString quoted(const QString &identifier)
{
    QString text = identifier;
    // Inside a quoted SQL identifier a double quote is written twice: a"b becomes "a""b".
    text.replace(u'"', QStringLiteral("\"\""));
    return u'"' % text % u'"';
}

// A prepared statement, finalised when the guard goes; or one borrowed from
// the store's cache, which the guard resets (ending its read, if any) and
// clears of its bindings for the next use instead.
class Statement
{
public:
    Statement(sqlite3 *db, const QString &sql) : m_owned(true)
    {
        const QByteArray utf8 = sql.toUtf8();
        m_rc = sqlite3_prepare_v2(db, utf8.constData(), int(utf8.size()), &m_stmt, nullptr);
    }
    // A null statement, which the caches return when a text does not prepare, is accepted here and
    // shows as prepared() being false, so callers need one test for both kinds of statement.
    explicit Statement(sqlite3_stmt *cached) : m_stmt(cached), m_rc(cached ? SQLITE_OK : SQLITE_ERROR), m_owned(false) {}
    ~Statement()
    {
        if (m_owned) {
            sqlite3_finalize(m_stmt);
        } else if (m_stmt) {
            // Without the reset a borrowed statement that stopped at a row would keep its read
            // open on the connection. Resetting leaves the bindings in place, so they are cleared
            // separately; bindStored() depends on that for its NULLs.
            sqlite3_reset(m_stmt);
            sqlite3_clear_bindings(m_stmt);
        }
    }
    Q_DISABLE_COPY_MOVE(Statement)

    bool prepared() const { return m_rc == SQLITE_OK && m_stmt; }
    sqlite3_stmt *get() const { return m_stmt; }

    // Binds a value in its storage form: null, integer, double, text or data.
    bool bind(int position, const QVariant &value)
    {
        int rc = SQLITE_OK;
        if (!value.isValid() || value.metaType().id() == QMetaType::Nullptr) {
            rc = sqlite3_bind_null(m_stmt, position);
        } else {
            switch (value.metaType().id()) {
            case QMetaType::QString: {
                const QByteArray utf8 = value.toString().toUtf8();
                // SQLITE_TRANSIENT has SQLite copy the bytes before the call returns, as the local
                // array is gone by the time the statement is stepped.
                rc = sqlite3_bind_text64(m_stmt, position, utf8.constData(), sqlite3_uint64(utf8.size()),
                                         SQLITE_TRANSIENT, SQLITE_UTF8);
                break;
            }
            case QMetaType::QByteArray: {
                const QByteArray bytes = value.toByteArray();
                // An empty array is stored as a blob of length zero, which stays distinct from
                // NULL, the form of an absent value.
                rc = bytes.isEmpty() ? sqlite3_bind_zeroblob(m_stmt, position, 0)
                                     : sqlite3_bind_blob64(m_stmt, position, bytes.constData(),
                                                           sqlite3_uint64(bytes.size()), SQLITE_TRANSIENT);
                break;
            }
            case QMetaType::Double:
            case QMetaType::Float:
                rc = sqlite3_bind_double(m_stmt, position, value.toDouble());
                break;
            default:
                // Everything else goes in as a 64-bit integer; a Boolean becomes 0 or 1 this way.
                rc = sqlite3_bind_int64(m_stmt, position, value.toLongLong());
                break;
            }
        }
        return rc == SQLITE_OK;
    }

    // Binds a record attribute's value in the form the table stores it (text
    // as UTF-8, data as a blob, dates as seconds since 1970, decimals as
    // their text, booleans as 0 or 1), encoding it once: text and data are bound
    // without a copy and kept in `keep` until the statement has run. An
    // absent value binds nothing: the parameters of a statement borrowed
    // from the cache are cleared (NULL) before each use.
    bool bindStored(int position, AttributeKind kind, const QVariant &value, std::vector<QByteArray> &keep)
    {
        if (!value.isValid())
            return true;
        switch (kind) {
        case AttributeKind::text:
            // When `keep` grows, the QByteArray objects move but the heap bytes they point to do
            // not, so pointers bound for earlier parameters stay good. Clearing the vector before
            // the statement has run would leave SQLite reading freed memory.
            keep.push_back(value.toString().toUtf8());
            return bindKept(position, keep.back(), false);
        case AttributeKind::data:
            keep.push_back(value.toByteArray());
            if (keep.back().isEmpty())
                return sqlite3_bind_zeroblob(m_stmt, position, 0) == SQLITE_OK;
            return bindKept(position, keep.back(), true);
        case AttributeKind::date: {
            const QDateTime instant = value.toDateTime();
            // A date that holds no valid instant is treated like an absent value: nothing is
            // bound, the parameter stays NULL and the call still succeeds.
            return !instant.isValid() || sqlite3_bind_double(m_stmt, position, secondsSince1970(instant)) == SQLITE_OK;
        }
        case AttributeKind::decimal:
            keep.push_back(value.value<Decimal>().toString().toUtf8());
            return bindKept(position, keep.back(), false);
        case AttributeKind::optionalBool:
        case AttributeKind::boolean:
            return sqlite3_bind_int64(m_stmt, position, value.toBool() ? 1 : 0) == SQLITE_OK;
        case AttributeKind::optionalInteger:
        case AttributeKind::int16:
        case AttributeKind::int64:
            return sqlite3_bind_int64(m_stmt, position, value.toLongLong()) == SQLITE_OK;
        case AttributeKind::float32:
            return sqlite3_bind_double(m_stmt, position, double(value.toFloat())) == SQLITE_OK;
        }
        return false;
    }

private:
    bool bindKept(int position, const QByteArray &bytes, bool blob)
    {
        // SQLITE_STATIC makes SQLite use the caller's bytes in place, which saves a copy for long
        // texts and data, at the price of the lifetime rule of `keep`.
        const auto size = sqlite3_uint64(bytes.size());
        return (blob ? sqlite3_bind_blob64(m_stmt, position, bytes.constData(), size, SQLITE_STATIC)
                     : sqlite3_bind_text64(m_stmt, position, bytes.constData(), size, SQLITE_STATIC, SQLITE_UTF8))
            == SQLITE_OK;
    }

    sqlite3_stmt *m_stmt = nullptr;
    int m_rc = SQLITE_ERROR;
    bool m_owned;
};

Result<void> execute(sqlite3 *db, const char *sql)
{
    char *message = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &message) == SQLITE_OK)
        return {};
    // The message comes from SQLite's allocator, so it is copied into a QString before
    // sqlite3_free() releases it; freeing a null one does nothing.
    const QString text = message ? QString::fromUtf8(message) : QString::fromUtf8(sqlite3_errmsg(db));
    sqlite3_free(message);
    return storeError(StoreError::sqlite, QString::fromUtf8(sql) % QStringLiteral(": ") % text);
}

// Abandons the open transaction; nothing to report when there is none.
void rollback(sqlite3 *db)
{
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
}

// Runs `body` in one transaction, committed when it succeeds, else rolled
// back.
template<typename Body>
Result<void> inTransaction(sqlite3 *db, Body &&body)
{
    // IMMEDIATE takes the write lock at once. If another connection holds it, the wait and any
    // failure happen here, before `body` has done work, and not at its first write. Nothing is
    // open after a failed BEGIN, so there is nothing to roll back.
    if (Result<void> begun = execute(db, "BEGIN IMMEDIATE"); !begun)
        return begun;
    Result<void> done = body();
    if (done)
        done = execute(db, "COMMIT");
    // This covers a failed COMMIT as well as a failed body: a COMMIT refused as busy leaves the
    // transaction open, and the next BEGIN on the connection would then fail.
    if (!done)
        rollback(db);
    return done;
}

// A column of the current row in the in-memory form of the kind.
QVariant columnValue(sqlite3_stmt *stmt, int column, AttributeKind kind)
{
    // The type is asked for before any value is read, because SQLite may convert a column in place
    // when it is read as another type, after which its reported type is undefined. The value is
    // fetched as it is stored, and storedValue() then gives it the form of the attribute's kind.
    const int type = sqlite3_column_type(stmt, column);
    if (type == SQLITE_NULL)
        return {};
    QVariant raw;
    switch (type) {
    case SQLITE_INTEGER:
        raw = qint64(sqlite3_column_int64(stmt, column));
        break;
    case SQLITE_FLOAT:
        raw = sqlite3_column_double(stmt, column);
        break;
    case SQLITE_TEXT:
        raw = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, column)),
                                sqlite3_column_bytes(stmt, column));
        break;
    default:
        raw = QByteArray(static_cast<const char *>(sqlite3_column_blob(stmt, column)), sqlite3_column_bytes(stmt, column));
        break;
    }
    return storedValue(kind, raw);
}

// ", "a", "b" ...": every attribute column, in Schema::columns() order.
const QString &columnList()
{
    // Each name is preceded by a comma, so the list can directly follow "pk" and "entity" in a
    // SELECT. Those two take result columns 0 and 1, which puts schema column n at result column n
    // + 2; fetchRowsOn() counts on it.
    static const QString list = [] {
        QString columns;
        for (const ColumnDescription &column : Schema::shared().columns())
            columns += QStringLiteral(", ") % quoted(column.name);
        return columns;
    }();
    return list;
}

// The INSERT of a record of the entity: pk, entity, then its attributes in
// attribute order. Made once per entity.
const QString &insertStatementText(const EntityDescription &entity)
{
    // The texts are listed in the order of entities() and looked up by entityIndex(), so the two
    // must agree. An entity with three attributes gets five marks: 1 for the id, 2 for the
    // entity's name and 3 to 5 for the attributes, the positions commitLocked() binds.
    static const QList<QString> texts = [] {
        QList<QString> all;
        for (const EntityDescription *described : Schema::shared().entities()) {
            QString sql = QStringLiteral("INSERT INTO \"record\" (\"pk\", \"entity\"");
            QString marks = QStringLiteral("?, ?");
            for (const AttributeDescription &attribute : described->attributes()) {
                sql += QStringLiteral(", ") % quoted(attribute.name);
                marks += QStringLiteral(", ?");
            }
            all.append(sql % QStringLiteral(") VALUES (") % marks % u')');
        }
        return all;
    }();
    return texts.at(entity.entityIndex());
}

// The SELECT of one row by id with the columns of the entity's attributes
// in attribute order. Made once per entity.
const QString &entityRowSql(const EntityDescription &entity)
{
    // With only the entity's own columns selected, the attribute of index n is result column n +
    // 2. That differs from its place in columnList(), so rows of this text must be read with the
    // entity's attributeNames() as keys.
    static const QList<QString> texts = [] {
        QList<QString> all;
        for (const EntityDescription *described : Schema::shared().entities()) {
            QString sql = QStringLiteral("SELECT \"pk\", \"entity\"");
            for (const AttributeDescription &attribute : described->attributes())
                sql += QStringLiteral(", ") % quoted(attribute.name);
            all.append(sql % QStringLiteral(" FROM \"record\" WHERE \"pk\" = ?"));
        }
        return all;
    }();
    return texts.at(entity.entityIndex());
}

Result<void> createIndexes(sqlite3 *db)
{
    // IF NOT EXISTS lets this run at every opening: a file that has the indexes is left alone, and
    // one that lacks some of them gains just those.
    static const char *const statements[] = {
        "CREATE INDEX IF NOT EXISTS \"record_uid\" ON \"record\" (\"uid\")",
        "CREATE INDEX IF NOT EXISTS \"record_entity_uid\" ON \"record\" (\"entity\", \"uid\")",
        "CREATE INDEX IF NOT EXISTS \"record_entity_contact\" ON \"record\" (\"entity\", \"contact\")",
        "CREATE INDEX IF NOT EXISTS \"record_entity_category\" ON \"record\" (\"entity\", \"category\")",
        "CREATE INDEX IF NOT EXISTS \"record_entity_metaData\" ON \"record\" (\"entity\", \"metaData\")",
        "CREATE INDEX IF NOT EXISTS \"record_entity_date\" ON \"record\" (\"entity\", \"date\")",
        "CREATE INDEX IF NOT EXISTS \"record_entity_paymentDate\" ON \"record\" (\"entity\", \"paymentDate\")",
    };
    for (const char *sql : statements) {
        if (Result<void> result = execute(db, sql); !result)
            return result;
    }
    return {};
}

// Checks that the table can be brought to the current schema (see the
// invariants in Store.h) and, with `apply`, does so inside the caller's
// transaction. Without `apply` nothing is written.
Result<void> migrateLocked(sqlite3 *db, bool apply)
{
    qint64 version = 0;
    {
        Statement statement(db, QStringLiteral("PRAGMA user_version"));
        if (!statement.prepared() || sqlite3_step(statement.get()) != SQLITE_ROW)
            return storeError(StoreError::cannotOpen, QString::fromUtf8(sqlite3_errmsg(db)));
        version = sqlite3_column_int64(statement.get(), 0);
    }
    if (version > Store::kSchemaVersion) {
        return storeError(StoreError::incompatible, QStringLiteral("the database has schema version %1, newer than %2")
                                                        .arg(version)
                                                        .arg(Store::kSchemaVersion));
    }

    QSet<QString> tables;
    {
        Statement statement(db, QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'"));
        if (!statement.prepared())
            return storeError(StoreError::cannotOpen, QString::fromUtf8(sqlite3_errmsg(db)));
        int rc;
        while ((rc = sqlite3_step(statement.get())) == SQLITE_ROW)
            tables.insert(QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(statement.get(), 0))));
        if (rc != SQLITE_DONE)
            return storeError(StoreError::cannotOpen, QString::fromUtf8(sqlite3_errmsg(db)));
    }

    const Schema &schema = Schema::shared();
    // The lower limit holds only for a file that already has the table. A newly created file also
    // reports version 0, SQLite's default for user_version, and must get through to the CREATE
    // TABLE below.
    if (tables.contains(QStringLiteral("record")) && version < Store::kOldestMigratedVersion) {
        return storeError(StoreError::incompatible,
                          QStringLiteral("the database has schema version %1, older than %2, which it is rebuilt from")
                              .arg(version)
                              .arg(Store::kOldestMigratedVersion));
    }
    if (!tables.contains(QStringLiteral("record"))) {
        // Tables without a record table mean the file belongs to something else, so it is refused
        // instead of having a table added to it.
        if (!tables.isEmpty())
            return storeError(StoreError::incompatible, QStringLiteral("the database holds no record table"));
        if (!apply)
            return {};
        QString sql = QStringLiteral("CREATE TABLE \"record\" (\"pk\" INTEGER PRIMARY KEY, \"entity\" TEXT NOT NULL");
        for (const ColumnDescription &column : schema.columns()) {
            sql += QStringLiteral(", ") % quoted(column.name);
            if (!column.declaredType().isEmpty())
                sql += u' ' % column.declaredType();
        }
        sql += u')';
        if (Result<void> result = execute(db, sql.toUtf8().constData()); !result)
            return result;
    } else {
        QSet<QString> present;
        Statement statement(db, QStringLiteral("PRAGMA table_info(\"record\")"));
        if (!statement.prepared())
            return storeError(StoreError::cannotOpen, QString::fromUtf8(sqlite3_errmsg(db)));
        int rc;
        bool hasKey = false;
        bool hasEntity = false;
        while ((rc = sqlite3_step(statement.get())) == SQLITE_ROW) {
            const QString name = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(statement.get(), 1)));
            const QString type = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(statement.get(), 2)));
            // In the rows of table_info, column 1 is the name, 2 the declared type and 5 the
            // position in the primary key, 0 for a column outside it.
            const bool primaryKey = sqlite3_column_int(statement.get(), 5) != 0;
            if (name == QLatin1String("pk")) {
                // The type has to be INTEGER exactly: only then does SQLite make the key an alias
                // of the rowid, as in the table created above. The comparison ignores letter case
                // because table_info gives the type as it was written.
                hasKey = primaryKey && type.compare(QLatin1String("INTEGER"), Qt::CaseInsensitive) == 0;
                continue;
            }
            if (name == QLatin1String("entity")) {
                hasEntity = true;
                continue;
            }
            const int column = schema.columnIndex(name);
            // A column the schema does not know, or one of another declared type, makes the file
            // incompatible. Missing columns are no obstacle: they are collected by their absence
            // from `present` and added below.
            if (column < 0)
                return storeError(StoreError::incompatible, QStringLiteral("the database has an unknown attribute \"%1\"").arg(name));
            if (type.compare(schema.columns().at(column).declaredType(), Qt::CaseInsensitive) != 0) {
                return storeError(StoreError::incompatible,
                                  QStringLiteral("the attribute \"%1\" is stored as \"%2\"").arg(name, type));
            }
            present.insert(name);
        }
        if (rc != SQLITE_DONE)
            return storeError(StoreError::cannotOpen, QString::fromUtf8(sqlite3_errmsg(db)));
        if (!hasKey || !hasEntity)
            return storeError(StoreError::incompatible, QStringLiteral("the record table lacks its key or entity column"));
        if (!apply)
            return {};
        for (const ColumnDescription &column : schema.columns()) {
            if (present.contains(column.name))
                continue;
            // A column added without a default reads as NULL in the existing rows, that is, as an
            // absent value, and those rows are not rewritten.
            QString sql = QStringLiteral("ALTER TABLE \"record\" ADD COLUMN ") % quoted(column.name);
            if (!column.declaredType().isEmpty())
                sql += u' ' % column.declaredType();
            if (Result<void> result = execute(db, sql.toUtf8().constData()); !result)
                return result;
        }
    }
    if (Result<void> result = createIndexes(db); !result)
        return result;
    if (Result<void> result = createSearchIndexes(db); !result)
        return result;
    // The version is part of the file and is written inside the caller's transaction, so a
    // rollback takes it back together with the table changes. It comes last, after every step it
    // vouches for.
    return execute(db, QStringLiteral("PRAGMA user_version = %1").arg(Store::kSchemaVersion).toUtf8().constData());
}

// `"entity" IN ('A', 'B')` for the entities (schema names, no quotes in
// them). Rows named by id are read by key (a "+" before it): on "entity"
// SQLite would walk the entity's index, every record of it, to find a few.
QString entityTest(const QList<const EntityDescription *> &entities)
{
    QStringList names;
    for (const EntityDescription *entity : entities)
        names.append(u'\'' % entity->name() % u'\'');
    return QStringLiteral("\"entity\" IN (") % names.join(QStringLiteral(", ")) % u')';
}

// `columns`: the attribute columns to read (", "a", "b""), none for a count.
QString selectClause(const RowQuery &query, const std::optional<QString> &columns, QVariantList &bindings)
{
    const bool count = !columns;
    QString sql = count ? QStringLiteral("SELECT COUNT(*) FROM \"record\"")
                        : QStringLiteral("SELECT \"pk\", \"entity\"") % *columns % QStringLiteral(" FROM \"record\"");
    QStringList conditions;
    // The test is left out when the query covers all entities, judged by the length of the list
    // alone, so a list should not name an entity twice. An empty list gives IN (), which SQLite
    // accepts and which matches no row.
    if (query.entities.size() < Schema::shared().entities().size()) {
        // The entities' names are written, not bound: an index of the
        // documents holds their rows alone, and SQLite would prepare a
        // statement anew for every run to compare a bound name with it.
        conditions.append((query.condition && query.condition->namesRows ? QStringLiteral("+") : QString())
                          % entityTest(query.entities));
    }
    if (query.condition) {
        conditions.append(u'(' % query.condition->sql % u')');
        // Bindings are appended in the order their marks appear in the text: first the
        // condition's, then limit and offset. A new clause with parameters has to keep to this
        // order.
        bindings.append(query.condition->bindings);
    }
    if (!conditions.isEmpty())
        sql += QStringLiteral(" WHERE ") % conditions.join(QStringLiteral(" AND "));
    if (count)
        return sql;
    QStringList order = query.orderTerms;
    // The id as the last term settles ties, so the order is total and pages taken with limit and
    // offset neither repeat nor skip a row of unchanged data.
    order.append(QStringLiteral("\"pk\" ASC"));
    sql += QStringLiteral(" ORDER BY ") % order.join(QStringLiteral(", "));
    if (query.limit > 0 || query.offset > 0) {
        sql += QStringLiteral(" LIMIT ? OFFSET ?");
        // A limit of 0 means no limit, but SQLite has no OFFSET without LIMIT, so -1, its form of
        // unlimited, stands in: limit 0 with offset 20 binds -1 and 20. Both numbers are bound,
        // not written, so all pages of a query share one cached statement.
        bindings.append(qint64(query.limit > 0 ? query.limit : -1));
        bindings.append(qint64(query.offset));
    }
    return sql;
}

} // namespace

// The statements of the store's frequent SQL texts (fetches, lookups and
// updates) and the inserts by entity, prepared once and reused.
//
// Threading: used under the store's mutex only.
class Store::StatementCache
{
public:
    explicit StatementCache(sqlite3 *db) : m_db(db), m_texts(db) {}
    ~StatementCache() { clearInserts(); }
    Q_DISABLE_COPY_MOVE(StatementCache)

    sqlite3_stmt *statement(const QString &sql) { return m_texts.statement(sql); }
    // Lent to applyStagedTextIndexWrites(), which thereby shares this cache. Its calls count
    // towards the capacity and can invalidate a statement taken from statement() earlier.
    SqlStatementCache &texts() { return m_texts; }

    // The insert of a record of the entity, kept by entity: a save inserts
    // many records of few entities.
    sqlite3_stmt *insertStatement(const EntityDescription &entity)
    {
        // The vector grows to the greatest index asked for, with null for entities not inserted
        // yet. These statements lie outside the text cache, so they stay valid when that one fills
        // up and starts afresh.
        const size_t index = size_t(entity.entityIndex());
        if (m_inserts.size() <= index)
            m_inserts.resize(index + 1, nullptr);
        if (!m_inserts[index]) {
            const QByteArray utf8 = insertStatementText(entity).toUtf8();
            if (sqlite3_prepare_v3(m_db, utf8.constData(), int(utf8.size()), SQLITE_PREPARE_PERSISTENT,
                                   &m_inserts[index], nullptr)
                != SQLITE_OK) {
                sqlite3_finalize(m_inserts[index]);
                // The slot stays null after a failure, so the caller sees an unprepared statement
                // and the next insert of this entity tries again.
                m_inserts[index] = nullptr;
            }
        }
        return m_inserts[index];
    }

    void clear()
    {
        // Has to run before the connection is closed: with statements left, sqlite3_close_v2()
        // keeps the connection alive until the last one is finalised. After it the cache is empty
        // but usable, and its destructor has nothing left to finalise.
        m_texts.clear();
        clearInserts();
    }

private:
    void clearInserts()
    {
        for (sqlite3_stmt *statement : m_inserts)
            sqlite3_finalize(statement);
        m_inserts.clear();
    }

    sqlite3 *m_db;
    SqlStatementCache m_texts;
    std::vector<sqlite3_stmt *> m_inserts; // by entity index
};

// Takes over the connection, which detach() later closes. The writer thread is not started here
// but by the first batch given to commitBehind().
Store::Store(QString path, sqlite3 *db, ObjectID nextId)
    : m_path(std::move(path)), m_db(db), m_statements(std::make_unique<StatementCache>(db)), m_nextId(nextId)
{
}

Store::~Store()
{
    detach();
}

Result<std::shared_ptr<Store>> Store::open(const QString &path)
{
    sqlite3 *db = nullptr;
    // NOMUTEX turns off SQLite's own locking of the connection, so two threads must not be in it
    // at once; the store's mutex and the wait for a pending batch see to that.
    const int rc = sqlite3_open_v2(QFile::encodeName(path).constData(), &db,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    // SQLite usually hands out a handle even when opening fails, and that one must be closed too.
    // The guard does so on every early return, until release() gives the connection to the store.
    std::unique_ptr<sqlite3, decltype(&sqlite3_close_v2)> guard(db, &sqlite3_close_v2);
    if (rc != SQLITE_OK) {
        return storeError(StoreError::cannotOpen,
                          db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString::fromUtf8(sqlite3_errstr(rc)));
    }
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, kBusyTimeoutMs);

    // An incompatible file is left exactly as it is: look before writing
    // anything, the journal mode included.
    if (Result<void> compatible = migrateLocked(db, false); !compatible) {
        // A plain SQLite failure is reported as cannotOpen, since to the caller the opening
        // failed. The incompatible code passes through unchanged, so the two cases can be told
        // apart.
        const Error &error = compatible.error();
        return error.code == int(StoreError::sqlite) ? storeError(StoreError::cannotOpen, error.message) : error;
    }
    {
        Statement statement(db, QStringLiteral("PRAGMA journal_mode = WAL"));
        if (!statement.prepared() || sqlite3_step(statement.get()) != SQLITE_ROW)
            return storeError(StoreError::cannotOpen, QString::fromUtf8(sqlite3_errmsg(db)));
    }
    if (Result<void> registered = registerPredicateSqlFunctions(db, true); !registered)
        return storeError(StoreError::cannotOpen, registered.error().message);
    // A page cache of Store::kPageCacheKiB: the indexes on uids and dates take each
    // new row to a random page, and with SQLite's small default cache every
    // save into a large library reads and spills those pages again.
    const QByteArray cacheSize = "PRAGMA cache_size = -" + QByteArray::number(Store::kPageCacheKiB);
    // The minus sign makes SQLite take the number as KiB instead of pages. The setting belongs to
    // the connection and not to the file, so it is made at each opening.
    if (Result<void> cached = execute(db, cacheSize.constData()); !cached)
        return storeError(StoreError::cannotOpen, cached.error().message);

    if (Result<void> begun = execute(db, "BEGIN IMMEDIATE"); !begun)
        return storeError(StoreError::cannotOpen, begun.error().message);
    // The checks run a second time, now under the write lock: between the first look and BEGIN
    // IMMEDIATE another process may have created or migrated the table.
    if (Result<void> migrated = migrateLocked(db, true); !migrated) {
        rollback(db);
        const Error &error = migrated.error();
        return error.code == int(StoreError::sqlite) ? storeError(StoreError::cannotOpen, error.message) : error;
    }
    if (Result<void> committed = execute(db, "COMMIT"); !committed) {
        rollback(db);
        return storeError(StoreError::cannotOpen, committed.error().message);
    }

    ObjectID nextId = 1;
    {
        // MAX over an empty table is NULL, which COALESCE turns into 0, so a new file starts at id
        // 1; with 41 as the greatest id it starts at 42.
        Statement statement(db, QStringLiteral("SELECT COALESCE(MAX(\"pk\"), 0) + 1 FROM \"record\""));
        if (!statement.prepared() || sqlite3_step(statement.get()) != SQLITE_ROW)
            return storeError(StoreError::cannotOpen, QString::fromUtf8(sqlite3_errmsg(db)));
        nextId = sqlite3_column_int64(statement.get(), 0);
    }
    return std::shared_ptr<Store>(new Store(path, guard.release(), nextId));
}

Result<std::shared_ptr<Store>> Store::openForReading(const QString &path)
{
    // Read-write without creating, but only queries (query_only): a
    // read-only handle could not set up the WAL index should the library's
    // store close meanwhile.
    sqlite3 *db = nullptr;
    const int rc =
        sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    std::unique_ptr<sqlite3, decltype(&sqlite3_close_v2)> guard(db, &sqlite3_close_v2);
    if (rc != SQLITE_OK) {
        return storeError(StoreError::cannotOpen,
                          db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString::fromUtf8(sqlite3_errstr(rc)));
    }
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    if (Result<void> readOnly = execute(db, "PRAGMA query_only = 1"); !readOnly)
        return storeError(StoreError::cannotOpen, readOnly.error().message);
    // Only the check runs, so a file of an older but still accepted version is opened as it is,
    // without being migrated.
    if (Result<void> compatible = migrateLocked(db, false); !compatible) {
        const Error &error = compatible.error();
        return error.code == int(StoreError::sqlite) ? storeError(StoreError::cannotOpen, error.message) : error;
    }
    if (Result<void> registered = registerPredicateSqlFunctions(db); !registered)
        return storeError(StoreError::cannotOpen, registered.error().message);
    // No ids are ever allocated through a reading store.
    return std::shared_ptr<Store>(new Store(path, guard.release(), 0));
}

Result<void> Store::beginSnapshot()
{
    const std::unique_lock locker = lockWritten();
    if (!m_db)
        return storeError(StoreError::notUsable, QStringLiteral("the store has been removed"));
    // A plain BEGIN takes no lock yet: the snapshot is fixed by the first read after it, and the
    // reads from then on see that state until endSnapshot(). Transactions do not nest in SQLite,
    // so a commit through this store fails while the snapshot is open.
    return execute(m_db, "BEGIN");
}

Result<void> Store::endSnapshot()
{
    const std::unique_lock locker = lockWritten();
    if (!m_db)
        return storeError(StoreError::notUsable, QStringLiteral("the store has been removed"));
    // Nothing was written, so COMMIT merely ends the read. Without a snapshot open, SQLite reports
    // an error, which is passed on.
    return execute(m_db, "COMMIT");
}

void Store::detach()
{
    // Waits for a batch being written, so the connection is not closed under the writer. A second
    // call, such as the destructor's after an explicit detach, finds null handles and closes
    // nothing.
    std::unique_lock locker = lockWritten();
    m_usable.store(false);
    if (m_db) {
        m_statements->clear();
        sqlite3_close_v2(m_db);
        m_db = nullptr;
    }
    m_stopWriter = true;
    m_behindChanged.notify_all();
    // The lock must go before the join: the writer needs the mutex to wake from its wait, see
    // m_stopWriter and return. The thread comparison keeps a thread from joining itself.
    locker.unlock();
    if (m_writer.joinable() && m_writer.get_id() != std::this_thread::get_id())
        m_writer.join();
    // The read connection has its own mutex, taken only after the store's has been released.
    // fetchRow() also lets go of one before taking the other, so the two are never held together
    // and cannot deadlock.
    std::lock_guard reading(m_readMutex);
    if (m_readDb) {
        m_readStatements->clear();
        sqlite3_close_v2(m_readDb);
        m_readDb = nullptr;
    }
    m_readDbFailed = true; // nothing is read beside the store any more
}

std::unique_lock<std::mutex> Store::lockWritten()
{
    std::unique_lock locker(m_mutex);
    // The writer runs its transaction without holding the mutex, so owning the mutex alone does
    // not mean the connection is free; `m_behind` being empty does. Callers therefore also see the
    // rows as they are after the pending batch.
    m_behindChanged.wait(locker, [this] { return !m_behind; });
    return locker;
}

void Store::commitBehind(SaveBatch batch)
{
    // Waiting here leaves at most one batch in flight and keeps batches in the order of the calls.
    // A caller that saves faster than the disk can write is held up at this point.
    std::unique_lock locker = lockWritten();
    if (!m_db) {
        // The call returns nothing, so a failure is stored for takeWriteBehindError(). An earlier
        // error is not overwritten: the first one is what gets reported.
        if (!m_behindError)
            m_behindError = storeError(StoreError::notUsable, QStringLiteral("the store has been removed"));
        return;
    }
    std::optional<SaveBatch> written = std::exchange(m_behindWritten, std::nullopt);
    // An empty batch queues nothing, but by now the call has waited for the batch before it.
    if (batch.isEmpty())
        return;
    // The ids are set under the same hold of the mutex as `m_behind`, so fetchRow() never sees a
    // pending batch with the ids of another. Inserted, updated and deleted records all count, as
    // the row of each differs before and after the batch.
    m_behindIds.clear();
    for (const SaveBatch::Insert &insert : batch.inserts)
        m_behindIds.insert(insert.id);
    for (const SaveBatch::Update &update : batch.updates)
        m_behindIds.insert(update.id);
    m_behindIds.insert(batch.deletes.begin(), batch.deletes.end());
    m_behind = std::move(batch);
    // The thread is started by the first batch and then waits for later ones. None is started once
    // the store is detached, because the test of `m_db` above returns first.
    if (!m_writer.joinable())
        m_writer = std::thread([this] { writeBehind(); });
    m_behindChanged.notify_all();
    locker.unlock(); // the last batch is freed outside the lock
}

Result<void> Store::takeWriteBehindError()
{
    // Waits for the pending batch, so its outcome is included. The error is handed out once: the
    // next call returns success unless another batch has failed since.
    std::unique_lock locker = lockWritten();
    m_behindWritten.reset();
    if (!m_behindError)
        return {};
    const Error error = *m_behindError;
    m_behindError.reset();
    return error;
}

void Store::writeBehind()
{
    std::unique_lock locker(m_mutex);
    for (;;) {
        m_behindChanged.wait(locker, [this] { return m_behind || m_stopWriter; });
        // A batch is looked for before the stop flag counts, so one that is still pending gets
        // written before the thread ends.
        if (!m_behind)
            return;
        const SaveBatch &batch = *m_behind;
        locker.unlock(); // everyone else waits for m_behind to go
        // Runs without the mutex despite the function's name. The reference into `m_behind` stays
        // good because the optional is replaced only by commitBehind(), which first waits for it
        // to be empty.
        const Result<void> written = commitTransactionLocked(batch);
        locker.lock();
        if (!written && !m_behindError)
            m_behindError = written.error();
        // The written batch is moved aside and not destroyed here, so the threads waiting for the
        // mutex are not held up while its values are freed; commitBehind() or
        // takeWriteBehindError() disposes of it later.
        m_behindWritten = std::exchange(m_behind, std::nullopt);
        m_behindIds.clear();
        m_behindChanged.notify_all();
    }
}

std::optional<Result<std::optional<StoredRow>>> Store::fetchRowBeside(ObjectID id)
{
    std::lock_guard reading(m_readMutex);
    // The connection is opened by the first read that needs it, and a failure is remembered so
    // that later reads do not try again. An empty result means there is no such connection and the
    // caller has to wait for the batch; it does not mean the row is missing.
    if (!m_readDb && !m_readDbFailed) {
        sqlite3 *db = nullptr;
        if (sqlite3_open_v2(QFile::encodeName(m_path).constData(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX,
                            nullptr)
            == SQLITE_OK) {
            sqlite3_busy_timeout(db, kBusyTimeoutMs);
            m_readDb = db;
            m_readStatements = std::make_unique<StatementCache>(db);
        } else {
            sqlite3_close_v2(db);
            m_readDbFailed = true;
        }
    }
    if (!m_readDb)
        return std::nullopt;
    // In WAL mode a reader does not wait for a writer: this sees the last committed state while
    // the batch's transaction is still open. The predicate functions are not registered on this
    // connection, so only SQL that does without them can run here.
    return fetchRowOn(m_readDb, *m_readStatements, id);
}

Result<std::vector<StoredRow>> Store::fetchRows(const RowQuery &query)
{
    QVariantList bindings;
    // The text and its bindings are made before the mutex is taken, so other threads wait only for
    // the database work.
    const QString sql = selectClause(query, columnList(), bindings);
    const std::unique_lock locker = lockWritten();
    return fetchRowsLocked(sql, bindings);
}

void Store::releaseMemory()
{
    {
        // The lock ends with this block, so no one waits for the store while the allocator is
        // being trimmed.
        const std::unique_lock locker = lockWritten();
        if (m_db)
            sqlite3_db_release_memory(m_db);
    }
    // The pages lie among other allocations: without a trim the allocator
    // keeps them resident for the next allocations of this process.
    malloc_trim(0);
}

qint64 Store::pageCacheBytes() const
{
    std::lock_guard locker(m_mutex);
    int used = 0;
    int highest = 0;
    if (!m_db || sqlite3_db_status(m_db, SQLITE_DBSTATUS_CACHE_USED, &used, &highest, 0) != SQLITE_OK)
        return 0;
    return used;
}

Result<QStringList> Store::queryPlan(const RowQuery &query)
{
    QVariantList bindings;
    // Goes through the same rewriting of bindings as fetchRowsOn(), so the plan belongs to the
    // text a fetch really runs. The statement is prepared for this call alone and does not take a
    // place in the cache.
    const SqlCondition shared = shareEqualBindings({selectClause(query, columnList(), bindings), bindings});
    const std::unique_lock locker = lockWritten();
    if (!m_db)
        return storeError(StoreError::notUsable, QStringLiteral("the store has been removed"));
    Statement statement(m_db, QStringLiteral("EXPLAIN QUERY PLAN ") + shared.sql);
    if (!statement.prepared())
        return sqliteError(m_db, QStringLiteral("cannot prepare the plan"));
    for (int i = 0; i < shared.bindings.size(); ++i) {
        // SQLite numbers parameters from 1, the list from 0. The values are bound because the
        // planner may take them into account.
        if (!statement.bind(i + 1, shared.bindings.at(i)))
            return sqliteError(m_db, QStringLiteral("cannot bind the plan"));
    }
    QStringList steps;
    int rc;
    while ((rc = sqlite3_step(statement.get())) == SQLITE_ROW)
        steps.append(QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(statement.get(), 3))));
    if (rc != SQLITE_DONE)
        return sqliteError(m_db, QStringLiteral("cannot read the plan"));
    return steps;
}

Result<std::vector<StoredRow>> Store::fetchColumns(const RowQuery &query, const QStringList &keys)
{
    const Schema &schema = Schema::shared();
    QString columns;
    for (const QString &key : keys) {
        // Column names cannot be bound as parameters, so each key must be a column of the schema
        // before it goes into the text. With no keys at all, the rows carry just their id and
        // entity.
        if (schema.columnIndex(key) < 0)
            return storeError(StoreError::sqlite, QStringLiteral("no column named \"%1\"").arg(key));
        columns += QStringLiteral(", ") % quoted(key);
    }
    QVariantList bindings;
    const QString sql = selectClause(query, columns, bindings);
    const std::unique_lock locker = lockWritten();
    return fetchRowsLocked(sql, bindings, &keys);
}

Result<QStringList> Store::uidsByTitle(const QList<const EntityDescription *> &entities, const QString &title,
                                       TitleMatch match)
{
    // The needle as the predicates' SQL binds a [cd] comparison's text.
    const QString needle = foldText(title, true, true);
    // A needle with half a surrogate pair cannot be written as UTF-8: the conversion would put a
    // replacement character in its place, and the search would be for another text. Such a needle
    // finds nothing, like an empty one.
    if (needle.isEmpty() || !QStringView(needle).isValidUtf16() || entities.isEmpty())
        return QStringList();
    QVariantList bindings;
    // IS NOT treats NULL as a value, so a record whose flag is absent counts as not deleted. With
    // <> the test would itself be NULL and the row would be dropped.
    QString sql = QStringLiteral("SELECT \"pk\", \"entity\", \"uid\" FROM \"record\" WHERE ") % entityTest(entities)
        % QStringLiteral(" AND \"deleted_\" IS NOT 1 AND ");
    if (match == TitleMatch::contains) {
        sql += QStringLiteral("instr(mx_fold(\"title\", 3), ?) > 0");
    } else {
        // SQLite's substr counts characters (code points) of a text.
        sql += QStringLiteral("substr(mx_fold(\"title\", 3), 1, ?) = ?");
        // The length is counted in code points to agree with substr(): an emoji outside the basic
        // plane followed by "a" is three units in a QString but binds 2. It is bound ahead of the
        // needle, as its mark comes first.
        bindings.append(qint64(needle.toUcs4().size()));
    }
    bindings.append(needle);
    sql += QStringLiteral(" ORDER BY \"pk\" ASC");
    static const QStringList keys{QStringLiteral("uid")};
    const std::unique_lock locker = lockWritten();
    Result<std::vector<StoredRow>> rows = fetchRowsLocked(sql, bindings, &keys);
    if (!rows)
        return rows.error();
    QStringList uids;
    for (const StoredRow &row : rows.value()) {
        // There is one key, so each row has exactly one value. It is not a text when the uid is
        // NULL or the entity has no such attribute; those rows are passed over, and the list can
        // be shorter than the number of matches.
        const QVariant &uid = row.values.front();
        if (uid.typeId() == QMetaType::QString)
            uids.append(uid.toString());
    }
    return uids;
}

Result<std::optional<StoredRow>> Store::fetchRow(ObjectID id)
{
    std::unique_lock locker(m_mutex);
    // With no batch pending, the row is read over the main connection at once. With one pending
    // that includes this id, the call waits for it, so the caller gets the row as the batch leaves
    // it.
    if (m_behind && m_db && !m_behindIds.count(id)) {
        // A record the batch being written leaves alone: its row is the same
        // before and after the batch.
        locker.unlock();
        if (std::optional<Result<std::optional<StoredRow>>> beside = fetchRowBeside(id))
            return std::move(*beside);
        // Reached when there is no second connection. The mutex was free in between, so the batch
        // may be done, another may have come or the store may be detached; hence the fresh wait
        // and the test of `m_db` after it.
        locker.lock();
    }
    m_behindChanged.wait(locker, [this] { return !m_behind; });
    if (!m_db)
        return storeError(StoreError::notUsable, QStringLiteral("the store has been removed"));
    return fetchRowOn(m_db, *m_statements, id);
}

Result<std::vector<StoredRow>> Store::fetchRows(const std::vector<ObjectID> &ids)
{
    std::unique_lock locker(m_mutex);
    if (m_behind) {
        // Each row as fetchRow() reads it while a batch is written behind.
        locker.unlock();
        // Sorted and without duplicates, to give the same result as the SQL below, which returns
        // each row once in id order: {7, 3, 7} gives rows 3 and 7. Ids without a row are left out
        // in both ways.
        std::vector<ObjectID> ordered = ids;
        std::sort(ordered.begin(), ordered.end());
        ordered.erase(std::unique(ordered.begin(), ordered.end()), ordered.end());
        std::vector<StoredRow> rows;
        for (ObjectID id : ordered) {
            Result<std::optional<StoredRow>> row = fetchRow(id);
            if (!row)
                return row.error();
            if (row.value())
                rows.push_back(std::move(*row.value()));
        }
        return rows;
    }
    // The ids travel as one JSON array in one parameter, so the text is the same for any number of
    // them: one cached statement serves all calls, and SQLite's limit on parameters does not
    // apply.
    static const QString sql = QStringLiteral("SELECT \"pk\", \"entity\"") % columnList()
        % QStringLiteral(" FROM \"record\" WHERE \"pk\" IN (SELECT \"value\" FROM json_each(?)) ORDER BY \"pk\" ASC");
    return fetchRowsLocked(sql, {idArray(ids)});
}

QString Store::idArray(const std::vector<ObjectID> &ids)
{
    // Ids 3 and 7 give [3,7]; no ids give [], for which json_each() yields no rows and the fetch
    // finds nothing.
    QByteArray list = QByteArrayLiteral("[");
    for (ObjectID id : ids) {
        if (list.size() > 1)
            list += ',';
        list += QByteArray::number(id);
    }
    list += ']';
    return QString::fromLatin1(list);
}

Result<std::optional<StoredRow>> Store::fetchRowOn(sqlite3 *db, StatementCache &statements, ObjectID id)
{
    // The row's entity first, then only its columns: a record's entity uses
    // a third of the table's columns.
    static const QString entitySql = QStringLiteral("SELECT \"entity\" FROM \"record\" WHERE \"pk\" = ?");
    const EntityDescription *entity = nullptr;
    {
        // The block ends the use of this statement before the second one is asked for: a full
        // cache finalises all its statements then, and the guard would go on to reset a freed one.
        Statement statement(statements.statement(entitySql));
        if (!statement.prepared() || !statement.bind(1, QVariant(id)))
            return sqliteError(db, QStringLiteral("cannot prepare the fetch"));
        const int rc = sqlite3_step(statement.get());
        if (rc == SQLITE_DONE)
            return std::optional<StoredRow>();
        if (rc != SQLITE_ROW)
            return sqliteError(db, QStringLiteral("the fetch failed"));
        entity = Schema::shared().entity(
            QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(statement.get(), 0)),
                              sqlite3_column_bytes(statement.get(), 0)));
    }
    if (!entity)
        return std::optional<StoredRow>(); // a kind this program does not know
    // The address of the entity's own name list is passed on purpose: fetchRowsOn() compares the
    // pointers and then reads the columns by attribute index. An equal list at another address
    // would be looked up key by key.
    Result<std::vector<StoredRow>> rows =
        fetchRowsOn(db, statements, entityRowSql(*entity), {QVariant(id)}, &entity->attributeNames());
    if (!rows)
        return rows.error();
    // The two reads are separate statements, and outside a transaction a commit over another
    // connection can delete the row between them. That counts as not found, not as an error.
    if (rows.value().empty())
        return std::optional<StoredRow>();
    return std::optional<StoredRow>(std::move(rows.value().front()));
}

Result<std::vector<StoredRow>> Store::fetchRowsLocked(const QString &sql, const QVariantList &bindings,
                                                      const QStringList *keys)
{
    // The caller holds the lock from lockWritten(), or has seen under the mutex that no batch is
    // pending. This test turns a fetch after detach() into an error instead of a use of a null
    // connection.
    if (!m_db)
        return storeError(StoreError::notUsable, QStringLiteral("the store has been removed"));
    return fetchRowsOn(m_db, *m_statements, sql, bindings, keys);
}

Result<std::vector<StoredRow>> Store::fetchRowsOn(sqlite3 *db, StatementCache &statements, const QString &sql,
                                                  const QVariantList &bindings, const QStringList *keys)
{
    const SqlCondition shared = shareEqualBindings({sql, bindings});
    // The statement is borrowed from the cache and stays valid until the next one is asked for, so
    // nothing in the loop below may request another from `statements`.
    Statement statement(statements.statement(shared.sql));
    if (!statement.prepared())
        return sqliteError(db, QStringLiteral("cannot prepare the fetch"));
    for (int i = 0; i < shared.bindings.size(); ++i) {
        if (!statement.bind(i + 1, shared.bindings.at(i)))
            return sqliteError(db, QStringLiteral("cannot bind the fetch"));
    }
    const Schema &schema = Schema::shared();
    std::vector<StoredRow> rows;
    // The entity of the rows before, and the keys' attributes in it: rows
    // come mostly of one entity, looked up once.
    std::optional<QByteArray> entityName;
    const EntityDescription *entity = nullptr;
    std::vector<const AttributeDescription *> keyAttributes;
    int rc;
    while ((rc = sqlite3_step(statement.get())) == SQLITE_ROW) {
        sqlite3_stmt *stmt = statement.get();
        const QByteArrayView name(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 1)),
                                  sqlite3_column_bytes(stmt, 1));
        // The view points into SQLite's memory and is good only until the next step, so a new name
        // is copied. The comparison itself allocates nothing, and the schema is searched only when
        // the entity changes from one row to the next.
        if (!entityName || name != *entityName) {
            entityName = name.toByteArray();
            entity = schema.entity(QString::fromUtf8(name));
            keyAttributes.clear();
            if (entity && keys && keys != &entity->attributeNames()) {
                for (const QString &key : *keys)
                    keyAttributes.push_back(entity->attribute(key));
            }
        }
        if (!entity)
            continue; // a kind this program does not know: not part of its world
        StoredRow row;
        row.id = sqlite3_column_int64(stmt, 0);
        row.entity = entity;
        // The three branches match three SELECT layouts, each after the id and entity in columns 0
        // and 1. For an attribute of index 4 and schema column 11, the entity's own SELECT has it
        // in column 6 and the full list in column 13; with chosen keys its place in the key list
        // decides.
        if (keys == &entity->attributeNames()) {
            // The entity's own columns, in attribute order.
            row.values.reserve(entity->attributeCount());
            for (const AttributeDescription &attribute : entity->attributes())
                row.values.push_back(columnValue(stmt, 2 + attribute.index, attribute.kind));
        } else if (keys) {
            row.values.reserve(keyAttributes.size());
            for (size_t i = 0; i < keyAttributes.size(); ++i) {
                const AttributeDescription *attribute = keyAttributes[i];
                // A key the row's entity does not have still takes its place, as an invalid value,
                // so values.at(i) belongs to key i in each row.
                row.values.push_back(attribute ? columnValue(stmt, 2 + int(i), attribute->kind) : QVariant());
            }
        } else {
            row.values.reserve(entity->attributeCount());
            for (const AttributeDescription &attribute : entity->attributes())
                row.values.push_back(columnValue(stmt, 2 + attribute.column, attribute.kind));
        }
        rows.push_back(std::move(row));
    }
    // The loop also ends on an error, such as a busy database or a failed read. The rows gathered
    // so far are then discarded, so a caller never takes part of a result for the whole.
    if (rc != SQLITE_DONE)
        return sqliteError(db, QStringLiteral("the fetch failed"));
    return rows;
}

Result<qint64> Store::countRows(const RowQuery &query)
{
    QVariantList bindings;
    const QString sql = selectClause(query, std::nullopt, bindings);
    const SqlCondition shared = shareEqualBindings({sql, bindings});
    const std::unique_lock locker = lockWritten();
    if (!m_db)
        return storeError(StoreError::notUsable, QStringLiteral("the store has been removed"));
    Statement statement(m_statements->statement(shared.sql));
    if (!statement.prepared())
        return sqliteError(m_db, QStringLiteral("cannot prepare the count"));
    for (int i = 0; i < shared.bindings.size(); ++i) {
        if (!statement.bind(i + 1, shared.bindings.at(i)))
            return sqliteError(m_db, QStringLiteral("cannot bind the count"));
    }
    // COUNT(*) yields one row even when nothing matches, with 0 in it, so anything other than a
    // row is a failure.
    if (sqlite3_step(statement.get()) != SQLITE_ROW)
        return sqliteError(m_db, QStringLiteral("the count failed"));
    return qint64(sqlite3_column_int64(statement.get(), 0));
}

Result<void> Store::commit(const SaveBatch &batch)
{
    // Waits for a batch written behind, so batches reach the database in the order they were
    // handed over, whichever way each is committed.
    const std::unique_lock locker = lockWritten();
    return commitTransactionLocked(batch);
}

Result<bool> Store::suspendSearchIndexes()
{
    const std::unique_lock locker = lockWritten();
    if (!m_db)
        return storeError(StoreError::notUsable, QStringLiteral("the store has been removed"));
    if (m_searchIndexesSuspended)
        return true;
    bool empty = false;
    // The look for documents and the dropping share one transaction that holds the write lock, so
    // no other connection can add a document in between. The result is true when the indexes are
    // now gone, false when documents exist and the indexes were kept.
    const Result<void> suspended = inTransaction(m_db, [this, &empty]() -> Result<void> {
        {
            Statement documents(m_db, QStringLiteral("SELECT EXISTS (SELECT 1 FROM \"record\" WHERE \"entity\" = '%1')")
                                          .arg(kDocumentSchemaEntityName));
            if (!documents.prepared() || sqlite3_step(documents.get()) != SQLITE_ROW)
                return sqliteError(m_db, QStringLiteral("cannot look for documents"));
            // The result is taken out of the statement before the block ends it. Its read must be
            // over before the indexes are dropped, as SQLite refuses to drop one while a SELECT is
            // running on the same connection.
            empty = sqlite3_column_int(documents.get(), 0) == 0;
        }
        return empty ? dropSearchIndexes(m_db) : Result<void>();
    });
    if (!suspended)
        return suspended.error();
    // Set only after the commit, so the flag follows what is in the file. It lives in memory
    // alone: if the process ends before restoreSearchIndexes(), the next open() makes the indexes
    // again through migrateLocked().
    m_searchIndexesSuspended = empty;
    return empty;
}

Result<void> Store::restoreSearchIndexes()
{
    const std::unique_lock locker = lockWritten();
    if (!m_db)
        return storeError(StoreError::notUsable, QStringLiteral("the store has been removed"));
    if (!m_searchIndexesSuspended)
        return {};
    // After a failure the flag stays set, so the call can be repeated; once it has succeeded,
    // further calls do nothing.
    if (Result<void> made = inTransaction(m_db, [this] { return createSearchIndexes(m_db); }); !made)
        return made;
    m_searchIndexesSuspended = false;
    return {};
}

Result<void> Store::commitTransactionLocked(const SaveBatch &batch)
{
    // The caller has the connection to itself, either through lockWritten() or as the writer with
    // its batch pending. An empty batch succeeds without a transaction and is not counted in
    // `m_commits`, which goes up only after a successful COMMIT.
    if (!m_db)
        return storeError(StoreError::notUsable, QStringLiteral("the store has been removed"));
    if (batch.isEmpty())
        return {};
    Result<void> committed = inTransaction(m_db, [this, &batch] { return commitLocked(batch); });
    if (committed)
        m_commits.fetch_add(1);
    return committed;
}

Result<void> Store::commitLocked(const SaveBatch &batch)
{
    // Declared outside the loops so that it outlives each statement: the guard clears the bindings
    // at the end of a round, and only the next round frees the bytes they pointed to.
    std::vector<QByteArray> keep; // what the running statement has bound
    for (const SaveBatch::Insert &insert : batch.inserts) {
        keep.clear();
        Statement statement(m_statements->insertStatement(*insert.entity));
        if (!statement.prepared())
            return sqliteError(m_db, QStringLiteral("cannot prepare an insert"));
        // Parameters 1 and 2 are the id and the entity's name, and the attribute of index n has
        // number n + 3. After a failed binding the remaining ones are skipped and the statement is
        // not run.
        bool bound = sqlite3_bind_int64(statement.get(), 1, insert.id) == SQLITE_OK
            && statement.bindStored(2, AttributeKind::text, insert.entity->name(), keep);
        for (const AttributeDescription &attribute : insert.entity->attributes()) {
            bound = bound && statement.bindStored(3 + attribute.index, attribute.kind, insert.values.at(attribute.index), keep);
        }
        if (!bound || sqlite3_step(statement.get()) != SQLITE_DONE)
            return sqliteError(m_db, QStringLiteral("cannot insert record %1").arg(insert.id));
    }
    for (const SaveBatch::Update &update : batch.updates) {
        // Without changed attributes the SET clause would be empty, which is not valid SQL.
        if (update.indexes.empty())
            continue;
        QStringList assignments;
        for (int index : update.indexes)
            assignments.append(quoted(update.entity->attributes().at(index).name) % QStringLiteral(" = ?"));
        // The text depends only on which attributes changed and in what order, so updates of the
        // same attributes share a cached statement whatever the record.
        Statement statement(m_statements->statement(QStringLiteral("UPDATE \"record\" SET ")
                                                    % assignments.join(QStringLiteral(", "))
                                                    % QStringLiteral(" WHERE \"pk\" = ?")));
        if (!statement.prepared())
            return sqliteError(m_db, QStringLiteral("cannot prepare an update"));
        bool bound = true;
        int position = 1;
        keep.clear();
        for (size_t i = 0; i < update.indexes.size(); ++i) {
            // Here the values run parallel to `indexes`, unlike those of an insert, which are
            // found by attribute index. With indexes {2, 5}, values 0 and 1 go to parameters 1 and
            // 2, and the record's id to parameter 3.
            const AttributeDescription &attribute = update.entity->attributes().at(update.indexes[i]);
            bound = bound && statement.bindStored(position++, attribute.kind, update.values.at(i), keep);
        }
        bound = bound && statement.bind(position, QVariant(update.id));
        if (!bound || sqlite3_step(statement.get()) != SQLITE_DONE)
            return sqliteError(m_db, QStringLiteral("cannot update record %1").arg(update.id));
    }
    for (ObjectID id : batch.deletes) {
        Statement statement(m_statements->statement(QStringLiteral("DELETE FROM \"record\" WHERE \"pk\" = ?")));
        // Deleting an id that has no row changes nothing and still counts as done; the same is
        // true of an update.
        if (!statement.prepared() || !statement.bind(1, QVariant(id)) || sqlite3_step(statement.get()) != SQLITE_DONE)
            return sqliteError(m_db, QStringLiteral("cannot delete record %1").arg(id));
    }
    // Runs in the batch's transaction and after all its records, so a failure here rolls those
    // back as well. No guard holds a borrowed statement at this point, so the shared cache may
    // start afresh.
    return applyStagedTextIndexWrites(m_db, m_statements->texts());
}

} // namespace kelvara
