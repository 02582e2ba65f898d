#pragma once

#include <QHash>
#include <QString>

struct sqlite3;
struct sqlite3_stmt;

namespace kelvara {

// The prepared statements of one SQLite connection, by SQL text, kept for
// reuse: preparing a statement over many columns costs more than running
// it. Holds at most `capacity` statements and starts afresh when full (the
// texts of fetches vary with their predicates), so a statement is valid only
// until the next call of statement().
//
// Threading: not thread-safe; its owner guards the connection.
class SqlStatementCache
{
public:
    explicit SqlStatementCache(sqlite3 *db, qsizetype capacity = 64) : m_db(db), m_capacity(capacity) {}
    ~SqlStatementCache() { clear(); }
    Q_DISABLE_COPY_MOVE(SqlStatementCache)

    // The prepared statement of the text, as its last user left it (callers
    // reset it); nullptr when it does not prepare (sqlite3_errmsg() tells
    // why).
    sqlite3_stmt *statement(const QString &sql);
    void clear();

private:
    sqlite3 *m_db;
    qsizetype m_capacity;
    QHash<QString, sqlite3_stmt *> m_statements;
};

} // namespace kelvara
