// The search indexes beside the record table: the text indexes follow every
// write, whichever connection makes it, and are made or rebuilt when a
// database opens without them or with another folding.
#include "core/model/SearchIndexes.h"

#include "core/model/ContextHelpers.h"
#include "core/model/DocumentSchema.h"
#include "core/model/PredicateSql.h"
#include "core/model/Store.h"
#include "core/model/TagSchema.h"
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
        return rows(sql).value(0).section(u'|', 0, 0);
    }

    // Each row of a query as its columns' texts joined by "|".
    QStringList rows(const QString &sql)
    {
        sqlite3_stmt *statement = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(m_db, sql.toUtf8().constData(), -1, &statement, nullptr), SQLITE_OK)
            << sqlite3_errmsg(m_db);
        QStringList result;
        while (sqlite3_step(statement) == SQLITE_ROW) {
            QStringList columns;
            for (int i = 0; i < sqlite3_column_count(statement); ++i)
                columns.append(QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(statement, i))));
            result.append(columns.join(u'|'));
        }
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

// The tags' documents as the tag predicates define them ("<uid>":true in
// the document's tagsJson, for the uid of every tag record), each row with
// the document's own amounts, and what the table holds.
QStringList expectedTagDocuments(RawConnection &raw)
{
    const QStringList tags = raw.rows(u"SELECT \"uid\" FROM \"record\" WHERE \"entity\" = 'TagSchema' AND "
                                      "\"uid\" IS NOT NULL"_s);
    const QStringList documents = raw.rows(u"SELECT \"pk\", \"gross\", \"deleted_\", \"tagsJson\" FROM \"record\" "
                                           "WHERE \"entity\" = 'DocumentSchema'"_s);
    QStringList expected;
    for (const QString &tag : tags) {
        for (const QString &document : documents) {
            if (document.section(u'|', 3).contains(u'"' + tag + u"\":true"_s))
                expected.append(tag + u'|' + document.section(u'|', 0, 2));
        }
    }
    expected.removeDuplicates();
    expected.sort();
    return expected;
}

QStringList tagDocuments(RawConnection &raw)
{
    QStringList rows = raw.rows(u"SELECT \"tag\", \"pk\", \"gross\", \"deleted_\" FROM \"record_tag_documents\""_s);
    rows.sort();
    return rows;
}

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

    TagSchema::mxCreateRecord(context.get(), u"t1"_s, u"one"_s);
    ASSERT_TRUE(mxSaveAndHandleError(*context));

    ASSERT_TRUE(store->restoreSearchIndexes().ok());
    EXPECT_EQ(tagDocuments(raw), QStringList({u"t1|%1||0"_s.arg(cafe)}));
    EXPECT_EQ(raw.found(u"content"_s, u"cafe"_s), QList<qint64>({cafe}));
    EXPECT_EQ(raw.found(u"notes"_s, u"brotchen"_s), QList<qint64>({bakery}));
    EXPECT_EQ(raw.found(u"tagsJson"_s, u"\"t1\""_s), QList<qint64>({cafe}));
    const ObjectID hotel = addDocument(u"Hotel"_s); // the triggers are back
    EXPECT_EQ(raw.found(u"content"_s, u"hotel"_s), QList<qint64>({hotel}));
    // A store that holds documents keeps its indexes.
    EXPECT_EQ(store->suspendSearchIndexes().value(), false);
    const ObjectID adler = addDocument(u"Adler"_s);
    EXPECT_EQ(raw.found(u"content"_s, u"adler"_s), QList<qint64>({adler}));
}

TEST_F(SearchIndexes, TagDocumentsHoldWhatTheTagPredicatesFind)
{
    // Tagged before its tag exists, and a uid that begins another.
    const ObjectID early = addDocument(u"early"_s, u"{\"t1\":true,\"t10\":true}"_s);
    TagSchema::mxCreateRecord(context.get(), u"t1"_s, u"one"_s);
    ASSERT_TRUE(mxSaveAndHandleError(*context));
    const ObjectID late = addDocument(u"late"_s, u"{\"t1\":false,\"t2\":true}"_s);
    TagSchema *two = TagSchema::mxCreateRecord(context.get(), u"t2"_s, u"two"_s);
    TagSchema::mxCreateRecord(context.get(), u"t2"_s, u"two again"_s); // the same uid twice
    ASSERT_TRUE(mxSaveAndHandleError(*context));
    RawConnection raw(library.path());
    EXPECT_EQ(tagDocuments(raw), QStringList({u"t1|%1||0"_s.arg(early), u"t2|%1||0"_s.arg(late)}));

    // Edits of the amounts, the flags and the tags follow, so does a delete.
    auto *document = static_cast<DocumentSchema *>(context->existingObject(late));
    document->setGross(Decimal::fromString(u"12.50"_s));
    document->setTagsJson(u"{\"t1\":true,\"t2\":true}"_s);
    static_cast<DocumentSchema *>(context->existingObject(early))->setDeleted_(true);
    ASSERT_TRUE(mxSaveAndHandleError(*context));
    EXPECT_EQ(tagDocuments(raw), expectedTagDocuments(raw));
    context->deleteObject(context->existingObject(early));
    context->deleteObject(two); // the other record keeps t2
    ASSERT_TRUE(mxSaveAndHandleError(*context));
    EXPECT_EQ(tagDocuments(raw), expectedTagDocuments(raw));
    EXPECT_EQ(tagDocuments(raw).filter(u"t2|"_s).size(), 1);

    // Another connection's writes: a tag made, renamed and dropped, a
    // document that stops being one, and one that becomes one.
    ASSERT_TRUE(raw.execute(u"INSERT INTO \"record\" (\"pk\", \"entity\", \"tagsJson\", \"gross\") VALUES (9001, "
                            "'DocumentSchema', '{\"t3\":true}', '5')"_s));
    ASSERT_TRUE(raw.execute(u"INSERT INTO \"record\" (\"pk\", \"entity\", \"uid\") VALUES (9002, 'TagSchema', 't3')"_s));
    EXPECT_EQ(tagDocuments(raw).filter(u"t3|"_s), QStringList({u"t3|9001|5|"_s}));
    ASSERT_TRUE(raw.execute(u"UPDATE \"record\" SET \"uid\" = 't2' WHERE \"pk\" = 9002"_s));
    EXPECT_EQ(tagDocuments(raw), expectedTagDocuments(raw));
    ASSERT_TRUE(raw.execute(u"UPDATE \"record\" SET \"entity\" = 'ContactSchema' WHERE \"pk\" = %1"_s.arg(late)));
    ASSERT_TRUE(raw.execute(u"UPDATE \"record\" SET \"tagsJson\" = '{\"t2\":true}' WHERE \"pk\" = 9001"_s));
    EXPECT_EQ(tagDocuments(raw), expectedTagDocuments(raw));
    ASSERT_TRUE(raw.execute(u"DELETE FROM \"record\" WHERE \"entity\" = 'TagSchema'"_s));
    EXPECT_EQ(tagDocuments(raw), QStringList());

    // Made from the records when missing at an open, and after a fill
    // without the triggers.
    ASSERT_TRUE(raw.execute(u"INSERT INTO \"record\" (\"pk\", \"entity\", \"uid\") VALUES (9003, 'TagSchema', 't2')"_s));
    const QStringList expected = expectedTagDocuments(raw);
    ASSERT_EQ(expected.size(), 1);
    ASSERT_TRUE(raw.execute(u"DROP TABLE \"record_tag_documents\""_s));
    context->detachFromStore();
    context = library.open();
    EXPECT_EQ(tagDocuments(raw), expected);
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

// The folded texts the searches read in place of folding each document's
// texts: exactly mx_fold() of every document's texts, after whatever wrote
// them, and made from the rows where they are missing.
TEST_F(SearchIndexes, FoldedTextsAreEveryDocumentsTextsFoldedAfterEveryWrite)
{
    const auto inStep = [&](RawConnection &raw) {
        const QString columns = u"\"content\", \"notes\", \"title\", \"name\", \"currencyCode\""_s;
        EXPECT_EQ(raw.rows(u"SELECT rowid, %1 FROM \"%2\" ORDER BY rowid"_s.arg(columns, kFoldedTextsTable)),
                  raw.rows(u"SELECT \"pk\", mx_fold(\"content\", 3), mx_fold(\"notes\", 3), mx_fold(\"title\", 3), "
                           "mx_fold(\"name\", 3), mx_fold(\"currencyCode\", 3) FROM \"record\" WHERE \"entity\" = "
                           "'DocumentSchema' ORDER BY \"pk\""_s));
    };
    const ObjectID cafe = addDocument(u"Café Müller"_s);
    const ObjectID bakery = addDocument(u"Bäckerei"_s);
    auto *document = static_cast<DocumentSchema *>(context->existingObject(cafe));
    document->setTitle(u"STRAẞE"_s);
    document->setNotes(u"Cafe\u0301"_s);
    ASSERT_TRUE(mxSaveAndHandleError(*context));
    context->deleteObject(context->existingObject(bakery));
    ASSERT_TRUE(mxSaveAndHandleError(*context));
    RawConnection raw(library.path());
    inStep(raw);
    ASSERT_TRUE(raw.execute(u"INSERT INTO \"record\" (\"pk\", \"entity\", \"name\") VALUES (9001, 'DocumentSchema', "
                            "'ÅNGSTRÖM')"_s));
    ASSERT_TRUE(raw.execute(u"UPDATE \"record\" SET \"pk\" = 9002, \"content\" = NULL WHERE \"pk\" = %1"_s.arg(cafe)));
    inStep(raw);
    ASSERT_TRUE(raw.execute(u"UPDATE \"record\" SET \"entity\" = 'ContactSchema' WHERE \"pk\" = 9001"_s));
    inStep(raw);
    EXPECT_EQ(raw.found(u"name"_s, u"angstrom"_s), QList<qint64>()); // deleted by the texts it was made with

    // A database whose folded texts went missing: made from the rows, the
    // text index kept.
    const ObjectID hotel = addDocument(u"Hôtel"_s);
    context->detachFromStore();
    ASSERT_TRUE(raw.execute(u"DROP TABLE \"%1\""_s.arg(kFoldedTextsTable)));
    context = library.open();
    inStep(raw);
    // Its index entries are still deleted by the texts they were made with.
    static_cast<DocumentSchema *>(context->existingObject(hotel))->setContent(u"Gasthof"_s);
    ASSERT_TRUE(mxSaveAndHandleError(*context));
    inStep(raw);
    EXPECT_EQ(raw.found(u"content"_s, u"hotel"_s), QList<qint64>());
    EXPECT_EQ(raw.found(u"content"_s, u"gasthof"_s), QList<qint64>({hotel}));

    // Written without the indexes, made from the rows.
    context->detachFromStore();
    {
        TemporaryLibrary emptied;
        std::shared_ptr<Context> fresh = emptied.open();
        ASSERT_EQ(fresh->persistentStoreCoordinator()->suspendSearchIndexes().value(), true);
        DocumentSchema::mxCreateRecord(fresh.get())->setContent(u"Grüße"_s);
        ASSERT_TRUE(mxSaveAndHandleError(*fresh));
        ASSERT_TRUE(fresh->persistentStoreCoordinator()->restoreSearchIndexes().ok());
        RawConnection filled(emptied.path());
        inStep(filled);
        EXPECT_EQ(filled.value(u"SELECT \"content\" FROM \"%1\""_s.arg(kFoldedTextsTable)), u"grusse"_s);
    }
}

} // namespace
} // namespace kelvara
