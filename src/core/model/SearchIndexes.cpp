#include "core/model/SearchIndexes.h"

#include "core/model/Schema.h"
#include "core/model/SqlStatementCache.h"
#include "core/model/Store.h"

#include <QHash>

#include <sqlite3.h>
#include <unicode/uchar.h>

namespace kelvara {

namespace {

// The revision of foldText()'s rules the folded index was built with; raise
// it when those rules change, so that existing indexes are rebuilt.
constexpr int kFoldingRevision = 1;

// How many segments of one level FTS5 lets gather before it merges them.
constexpr int kTextIndexAutomerge = 8;

// One text index: an FTS5 table over some attributes of the documents.
struct TextIndex
{
    QString table;
    QStringList keys;
    bool folded; // the columns hold mx_fold(value, 3), else the value
    // For a folded index: the table of the folded texts themselves (rowid =
    // "pk"), which its entries are made from and deleted by.
    QString texts;

    // Where the store's own connection stages the index's writes until the
    // end of its transaction.
    QString pendingTable() const { return table + QStringLiteral("_pending"); }

    // "content", "notes" ... or, with a row prefix, the values stored:
    // mx_fold(new."content", 3) ...
    QString columns(const QString &row = {}) const
    {
        QStringList list;
        for (const QString &key : keys) {
            if (row.isEmpty())
                list.append(u'"' + key + u'"');
            else
                list.append(folded ? QStringLiteral("mx_fold(%1\"%2\", 3)").arg(row, key)
                                   : QStringLiteral("%1\"%2\"").arg(row, key));
        }
        return list.join(QStringLiteral(", "));
    }

    // What its rows are made with; a stored state that differs means a rebuild.
    QString state() const
    {
        if (!folded)
            return QStringLiteral("exact 1");
        UVersionInfo version;
        u_getUnicodeVersion(version);
        char text[U_MAX_VERSION_STRING_LENGTH];
        u_versionToString(version, text);
        return QStringLiteral("fold %1, unicode %2").arg(kFoldingRevision).arg(QString::fromLatin1(text));
    }
};

const QList<TextIndex> &textIndexes()
{
    static const QList<TextIndex> indexes{
        {QStringLiteral("record_text"),
         {QStringLiteral("content"), QStringLiteral("notes"), QStringLiteral("title"), QStringLiteral("name"),
          QStringLiteral("currencyCode")},
         true, QString(kFoldedTextsTable)},
        {QStringLiteral("record_tags"), {QStringLiteral("tagsJson")}, false, {}},
    };
    return indexes;
}

Error indexError(sqlite3 *db, const QString &what)
{
    return Error::make(QString::fromLatin1(kStoreErrorDomain), StoreError::sqlite,
                       what + QStringLiteral(": ") + QString::fromUtf8(sqlite3_errmsg(db)));
}

Result<void> run(sqlite3 *db, const QString &sql)
{
    if (sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, nullptr) == SQLITE_OK)
        return {};
    return indexError(db, QStringLiteral("the search indexes"));
}

QString quotedText(const QString &text)
{
    return u'\'' + QString(text).replace(u'\'', QStringLiteral("''")) + u'\'';
}

Result<std::optional<QString>> storedState(sqlite3 *db, const QString &table)
{
    sqlite3_stmt *statement = nullptr;
    const QByteArray sql = QByteArrayLiteral("SELECT \"value\" FROM \"record_text_state\" WHERE \"key\" = ")
        + quotedText(table).toUtf8();
    if (sqlite3_prepare_v2(db, sql.constData(), -1, &statement, nullptr) != SQLITE_OK) {
        sqlite3_finalize(statement);
        return indexError(db, QStringLiteral("cannot read the state of ") + table);
    }
    std::optional<QString> state;
    const int rc = sqlite3_step(statement);
    if (rc == SQLITE_ROW)
        state = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(statement, 0)));
    sqlite3_finalize(statement);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE)
        return indexError(db, QStringLiteral("cannot read the state of ") + table);
    return state;
}

// Makes the table, index or trigger (`type`) of `sql`, replacing one of that
// name made otherwise (by an earlier version): whether it made it.
Result<bool> makeSchemaObject(sqlite3 *db, const char *type, const QString &name, const QString &sql)
{
    sqlite3_stmt *statement = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT \"sql\" FROM \"sqlite_master\" WHERE \"type\" = ? AND \"name\" = ?", -1,
                           &statement, nullptr)
        != SQLITE_OK) {
        sqlite3_finalize(statement);
        return indexError(db, QStringLiteral("cannot read the %1 %2").arg(QLatin1String(type), name));
    }
    const QByteArray utf8 = name.toUtf8();
    sqlite3_bind_text(statement, 1, type, -1, SQLITE_STATIC);
    sqlite3_bind_text(statement, 2, utf8.constData(), int(utf8.size()), SQLITE_STATIC);
    std::optional<QString> existing;
    if (sqlite3_step(statement) == SQLITE_ROW)
        existing = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(statement, 0)));
    sqlite3_finalize(statement);
    if (existing == sql)
        return false;
    if (existing) {
        const QString drop = QStringLiteral("DROP %1 \"%2\"").arg(QString::fromLatin1(type).toUpper(), name);
        if (Result<void> dropped = run(db, drop); !dropped)
            return dropped.error();
    }
    if (Result<void> made = run(db, sql); !made)
        return made.error();
    return true;
}

Result<void> ensureSchemaObject(sqlite3 *db, const char *type, const QString &name, const QString &sql)
{
    const Result<bool> made = makeSchemaObject(db, type, name, sql);
    if (!made)
        return made.error();
    return {};
}

// A B-tree index of the documents: its name, its columns and the condition
// of a partial index (empty for an index of every record).
struct DocumentIndex
{
    QString name;
    QString columns;
    QString condition;
};

Result<void> ensureIndex(sqlite3 *db, const DocumentIndex &index)
{
    QString sql = QStringLiteral("CREATE INDEX \"%1\" ON \"record\" (%2)").arg(index.name, index.columns);
    if (!index.condition.isEmpty())
        sql += QStringLiteral(" WHERE ") + index.condition;
    return ensureSchemaObject(db, "index", index.name, sql);
}

// A trigger's statements that add (`command` NULL) or delete ('delete')
// the index entry of the document in `row` ("new" or "old"): straight into
// the index, or, on a connection that stages its writes, into the pending
// table. A folded index takes its entries from its table of folded texts:
// an addition folds the document's texts into it first, a deletion deletes
// by the texts it holds (those the entry was made with) and then them.
QString indexEntryStatements(const TextIndex &index, const char *command, const QString &row)
{
    const QString document = QStringLiteral("%1.\"entity\" = %2").arg(row, quotedText(kDocumentSchemaEntityName));
    const QString entries = QStringLiteral("INSERT INTO \"%1\" (\"%1\", rowid, %2) SELECT %3NOT mx_text_staged(); "
                                           "INSERT INTO \"%4\" (\"command\", \"pk\", %2) SELECT %3mx_text_staged();");
    if (index.texts.isEmpty()) {
        const QString values = QStringLiteral("%1, %2.\"pk\", %3 WHERE %4 AND ")
                                   .arg(QLatin1String(command), row, index.columns(row + u'.'), document);
        return entries.arg(index.table, index.columns(), values, index.pendingTable());
    }
    const QString values = QStringLiteral("%1, rowid, %2 FROM \"%3\" WHERE rowid = %4.\"pk\" AND ")
                               .arg(QLatin1String(command), index.columns(), index.texts, row);
    const QString indexed = entries.arg(index.table, index.columns(), values, index.pendingTable());
    if (QLatin1String(command) == QLatin1String("NULL")) {
        return QStringLiteral("INSERT OR REPLACE INTO \"%1\" (rowid, %2) SELECT %3.\"pk\", %4 WHERE %5; ")
                   .arg(index.texts, index.columns(), row, index.columns(row + u'.'), document)
            + indexed;
    }
    return indexed + QStringLiteral(" DELETE FROM \"%1\" WHERE rowid = %2.\"pk\";").arg(index.texts, row);
}

Result<void> createTextIndex(sqlite3 *db, const TextIndex &index)
{
    const QString insertNew = indexEntryStatements(index, "NULL", QStringLiteral("new"));
    const QString deleteOld = indexEntryStatements(index, "'delete'", QStringLiteral("old"));
    const QString tables[] = {
        QStringLiteral("CREATE VIRTUAL TABLE IF NOT EXISTS \"%1\" USING fts5(%2, tokenize = 'trigram case_sensitive 1', "
                       "content = '', columnsize = 0)")
            .arg(index.table, index.columns()),
        QStringLiteral("CREATE TABLE IF NOT EXISTS \"%1\" (\"seq\" INTEGER PRIMARY KEY, \"command\" TEXT, \"pk\" "
                       "INTEGER, %2)")
            .arg(index.pendingTable(), index.columns()),
        // FTS5 merges its segments once 4 of a level are there, so that
        // every entry of a large library was rewritten again and again and
        // each save cost more as the library grew; at 8 a save into 200,000
        // documents costs about half as much, and a search reads a few more
        // segments.
        QStringLiteral("INSERT INTO \"%1\" (\"%1\", rank) SELECT 'automerge', %2 WHERE NOT EXISTS (SELECT 1 FROM "
                       "\"%1_config\" WHERE \"k\" = 'automerge' AND \"v\" = %2)")
            .arg(index.table, QString::number(kTextIndexAutomerge)),
    };
    for (const QString &sql : tables) {
        if (Result<void> result = run(db, sql); !result)
            return result;
    }
    bool textsMade = false;
    if (!index.texts.isEmpty()) {
        const Result<bool> made = makeSchemaObject(
            db, "table", index.texts, QStringLiteral("CREATE TABLE \"%1\" (%2)").arg(index.texts, index.columns()));
        if (!made)
            return made.error();
        textsMade = made.value();
    }
    // The folded texts of every document, from the rows.
    const auto fillTexts = [&index] {
        return QStringLiteral("INSERT INTO \"%1\" (rowid, %2) SELECT \"pk\", %3 FROM \"record\" WHERE \"entity\" = %4")
            .arg(index.texts, index.columns(), index.columns(QStringLiteral("\"record\".")),
                 quotedText(kDocumentSchemaEntityName));
    };
    const std::pair<QString, QString> triggers[] = {
        {index.table + QStringLiteral("_insert"),
         QStringLiteral("CREATE TRIGGER \"%1_insert\" AFTER INSERT ON \"record\" BEGIN %2 END").arg(index.table, insertNew)},
        {index.table + QStringLiteral("_delete"),
         QStringLiteral("CREATE TRIGGER \"%1_delete\" AFTER DELETE ON \"record\" BEGIN %2 END").arg(index.table, deleteOld)},
        {index.table + QStringLiteral("_update"),
         QStringLiteral("CREATE TRIGGER \"%1_update\" AFTER UPDATE OF \"pk\", \"entity\", %2 ON \"record\" BEGIN %3 %4 END")
             .arg(index.table, index.columns(), deleteOld, insertNew)},
    };
    for (const auto &[name, sql] : triggers) {
        if (Result<void> result = ensureSchemaObject(db, "trigger", name, sql); !result)
            return result;
    }

    const Result<std::optional<QString>> stored = storedState(db, index.table);
    if (!stored)
        return stored.error();
    const QString running = index.state();
    if (stored.value() == running) {
        // The folded texts went missing (the index made with the same
        // folding): made from the rows, the index stays.
        if (textsMade)
            return run(db, fillTexts());
        return {};
    }
    // New, or made otherwise: rebuilt from the rows.
    QStringList rebuild{
        QStringLiteral("DELETE FROM \"%1\"").arg(index.pendingTable()),
        QStringLiteral("INSERT INTO \"%1\" (\"%1\") VALUES ('delete-all')").arg(index.table),
    };
    if (index.texts.isEmpty()) {
        rebuild.append(QStringLiteral("INSERT INTO \"%1\" (rowid, %2) SELECT \"pk\", %3 FROM \"record\" WHERE \"entity\" = %4")
                           .arg(index.table, index.columns(), index.columns(QStringLiteral("\"record\".")),
                                quotedText(kDocumentSchemaEntityName)));
    } else {
        rebuild.append(QStringLiteral("DELETE FROM \"%1\"").arg(index.texts));
        rebuild.append(fillTexts());
        rebuild.append(QStringLiteral("INSERT INTO \"%1\" (rowid, %2) SELECT rowid, %2 FROM \"%3\"")
                           .arg(index.table, index.columns(), index.texts));
    }
    rebuild.append(QStringLiteral("INSERT OR REPLACE INTO \"record_text_state\" (\"key\", \"value\") VALUES (%1, %2)")
                       .arg(quotedText(index.table), quotedText(running)));
    for (const QString &sql : std::as_const(rebuild)) {
        if (Result<void> result = run(db, sql); !result)
            return result;
    }
    return {};
}

QString quotedColumns(const QStringList &keys)
{
    QStringList columns;
    for (const QString &key : keys)
        columns.append(u'"' + key + u'"');
    return columns.join(QStringLiteral(", "));
}

// The B-tree indexes of the documents.
QList<DocumentIndex> documentIndexes()
{
    QList<DocumentIndex> indexes{
        {QStringLiteral("record_document_list"),
         quotedColumns(QStringList{QStringLiteral("entity")} + documentListIndexKeys()), {}},
        {QStringLiteral("record_document_state"),
         QStringLiteral("\"entity\", \"deleted_\", \"archived\", \"confirmed\""), {}},
        {QString(kDocumentAmountsIndex), quotedColumns(QStringList{QStringLiteral("pk")} + documentAmountsIndexKeys()),
         QStringLiteral("\"entity\" = ") + quotedText(kDocumentSchemaEntityName)},
    };
    for (const char *key : {"gross", "amount"}) {
        indexes.append({QStringLiteral("record_entity_%1_value").arg(QString::fromLatin1(key)),
                        QStringLiteral("\"entity\", ") + *valueIndexExpression(QString::fromLatin1(key)), {}});
    }
    return indexes;
}

// The documents of each tag (kTagDocumentsTable). Its rows are defined by
// the same test as the tag predicates: for the uid of every tag record, the
// documents whose tagsJson contains the text "<uid>":true, so that the rows
// of one tag are exactly the documents its predicate finds. Triggers on both
// sides keep it so: a document's write replaces its rows, a tag's insert
// finds its documents, the last record of a uid takes that uid's rows along.
class TagDocuments
{
public:
    static Result<void> create(sqlite3 *db)
    {
        const Result<QString> table = tableStatement(db);
        if (!table)
            return table.error();
        const Result<bool> made = makeSchemaObject(db, "table", QString(kTagDocumentsTable), table.value());
        if (!made)
            return made.error();
        if (made.value()) {
            // New, or of other columns: filled from the records.
            const QString tagUid = QStringLiteral("\"tag\".\"uid\"");
            const QString documentRow = QStringLiteral("\"document\".");
            const QString fill =
                insertRows(tagUid, documentRow,
                           QStringLiteral("FROM \"record\" AS \"tag\" JOIN \"record\" AS \"document\" ON ")
                               + isDocument(documentRow) + QStringLiteral(" AND ") + holds(documentRow, tagUid)
                               + QStringLiteral(" WHERE ") + isTag(QStringLiteral("\"tag\".")));
            if (Result<void> result = run(db, fill); !result)
                return result;
        }
        const QString index = QString(kTagDocumentsTable) + QStringLiteral("_pk");
        if (Result<void> result = ensureSchemaObject(
                db, "index", index, QStringLiteral("CREATE INDEX \"%1\" ON \"%2\" (\"pk\")").arg(index, kTagDocumentsTable));
            !result)
            return result;
        for (const auto &[name, sql] : triggers()) {
            if (Result<void> result = ensureSchemaObject(db, "trigger", name, sql); !result)
                return result;
        }
        return {};
    }

    static QStringList dropStatements()
    {
        QStringList statements;
        for (const auto &[name, sql] : triggers())
            statements.append(QStringLiteral("DROP TRIGGER IF EXISTS \"%1\"").arg(name));
        statements.append(QStringLiteral("DROP TABLE IF EXISTS \"%1\"").arg(kTagDocumentsTable));
        return statements;
    }

private:
    // The columns after "tag" and "pk", as the narrow index of the amounts
    // holds them: each of the record table's own type, so that comparisons
    // convert their operands as they do on the records.
    static Result<QString> tableStatement(sqlite3 *db)
    {
        sqlite3_stmt *statement = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT \"name\", \"type\" FROM pragma_table_info('record')", -1, &statement,
                               nullptr)
            != SQLITE_OK) {
            sqlite3_finalize(statement);
            return indexError(db, QStringLiteral("cannot read the columns of the records"));
        }
        QHash<QString, QString> types;
        while (sqlite3_step(statement) == SQLITE_ROW) {
            types.insert(QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(statement, 0))),
                         QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(statement, 1))));
        }
        sqlite3_finalize(statement);
        QStringList columns{QStringLiteral("\"tag\" TEXT NOT NULL"), QStringLiteral("\"pk\" INTEGER NOT NULL")};
        for (const QString &key : documentAmountsIndexKeys()) {
            const QString type = types.value(key);
            columns.append(u'"' + key + u'"' + (type.isEmpty() ? QString() : u' ' + type));
        }
        return QStringLiteral("CREATE TABLE \"%1\" (%2, PRIMARY KEY (\"tag\", \"pk\")) WITHOUT ROWID")
            .arg(kTagDocumentsTable, columns.join(QStringLiteral(", ")));
    }

    static QString isDocument(const QString &row)
    {
        return row + QStringLiteral("\"entity\" = ") + quotedText(kDocumentSchemaEntityName);
    }

    static QString isTag(const QString &row)
    {
        return row + QStringLiteral("\"entity\" = ") + quotedText(kTagSchemaEntityName) + QStringLiteral(" AND ")
            + row + QStringLiteral("\"uid\" IS NOT NULL");
    }

    // The tag predicate's test (mxTagPredicate) of the document in `row`
    // for the tag uid `uid`.
    static QString holds(const QString &row, const QString &uid)
    {
        return QStringLiteral("instr(%1\"tagsJson\", '\"' || %2 || '\":true') > 0").arg(row, uid);
    }

    static QString insertRows(const QString &uid, const QString &row, const QString &from)
    {
        QStringList values;
        for (const QString &key : documentAmountsIndexKeys())
            values.append(row + u'"' + key + u'"');
        return QStringLiteral("INSERT OR IGNORE INTO \"%1\" (\"tag\", \"pk\", %2) SELECT %3, %4\"pk\", %5 %6")
            .arg(kTagDocumentsTable, quotedColumns(documentAmountsIndexKeys()), uid, row,
                 values.join(QStringLiteral(", ")), from);
    }

    static QList<std::pair<QString, QString>> triggers()
    {
        const QString table(kTagDocumentsTable);
        const QString tagRow = QStringLiteral("\"tag\".");
        const QString tagUid = QStringLiteral("\"tag\".\"uid\"");
        const QString documentRow = QStringLiteral("\"document\".");
        const QString newRow = QStringLiteral("new.");
        const QString oldRow = QStringLiteral("old.");
        const QString newUid = QStringLiteral("new.\"uid\"");
        const QString tagEntity = quotedText(kTagSchemaEntityName);
        const QString both = QStringLiteral(" AND ");
        // The rows of the document in "new", when it is one with tags, for
        // every tag (an untagged document reads no tag record).
        const QString insertDocument =
            insertRows(tagUid, newRow,
                       QStringLiteral("FROM \"record\" AS \"tag\" WHERE ") + isDocument(newRow) + both
                           + QStringLiteral("new.\"tagsJson\" IS NOT NULL") + both + isTag(tagRow) + both
                           + holds(newRow, tagUid))
            + u';';
        const QString deleteDocument = QStringLiteral("DELETE FROM \"%1\" WHERE \"pk\" = old.\"pk\";").arg(table);
        // The rows of the tag in "new", when it is one, for every document.
        const QString insertTag =
            insertRows(newUid, documentRow,
                       QStringLiteral("FROM \"record\" AS \"document\" WHERE ") + isTag(newRow) + both
                           + isDocument(documentRow) + both + holds(documentRow, newUid))
            + u';';
        // The rows of the tag in "old", unless another tag record keeps its uid.
        const QString deleteTag =
            QStringLiteral("DELETE FROM \"%1\" WHERE old.\"entity\" = %2 AND \"tag\" = old.\"uid\" AND NOT "
                           "EXISTS (SELECT 1 FROM \"record\" WHERE \"entity\" = %2 AND \"uid\" = old.\"uid\");")
                .arg(table, tagEntity);
        const auto trigger = [&table](const char *suffix, const QString &event, const QString &when,
                                      const QString &body) {
            const QString name = table + u'_' + QLatin1String(suffix);
            return std::pair{name, QStringLiteral("CREATE TRIGGER \"%1\" AFTER %2 ON \"record\" WHEN %3 BEGIN %4 END")
                                       .arg(name, event, when, body)};
        };
        const QString insert = QStringLiteral("INSERT");
        const QString remove = QStringLiteral("DELETE");
        return {
            trigger("insert", insert, isDocument(newRow), insertDocument),
            trigger("update", QStringLiteral("UPDATE OF \"pk\", ") + quotedColumns(documentAmountsIndexKeys()),
                    isDocument(oldRow) + QStringLiteral(" OR ") + isDocument(newRow),
                    deleteDocument + u' ' + insertDocument),
            trigger("delete", remove, isDocument(oldRow), deleteDocument),
            trigger("tag_insert", insert, isTag(newRow), insertTag),
            trigger("tag_update", QStringLiteral("UPDATE OF \"entity\", \"uid\""),
                    QStringLiteral("old.\"entity\" = %1 OR new.\"entity\" = %1").arg(tagEntity),
                    deleteTag + u' ' + insertTag),
            trigger("tag_delete", remove, isTag(oldRow), deleteTag),
        };
    }
};

} // namespace

std::optional<QString> foldedTextsTable(const QString &key)
{
    for (const TextIndex &index : textIndexes()) {
        if (!index.texts.isEmpty() && index.keys.contains(key))
            return index.texts;
    }
    return std::nullopt;
}

std::optional<QString> textSearchTable(const QString &key, bool folded)
{
    for (const TextIndex &index : textIndexes()) {
        if (index.folded == folded && index.keys.contains(key))
            return index.table;
    }
    return std::nullopt;
}

QString textSearchMatchExpression(const QStringList &keys, const QString &needle)
{
    QString quoted = needle;
    quoted.replace(u'"', QStringLiteral("\"\""));
    return u'{' + keys.join(u' ') + QStringLiteral("} : \"") + quoted + u'"';
}

const QStringList &documentListIndexKeys()
{
    static const QStringList keys{
        QStringLiteral("deleted_"),        QStringLiteral("archived"),    QStringLiteral("confirmed"),
        QStringLiteral("star"),            QStringLiteral("credit"),      QStringLiteral("busy"),
        QStringLiteral("date"),            QStringLiteral("importGroupDate"), QStringLiteral("paymentDate"),
        QStringLiteral("doctype"),         QStringLiteral("gross"),       QStringLiteral("amount"),
        QStringLiteral("contact"),         QStringLiteral("category"),    QStringLiteral("asset"),
        QStringLiteral("tagsJson"),
    };
    return keys;
}

const QStringList &documentAmountsIndexKeys()
{
    static const QStringList keys{
        QStringLiteral("entity"),       QStringLiteral("deleted_"),    QStringLiteral("archived"),
        QStringLiteral("confirmed"),    QStringLiteral("star"),        QStringLiteral("credit"),
        QStringLiteral("doctype"),      QStringLiteral("date"),        QStringLiteral("paymentDate"),
        QStringLiteral("gross"),        QStringLiteral("tax"),         QStringLiteral("amount"),
        QStringLiteral("currencyCode"), QStringLiteral("exchangeRate"), QStringLiteral("tagsJson"),
    };
    return keys;
}

std::optional<QString> valueIndexExpression(const QString &key)
{
    if (key != u"gross" && key != u"amount")
        return std::nullopt;
    return QStringLiteral("CAST(\"%1\" AS REAL)").arg(key);
}

Result<void> createSearchIndexes(sqlite3 *db)
{
    for (const DocumentIndex &index : documentIndexes()) {
        if (Result<void> result = ensureIndex(db, index); !result)
            return result;
    }
    if (Result<void> result =
            run(db, QStringLiteral("CREATE TABLE IF NOT EXISTS \"record_text_state\" (\"key\" TEXT PRIMARY KEY, "
                                   "\"value\" TEXT)"));
        !result)
        return result;
    for (const TextIndex &index : textIndexes()) {
        if (Result<void> result = createTextIndex(db, index); !result)
            return result;
    }
    return TagDocuments::create(db);
}

Result<void> applyStagedTextIndexWrites(sqlite3 *db, SqlStatementCache &statements)
{
    // The texts of the statements, per text index: whether any entry waits,
    // the write of the entries in order, the emptying of the pending table.
    struct Staged
    {
        QString table, any, apply, clear;
    };
    static const QList<Staged> staged = [] {
        QList<Staged> list;
        for (const TextIndex &index : textIndexes()) {
            list.append({index.table,
                         QStringLiteral("SELECT EXISTS (SELECT 1 FROM \"%1\")").arg(index.pendingTable()),
                         QStringLiteral("INSERT INTO \"%1\" (\"%1\", rowid, %2) SELECT \"command\", \"pk\", %2 FROM "
                                        "\"%3\" ORDER BY \"seq\"")
                             .arg(index.table, index.columns(), index.pendingTable()),
                         QStringLiteral("DELETE FROM \"%1\"").arg(index.pendingTable())});
        }
        return list;
    }();
    // Runs a cached statement to its first row or its end and resets it:
    // whether it gave a row with a non-zero first column.
    const auto step = [&](const QString &sql, const QString &table) -> Result<bool> {
        sqlite3_stmt *statement = statements.statement(sql);
        const int rc = statement ? sqlite3_step(statement) : SQLITE_ERROR;
        const bool answer = rc == SQLITE_ROW && sqlite3_column_int(statement, 0) != 0;
        if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
            const Error error = indexError(db, QStringLiteral("cannot write the pending entries of ") + table);
            sqlite3_reset(statement);
            return error;
        }
        sqlite3_reset(statement);
        return answer;
    };
    for (const Staged &index : staged) {
        const Result<bool> pending = step(index.any, index.table);
        if (!pending)
            return pending.error();
        if (!pending.value())
            continue;
        for (const QString *sql : {&index.apply, &index.clear}) {
            if (const Result<bool> done = step(*sql, index.table); !done)
                return done.error();
        }
    }
    return {};
}

Result<void> dropSearchIndexes(sqlite3 *db)
{
    QStringList statements;
    for (const TextIndex &index : textIndexes()) {
        for (const char *event : {"insert", "update", "delete"})
            statements.append(
                QStringLiteral("DROP TRIGGER IF EXISTS \"%1_%2\"").arg(index.table, QLatin1String(event)));
    }
    for (const DocumentIndex &index : documentIndexes())
        statements.append(QStringLiteral("DROP INDEX IF EXISTS \"%1\"").arg(index.name));
    statements.append(TagDocuments::dropStatements());
    // Without its state a text index is filled from the rows when next made.
    statements.append(QStringLiteral("DELETE FROM \"record_text_state\""));
    for (const QString &sql : std::as_const(statements)) {
        if (Result<void> result = run(db, sql); !result)
            return result;
    }
    return {};
}

} // namespace kelvara
