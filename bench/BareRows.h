#pragma once

// The bare side of the benchmarks' insert figures: the rows of one entity as
// the record table stores them, read back from a database the layer wrote,
// and inserted again with one prepared SQLite statement over the same
// columns as the layer's insert, texts encoded to UTF-8 at bind time as the
// layer does. So the bare figure is the same SQLite work without the layer.

#include "core/model/Schema.h"

#include <QString>
#include <QVariant>

#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace kelvara {

// One row: the object id, then one value per attribute of the entity in
// attribute order, in its storage form (qint64, double, QString, QByteArray;
// invalid for NULL).
using BareRow = std::vector<QVariant>;

// The rows of the entity (exactly that kind) in the database at `path`, in
// object id order; those with `uids` only when given.
std::vector<BareRow> readBareRows(const QString &path, const EntityDescription &entity,
                                  const QStringList *uids = nullptr);

// Inserts the rows in one transaction; aborts on any failure.
void insertBareRows(sqlite3 *db, const EntityDescription &entity, const std::vector<BareRow> &rows);

// Inserts the rows into a table without documents as the store fills it in
// a fresh build: without the search indexes, which are then made from the
// rows (dropSearchIndexes(), createSearchIndexes()).
void insertBareRowsIndexedAfter(sqlite3 *db, const EntityDescription &entity, const std::vector<BareRow> &rows);

// "SELECT pk, entity, <the entity's attributes> FROM record": the columns the
// record store reads of a row of the entity.
QString bareSelectColumns(const EntityDescription &entity);

// Reads every column of the statement's current row as its storage class,
// texts decoded into QString as the store does; answers a sum of what it
// read, which keeps the compiler from dropping the reads.
qint64 readBareColumns(sqlite3_stmt *statement);

// Opens the database for bare statements as the store opens its own (WAL,
// the store's page cache, no mutex, the store's SQL functions, which its
// triggers call); aborts on failure.
sqlite3 *openBareDatabase(const QString &path);

} // namespace kelvara
