/*
 * Reads the records of an SQLite store laid out with Z-prefixed tables and columns, working on a
 * private copy of its files. Opening copies the database with its log, opens the copy, checks its
 * pages, and then loads the entity numbers and table columns on which later queries are built.
 * Rows become loosely typed objects, whose accessors return a value only when the stored type
 * fits. Relationships are followed by further queries keyed on the row number. The byte limit is
 * shared state: once a read exceeds it, the recorded error makes later row reads give nothing, so
 * callers must look at that error before taking an empty result as no records.
 */
#include "core/create/EarlierStore.h"
#include "core/create/EarlierStoreModel.h"
#include "core/foundation/files/FileSystemSupport.h"
#include "core/foundation/files/PrivateTemporaryFolder.h"
#include "core/foundation/logging/MxLogger.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QTimeZone>

#include <sqlite3.h>

#include <cmath>
#include <sys/stat.h>

namespace kelvara {
namespace {

// Seconds from 1970-01-01 to 2001-01-01, both UTC.
constexpr qint64 kReferenceDateOffset = 978307200;
// Texts and blobs larger than this are refused by SQLite while reading.
constexpr int kMaxValueBytes = 256 * 1024 * 1024;

// Quotes a name for use as an SQL identifier, doubling inner quotes: a"b becomes "a""b". Names
// read from the store's own schema go through here before they enter a statement.
QString quoted(const QString &identifier)
{
    QString escaped = identifier;
    escaped.replace(u'"', QStringLiteral("\"\""));
    return u'"' + escaped + u'"';
}

// Maps a model name to its name in the store, for columns and entity tables alike: creationDate
// becomes ZCREATIONDATE. Lookups in m_columns compare case-sensitively, so the upper-casing
// matters.
QString columnName(const QString &name) { return u'Z' + name.toUpper(); }

QString sqliteMessage(sqlite3 *db) { return QString::fromUtf8(sqlite3_errmsg(db)); }

// Owns one prepared statement and finalizes it on scope exit, which keeps the early returns below
// from leaking it. Finalizing a null statement does nothing, so a failed prepare() needs no
// special case. A copy would finalize the same statement twice.
struct Statement
{
    sqlite3_stmt *stmt = nullptr;
    ~Statement() { sqlite3_finalize(stmt); }
};

bool prepare(sqlite3 *db, const QString &sql, Statement &statement)
{
    return sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &statement.stmt, nullptr) == SQLITE_OK;
}

// Converts by the type of the stored value, not the declared column type, since SQLite lets any
// row hold another type. The accessors of EarlierObject rely on the four resulting types:
// LongLong, Double, QString and QByteArray.
QVariant columnValue(sqlite3_stmt *stmt, int column)
{
    switch (sqlite3_column_type(stmt, column)) {
    case SQLITE_INTEGER:
        return qint64(sqlite3_column_int64(stmt, column));
    case SQLITE_FLOAT:
        return sqlite3_column_double(stmt, column);
    case SQLITE_TEXT: {
        // The text is fetched before its length, because fetching may convert the value and change
        // its byte count. Passing the length keeps text after an embedded NUL.
        const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(stmt, column));
        return QString::fromUtf8(text, sqlite3_column_bytes(stmt, column));
    }
    case SQLITE_BLOB: {
        const auto *blob = static_cast<const char *>(sqlite3_column_blob(stmt, column));
        return QByteArray(blob, sqlite3_column_bytes(stmt, column));
    }
    default:
        // NULL becomes an invalid QVariant, which selectRows() leaves out of the object, so a null
        // column and an absent one look the same to the accessors.
        return {};
    }
}

bool isNumber(const QVariant &value)
{
    return value.typeId() == QMetaType::LongLong || value.typeId() == QMetaType::Double;
}

// The first problem PRAGMA quick_check finds in the open database (the
// structure of its pages and rows, without comparing indexes to tables);
// none when it finds none.
std::optional<QString> quickCheckProblem(sqlite3 *db)
{
    Statement statement;
    if (!prepare(db, QStringLiteral("PRAGMA quick_check(1)"), statement))
        return sqliteMessage(db);
    // A healthy database answers with one row, "ok". Getting no row means the check itself could
    // not run, and that counts as damage too.
    if (const int rc = sqlite3_step(statement.stmt); rc != SQLITE_ROW)
        return sqliteMessage(db);
    const QVariant answer = columnValue(statement.stmt, 0);
    if (answer.typeId() == QMetaType::QString && answer.toString() == QLatin1String("ok"))
        return std::nullopt;
    // The answer ends up in the log and in the error, so its length is capped at 300 characters.
    return answer.toString().left(300);
}

// A copy of the regular file at `from`; links and oversized files refused.
Result<void> copyStoreFile(const QString &from, const QString &to)
{
    int errnum = 0;
    const std::optional<struct stat> source = fileops::lstatOf(from, &errnum);
    if (!source)
        return fileops::errnoError(from, errnum);
    // The status describes the entry itself and not what a link points to, so a link fails this
    // test just as a folder, FIFO or device does.
    if (!S_ISREG(source->st_mode))
        return Error{QStringLiteral("files"), EINVAL, from + QStringLiteral(": not a regular file")};
    // The limit applies to each file on its own, so the database and its log may each reach it. It
    // is tested before anything is copied.
    if (source->st_size > EarlierStore::kMaxStoreFileBytes)
        return fileops::errnoError(from, EFBIG);
    return fileops::copyItem(from, to);
}

} // namespace

// Gives nothing for a missing value and for one of another type; a number is not turned into text.
std::optional<QString> EarlierObject::text(const QString &name) const
{
    const QVariant value = values.value(name);
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    return value.toString();
}

// True only for a number equal to 1, whether stored as integer or real. A stored 2, the text "1"
// and a missing value all read as false.
bool EarlierObject::boolean(const QString &name) const
{
    const QVariant value = values.value(name);
    return isNumber(value) && value.toDouble() == 1.0;
}

// Accepts integers as stored and does not round reals: 3.0 gives nothing. toOne() reads its row
// keys through here.
std::optional<qint64> EarlierObject::integer(const QString &name) const
{
    const QVariant value = values.value(name);
    if (value.typeId() != QMetaType::LongLong)
        return std::nullopt;
    return value.toLongLong();
}

std::optional<Decimal> EarlierObject::decimal(const QString &name) const
{
    const QVariant value = values.value(name);
    // Not-a-number stands for "no value" throughout: a missing value, a blob or text that does not
    // parse leaves it in place, and the test at the end turns it into nullopt.
    Decimal result = Decimal::notANumber();
    if (value.typeId() == QMetaType::LongLong)
        result = Decimal(value.toLongLong());
    else if (value.typeId() == QMetaType::Double)
        result = Decimal::fromDouble(value.toDouble());
    else if (value.typeId() == QMetaType::QString)
        result = Decimal::fromString(value.toString()).value_or(Decimal::notANumber());
    if (result.isNaN())
        return std::nullopt;
    return result;
}

std::optional<QDateTime> EarlierObject::date(const QString &name) const
{
    const QVariant value = values.value(name);
    if (!isNumber(value))
        return std::nullopt;
    const double seconds = value.toDouble();
    // About ±3000 years around the reference date: anything beyond is no date.
    if (!std::isfinite(seconds) || std::fabs(seconds) > 1e11)
        return std::nullopt;
    // Stored seconds count from 2001-01-01 UTC, so 0.5 becomes 500 + 978307200000 = 978307200500
    // ms. Rounding down keeps the order of times before that date: -0.0005 s gives -1 ms, not 0.
    // The range test above keeps the product within qint64.
    const qint64 msecs = qint64(std::floor(seconds * 1000.0)) + kReferenceDateOffset * 1000;
    return QDateTime::fromMSecsSinceEpoch(msecs, Qt::UTC);
}

EarlierStore::EarlierStore(sqlite3 *db) : m_db(db) {}

EarlierStore::~EarlierStore()
{
    // The connection is closed before its folder is removed. m_tempFolder is set only by
    // openKelvara1Store(), so a store opened directly from a path leaves its file in place.
    sqlite3_close_v2(m_db);
    if (!m_tempFolder.isEmpty())
        (void)removeOwnFolder(m_tempFolder);
}

// Opens exactly the file given and may write to it, by replaying its log or changing its journal
// mode, which is why openKelvara1Store() passes a copy. Each failure is logged, stored in `why`
// when that is set, and returned as null.
std::unique_ptr<EarlierStore> EarlierStore::setupKelvara1CoreDataStack(const QUrl &sqliteUrl,
                                                                      const QMap<QString, QString> &pragmas,
                                                                      Error *why)
{
    const QString path = sqliteUrl.toLocalFile();
    auto fail = [why](int code, const QString &reason) {
        log.warning(QStringLiteral("setupKelvara1CoreDataStack failed (code %1): %2").arg(code).arg(reason));
        if (why)
            *why = Error{QStringLiteral("SQLite"), code, reason};
        return std::unique_ptr<EarlierStore>();
    };
    int errnum = 0;
    const std::optional<struct stat> info = fileops::lstatOf(path, &errnum);
    if (!info || !S_ISREG(info->st_mode))
        return fail(SQLITE_CANTOPEN, path + QStringLiteral(": no regular file"));

    sqlite3 *db = nullptr;
    // Write access is needed for the checkpoint below. Without the create flag a missing file is
    // an error, not a new empty database. NOMUTEX drops SQLite's own locking, so two threads must
    // not use this connection at the same time.
    const int opened = sqlite3_open_v2(QFile::encodeName(path).constData(), &db,
                                       SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW, nullptr);
    // The store takes the handle before the result is tested, because SQLite usually hands one out
    // even when opening fails. Every return from here on closes it.
    std::unique_ptr<EarlierStore> store(new EarlierStore(db));
    if (opened != SQLITE_OK)
        return fail(opened, sqliteMessage(db));
    // A failed attempt must not move a log it could not use into the file
    // the next attempt opens without that log.
    sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    // These four settings limit what the schema inside the file can set off: statements that could
    // corrupt the file, functions not marked harmless called from the schema, triggers and views.
    // They are set before the first statement runs.
    sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_VIEW, 0, nullptr);
    // A longer value makes the step that reads it fail, so the reading loop ends there and no such
    // value is allocated.
    sqlite3_limit(db, SQLITE_LIMIT_LENGTH, kMaxValueBytes);
    sqlite3_limit(db, SQLITE_LIMIT_ATTACHED, 0);
    for (auto it = pragmas.cbegin(); it != pragmas.cend(); ++it) {
        static const QRegularExpression word(QStringLiteral("^[A-Za-z_]+$"));
        if (!word.match(it.key()).hasMatch() || !word.match(it.value()).hasMatch())
            return fail(SQLITE_MISUSE, QStringLiteral("unusable pragma ") + it.key());
        const QString sql = QStringLiteral("PRAGMA %1=%2").arg(it.key(), it.value());
        if (const int rc = sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, nullptr); rc != SQLITE_OK)
            return fail(rc, sqliteMessage(db));
    }
    // Reading the schema replays a write-ahead log; the checkpoint then
    // moves its pages into this file.
    if (const int rc = sqlite3_exec(db, "SELECT count(*) FROM sqlite_schema", nullptr, nullptr, nullptr);
        rc != SQLITE_OK)
        return fail(rc, sqliteMessage(db));
    sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
    // A damaged file can read as far more rows than it holds (a tree whose
    // pages lead back into each other): refused before any row is read.
    if (const std::optional<QString> damage = quickCheckProblem(db))
        return fail(SQLITE_CORRUPT, QStringLiteral("the database is damaged: ") + *damage);
    if (!store->loadSchema())
        return fail(SQLITE_CORRUPT, QStringLiteral("no readable entity table (Z_PRIMARYKEY): ") + sqliteMessage(db));
    return store;
}

// Copies the store into a new temporary folder and tries to open it twice, first with its
// write-ahead log and then without. Success shows in the returned pointer and not in `why`, which
// may still hold the error of the first attempt.
std::unique_ptr<EarlierStore> EarlierStore::openKelvara1Store(const QUrl &originalSqliteUrl, Error *why)
{
    const Result<QString> folder = PrivateTemporaryFolder::shared().makeSubfolder(QStringLiteral("earlier-store-"));
    if (!folder) {
        log.warning(QStringLiteral("#migration: could not create temp folder for store copy"));
        return nullptr;
    }
    const QFileInfo original(originalSqliteUrl.toLocalFile());
    const QString name = original.fileName();
    const QString copy = folder.value() + u'/' + name;
    // SQLite finds the log by adding the suffix to the database's name, so the copies keep the
    // original names. The log can hold committed records that are not yet in the main file. A
    // companion file that does not exist is skipped.
    for (const QString &suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")}) {
        const QString from = original.absolutePath() + u'/' + name + suffix;
        if (!fileops::lstatOf(from))
            continue;
        if (const Result<void> copied = copyStoreFile(from, copy + suffix); !copied)
            log.warning(QStringLiteral("#migration: failed to copy ") + name + suffix + QStringLiteral(": ")
                        + copied.error().message);
    }
    if (!QFileInfo::exists(copy)) {
        log.warning(QStringLiteral("#migration: main database file could not be copied from ")
                    + original.absolutePath());
        (void)removeOwnFolder(folder.value());
        return nullptr;
    }
    if (std::unique_ptr<EarlierStore> store = setupKelvara1CoreDataStack(QUrl::fromLocalFile(copy), {}, why)) {
        // The folder is handed over only after success. The store of a failed attempt is destroyed
        // with an empty m_tempFolder, so the copy survives for the second attempt.
        store->m_tempFolder = folder.value();
        return store;
    }
    // The -shm file is an index into the log and is of no use without it, so both go. The second
    // attempt then switches the copy from write-ahead logging to a rollback journal.
    QFile::remove(copy + QStringLiteral("-wal"));
    QFile::remove(copy + QStringLiteral("-shm"));
    if (std::unique_ptr<EarlierStore> store = setupKelvara1CoreDataStack(
            QUrl::fromLocalFile(copy), {{QStringLiteral("journal_mode"), QStringLiteral("DELETE")}}, why)) {
        log.warning(QStringLiteral("#migration recovery: opened copy after dropping WAL; uncommitted changes may be lost"));
        store->m_tempFolder = folder.value();
        return store;
    }
    log.warning(QStringLiteral("#migration: store could not be opened even from a local copy"));
    (void)removeOwnFolder(folder.value());
    return nullptr;
}

// Fills the two maps behind every query: entity number to name and base, and table name to its
// columns. It must succeed before any row is read, and a listing that breaks off partway counts as
// failure.
bool EarlierStore::loadSchema()
{
    {
        Statement statement;
        if (!prepare(m_db, QStringLiteral("SELECT Z_ENT, Z_NAME, Z_SUPER FROM Z_PRIMARYKEY"), statement))
            return false;
        int rc = SQLITE_ROW;
        while ((rc = sqlite3_step(statement.stmt)) == SQLITE_ROW) {
            const QVariant name = columnValue(statement.stmt, 1);
            // Entities the model does not know are dropped, so a chain of bases in entityNumbers()
            // ends where it meets one.
            if (name.typeId() != QMetaType::QString || !EarlierStoreModel::entity(name.toString()))
                continue;
            m_entities.insert(sqlite3_column_int64(statement.stmt, 0),
                              EntityInfo{name.toString(), sqlite3_column_int64(statement.stmt, 2)});
        }
        if (rc != SQLITE_DONE)
            return false;
    }
    Statement tables;
    if (!prepare(m_db, QStringLiteral("SELECT name FROM sqlite_schema WHERE type = 'table'"), tables))
        return false;
    int rc = SQLITE_ROW;
    while ((rc = sqlite3_step(tables.stmt)) == SQLITE_ROW) {
        const QVariant table = columnValue(tables.stmt, 0);
        // The prefix test also keeps the tables starting with "Z_", among which toMany() looks for
        // its join tables.
        if (table.typeId() != QMetaType::QString || !table.toString().startsWith(u'Z'))
            continue;
        Statement columns;
        if (!prepare(m_db, QStringLiteral("SELECT name FROM pragma_table_info(?1)"), columns))
            return false;
        const QByteArray tableName = table.toString().toUtf8();
        sqlite3_bind_text(columns.stmt, 1, tableName.constData(), int(tableName.size()), SQLITE_TRANSIENT);
        QStringList names;
        while (sqlite3_step(columns.stmt) == SQLITE_ROW)
            names.append(columnValue(columns.stmt, 0).toString());
        m_columns.insert(table.toString(), names);
    }
    return rc == SQLITE_DONE;
}

// An entity without a table of its own has its rows in the table of an entity it derives from, so
// the first one in the lineage that has a table is taken. An empty result means the store has no
// such table, and selectRows() treats that as no rows.
QString EarlierStore::tableFor(const QString &entity) const
{
    for (const QString &owner : EarlierStoreModel::lineage(entity)) {
        if (m_columns.contains(columnName(owner)))
            return columnName(owner);
    }
    return {};
}

// Collects the numbers of the entity and of everything derived from it. If number 5 has base 3 and
// 3 is the entity asked for, both 3 and 5 are returned, so rows of derived entities are found too.
QList<qint64> EarlierStore::entityNumbers(const QString &entity) const
{
    QList<qint64> numbers;
    for (auto it = m_entities.cbegin(); it != m_entities.cend(); ++it) {
        // Follow the store's own chain of bases, guarding against loops.
        qint64 current = it.key();
        // Damaged data could make two entities each other's base; the walk then gives up after 32
        // steps.
        for (int depth = 0; depth < 32 && m_entities.contains(current); ++depth) {
            if (m_entities.value(current).name == entity) {
                numbers.append(it.key());
                break;
            }
            current = m_entities.value(current).super;
        }
    }
    return numbers;
}

// Streams matching rows to `visit`, one at a time. False means that the visitor stopped or that a
// read error was already recorded; a missing table or entity is no error and returns true.
// `condition` goes into the SQL unchanged, so callers must quote its names and pass the value as
// ?1 through `bound`.
bool EarlierStore::selectRows(const QString &entity, const QString &condition, const std::optional<qint64> &bound,
                              const std::function<bool(EarlierObject &&object, qint64 bytes)> &visit) const
{
    if (m_readError)
        return false;
    const QString table = tableFor(entity);
    const QList<qint64> numbers = entityNumbers(entity);
    if (table.isEmpty() || numbers.isEmpty())
        return true;
    const QStringList present = m_columns.value(table);
    if (!present.contains(QStringLiteral("Z_PK")))
        return true;
    const bool typed = present.contains(QStringLiteral("Z_ENT"));

    QStringList names; // attribute and to-one names, in column order
    // Attributes of the data kind are never selected, and columns this store lacks are skipped, so
    // either is simply absent from the object's values.
    for (const EarlierAttribute &attribute : EarlierStoreModel::allAttributes(entity)) {
        if (attribute.kind != EarlierAttributeKind::data && present.contains(columnName(attribute.name)))
            names.append(attribute.name);
    }
    // A to-one relationship is a column holding the target's row number, which toOne() later looks
    // up under the relationship's name. A to-many one has no column here.
    for (const QString &owner : EarlierStoreModel::lineage(entity)) {
        for (const EarlierRelationship &relationship : EarlierStoreModel::entity(owner)->relationships) {
            if (!relationship.toMany && present.contains(columnName(relationship.name)))
                names.append(relationship.name);
        }
    }
    // The first two positions are fixed, with NULL standing in when the table has no Z_ENT, so
    // names.at(i) is always found in result column i + 2.
    QStringList columns{QStringLiteral("Z_PK"), typed ? QStringLiteral("Z_ENT") : QStringLiteral("NULL")};
    for (const QString &name : names)
        columns.append(quoted(columnName(name)));
    QStringList where;
    if (typed) {
        // Since a table can hold several entities, the rows are narrowed by number, as in "Z_ENT
        // IN (3,5)".
        QStringList list;
        for (const qint64 number : numbers)
            list.append(QString::number(number));
        where.append(QStringLiteral("Z_ENT IN (%1)").arg(list.join(u',')));
    }
    if (!condition.isEmpty())
        where.append(condition);
    QString sql = QStringLiteral("SELECT %1 FROM %2").arg(columns.join(u','), quoted(table));
    if (!where.isEmpty())
        sql += QStringLiteral(" WHERE ") + where.join(QStringLiteral(" AND "));

    Statement statement;
    if (!prepare(m_db, sql, statement)) {
        log.warning(QStringLiteral("#migration: cannot read ") + entity + QStringLiteral(": ") + sqliteMessage(m_db));
        return true;
    }
    if (bound)
        sqlite3_bind_int64(statement.stmt, 1, *bound);
    int rc = SQLITE_ROW;
    while ((rc = sqlite3_step(statement.stmt)) == SQLITE_ROW) {
        EarlierObject object;
        object.pk = sqlite3_column_int64(statement.stmt, 0);
        // The row's own number decides its entity, which may be one derived from the entity asked
        // for. The relationship lookups depend on this name.
        object.entity = typed ? m_entities.value(sqlite3_column_int64(statement.stmt, 1)).name : entity;
        qint64 bytes = 0;
        for (int i = 0; i < names.size(); ++i) {
            const QVariant value = columnValue(statement.stmt, i + 2);
            // Only texts and blobs count towards the limit. Text is counted in UTF-8 bytes, so
            // ASCII text takes about twice that amount once it is a QString.
            if (value.typeId() == QMetaType::QString || value.typeId() == QMetaType::QByteArray)
                bytes += sqlite3_column_bytes(statement.stmt, i + 2);
            if (value.isValid())
                object.values.insert(names.at(i), value);
        }
        if (!visit(std::move(object), bytes))
            return false;
    }
    if (rc != SQLITE_DONE)
        log.warning(QStringLiteral("#migration: reading ") + entity + QStringLiteral(" stopped: ") + sqliteMessage(m_db));
    return true;
}

// Adds to a total kept by the caller, which lets one limit span several queries. Exactly
// kMaxHeldBytes still passes; one byte more records the error, and selectRows() refuses further
// reads from then on.
bool EarlierStore::hold(qint64 &held, qint64 bytes, const QString &entity) const
{
    held += bytes;
    if (held <= kMaxHeldBytes)
        return true;
    const QString message = QStringLiteral("#migration: the records of %1 read at once take more than %2 MiB")
                                .arg(entity)
                                .arg(kMaxHeldBytes >> 20);
    log.warning(message);
    m_readError = Error{QStringLiteral("EarlierStore"), EFBIG, message};
    return false;
}

// Collects the rows in memory, counting them into `held`. When the read is stopped, the rows
// gathered so far are dropped, so a partial list is not mistaken for the full one.
std::vector<EarlierObject> EarlierStore::select(const QString &entity, const QString &condition,
                                                const std::optional<qint64> &bound, qint64 &held) const
{
    std::vector<EarlierObject> objects;
    const bool complete = selectRows(entity, condition, bound, [&](EarlierObject &&object, qint64 bytes) {
        if (!hold(held, bytes, entity))
            return false;
        objects.push_back(std::move(object));
        return true;
    });
    return complete ? objects : std::vector<EarlierObject>();
}

std::vector<EarlierObject> EarlierStore::fetch(const QString &entity) const
{
    qint64 held = 0;
    return select(entity, {}, std::nullopt, held);
}

bool EarlierStore::forEach(const QString &entity, const std::function<bool(EarlierObject &&object)> &visit) const
{
    return selectRows(entity, {}, std::nullopt, [&](EarlierObject &&object, qint64 bytes) {
        // The count restarts for each record, because just one is held at a time. The limit
        // therefore bounds a single record and not the whole table, and a record above it never
        // reaches the visitor.
        qint64 held = 0;
        return hold(held, bytes, entity) && visit(std::move(object));
    });
}

// Looks up the row whose number is stored under the relationship's name. A null key, a
// relationship the model lacks and a number that matches no row of the target entity all give
// nullopt.
std::optional<EarlierObject> EarlierStore::toOne(const EarlierObject &object, const QString &name) const
{
    const std::optional<EarlierRelationship> relationship = EarlierStoreModel::relationship(object.entity, name);
    const std::optional<qint64> key = object.integer(name);
    if (!relationship || relationship->toMany || relationship->target.isEmpty() || !key)
        return std::nullopt;
    qint64 held = 0;
    std::vector<EarlierObject> found = select(relationship->target, QStringLiteral("Z_PK = ?1"), *key, held);
    if (found.empty())
        return std::nullopt;
    return std::move(found.front());
}

std::vector<EarlierObject> EarlierStore::toMany(const EarlierObject &object, const QString &name) const
{
    const std::optional<EarlierRelationship> relationship = EarlierStoreModel::relationship(object.entity, name);
    if (!relationship || !relationship->toMany || relationship->target.isEmpty() || relationship->inverse.isEmpty())
        return {};
    const std::optional<EarlierRelationship> inverse
        = EarlierStoreModel::relationship(relationship->target, relationship->inverse);
    if (!inverse)
        return {};
    qint64 held = 0;
    // With a to-one inverse, each target row stores its owner's number. For an owner with pk 7
    // this selects the targets whose inverse column equals 7.
    if (!inverse->toMany)
        return select(relationship->target, quoted(columnName(inverse->name)) + QStringLiteral(" = ?1"), object.pk,
                      held);

    // Many-to-many: the join table with a column for each side.
    const QRegularExpression targetColumn(QStringLiteral("^Z_\\d+") + QRegularExpression::escape(name.toUpper()) + u'$');
    // Join columns carry an entity number before the relationship name: for "tags" the pattern
    // matches Z_3TAGS but not ZTAGS. Any number is accepted, so the tables are recognised by their
    // columns and not by their own names.
    const QRegularExpression ownerColumn(QStringLiteral("^Z_\\d+") + QRegularExpression::escape(inverse->name.toUpper())
                                         + u'$');
    for (auto it = m_columns.cbegin(); it != m_columns.cend(); ++it) {
        if (!it.key().startsWith(QStringLiteral("Z_")))
            continue;
        const QStringList targets = it.value().filter(targetColumn);
        const QStringList owners = it.value().filter(ownerColumn);
        // Both sides must match exactly one column; otherwise it would be unclear which column
        // holds the owner, and the table is passed over.
        if (targets.size() != 1 || owners.size() != 1)
            continue;
        Statement statement;
        const QString sql = QStringLiteral("SELECT %1 FROM %2 WHERE %3 = ?1")
                                .arg(quoted(targets.front()), quoted(it.key()), quoted(owners.front()));
        if (!prepare(m_db, sql, statement))
            return {};
        sqlite3_bind_int64(statement.stmt, 1, object.pk);
        std::vector<EarlierObject> related;
        // A target listed twice for the same owner is returned once. Its key is noted before the
        // lookup, so a key without a row is not queried again either.
        QSet<qint64> seen;
        while (sqlite3_step(statement.stmt) == SQLITE_ROW) {
            const QVariant key = columnValue(statement.stmt, 0);
            if (key.typeId() != QMetaType::LongLong || seen.contains(key.toLongLong()))
                continue;
            seen.insert(key.toLongLong());
            // Each target takes its own query, but all of them add to the same `held`, so the
            // limit covers the whole list.
            std::vector<EarlierObject> found
                = select(relationship->target, QStringLiteral("Z_PK = ?1"), key.toLongLong(), held);
            if (m_readError)
                return {};
            if (!found.empty())
                related.push_back(std::move(found.front()));
        }
        return related;
    }
    return {};
}

} // namespace kelvara
