/*
 * Reads the rows of one entity from the record table into memory and inserts such rows again
 * through one prepared statement, so that the same SQLite work can be timed without the store's
 * classes around it. The select and the insert take their column list from one helper, which ties
 * a value's place in a row to its column and to its bind position. A connection from
 * openBareDatabase() carries the SQL functions that the table's triggers call. The inserts
 * therefore only stage text index entries, and these are written before the commit.
 */
#include "BareRows.h"

#include "core/model/PredicateSql.h"
#include "core/model/SearchIndexes.h"
#include "core/model/SqlStatementCache.h"
#include "core/model/Store.h"

#include <QFile>
#include <QSet>
#include <QStringList>

#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>

namespace kelvara {

namespace {

// The object id comes first and the attributes follow in entity order: attributes uid and title
// give "pk", "uid", "title". readBareRows() and insertBareRows() both rely on this order, so a
// change here moves the values of both alike.
QString columnNames(const EntityDescription &entity)
{
    QStringList names{QStringLiteral("\"pk\"")};
    for (const AttributeDescription &attribute : entity.attributes())
        names.append(u'"' + attribute.name + u'"');
    return names.join(QStringLiteral(", "));
}

// Callers do not check the result: a statement that does not compile prints its SQL with SQLite's
// message and ends the program. The caller finalizes the statement.
sqlite3_stmt *prepare(sqlite3 *db, const QString &sql)
{
    sqlite3_stmt *statement = nullptr;
    const QByteArray utf8 = sql.toUtf8();
    if (sqlite3_prepare_v2(db, utf8.constData(), int(utf8.size()), &statement, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "%s: %s\n", utf8.constData(), sqlite3_errmsg(db));
        std::abort();
    }
    return statement;
}

// The storage class of the value decides the QVariant's type, not the column's declared type.
// insertBareRows() switches on the same four types, so a class added here needs a case there.
QVariant columnValue(sqlite3_stmt *statement, int column)
{
    switch (sqlite3_column_type(statement, column)) {
    case SQLITE_INTEGER:
        return qint64(sqlite3_column_int64(statement, column));
    case SQLITE_FLOAT:
        return sqlite3_column_double(statement, column);
    case SQLITE_TEXT:
        return QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(statement, column)),
                                 sqlite3_column_bytes(statement, column));
    case SQLITE_BLOB:
        return QByteArray(static_cast<const char *>(sqlite3_column_blob(statement, column)),
                          sqlite3_column_bytes(statement, column));
    // SQLITE_NULL ends here, and the invalid QVariant is bound as NULL again on insert.
    default:
        return {};
    }
}

} // namespace

// The text ends after the table name, so that a condition can be appended. The attributes start at
// result column 2, behind the id and the entity.
QString bareSelectColumns(const EntityDescription &entity)
{
    QString sql = QStringLiteral("SELECT \"pk\", \"entity\"");
    for (const AttributeDescription &attribute : entity.attributes())
        sql += QStringLiteral(", \"") + attribute.name + u'"';
    return sql + QStringLiteral(" FROM \"record\"");
}

// The statement must stand on a row; nothing is stepped here. Integers add their value, floats
// their truncated value, texts their UTF-16 length and blobs their byte count: 7, 12.9, "abc" and
// NULL give 7 + 12 + 3 + 0 = 22.
qint64 readBareColumns(sqlite3_stmt *statement)
{
    qint64 sum = 0;
    const int columns = sqlite3_column_count(statement);
    for (int column = 0; column < columns; ++column) {
        switch (sqlite3_column_type(statement, column)) {
        case SQLITE_INTEGER:
            sum += sqlite3_column_int64(statement, column);
            break;
        case SQLITE_FLOAT:
            sum += qint64(sqlite3_column_double(statement, column));
            break;
        case SQLITE_TEXT: {
            const QString text = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(statement, column)),
                                                   sqlite3_column_bytes(statement, column));
            sum += text.size();
            break;
        }
        case SQLITE_BLOB:
            sum += sqlite3_column_bytes(statement, column);
            sqlite3_column_blob(statement, column);
            break;
        default:
            break;
        }
    }
    return sum;
}

// The caller closes the connection. Without SQLITE_OPEN_CREATE a missing file ends the program
// instead of becoming an empty database, and without the mutex only one thread at a time may use
// the connection.
sqlite3 *openBareDatabase(const QString &path)
{
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr)
        != SQLITE_OK)
        std::abort();
    sqlite3_exec(db, "PRAGMA journal_mode = WAL", nullptr, nullptr, nullptr);
    // SQLite takes a negative cache_size as KiB and a positive one as a number of pages, hence the
    // minus sign.
    const QByteArray cacheSize = "PRAGMA cache_size = -" + QByteArray::number(Store::kPageCacheKiB);
    sqlite3_exec(db, cacheSize.constData(), nullptr, nullptr, nullptr); // the store's own
    // The store's triggers (the text search index) call its SQL functions;
    // like the store's connection, this one stages the index entries.
    if (!registerPredicateSqlFunctions(db, true))
        std::abort();
    return db;
}

// Every row of the entity is read and the uids are filtered in memory. A null `uids` keeps all
// rows, while an empty list keeps none.
std::vector<BareRow> readBareRows(const QString &path, const EntityDescription &entity, const QStringList *uids)
{
    sqlite3 *db = openBareDatabase(path);
    sqlite3_stmt *select = prepare(db, QStringLiteral("SELECT ") + columnNames(entity)
                                           + QStringLiteral(" FROM \"record\" WHERE \"entity\" = ? ORDER BY \"pk\""));
    // SQLITE_STATIC makes no copy, so these bytes must live until the statement is finalized.
    const QByteArray name = entity.name().toUtf8();
    sqlite3_bind_text(select, 1, name.constData(), int(name.size()), SQLITE_STATIC);
    // The id takes column 0, so an attribute at index 2 is found in column 3.
    const int uidColumn = 1 + entity.indexOf(QStringLiteral("uid"));
    const QSet<QString> wanted = uids ? QSet<QString>(uids->cbegin(), uids->cend()) : QSet<QString>();
    std::vector<BareRow> rows;
    while (sqlite3_step(select) == SQLITE_ROW) {
        BareRow row;
        row.reserve(size_t(1 + entity.attributeCount()));
        for (int column = 0; column <= entity.attributeCount(); ++column)
            row.push_back(columnValue(select, column));
        if (!uids || wanted.contains(row[size_t(uidColumn)].toString()))
            rows.push_back(std::move(row));
    }
    sqlite3_finalize(select);
    sqlite3_close_v2(db);
    return rows;
}

void insertBareRows(sqlite3 *db, const EntityDescription &entity, const std::vector<BareRow> &rows)
{
    QString marks = QStringLiteral("?, ?");
    for (int i = 0; i < entity.attributeCount(); ++i)
        marks += QStringLiteral(", ?");
    sqlite3_stmt *insert = prepare(db, QStringLiteral("INSERT INTO \"record\" (") + columnNames(entity)
                                           + QStringLiteral(", \"entity\") VALUES (") + marks + u')');
    const QString entityName = entity.name();
    // The entity is bound last: three attributes make five marks, with the id at 1, the attributes
    // at 2 to 4 and the entity at 5.
    const int entityPosition = entity.attributeCount() + 2;
    sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    // Owns the encoded bytes of the current row, which are bound without a copy and must last
    // until the step. When the vector grows, the QByteArrays move but their heap data stays where
    // it is.
    std::vector<QByteArray> keep;
    for (const BareRow &row : rows) {
        keep.clear();
        const auto bindText = [&](int position, const QString &text) {
            keep.push_back(text.toUtf8());
            sqlite3_bind_text64(insert, position, keep.back().constData(), sqlite3_uint64(keep.back().size()),
                                SQLITE_STATIC, SQLITE_UTF8);
        };
        bindText(entityPosition, entityName);
        for (size_t i = 0; i < row.size(); ++i) {
            const QVariant &value = row[i];
            const int position = int(i) + 1;
            switch (value.typeId()) {
            case QMetaType::LongLong:
                sqlite3_bind_int64(insert, position, value.toLongLong());
                break;
            case QMetaType::Double:
                sqlite3_bind_double(insert, position, value.toDouble());
                break;
            case QMetaType::QString:
                bindText(position, value.toString());
                break;
            case QMetaType::QByteArray:
                keep.push_back(value.toByteArray());
                sqlite3_bind_blob64(insert, position, keep.back().constData(), sqlite3_uint64(keep.back().size()),
                                    SQLITE_STATIC);
                break;
            default:
                break; // NULL: the bindings are cleared after every row
            }
        }
        if (sqlite3_step(insert) != SQLITE_DONE) {
            std::fprintf(stderr, "bare insert: %s\n", sqlite3_errmsg(db));
            std::abort();
        }
        sqlite3_reset(insert);
        // sqlite3_reset() keeps the bindings, so without this a NULL would take the value of the
        // row before it.
        sqlite3_clear_bindings(insert);
    }
    // The triggers have only staged the text index entries by now. Writing them before COMMIT puts
    // the rows and their entries into one transaction.
    SqlStatementCache statements(db);
    if (!applyStagedTextIndexWrites(db, statements)) {
        std::fprintf(stderr, "bare text index: %s\n", sqlite3_errmsg(db));
        std::abort();
    }
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_finalize(insert);
}

// Runs three transactions in turn. They cannot be one, since insertBareRows() begins its own and
// SQLite does not nest BEGIN.
void insertBareRowsIndexedAfter(sqlite3 *db, const EntityDescription &entity, const std::vector<BareRow> &rows)
{
    const auto inTransaction = [db](Result<void> (*step)(sqlite3 *)) {
        sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        if (!step(db) || sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
            std::fprintf(stderr, "bare search indexes: %s\n", sqlite3_errmsg(db));
            std::abort();
        }
    };
    inTransaction(dropSearchIndexes);
    insertBareRows(db, entity, rows);
    inTransaction(createSearchIndexes);
}

} // namespace kelvara
