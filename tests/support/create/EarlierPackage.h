/*
 * Builds a package in a temporary folder: the constructor creates the folders, opens the store and
 * writes its schema, and the test then fills it with rows, links and files. Keys returned by add()
 * tie it together, as values of to-one columns and as arguments of tag() and bank(). All SQL runs
 * over the one connection m_db, so writing to the store has to happen before close(). A statement
 * that fails is reported as a test failure, but the test goes on.
 */
#pragma once

// A library package of the earlier product, written by the test: the SQLite
// store "Database.sqlite" in the layout its persistence framework used
// (Z_PRIMARYKEY, one table ZBASEENTITY for the whole entity hierarchy with
// Z_PK, Z_ENT and Z_OPT, "Z" + NAME columns, join tables for the
// many-to-many relationships, dates in seconds since 2001), the folder
// "Documents" and "Settings.plist".

#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>
#include <QVariantMap>

#include <gtest/gtest.h>
#include <sqlite3.h>

namespace kelvara::test {

using namespace Qt::StringLiterals;

class EarlierPackage
{
public:
    // The entities in the order of their Z_ENT numbers (1 ...), with their bases.
    static const QList<std::pair<QString, QString>> &entities()
    {
        // The position is the number: DocumentEntity is fifth and gets 5, TagEntity gets 13. The
        // join tables below carry 1, 5 and 13 in their names, so inserting or moving an entry here
        // breaks them.
        static const QList<std::pair<QString, QString>> list{
            {u"BankEntity"_s, u"WorkspaceRelatedEntity"_s},     {u"BaseEntity"_s, u""_s},
            {u"CategoryEntity"_s, u"WorkspaceRelatedEntity"_s}, {u"ContactEntity"_s, u"WorkspaceRelatedEntity"_s},
            {u"DocumentEntity"_s, u"WorkspaceRelatedEntity"_s}, {u"DocumentTypeEntity"_s, u"WorkspaceRelatedEntity"_s},
            {u"FileEntity"_s, u"WorkspaceRelatedEntity"_s},     {u"FileReferenceEntity"_s, u"WorkspaceRelatedEntity"_s},
            {u"FileStorageEntity"_s, u"WorkspaceRelatedEntity"_s}, {u"PaymentEntity"_s, u"WorkspaceRelatedEntity"_s},
            {u"SenderEntity"_s, u"WorkspaceRelatedEntity"_s},   {u"SourceEntity"_s, u"WorkspaceRelatedEntity"_s},
            {u"TagEntity"_s, u"WorkspaceRelatedEntity"_s},      {u"TaxRateEntity"_s, u"WorkspaceRelatedEntity"_s},
            {u"TaxValueEntity"_s, u"WorkspaceRelatedEntity"_s}, {u"TransactionEntity"_s, u"WorkspaceRelatedEntity"_s},
            {u"WorkspaceEntity"_s, u"BaseEntity"_s},            {u"WorkspaceRelatedEntity"_s, u"BaseEntity"_s},
        };
        return list;
    }
    static int entityNumber(const QString &entity)
    {
        // Z_ENT numbers start at 1, so 0 is left for an unknown name, which also fails the test.
        for (int i = 0; i < entities().size(); ++i) {
            if (entities().at(i).first == entity)
                return i + 1;
        }
        ADD_FAILURE() << "no entity " << entity.toStdString();
        return 0;
    }

    // Every attribute and to-one column of the hierarchy's table (a column
    // shared by several entities appears once).
    static QStringList allColumns()
    {
        // One string split at single spaces: each piece but the last must end with a space, or two
        // names run together. The names must also differ when upper-cased, since SQLite rejects a
        // table with a repeated column.
        return (
                   u"archived color dateCreated dateUpdated deviceUID index keyValueData name notes title type uid "
                   u"workspace countryCode currencyCode me account bic bnc email iban paymentCounter contact sender "
                   u"budget budgetMax budgetMin reference sortIndex parent address city fax firstName geoLat geoLon "
                   u"lastName organisation phone state website zip contactBank amount author busy confirmed content "
                   u"countryString credit date deductible dueDate endDate errorMessage exchangeRate exchangeRateDate "
                   u"filePath gross importGroupDate inbox invoiceNumber languageCode metaData net ocr originalFilePath "
                   u"otherAmount payed paymentDate printed recognizedFeatures repeating repeatingInfo rotation sent "
                   u"sourceType startDate statusCode statusMessage tagsString tax taxIdent tip urlString vatIdent "
                   u"voucherNumber category documentFile documentType originalFile source mode document original "
                   u"storage bookmark md5 path size uti data extension bank ceo company currency faxNumber language "
                   u"logoData mobile tradeIdent active folderPath pattern syncDate syncError unreadCount apply "
                   u"taxPercent percent taxRate taxAmount"_s)
            .split(u' ');
    }

    // `without`: columns the store lacks (an older model version).
    explicit EarlierPackage(const QStringList &without = {}, const QString &name = u"Old Library"_s)
        : m_path(m_root.path() + u'/' + name)
    {
        // Makes the package folder along with "Documents"; it has to come first because SQLite
        // creates a missing file but not a missing folder.
        QDir().mkpath(m_path + u"/Documents"_s);
        EXPECT_EQ(sqlite3_open(QFile::encodeName(storePath()).constData(), &m_db), SQLITE_OK);
        exec(u"CREATE TABLE Z_PRIMARYKEY (Z_ENT INTEGER PRIMARY KEY, Z_NAME VARCHAR, Z_SUPER INTEGER, Z_MAX INTEGER)"_s);
        exec(u"CREATE TABLE Z_METADATA (Z_VERSION INTEGER PRIMARY KEY, Z_UUID VARCHAR(255), Z_PLIST BLOB)"_s);
        // The base is stored by its number, with 0 for none: BankEntity becomes (1, 'BankEntity',
        // 18, 0) and BaseEntity (2, 'BaseEntity', 0, 0).
        for (const auto &[entity, base] : entities())
            exec(u"INSERT INTO Z_PRIMARYKEY VALUES (%1, '%2', %3, 0)"_s
                     .arg(entityNumber(entity))
                     .arg(entity)
                     .arg(base.isEmpty() ? 0 : entityNumber(base)));
        QStringList columns{u"Z_PK INTEGER PRIMARY KEY"_s, u"Z_ENT INTEGER"_s,
                            u"Z_OPT INTEGER"_s};
        for (const QString &column : allColumns()) {
            // Compared in the spelling of allColumns(), case included: "taxIdent" leaves out
            // ZTAXIDENT, while "TAXIDENT" leaves out nothing. The columns get no type, so SQLite
            // keeps each value in the type bind() gave it.
            if (!without.contains(column))
                columns.append(u'Z' + column.toUpper());
        }
        exec(u"CREATE TABLE ZBASEENTITY (%1)"_s.arg(columns.join(u',')));
        // Document.tags <-> Tag.document and Document.banks <-> Bank.documents.
        exec(u"CREATE TABLE Z_5TAGS (Z_5DOCUMENT INTEGER, Z_13TAGS INTEGER, PRIMARY KEY (Z_5DOCUMENT, Z_13TAGS))"_s);
        // In both join tables the number before a name is the Z_ENT of the entity whose key the
        // column holds. The pair is the primary key, so linking the same two records twice fails
        // the test.
        exec(u"CREATE TABLE Z_1DOCUMENTS (Z_1BANKS INTEGER, Z_5DOCUMENTS INTEGER, PRIMARY KEY (Z_1BANKS, Z_5DOCUMENTS))"_s);
    }
    // Runs before m_root removes the folder, so the store is closed by then. After close() the
    // pointer is null, which sqlite3_close() accepts.
    ~EarlierPackage() { sqlite3_close(m_db); }

    QString path() const { return m_path; }
    QUrl url() const { return QUrl::fromLocalFile(m_path); }
    QString storePath() const { return m_path + u"/Database.sqlite"_s; }
    // The temporary folder around the package, removed with this object.
    QString root() const { return m_root.path(); }

    // From here on, changes stay in "-wal" until close(): the earlier
    // product still running.
    void keepChangesInLog()
    {
        exec(u"PRAGMA journal_mode=WAL"_s);
        // Without this, SQLite would move the log into the store by itself once the log had grown
        // large enough.
        exec(u"PRAGMA wal_autocheckpoint=0"_s);
        // Closing the last connection normally copies the log into the store and deletes it; with
        // this switch the "-wal" file stays beside the store.
        sqlite3_db_config(m_db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    }
    void close()
    {
        sqlite3_close(m_db);
        // Keeps the destructor from closing the same connection again.
        m_db = nullptr;
    }

    // A record: attribute and to-one names -> values (text, integer,
    // double, bool, QDateTime as seconds since 2001, QByteArray as blob);
    // the key of a to-one is the related record's add() result.
    qint64 add(const QString &entity, const QVariantMap &values)
    {
        // One sequence for all entities, as they share a table: a bank added first gets 1, a
        // document added next gets 2.
        const qint64 pk = ++m_lastPk;
        QStringList names{u"Z_PK"_s, u"Z_ENT"_s, u"Z_OPT"_s};
        QStringList marks{u"?"_s, u"?"_s, u"?"_s};
        // Adding a TagEntity with only a title gives the columns Z_PK, Z_ENT, Z_OPT, ZTITLE and
        // four marks, bound to the key, 13, 1 and the title.
        for (auto it = values.cbegin(); it != values.cend(); ++it) {
            names.append(u'Z' + it.key().toUpper());
            marks.append(u"?"_s);
        }
        sqlite3_stmt *stmt = nullptr;
        const QByteArray sql = u"INSERT INTO ZBASEENTITY (%1) VALUES (%2)"_s
                                   .arg(names.join(u','), marks.join(u','))
                                   .toUtf8();
        // A name without a column, such as one left out through `without`, fails here.
        EXPECT_EQ(sqlite3_prepare_v2(m_db, sql.constData(), -1, &stmt, nullptr), SQLITE_OK) << sqlite3_errmsg(m_db);
        sqlite3_bind_int64(stmt, 1, pk);
        sqlite3_bind_int64(stmt, 2, entityNumber(entity));
        sqlite3_bind_int64(stmt, 3, 1);
        // SQLite counts parameters from 1, and the first three are taken. The loop walks the
        // unchanged map in the same key order as the one above, so each value meets its own
        // column.
        int index = 4;
        for (auto it = values.cbegin(); it != values.cend(); ++it, ++index)
            bind(stmt, index, it.value());
        EXPECT_EQ(sqlite3_step(stmt), SQLITE_DONE) << sqlite3_errmsg(m_db);
        sqlite3_finalize(stmt);
        return pk;
    }
    void tag(qint64 document, qint64 tag)
    {
        exec(u"INSERT INTO Z_5TAGS VALUES (%1, %2)"_s.arg(document).arg(tag));
    }
    void bank(qint64 document, qint64 bank)
    {
        // The bank goes first in this table, the reverse of this method's arguments: bank(7, 4)
        // inserts (4, 7).
        exec(u"INSERT INTO Z_1DOCUMENTS VALUES (%1, %2)"_s.arg(bank).arg(document));
    }

    // `relative` starts at the package folder, as in "Documents/a.pdf". Missing folders are not
    // created, and an existing file is replaced. A failed open ends only this method, not the
    // calling test.
    void putFile(const QString &relative, const QByteArray &bytes) const
    {
        QFile file(m_path + u'/' + relative);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }

    void exec(const QString &sql)
    {
        // SQLite allocates the message on failure and leaves the pointer null otherwise;
        // sqlite3_free() takes both.
        char *error = nullptr;
        EXPECT_EQ(sqlite3_exec(m_db, sql.toUtf8().constData(), nullptr, nullptr, &error), SQLITE_OK)
            << sql.toStdString() << ": " << (error ? error : "");
        sqlite3_free(error);
    }

    // A date as the store keeps it.
    static double storedDate(const QDateTime &date) { return double(date.toMSecsSinceEpoch()) / 1000.0 - 978307200.0; }

private:
    // The variant's type decides how the value is stored, so 5 and 5.0 end up as different types.
    // An invalid variant falls to the default and is stored as 0; for NULL, leave the name out of
    // the values given to add().
    static void bind(sqlite3_stmt *stmt, int index, const QVariant &value)
    {
        switch (value.typeId()) {
        case QMetaType::QString: {
            const QByteArray text = value.toString().toUtf8();
            // SQLITE_TRANSIENT makes SQLite copy the bytes: `text` is gone at the end of this
            // block, before add() runs the statement. The same holds for the blob below.
            sqlite3_bind_text(stmt, index, text.constData(), int(text.size()), SQLITE_TRANSIENT);
            break;
        }
        case QMetaType::QByteArray: {
            const QByteArray blob = value.toByteArray();
            sqlite3_bind_blob(stmt, index, blob.constData(), int(blob.size()), SQLITE_TRANSIENT);
            break;
        }
        case QMetaType::Double:
            sqlite3_bind_double(stmt, index, value.toDouble());
            break;
        case QMetaType::QDateTime:
            // One minute after the start of 2001 in UTC is stored as 60.0; milliseconds survive as
            // the fraction.
            sqlite3_bind_double(stmt, index, storedDate(value.toDateTime()));
            break;
        case QMetaType::Bool:
            sqlite3_bind_int64(stmt, index, value.toBool() ? 1 : 0);
            break;
        default:
            sqlite3_bind_int64(stmt, index, value.toLongLong());
            break;
        }
    }

    // Declared before m_path, whose initial value is built from this folder's path.
    QTemporaryDir m_root;
    QString m_path;
    sqlite3 *m_db = nullptr;
    // The key given last; add() raises it before use, so keys start at 1.
    qint64 m_lastPk = 0;
};

} // namespace kelvara::test
