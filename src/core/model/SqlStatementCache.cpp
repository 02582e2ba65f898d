/*
 * Serves a text from the hash when it is there and prepares it otherwise; a full cache is
 * finalised whole before the new statement goes in, so a hit leaves the other statements valid.
 */
#include "core/model/SqlStatementCache.h"

#include <sqlite3.h>

namespace kelvara {

sqlite3_stmt *SqlStatementCache::statement(const QString &sql)
{
    const auto found = m_statements.constFind(sql);
    if (found != m_statements.constEnd())
        return found.value();
    if (m_statements.size() >= m_capacity)
        clear();
    const QByteArray utf8 = sql.toUtf8();
    sqlite3_stmt *prepared = nullptr;
    if (sqlite3_prepare_v3(m_db, utf8.constData(), int(utf8.size()), SQLITE_PREPARE_PERSISTENT, &prepared, nullptr)
        != SQLITE_OK) {
        sqlite3_finalize(prepared);
        return nullptr;
    }
    // Failures are not kept: their text is prepared anew next time.
    m_statements.insert(sql, prepared);
    return prepared;
}

void SqlStatementCache::clear()
{
    for (sqlite3_stmt *statement : std::as_const(m_statements))
        sqlite3_finalize(statement);
    m_statements.clear();
}

} // namespace kelvara
