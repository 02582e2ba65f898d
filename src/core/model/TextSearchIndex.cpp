/*
 * Keeps a contentless FTS5 trigram index over folded columns of the document rows in "record", for
 * substring searches. createTextSearchIndex() creates the tables and triggers, then compares the
 * stored folding text with the running one and refills the index when they differ. From then on
 * the triggers carry inserts, updates and deletes over. The SQL calls mx_fold, so a connection
 * must have that function registered before it refills the index or writes document rows.
 */
#include "core/model/TextSearchIndex.h"

#include "core/model/Schema.h"
#include "core/model/Store.h"

#include <sqlite3.h>
#include <unicode/uchar.h>

namespace kelvara {

namespace {

// The revision of mxFold()'s rules the index was built with; raise it when
// those rules change, so that existing indexes are rebuilt.
constexpr int kFoldingRevision = 1;

// Takes the message the connection holds for its latest failure, so it has to run before another
// SQLite call on `db` replaces it.
Error indexError(sqlite3 *db, const QString &what)
{
    return Error::make(QString::fromLatin1(kStoreErrorDomain), StoreError::sqlite,
                       what + QStringLiteral(": ") + QString::fromUtf8(sqlite3_errmsg(db)));
}

Result<void> run(sqlite3 *db, const QString &sql)
{
    if (sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, nullptr) == SQLITE_OK)
        return {};
    return indexError(db, QStringLiteral("the text search index"));
}

// The folding the running program applies, as "record_text_state" keeps it.
QString runningFolding()
{
    // The version comes from the ICU library in use at run time, so an ICU update that brings new
    // Unicode data changes this text and forces a rebuild even when kFoldingRevision stays the
    // same.
    UVersionInfo version;
    u_getUnicodeVersion(version);
    char text[U_MAX_VERSION_STRING_LENGTH];
    u_versionToString(version, text);
    return QStringLiteral("fold %1, unicode %2").arg(kFoldingRevision).arg(QString::fromLatin1(text));
}

// "content, notes, ..." and "mx_fold(<row>.content, 3), ..." for the keys.
QString columnList(const QString &prefix = {})
{
    // Both forms walk the same keys in the same order, which is what pairs each folded value with
    // its column in the INSERT statements.
    QStringList columns;
    for (const QString &key : textSearchIndexKeys())
        columns.append(prefix.isEmpty() ? u'"' + key + u'"'
                                        : QStringLiteral("mx_fold(%1\"%2\", 3)").arg(prefix, key));
    return columns.join(QStringLiteral(", "));
}

// Trigger bodies cannot hold bound parameters, so the entity name is spliced in as a quoted SQL
// literal.
QString documentEntity()
{
    return u'\'' + kDocumentSchemaEntityName + u'\'';
}

Result<std::optional<QString>> storedFolding(sqlite3 *db)
{
    sqlite3_stmt *statement = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT \"value\" FROM \"record_text_state\" WHERE \"key\" = 'folding'", -1, &statement,
                           nullptr)
        != SQLITE_OK) {
        sqlite3_finalize(statement);
        return indexError(db, QStringLiteral("cannot read the text search index's state"));
    }
    // Stays empty when the table has no such row, as in a new database; that is not an error and
    // leads the caller to fill the index.
    std::optional<QString> folding;
    const int rc = sqlite3_step(statement);
    if (rc == SQLITE_ROW)
        folding = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(statement, 0)));
    // Finalizing frees the column text, so it has been copied into `folding` before this.
    sqlite3_finalize(statement);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE)
        return indexError(db, QStringLiteral("cannot read the text search index's state"));
    return folding;
}

Result<void> createTriggers(sqlite3 *db)
{
    const QString table = QString::fromLatin1(kTextSearchTable);
    const QString insertNew = QStringLiteral("INSERT INTO \"%1\" (rowid, %2) SELECT new.\"pk\", %3 WHERE new.\"entity\" = %4;")
                                  .arg(table, columnList(), columnList(QStringLiteral("new.")), documentEntity());
    // A contentless table does not keep the indexed text, so FTS5 removes an entry only through
    // this 'delete' command, given the very values that were indexed. Folding the old row again
    // yields them only while the folding is the one used at insertion, which is why a changed
    // folding calls for a full rebuild.
    const QString deleteOld =
        QStringLiteral("INSERT INTO \"%1\" (\"%1\", rowid, %2) SELECT 'delete', old.\"pk\", %3 WHERE old.\"entity\" = %4;")
            .arg(table, columnList(), columnList(QStringLiteral("old.")), documentEntity());
    // A new "pk" moves the entry to another rowid, and a new "entity" can bring a row into the
    // index or take it out, so both are watched beside the text columns.
    QStringList watched{QStringLiteral("\"pk\""), QStringLiteral("\"entity\"")};
    watched.append(columnList());
    // The update trigger deletes before it inserts, since both may concern the same rowid. The
    // WHERE in each half is tested on its own: a row that becomes a document is only inserted, one
    // that ceases to be a document only deleted.
    const QString statements[] = {
        QStringLiteral("CREATE TRIGGER IF NOT EXISTS \"record_text_insert\" AFTER INSERT ON \"record\" BEGIN %1 END")
            .arg(insertNew),
        QStringLiteral("CREATE TRIGGER IF NOT EXISTS \"record_text_delete\" AFTER DELETE ON \"record\" BEGIN %1 END")
            .arg(deleteOld),
        QStringLiteral("CREATE TRIGGER IF NOT EXISTS \"record_text_update\" AFTER UPDATE OF %1 ON \"record\" BEGIN %2 %3 END")
            .arg(watched.join(QStringLiteral(", ")), deleteOld, insertNew),
    };
    for (const QString &sql : statements) {
        if (Result<void> result = run(db, sql); !result)
            return result;
    }
    return {};
}

} // namespace

const QStringList &textSearchIndexKeys()
{
    static const QStringList keys{QStringLiteral("content"), QStringLiteral("notes"), QStringLiteral("title"),
                                  QStringLiteral("name"), QStringLiteral("currencyCode")};
    return keys;
}

bool isTextSearchIndexed(const QString &key)
{
    return textSearchIndexKeys().contains(key);
}

QString textSearchMatchExpression(const QStringList &keys, const QString &foldedNeedle)
{
    // Doubled quotes keep the needle one phrase, so FTS5 operators inside it are plain text: keys
    // title and notes with needle a"b give {title notes} : "a""b". The needle must already be
    // folded like the columns, and one shorter than three characters forms no trigram and matches
    // nothing.
    QString needle = foldedNeedle;
    needle.replace(u'"', QStringLiteral("\"\""));
    return u'{' + keys.join(u' ') + QStringLiteral("} : \"") + needle + u'"';
}

Result<void> createTextSearchIndex(sqlite3 *db)
{
    const QString table = QString::fromLatin1(kTextSearchTable);
    // The tokenizer can compare case exactly because the columns arrive folded.
    if (Result<void> result = run(db, QStringLiteral("CREATE VIRTUAL TABLE IF NOT EXISTS \"%1\" USING fts5(%2, "
                                                     "tokenize = 'trigram case_sensitive 1', content = '', "
                                                     "columnsize = 0)")
                                          .arg(table, columnList()));
        !result)
        return result;
    if (Result<void> result = run(db, QStringLiteral("CREATE TABLE IF NOT EXISTS \"record_text_state\" "
                                                     "(\"key\" TEXT PRIMARY KEY, \"value\" TEXT)"));
        !result)
        return result;
    if (Result<void> result = createTriggers(db); !result)
        return result;

    // Read only after the state table has been created above; otherwise preparing the query would
    // fail on a new database.
    const Result<std::optional<QString>> folding = storedFolding(db);
    if (!folding)
        return folding.error();
    const QString running = runningFolding();
    // An absent stored value never equals the running text, so a new index goes on to be filled.
    // Emptying comes first, or rows indexed earlier would be entered twice.
    if (folding.value() == running)
        return {};
    // New, or made with another folding: the index is rebuilt from the rows.
    if (Result<void> result = run(db, QStringLiteral("INSERT INTO \"%1\" (\"%1\") VALUES ('delete-all')").arg(table));
        !result)
        return result;
    // "pk" becomes the rowid, as in the triggers, so a match leads straight back to its record.
    if (Result<void> result = run(db, QStringLiteral("INSERT INTO \"%1\" (rowid, %2) SELECT \"pk\", %3 FROM \"record\" "
                                                     "WHERE \"entity\" = %4")
                                          .arg(table, columnList(), columnList(QStringLiteral("\"record\".")),
                                               documentEntity()));
        !result)
        return result;
    QString quoted = running;
    quoted.replace(u'\'', QStringLiteral("''"));
    // Written last: if emptying or refilling fails, the old state remains and the next call
    // rebuilds again.
    return run(db, QStringLiteral("INSERT OR REPLACE INTO \"record_text_state\" (\"key\", \"value\") "
                                  "VALUES ('folding', '%1')")
                       .arg(quoted));
}

} // namespace kelvara
