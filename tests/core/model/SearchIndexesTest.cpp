// The search indexes beside the record table: the text indexes follow every
// write, whichever connection makes it, and are made or rebuilt when a
// database opens without them or with another folding.
#include "core/model/SearchIndexes.h"

#include "core/model/ContextHelpers.h"
#include "core/model/DocumentSchema.h"
#include "core/model/PredicateSql.h"
#include "core/model/Store.h"
#include "ModelTestSupport.h"

#include <QFile>

#include <gtest/gtest.h>
#include <sqlite3.h>

namespace kelvara {
namespace {

using namespace Qt::StringLiterals;
using test::TemporaryLibrary;

// A connection of its own to the database, as another writer would open it.
class RawConnection
{
public:
    explicit RawConnection(const QString &path, bool withFunctions = true)
    {
        EXPECT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &m_db), SQLITE_OK);
        sqlite3_busy_timeout(m_db, 5000);
        if (withFunctions) {
            EXPECT_TRUE(registerPredicateSqlFunctions(m_db).ok());
        }
    }
    ~RawConnection() { sqlite3_close(m_db); }
    Q_DISABLE_COPY_MOVE(RawConnection)

    bool execute(const QString &sql)
    {
        char *message = nullptr;
        const bool ok = sqlite3_exec(m_db, sql.toUtf8().constData(), nullptr, nullptr, &message) == SQLITE_OK;
        m_lastError = message ? QString::fromUtf8(message) : QString();
        sqlite3_free(message);
        return ok;
    }
    const QString &lastError() const { return m_lastError; }

    // The first column of the first row of a query.
    QString value(const QString &sql)
    {
        sqlite3_stmt *statement = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(m_db, sql.toUtf8().constData(), -1, &statement, nullptr), SQLITE_OK);
        QString result;
        if (sqlite3_step(statement) == SQLITE_ROW)
            result = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(statement, 0)));
        sqlite3_finalize(statement);
        return result;
    }

    // The rowids the index finds for the needle in the key, sorted.
    QList<qint64> found(const QString &key, const QString &needle)
    {
        const QString table = textSearchTable(key, key != u"tagsJson").value();
        sqlite3_stmt *statement = nullptr;
        const QByteArray sql =
            QStringLiteral("SELECT rowid FROM \"%1\" WHERE \"%1\" MATCH ? ORDER BY rowid").arg(table).toUtf8();
        EXPECT_EQ(sqlite3_prepare_v2(m_db, sql.constData(), -1, &statement, nullptr), SQLITE_OK);
        const QByteArray match = textSearchMatchExpression({key}, needle).toUtf8();
        sqlite3_bind_text(statement, 1, match.constData(), int(match.size()), SQLITE_STATIC);
        QList<qint64> rows;
        while (sqlite3_step(statement) == SQLITE_ROW)
            rows.append(sqlite3_column_int64(statement, 0));
        sqlite3_finalize(statement);
        return rows;
    }

private:
    sqlite3 *m_db = nullptr;
    QString m_lastError;
};

class SearchIndexes : public ::testing::Test
{
protected:
    ObjectID addDocument(const QString &content, const QString &tags = {})
    {
        DocumentSchema *document = DocumentSchema::mxCreateRecord(context.get());
        document->setContent(content);
        if (!tags.isEmpty())
            document->setTagsJson(tags);
        EXPECT_TRUE(mxSaveAndHandleError(*context));
        return document->objectID();
    }

    TemporaryLibrary library;
    std::shared_ptr<Context> context = library.open();
};

TEST_F(SearchIndexes, FollowEveryWriteOfTheStore)
{
    const ObjectID cafe = addDocument(u"Café Müller"_s, u"{\"t1\":true}"_s);
    const ObjectID other = addDocument(u"Bäckerei"_s);
    RawConnection raw(library.path());
    EXPECT_EQ(raw.found(u"content"_s, u"cafe mull"_s), QList<qint64>({cafe}));
    EXPECT_EQ(raw.found(u"tagsJson"_s, u"\"t1\":true"_s), QList<qint64>({cafe}));

    DocumentSchema *document = static_cast<DocumentSchema *>(context->existingObject(cafe));
    document->setContent(u"Hotel Adler"_s);
    document->setTitle(u"CAFÉ"_s); // another column of the same index
    document->setTagsJson(u"{\"t2\":true}"_s);
    ASSERT_TRUE(mxSaveAndHandleError(*context));
    EXPECT_EQ(raw.found(u"content"_s, u"cafe"_s), QList<qint64>());
    EXPECT_EQ(raw.found(u"content"_s, u"adler"_s), QList<qint64>({cafe}));
    EXPECT_EQ(raw.found(u"title"_s, u"cafe"_s), QList<qint64>({cafe}));
    EXPECT_EQ(raw.found(u"tagsJson"_s, u"\"t1\""_s), QList<qint64>());

    // A soft delete keeps the row (and its index entry); a hard one drops it.
    context->deleteObject(context->existingObject(other));
    ASSERT_TRUE(mxSaveAndHandleError(*context));
    EXPECT_EQ(raw.found(u"content"_s, u"backerei"_s), QList<qint64>());

    // The store stages its entries within a save and leaves none behind.
    for (const char *pending : {"record_text_pending", "record_tags_pending"})
        EXPECT_EQ(raw.value(u"SELECT COUNT(*) FROM \"%1\""_s.arg(QLatin1String(pending))), u"0"_s) << pending;
}

TEST_F(SearchIndexes, FollowWritesOfOtherConnections)
{
    const ObjectID first = addDocument(u"erste Rechnung"_s);
    RawConnection raw(library.path());
    ASSERT_TRUE(raw.execute(u"UPDATE \"record\" SET \"content\" = 'zweite Quittung' WHERE \"pk\" = %1"_s.arg(first)));
    ASSERT_TRUE(raw.execute(u"INSERT INTO \"record\" (\"pk\", \"entity\", \"notes\") VALUES (9001, 'DocumentSchema', "
                            "'NOTIZ')"_s));
    ASSERT_TRUE(raw.execute(u"INSERT INTO \"record\" (\"pk\", \"entity\", \"title\") VALUES (9002, 'ContactSchema', "
                            "'Notizbuch')"_s));
    EXPECT_EQ(raw.found(u"content"_s, u"rechnung"_s), QList<qint64>());
    EXPECT_EQ(raw.found(u"content"_s, u"quittung"_s), QList<qint64>({first}));
    EXPECT_EQ(raw.found(u"notes"_s, u"notiz"_s), QList<qint64>({9001})); // documents only
    ASSERT_TRUE(raw.execute(u"UPDATE \"record\" SET \"entity\" = 'ContactSchema' WHERE \"pk\" = 9001"_s));
    EXPECT_EQ(raw.found(u"notes"_s, u"notiz"_s), QList<qint64>());

    // Without the functions a write is refused whole.
    RawConnection bare(library.path(), false);
    EXPECT_FALSE(bare.execute(u"INSERT INTO \"record\" (\"pk\", \"entity\", \"content\") VALUES (9003, "
                              "'DocumentSchema', 'lost')"_s));
    EXPECT_TRUE(bare.lastError().contains(u"no such function"_s));
    EXPECT_FALSE(context->existingObject(9003));
}

TEST_F(SearchIndexes, AreMadeAndRebuiltWhenADatabaseOpens)
{
    const ObjectID cafe = addDocument(u"Café"_s, u"{\"t1\":true}"_s);
    context->detachFromStore();
    {
        // As an earlier version left it: no text indexes, the document index
        // with other columns.
        RawConnection raw(library.path());
        ASSERT_TRUE(raw.execute(u"DROP TABLE \"record_text\"; DROP TABLE \"record_tags\"; DROP TABLE "
                                "\"record_text_state\"; DROP INDEX \"record_document_amounts\"; DROP INDEX \"record_document_list\"; CREATE INDEX "
                                "\"record_document_list\" ON \"record\" (\"entity\"); DROP TRIGGER "
                                "\"record_text_insert\"; CREATE TRIGGER \"record_text_insert\" AFTER INSERT ON "
                                "\"record\" BEGIN SELECT 1; END"_s));
    }
    context = library.open();
    {
        RawConnection raw(library.path());
        EXPECT_EQ(raw.found(u"content"_s, u"cafe"_s), QList<qint64>({cafe}));
        EXPECT_EQ(raw.found(u"tagsJson"_s, u"\"t1\":true"_s), QList<qint64>({cafe}));
        // Emptied, with the state of another folding: rebuilt at the next open.
        ASSERT_TRUE(raw.execute(u"INSERT INTO \"record_text\" (\"record_text\") VALUES ('delete-all'); UPDATE "
                                "\"record_text_state\" SET \"value\" = 'fold 0' WHERE \"key\" = 'record_text'"_s));
        EXPECT_EQ(raw.found(u"content"_s, u"cafe"_s), QList<qint64>());
    }
    context->detachFromStore();
    context = library.open();
    RawConnection raw(library.path());
    EXPECT_EQ(raw.found(u"content"_s, u"cafe"_s), QList<qint64>({cafe}));
    // The trigger of another version was replaced: new documents are found.
    const ObjectID hotel = addDocument(u"Hotel"_s);
    EXPECT_EQ(raw.found(u"content"_s, u"hotel"_s), QList<qint64>({hotel}));
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(library.path()).constData(), &db), SQLITE_OK);
    sqlite3_stmt *statement = nullptr;
    sqlite3_prepare_v2(db, "SELECT \"sql\" FROM \"sqlite_master\" WHERE \"name\" = 'record_document_list'", -1,
                       &statement, nullptr);
    ASSERT_EQ(sqlite3_step(statement), SQLITE_ROW);
    EXPECT_TRUE(QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(statement, 0)))
                    .contains(u"\"tagsJson\""_s));
    sqlite3_finalize(statement);
    // The documents' amounts index is made again, of the documents only.
    sqlite3_prepare_v2(db,
                       "SELECT COUNT(*), SUM(\"entity\" = 'DocumentSchema') FROM \"record\" INDEXED BY "
                       "\"record_document_amounts\" WHERE \"entity\" = 'DocumentSchema'",
                       -1, &statement, nullptr);
    ASSERT_EQ(sqlite3_step(statement), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(statement, 0), 2);
    EXPECT_EQ(sqlite3_column_int(statement, 1), 2);
    sqlite3_finalize(statement);
    sqlite3_close(db);
}

TEST_F(SearchIndexes, SuspendedForAnEmptyStoreAndMadeFromTheRows)
{
    const std::shared_ptr<Store> store = context->persistentStoreCoordinator();
    ASSERT_EQ(store->suspendSearchIndexes().value(), true);
    const ObjectID cafe = addDocument(u"Café"_s, u"{\"t1\":true}"_s);
    const ObjectID bakery = addDocument(u"Bäckerei"_s);
    static_cast<DocumentSchema *>(context->existingObject(bakery))->setNotes(u"Brötchen"_s);
    ASSERT_TRUE(mxSaveAndHandleError(*context));
    RawConnection raw(library.path());
    EXPECT_EQ(raw.found(u"content"_s, u"cafe"_s), QList<qint64>()); // written without the index

    ASSERT_TRUE(store->restoreSearchIndexes().ok());
    EXPECT_EQ(raw.found(u"content"_s, u"cafe"_s), QList<qint64>({cafe}));
    EXPECT_EQ(raw.found(u"notes"_s, u"brotchen"_s), QList<qint64>({bakery}));
    EXPECT_EQ(raw.found(u"tagsJson"_s, u"\"t1\""_s), QList<qint64>({cafe}));
    const ObjectID hotel = addDocument(u"Hotel"_s); // the triggers are back
    EXPECT_EQ(raw.found(u"content"_s, u"hotel"_s), QList<qint64>({hotel}));
    // A store that holds documents keeps its indexes.
    EXPECT_EQ(store->suspendSearchIndexes().value(), false);
    EXPECT_EQ(raw.found(u"content"_s, u"adler"_s), QList<qint64>({addDocument(u"Adler"_s)}));
}

TEST_F(SearchIndexes, SuspendedWhenTheStoreClosesAreMadeAtTheNextOpen)
{
    ASSERT_EQ(context->persistentStoreCoordinator()->suspendSearchIndexes().value(), true);
    const ObjectID cafe = addDocument(u"Café"_s);
    context->detachFromStore();
    context = library.open();
    const ObjectID hotel = addDocument(u"Hotel"_s);
    RawConnection raw(library.path());
    EXPECT_EQ(raw.found(u"content"_s, u"cafe"_s), QList<qint64>({cafe}));
    EXPECT_EQ(raw.found(u"content"_s, u"hotel"_s), QList<qint64>({hotel}));
}

} // namespace
} // namespace kelvara
