/*
 * Exercises the store on SQLite files in temporary libraries: saved values come back unchanged, an
 * older file gains the columns it lacks, an unfit file is refused and left alone, a failing batch
 * leaves no trace, and rows named by id are found by key. Some tests go through a Context,
 * creating records, saving and closing the stack before opening the file again; others hand
 * batches and queries straight to a Store. Helpers that call SQLite directly prepare a file or
 * list its columns, independently of the store's own code.
 */
#include "core/model/Store.h"

#include "core/model/ContextHelpers.h"
#include "ModelTestSupport.h"
#include "support/Decimals.h"

#include <QDateTime>
#include <QFile>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <limits>

namespace kelvara {
namespace {

using test::LogRecorder;
using test::TemporaryLibrary;

using test::dec;

// Writes raw SQL into a database file, as another program (or an older
// version of this one) would have left it.
void writeRawDatabase(const QString &path, const char *sql)
{
    sqlite3 *db = nullptr;
    // The directory must exist already, since SQLite creates a missing file but not its folder;
    // callers run mkpath first. A failed ASSERT leaves just this helper, and the calling test runs
    // on.
    ASSERT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
    char *message = nullptr;
    // Runs the statements of the string in turn and stops at the first that fails, so one literal
    // can create the table, fill it and set user_version.
    const int rc = sqlite3_exec(db, sql, nullptr, nullptr, &message);
    EXPECT_EQ(rc, SQLITE_OK) << (message ? message : "");
    // The message was allocated by SQLite and has to go back through its own free function, which
    // accepts null.
    sqlite3_free(message);
    sqlite3_close(db);
}

QStringList columnsOf(const QString &path)
{
    sqlite3 *db = nullptr;
    // EXPECT and not ASSERT, because a fatal assertion returns without a value and so compiles in
    // void functions only.
    EXPECT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
    sqlite3_stmt *stmt = nullptr;
    // Yields one row per column of the table, in table order, with the name in result column 1.
    sqlite3_prepare_v2(db, "PRAGMA table_info(\"record\")", -1, &stmt, nullptr);
    QStringList columns;
    while (sqlite3_step(stmt) == SQLITE_ROW)
        columns.append(QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 1))));
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return columns;
}

TEST(Store, EveryAttributeKindSurvivesSaveAndReopen)
{
    TemporaryLibrary library;
    // Lives outside the block below, so the expected states outlast the context and records they
    // were taken from.
    QMap<QString, QVariantMap> written;
    {
        std::shared_ptr<Context> context = library.open();
        auto *settings = SettingsSchema::mxCreateRecord(context.get(), QString::fromLatin1(kSharedSettingsUid));
        settings->setTitle(QStringLiteral("Ünïcode ✓ \"quoted\""));
        // The values sit at the edges of their types: the smallest int16, and the largest int64,
        // which a detour through double would round.
        settings->setSFeaturePages(-32768);                                 // int16
        settings->setSReferenceCounter(std::numeric_limits<qint64>::max()); // int64
        settings->setSImportDateRecent(0.1f);                               // float32
        // The length of 7 is spelled out because the constructor would otherwise stop at the NUL
        // and keep five bytes.
        settings->setSTaxRatesJson(QByteArray("{\"a\":\0}", 7));           // data with a NUL
        settings->setLinksJson(QByteArray(""));                             // empty data is not absent
        settings->setNotes(QString(QLatin1String("")));                     // empty text is not absent

        auto *document = DocumentSchema::mxCreateRecord(context.get());
        // Far more digits than a double can hold, so a trip through floating point would show up
        // as a difference.
        document->setAmount(dec("-12345678901234567890.123456789012345678")); // 38 digits
        document->setTax(dec("0.5"));
        document->setGross(Decimal::notANumber());
        document->setDate(20240131);       // optional integer
        document->setStatusCode(0);        // 0 is not absent
        document->setBusy(true);           // boolean
        document->setArchived(true);       // optional Bool
        document->setDateUpdated(QDateTime::fromMSecsSinceEpoch(1704067200123, Qt::UTC)); // date, milliseconds

        auto *source = SourceSchema::mxCreateRecord(context.get());
        source->setMode(2);       // the integer "mode" of a source ...
        source->setActive(false); // NO is not absent
        auto *type = DocumentTypeSchema::mxCreateRecord(context.get());
        type->setMode(QStringLiteral("text")); // ... and the text "mode" of a document type share a column

        ASSERT_TRUE(mxSaveAndHandleError(*context));
        // Taken while the records are still alive, before the stack is closed.
        written = test::statesByUid(QList<Record *>{settings, document, source, type});
        closeCoreDataStack(context, nullptr);
    }
    std::shared_ptr<Context> reopened = library.open();
    // Fetching by the base schema brings back the records of all four entities in one list.
    const QList<BaseSchema *> all = mxFetchRecords<BaseSchema>(*reopened);
    EXPECT_EQ(test::statesByUid(all), written);
    // The rows on disk are compared as well as the reopened records, so that both views of the
    // file must match what was written.
    EXPECT_EQ(test::rowsOnDisk(library.path()), written);
}

TEST(Store, AddedAttributesMigrateInPlace)
{
    TemporaryLibrary library;
    QDir().mkpath(QFileInfo(library.path()).path());
    // A database of an earlier schema: fewer columns, one document.
    writeRawDatabase(library.path(),
                     "CREATE TABLE \"record\" (\"pk\" INTEGER PRIMARY KEY, \"entity\" TEXT NOT NULL, \"uid\" TEXT, "
                     "\"title\" TEXT, \"deleted_\" INTEGER);"
                     "INSERT INTO \"record\" VALUES (7, 'DocumentSchema', 'u1', 'Old', NULL);"
                     "PRAGMA user_version = 2;");
    {
        std::shared_ptr<Context> context = library.open();
        auto *document = DocumentSchema::mxGetRecord(context.get(), QStringLiteral("u1"));
        ASSERT_NE(document, nullptr);
        // The state holds three entries: the NULL in "deleted_" and the attributes that had no
        // column in the old file are left out of it as absent.
        EXPECT_EQ(test::stateOf(document), (QVariantMap{{QStringLiteral("(entity)"), QStringLiteral("DocumentSchema")},
                                                        {QStringLiteral("uid"), QStringLiteral("u1")},
                                                        {QStringLiteral("title"), QStringLiteral("Old")}}));
        // The old table has no "star" column, so this value can survive just if opening the file
        // added one.
        document->setStar(true);
        // New records continue above the ids already in the file.
        auto *added = DocumentSchema::mxCreateRecord(context.get(), QStringLiteral("u2"));
        // The row already in the file has id 7; numbering that began again at 1 would in time run
        // into it.
        EXPECT_GT(added->objectID(), 7);
        ASSERT_TRUE(mxSaveAndHandleError(*context));
        closeCoreDataStack(context, nullptr);
    }
    // The key and the entity name are not among the schema's attribute columns, so they are added
    // by hand.
    QStringList expectedColumns{QStringLiteral("pk"), QStringLiteral("entity")};
    for (const ColumnDescription &column : Schema::shared().columns())
        expectedColumns.append(column.name);
    QStringList columns = columnsOf(library.path());
    // Column order differs between a migrated and a newly created table, so both lists are sorted.
    // Comparing them whole also catches a column too many.
    columns.sort();
    expectedColumns.sort();
    EXPECT_EQ(columns, expectedColumns);

    // The second opening meets a file that has already been migrated, and must find both the old
    // title and the star set since.
    std::shared_ptr<Context> reopened = library.open();
    auto *document = DocumentSchema::mxGetRecord(reopened.get(), QStringLiteral("u1"));
    ASSERT_NE(document, nullptr);
    EXPECT_TRUE(document->star());
    EXPECT_EQ(document->title(), QStringLiteral("Old"));
}

TEST(Store, IncompatibleDatabaseIsReportedAndAFreshOneWorks)
{
    const struct {
        const char *name;
        const char *sql;        // nullptr: the file holds bytes that are no database
    } cases[] = {
        {"no database at all", nullptr},
        {"an attribute changed its kind",
         "CREATE TABLE \"record\" (\"pk\" INTEGER PRIMARY KEY, \"entity\" TEXT NOT NULL, \"title\" BLOB);"},
        {"an attribute this schema does not know",
         "CREATE TABLE \"record\" (\"pk\" INTEGER PRIMARY KEY, \"entity\" TEXT NOT NULL, \"colour\" TEXT);"},
        {"a newer schema version",
         "CREATE TABLE \"record\" (\"pk\" INTEGER PRIMARY KEY, \"entity\" TEXT NOT NULL); PRAGMA user_version = 99;"},
        {"a schema before the folded texts",
         "CREATE TABLE \"record\" (\"pk\" INTEGER PRIMARY KEY, \"entity\" TEXT NOT NULL); PRAGMA user_version = 1;"},
        {"another program's tables", "CREATE TABLE \"notes\" (\"x\" TEXT);"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryLibrary library;
        QDir().mkpath(QFileInfo(library.path()).path());
        if (c.sql) {
            writeRawDatabase(library.path(), c.sql);
        } else {
            // 4096 bytes of 'x' lack the header that an SQLite file begins with. The file closes
            // at the end of this branch, which flushes it before its bytes are read below.
            QFile file(library.path());
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(QByteArray(4096, 'x'));
        }
        // The bytes before the attempt, compared afterwards to show that the refused file was not
        // altered, not even by part of a migration.
        const QByteArray before = [&] {
            QFile file(library.path());
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        }();

        // Has to exist before the opening, or the warning would go unrecorded.
        LogRecorder capture;
        bool reported = false;
        try {
            library.open();
        } catch (const CoreDataError &error) {
            // Stays false when opening succeeds or fails with another kind of error, so both fail
            // the check below.
            reported = error.kind() == CoreDataError::Case::problemsWithStore;
        }
        EXPECT_TRUE(reported);
        // Exactly one warning, asserted fatally because first() on an empty list is not allowed.
        ASSERT_EQ(capture.warnings().size(), 1);
        EXPECT_TRUE(capture.warnings().first().startsWith(
            QStringLiteral("CoreData: Could not open store at library.sqlite, rebuild required: ")))
            << capture.warnings().first().toStdString();
        QFile file(library.path());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), before); // an incompatible file is left as it was

        // The library then rebuilds into a fresh file, which opens.
        file.close();
        // The test plays the rebuild by hand: it deletes the refused file, after closing it
        // because Windows does not remove open files, and opens the same path again.
        QFile::remove(library.path());
        std::shared_ptr<Context> fresh = library.open();
        ASSERT_NE(DocumentSchema::mxCreateRecord(fresh.get()), nullptr);
        EXPECT_TRUE(mxSaveAndHandleError(*fresh));
    }
}

TEST(Store, AFailedCommitWritesNothing)
{
    TemporaryLibrary library;
    QDir().mkpath(QFileInfo(library.path()).path());
    Result<std::shared_ptr<Store>> opened = Store::open(library.path());
    ASSERT_TRUE(opened.ok());
    Store &store = *opened.value();
    const EntityDescription &tag = TagSchema::entityDescription();
    // One slot per attribute, addressed by attribute index; the slots not filled here stay invalid
    // and so count as absent.
    std::vector<QVariant> values(tag.attributeCount());
    values[BaseSchema::Index::uid] = QStringLiteral("t1");

    SaveBatch first;
    first.inserts.push_back(SaveBatch::Insert{store.allocateObjectID(), &tag, values});
    ASSERT_TRUE(store.commit(first).ok());
    const auto before = test::rowsOnDisk(library.path());

    // The second insert repeats the first's id: the batch fails as a whole.
    SaveBatch second;
    values[BaseSchema::Index::uid] = QStringLiteral("t2");
    // The good insert stands ahead of the clashing one, so that a commit working through the batch
    // in order has already written "t2" when it fails. Finding the disk unchanged shows that this
    // row was undone as well.
    second.inserts.push_back(SaveBatch::Insert{store.allocateObjectID(), &tag, values});
    second.inserts.push_back(first.inserts.front());
    EXPECT_FALSE(store.commit(second).ok());
    EXPECT_EQ(test::rowsOnDisk(library.path()), before);
}

// A page of rows read at once: each row once, in id order, as fetchRow()
// reads it alone; ids without a row left out.
TEST(Store, APageOfRowsIsReadAsEachRowAlone)
{
    TemporaryLibrary library;
    std::shared_ptr<Context> context = library.open();
    auto *first = DocumentSchema::mxCreateRecord(context.get());
    first->setTitle(QStringLiteral("First"));
    first->setGross(dec("12.50"));
    auto *second = DocumentSchema::mxCreateRecord(context.get());
    auto *contact = ContactSchema::mxCreateRecord(context.get(), QStringLiteral("c1"), QStringLiteral("Café"));
    ASSERT_TRUE(mxSaveAndHandleError(*context));
    const std::shared_ptr<Store> store = context->persistentStoreCoordinator();
    // Well above the ids handed out in this new library, so no row has it.
    const ObjectID missing = contact->objectID() + 1000;

    // Five ids, out of order, with one repeated and one missing, must give three rows.
    const Result<std::vector<StoredRow>> rows =
        store->fetchRows({contact->objectID(), missing, second->objectID(), first->objectID(), second->objectID()});
    ASSERT_TRUE(rows.ok()) << rows.error().message.toStdString();
    std::vector<ObjectID> expected{first->objectID(), second->objectID(), contact->objectID()};
    // Sorted here so that the test does not rely on ids rising in the order the records were
    // created.
    std::sort(expected.begin(), expected.end());
    ASSERT_EQ(rows.value().size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        const StoredRow &row = rows.value()[i];
        EXPECT_EQ(row.id, expected[i]);
        const Result<std::optional<StoredRow>> alone = store->fetchRow(expected[i]);
        // The outer result tells whether the read worked, the inner optional whether the row
        // exists; both must hold before the row is used below.
        ASSERT_TRUE(alone.ok() && alone.value());
        EXPECT_EQ(row.entity, alone.value()->entity);
        EXPECT_EQ(row.values, alone.value()->values);
    }
    // An empty request succeeds with no rows.
    EXPECT_TRUE(store->fetchRows(std::vector<ObjectID>()).value().empty());
    closeCoreDataStack(context, nullptr);
}

// Rows named by id (the list's blocks, a record's re-read) are read by key,
// not through the entity's index, which would visit every document.
TEST(Store, RowsNamedByIdAreReadByKey)
{
    TemporaryLibrary library;
    QDir().mkpath(QFileInfo(library.path()).path());
    Result<std::shared_ptr<Store>> opened = Store::open(library.path());
    ASSERT_TRUE(opened.ok());
    // Tells toSql the kind of each document attribute; a key the entity does not know gives no
    // kind.
    const auto kindForKey = [](const QString &key) -> std::optional<AttributeKind> {
        const AttributeDescription *attribute = DocumentSchema::entityDescription().attribute(key);
        return attribute ? std::optional<AttributeKind>(attribute->kind) : std::nullopt;
    };
    const QString self = QStringLiteral("SELF");
    // As many as a block of the document list: with few ids SQLite reads
    // them by key anyway.
    QVariantList ids;
    // The ids 3, 6, up to 768. No such rows need to exist, since the test looks at the query plan
    // and not at results.
    for (qint64 id = 1; id <= 256; ++id)
        ids.append(id * 3);
    const struct
    {
        const char *name;
        Predicate predicate;
        bool byKey;
    } cases[] = {
        {"in", Predicate::compare(self, Predicate::Operator::in, ids), true},
        {"equal", Predicate::compare(self, Predicate::Operator::equal, qint64(5)), true},
        {"and", Predicate::andPredicate({Predicate::compare(QStringLiteral("star"), Predicate::Operator::equal, true),
                                        Predicate::compare(self, Predicate::Operator::in, ids)}),
         true},
        {"or", Predicate::orPredicate({Predicate::compare(QStringLiteral("star"), Predicate::Operator::equal, true),
                                       Predicate::compare(self, Predicate::Operator::in, ids)}),
         false},
    };
    // With "and", the id list bounds the result, so reading by key is enough. With "or", a starred
    // document outside the list matches too, so the keys alone cannot find all rows.
    for (const auto &row : cases) {
        SCOPED_TRACE(row.name);
        RowQuery query;
        query.entities = {&DocumentSchema::entityDescription()};
        query.condition = row.predicate.toSql(kindForKey);
        ASSERT_TRUE(query.condition.has_value());
        const Result<QStringList> plan = opened.value()->queryPlan(query);
        ASSERT_TRUE(plan.ok()) << plan.error().message.toStdString();
        const QString steps = plan.value().join(QStringLiteral("; "));
        // SQLite's plan text says INTEGER PRIMARY KEY where it looks rows up by id. That wording
        // is meant for people and may change with an SQLite upgrade.
        EXPECT_EQ(steps.contains(QStringLiteral("INTEGER PRIMARY KEY")), row.byKey) << steps.toStdString();
        if (row.byKey) {
            EXPECT_FALSE(steps.contains(QStringLiteral("record_entity"))) << steps.toStdString();
        }
    }
}

} // namespace
} // namespace kelvara
