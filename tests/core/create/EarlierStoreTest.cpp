// The earlier product's store: every entity kind and relationship read from
// a store the test writes in the old layout, a live write-ahead log, columns
// an older store lacks, and the user's files left as they were.

#include "core/create/EarlierStore.h"
#include "core/create/EarlierStoreModel.h"
#include "core/foundation/files/PrivateTemporaryFolder.h"

#include "CreateTestSupport.h"
#include "support/Decimals.h"
#include "support/LogRecorder.h"
#include "support/create/EarlierPackage.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace kelvara {
namespace {

using test::EarlierPackage;
using namespace Qt::StringLiterals;

// The private copies of stores still in the program's temporary folder.
QStringList copiesLeft()
{
    // If the folder itself can't be had, the list holds "?" instead of being empty, so a check
    // that no copies are left fails rather than passing without having looked.
    const Result<QString> folder = PrivateTemporaryFolder::shared().path();
    return folder ? QDir(folder.value()).entryList({u"earlier-store-*"_s}, QDir::Dirs) : QStringList{u"?"_s};
}

QUrl storeUrl(const EarlierPackage &package) { return QUrl::fromLocalFile(package.storePath()); }

TEST(EarlierStore, ReadsEveryEntityKindWithItsValuesAndRelationships)
{
    EarlierPackage package;
    const QDateTime created(QDate(2021, 3, 4), QTime(10, 20, 30, 500), Qt::UTC);
    // One record of each concrete kind (WorkspaceRelatedEntity and BaseEntity
    // have none of their own), uid = the entity's name.
    QMap<QString, qint64> keys;
    for (const EarlierEntity &entity : EarlierStoreModel::entities()) {
        if (entity.name == u"BaseEntity" || entity.name == u"WorkspaceRelatedEntity")
            continue;
        keys.insert(entity.name, package.add(entity.name, {{u"uid"_s, entity.name}}));
    }
    // These records come after the loop's, and the checks lean on that order: front() of a fetch
    // is taken to be the loop's bare record and back() the filled one.
    const qint64 category = package.add(u"CategoryEntity"_s, {{u"uid"_s, u"c1"_s}, {u"title"_s, u"Büro 📎"_s}, {u"archived"_s, 1}});
    const qint64 sender = package.add(u"SenderEntity"_s, {{u"uid"_s, u"s1"_s}, {u"iban"_s, u"DE02120300000000202051"_s}});
    const qint64 storage = package.add(u"FileStorageEntity"_s, {{u"uid"_s, u"f1"_s}, {u"extension"_s, u"pdf"_s}, {u"data"_s, QByteArray("blob")}});
    const qint64 file = package.add(u"FileEntity"_s, {{u"storage"_s, storage}});
    // The amounts are written in three forms on purpose: gross as a floating-point number, tax as
    // text and amount as an integer. All three must read back as exact decimals. credit is 1 and
    // inbox is 2 to show which numbers count as true.
    const qint64 document = package.add(
        u"DocumentEntity"_s, {{u"uid"_s, u"d1"_s}, {u"title"_s, u"Rechnung № 7"_s}, {u"dateCreated"_s, created}, {u"gross"_s, 119.99},
                           {u"tax"_s, u"19.16"_s}, {u"amount"_s, 100}, {u"credit"_s, 1}, {u"inbox"_s, 2},
                           {u"category"_s, category}, {u"sender"_s, sender}, {u"documentFile"_s, file}});
    // Linked below as tB first, then tA; the check sorts the uids, so it doesn't depend on the
    // order in which toMany gives them.
    const qint64 tagA = package.add(u"TagEntity"_s, {{u"uid"_s, u"tA"_s}});
    const qint64 tagB = package.add(u"TagEntity"_s, {{u"uid"_s, u"tB"_s}});
    package.tag(document, tagB);
    package.tag(document, tagA);
    package.add(u"TaxValueEntity"_s, {{u"document"_s, document}, {u"percent"_s, 19}, {u"amount"_s, 19.16}});
    const qint64 bank = package.add(u"BankEntity"_s, {{u"iban"_s, u"AT611904300234573201"_s}});
    package.bank(document, bank);
    package.close();

    const std::unique_ptr<EarlierStore> store = EarlierStore::openKelvara1Store(storeUrl(package));
    ASSERT_NE(store, nullptr);

    // Each kind finds its own record; a base kind finds those of the kinds below it.
    for (auto it = keys.cbegin(); it != keys.cend(); ++it) {
        SCOPED_TRACE(it.key().toStdString());
        const std::vector<EarlierObject> found = store->fetch(it.key());
        // An assertion that ends the test here, because front() on an empty vector is undefined.
        ASSERT_FALSE(found.empty());
        EXPECT_EQ(found.front().entity, it.key());
        EXPECT_EQ(found.front().text(u"uid"_s), it.key());
    }
    // The loop wrote a single workspace record and nothing adds another, so the two fetches differ
    // by exactly one however many records the other kinds have.
    EXPECT_EQ(store->fetch(u"WorkspaceRelatedEntity"_s).size(), store->fetch(u"BaseEntity"_s).size() - 1)
        << "all but the workspace";

    std::vector<EarlierObject> documents = store->fetch(u"DocumentEntity"_s);
    // The loop's bare document and the filled one. Only the filled one has values beyond its uid;
    // the bare one serves at the end to show that links don't spill over to another record.
    ASSERT_EQ(documents.size(), 2u);
    const EarlierObject &d = documents.back();
    EXPECT_EQ(d.text(u"title"_s), u"Rechnung № 7"_s);
    // The time was written with 500 ms, so a reader that cut it to whole seconds would fail here.
    EXPECT_EQ(d.date(u"dateCreated"_s), created);
    EXPECT_EQ(d.decimal(u"gross"_s), test::dec(u"119.99"_s));
    EXPECT_EQ(d.decimal(u"tax"_s), test::dec(u"19.16"_s));
    EXPECT_EQ(d.decimal(u"amount"_s), test::dec(u"100"_s));
    EXPECT_TRUE(d.boolean(u"credit"_s));
    EXPECT_FALSE(d.boolean(u"inbox"_s)) << "only a number equal to 1 is true";
    // ocr and notes were never written for this document: a boolean without a value reads as
    // false, while a text without one reads as nullopt.
    EXPECT_FALSE(d.boolean(u"ocr"_s));
    EXPECT_EQ(d.text(u"notes"_s), std::nullopt);
    EXPECT_EQ(d.text(u"gross"_s), std::nullopt) << "a number is no text";

    const std::optional<EarlierObject> c = store->toOne(d, u"category"_s);
    ASSERT_TRUE(c.has_value());
    EXPECT_EQ(c->text(u"title"_s), u"Büro 📎"_s);
    EXPECT_TRUE(c->boolean(u"archived"_s));
    EXPECT_EQ(store->toOne(d, u"sender"_s)->text(u"iban"_s), u"DE02120300000000202051"_s);
    // Two steps, each with its own toOne: from the document to its FileEntity, then from that to
    // the FileStorageEntity that holds the extension.
    const std::optional<EarlierObject> f = store->toOne(d, u"documentFile"_s);
    ASSERT_TRUE(f.has_value());
    EXPECT_EQ(store->toOne(*f, u"storage"_s)->text(u"extension"_s), u"pdf"_s);
    // A relationship that was never set and a name that is a plain attribute give the same answer,
    // nullopt.
    EXPECT_EQ(store->toOne(d, u"originalFile"_s), std::nullopt);
    EXPECT_EQ(store->toOne(d, u"title"_s), std::nullopt) << "no relationship";

    QStringList tags;
    for (const EarlierObject &tag : store->toMany(d, u"tags"_s))
        tags.append(*tag.text(u"uid"_s));
    tags.sort();
    EXPECT_EQ(tags, (QStringList{u"tA"_s, u"tB"_s}));
    // This link is written from the other side: the TaxValueEntity record holds the document's
    // key, whereas tags and banks are joined through separate calls on the package.
    const std::vector<EarlierObject> taxValues = store->toMany(d, u"taxValues"_s);
    ASSERT_EQ(taxValues.size(), 1u);
    EXPECT_EQ(taxValues.front().decimal(u"percent"_s), test::dec(u"19"_s));
    const std::vector<EarlierObject> banks = store->toMany(d, u"banks"_s);
    ASSERT_EQ(banks.size(), 1u);
    EXPECT_EQ(banks.front().text(u"iban"_s), u"AT611904300234573201"_s);
    EXPECT_TRUE(store->toMany(documents.front(), u"tags"_s).empty());
}

TEST(EarlierStore, ALiveLogIsReadFromTheCopyAndTheUsersFilesStayAsTheyWere)
{
    EarlierPackage package;
    package.add(u"TagEntity"_s, {{u"uid"_s, u"old"_s}});
    package.keepChangesInLog();
    package.add(u"TagEntity"_s, {{u"uid"_s, u"newest"_s}});
    // The package is not closed before the store is opened, so the log is still in use by its
    // writer when it is read.
    ASSERT_TRUE(QFile::exists(package.storePath() + u"-wal"_s));
    const auto before = test::snapshot(package.path());

    // Declared outside the block so that the path outlives the store and can be checked once the
    // store is destroyed.
    QString folder;
    {
        const std::unique_ptr<EarlierStore> store = EarlierStore::openKelvara1Store(storeUrl(package));
        ASSERT_NE(store, nullptr);
        folder = store->tempFolder();
        EXPECT_TRUE(QFile::exists(folder + u"/Database.sqlite"_s));
        QStringList uids;
        for (const EarlierObject &tag : store->fetch(u"TagEntity"_s))
            uids.append(*tag.text(u"uid"_s));
        // "newest" was written after the log began to keep changes, so it appears only if the log
        // is read along with the database. The list is not sorted: fetch must give the records in
        // the order they were written.
        EXPECT_EQ(uids, (QStringList{u"old"_s, u"newest"_s}));
    }
    EXPECT_FALSE(QFileInfo::exists(folder)) << "the copy goes with the store";
    EXPECT_TRUE(copiesLeft().isEmpty());
    // Compared only after the store is gone, so the snapshot covers opening, reading and clean-up
    // alike.
    EXPECT_EQ(test::snapshot(package.path()), before);
}

TEST(EarlierStore, AStoreWhoseLogCannotBeUsedOpensWithoutIt)
{
    EarlierPackage package;
    package.add(u"TagEntity"_s, {{u"uid"_s, u"kept"_s}});
    package.keepChangesInLog();
    // The log holds a schema no one can read.
    package.exec(u"PRAGMA writable_schema=ON"_s);
    package.exec(u"UPDATE sqlite_schema SET sql = 'CREATE TABLE Z_PRIMARYKEY (' WHERE name = 'Z_PRIMARYKEY'"_s);
    package.close();
    // The damage must still sit in the log after closing. Had it been merged into the main file,
    // there would be no good schema to fall back on; with no log at all, the recovery would not be
    // tried.
    ASSERT_TRUE(QFileInfo(package.storePath() + u"-wal"_s).size() > 0);
    const auto before = test::snapshot(package.path());
    // Must exist before the store is opened, since the warnings checked below are issued during
    // that call.
    test::LogRecorder recorder;

    const std::unique_ptr<EarlierStore> store = EarlierStore::openKelvara1Store(storeUrl(package));

    ASSERT_NE(store, nullptr);
    ASSERT_EQ(store->fetch(u"TagEntity"_s).size(), 1u);
    // "kept" was written before changes stayed in the log, so it is in the main file and survives
    // when the log is dropped.
    EXPECT_EQ(store->fetch(u"TagEntity"_s).front().text(u"uid"_s), u"kept"_s);
    // The order matters: the failed first attempt is reported first and the recovery last. Only
    // the start of the first message is compared, as an error code follows it.
    const QStringList warnings = recorder.messages(MxLogLevel_warning);
    ASSERT_FALSE(warnings.isEmpty());
    EXPECT_TRUE(warnings.first().startsWith(u"setupKelvara1CoreDataStack failed (code "_s)) << warnings.join(u'\n').toStdString();
    EXPECT_EQ(warnings.last(), u"#migration recovery: opened copy after dropping WAL; uncommitted changes may be lost"_s);
    // The damaged log is part of the snapshot too: it is dropped from the copy, never from the
    // user's package.
    EXPECT_EQ(test::snapshot(package.path()), before);
}

TEST(EarlierStore, ColumnsAnOlderStoreLacksReadAsMissing)
{
    // The names passed here are columns the package leaves out of its tables, which is why the
    // document below is written without a uid.
    EarlierPackage package({u"notes"_s, u"credit"_s, u"uid"_s});
    package.add(u"DocumentEntity"_s, {{u"title"_s, u"Old"_s}});
    package.close();

    const std::unique_ptr<EarlierStore> store = EarlierStore::openKelvara1Store(storeUrl(package));
    ASSERT_NE(store, nullptr);
    const std::vector<EarlierObject> documents = store->fetch(u"DocumentEntity"_s);
    ASSERT_EQ(documents.size(), 1u);
    EXPECT_EQ(documents.front().text(u"title"_s), u"Old"_s);
    // A column that doesn't exist reads just like one without a value: nullopt for text, false for
    // a boolean.
    EXPECT_EQ(documents.front().text(u"uid"_s), std::nullopt);
    EXPECT_FALSE(documents.front().boolean(u"credit"_s));
    EXPECT_TRUE(store->toMany(documents.front(), u"tags"_s).empty());
}

TEST(EarlierStore, WhatIsNoSuchStoreGivesNothingAndLeavesNoCopy)
{
    const struct
    {
        const char *name;
        // Runs on a fresh, still open package and has to close it itself, before or after the
        // damage depending on whether the damage needs SQL.
        std::function<void(EarlierPackage &)> spoil;
        // Compared as a prefix, because the copy message goes on after "from ".
        QString lastWarning;
    } rows[] = {
        {"not a database",
         [](EarlierPackage &p) {
             p.close();
             p.putFile(u"Database.sqlite"_s, QByteArray(4096, 'x'));
         },
         u"#migration: store could not be opened even from a local copy"_s},
        {"no entity table",
         [](EarlierPackage &p) {
             // The file remains a valid SQLite database, so this row shows that being readable by
             // SQLite is not enough to be accepted as a store.
             p.exec(u"DROP TABLE Z_PRIMARYKEY"_s);
             p.close();
         },
         u"#migration: store could not be opened even from a local copy"_s},
        {"a link in place of the store",
         [](EarlierPackage &p) {
             p.close();
             // The link leads to a perfectly good store, so following it would succeed. The
             // expected warning is the one about copying, which means the link is refused before
             // any database is opened.
             QFile::rename(p.storePath(), p.root() + u"/elsewhere.sqlite"_s);
             QFile::link(p.root() + u"/elsewhere.sqlite"_s, p.storePath());
         },
         u"#migration: main database file could not be copied from "_s},
        {"no store", [](EarlierPackage &p) { p.close(); QFile::remove(p.storePath()); },
         u"#migration: main database file could not be copied from "_s},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        EarlierPackage package;
        row.spoil(package);
        // Taken after the damage, so that the moved file and the link count as the user's own.
        // Only names at the top of the root are compared, not contents.
        const QStringList before = QDir(package.root()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
        test::LogRecorder recorder;

        EXPECT_EQ(EarlierStore::openKelvara1Store(storeUrl(package)), nullptr);

        const QStringList warnings = recorder.messages(MxLogLevel_warning);
        ASSERT_FALSE(warnings.isEmpty());
        EXPECT_TRUE(warnings.last().startsWith(row.lastWarning)) << warnings.join(u'\n').toStdString();
        EXPECT_EQ(QDir(package.root()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
        // A copy made before the opening failed must be removed as well, though no store object is
        // returned that could do it later.
        EXPECT_TRUE(copiesLeft().isEmpty()) << copiesLeft().join(u' ').toStdString();
    }
}

} // namespace
} // namespace kelvara
