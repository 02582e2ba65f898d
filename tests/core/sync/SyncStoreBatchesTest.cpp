#include "core/sync/SyncStoreBatches.h"

#include "core/foundation/threading/NotificationCenter.h"
#include "core/foundation/threading/Notifications.h"
#include "core/model/ContactSchema.h"
#include "core/model/DocumentSchema.h"
#include "core/model/DocumentTags.h"
#include "core/model/JsonRecords.h"
#include "core/model/Store.h"
#include "core/model/TagSchema.h"
#include "core/storage/MxStorageSystem.h"
#include "core/sync/MxSyncHistoryCache.h"
#include "core/sync/SyncWriteLoop.h"
#include "support/PackageFolder.h"
#include "support/Printers.h"
#include "support/sync/Device.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <mutex>

namespace kelvara {
namespace {

using test::Device;

// The records both readers take from the writer's log alone (each device
// makes its settings itself).
QList<QVariantMap> logged(const QList<QVariantMap> &state)
{
    QList<QVariantMap> records;
    for (const QVariantMap &record : state) {
        const QString uid = record.value(QStringLiteral("_id")).toString();
        if (uid.startsWith(u"doc") || uid == u"contact" || uid == u"tag")
            records.append(record);
    }
    return records;
}

// What the search indexes of a device's database hold, by record uid: every
// term of both text indexes with its column and position, the indexes and
// triggers made (their SQL), and the outcome of SQLite's checks of the
// indexes against the rows.
QStringList searchIndexContents(Device &device)
{
    sqlite3 *db = nullptr;
    const QString path = device.moc->persistentStoreCoordinator()->path();
    EXPECT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
    QStringList contents;
    const auto read = [&](const QByteArray &sql) {
        sqlite3_stmt *statement = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(db, sql.constData(), -1, &statement, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
        while (sqlite3_step(statement) == SQLITE_ROW) {
            QStringList row;
            for (int column = 0; column < sqlite3_column_count(statement); ++column)
                row.append(QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(statement, column))));
            contents.append(row.join(u'|'));
        }
        sqlite3_finalize(statement);
    };
    for (const char *table : {"record_text", "record_tags"}) {
        const QByteArray vocabulary = QByteArray("CREATE VIRTUAL TABLE temp.\"") + table
            + "_terms\" USING fts5vocab(main, \"" + table + "\", instance)";
        EXPECT_EQ(sqlite3_exec(db, vocabulary.constData(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
        read(QByteArray("SELECT '") + table + "', \"record\".\"uid\", \"term\", \"col\", \"offset\" FROM temp.\""
             + table + "_terms\" JOIN \"record\" ON \"record\".\"pk\" = \"doc\"");
    }
    read("SELECT \"type\", \"name\", \"sql\" FROM \"sqlite_master\" WHERE \"type\" IN ('index', 'trigger')");
    read("SELECT * FROM \"record_text_state\"");
    read("PRAGMA integrity_check");
    sqlite3_close(db);
    contents.sort();
    return contents;
}

// What one device's library heard: the reloads and the uids of the change
// events. Posted on the sync queue's thread.
class Heard
{
public:
    explicit Heard(const Context *library)
    {
        NotificationCenter &center = NotificationCenter::defaultCenter();
        m_tokens = {
            center.addObserver(QString(mx_shouldReloadRecords), library, NotificationCenter::Delivery::Posting,
                               [this](const Notification &) {
                                   std::lock_guard locker(m_lock);
                                   ++m_reloads;
                               }),
            center.addObserver(QString(mx_didUpdateRecords), nullptr, NotificationCenter::Delivery::Posting,
                               [this](const Notification &notification) {
                                   std::lock_guard locker(m_lock);
                                   m_updated += notification.userInfo.value(QString::fromLatin1(kSyncNotificationObjectKey))
                                                    .toStringList();
                               }),
        };
    }
    ~Heard()
    {
        for (const NotificationToken &token : m_tokens)
            NotificationCenter::defaultCenter().removeObserver(token);
    }
    int reloads()
    {
        std::lock_guard locker(m_lock);
        return std::exchange(m_reloads, 0);
    }
    QStringList updated()
    {
        std::lock_guard locker(m_lock);
        return std::exchange(m_updated, {});
    }

private:
    std::mutex m_lock;
    int m_reloads = 0;
    QStringList m_updated;
    QList<NotificationToken> m_tokens;
};

// A writing device and two reading devices on one package: `plain` saves
// each round as rounds always did, `batched` writes every third record
// straight to the store.
class SyncStoreBatchesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        auto storage = std::make_shared<MxStorageSystem>(package.url());
        ASSERT_TRUE(storage->writeReadme().ok());
        ASSERT_TRUE(storage->createInfoFile(QStringLiteral("0workspace0000000000000001"), std::nullopt, std::nullopt).ok());
        writer = std::make_unique<Device>(package.url(), storage);
        plain = reader(QStringLiteral("Plain.kelvara-space"));
        batched = reader(QStringLiteral("Batched.kelvara-space"));
        batched->manager->setStoreBatchSize(3);
    }

    // A device reaching the package under a path of its own, as another
    // machine would.
    std::unique_ptr<Device> reader(const QString &name)
    {
        const QString path = links.filePath(name);
        EXPECT_TRUE(QFile::link(package.path(), path));
        const QUrl url = QUrl::fromLocalFile(path);
        return std::make_unique<Device>(url, std::make_shared<MxStorageSystem>(url));
    }

    static bool isEmpty(MxSyncHistoryCache &cache)
    {
        std::lock_guard locker(cache.lock);
        return cache.cache.isEmpty();
    }

    void writeDocuments(int first, int count)
    {
        for (int i = first; i < first + count; ++i) {
            writer->edit([&] {
                DocumentSchema *document = DocumentSchema::mxCreateRecord(
                    writer->moc.get(), QStringLiteral("doc%1").arg(i), QStringLiteral("Invoice %1").arg(i));
                document->setContact(QStringLiteral("contact"));
                document->setGross(Decimal::fromParts(false, 1250 + i, -2));
                document->setDate(20240100 + i);
                mxSetTag(*document, QStringLiteral("tag"), true);
            });
        }
    }

    test::PackageFolder package;
    QTemporaryDir links;
    std::unique_ptr<Device> writer;
    std::unique_ptr<Device> plain;
    std::unique_ptr<Device> batched;
};

TEST_F(SyncStoreBatchesTest, BatchedRoundsBuildTheSameDatabaseAndAnnounceOneReload)
{
    writer->edit([&] {
        ContactSchema::mxCreateRecord(writer->moc.get(), QStringLiteral("contact"), QStringLiteral("Stadtwerke"));
        TagSchema::mxCreateRecord(writer->moc.get(), QStringLiteral("tag"), QStringLiteral("Paid"));
    });
    writeDocuments(0, 7);
    writer->edit([&] {
        writer->document(QStringLiteral("doc1"))->setTitle(QStringLiteral("Invoice 1 (corrected)"));
        writer->document(QStringLiteral("doc2"))->setMxIsDeleted(true);
    });

    // A fresh build: the documents go to the store in batches, only the
    // records the library context holds (its singletons) with an event.
    plain->round();
    Heard heard(batched->moc.get());
    batched->round();
    ASSERT_EQ(logged(plain->state()).size(), 9);
    EXPECT_EQ(logged(batched->state()), logged(plain->state()));
    EXPECT_EQ(heard.reloads(), 1);
    EXPECT_FALSE(heard.updated().contains(QStringLiteral("doc3")));
    // The round lets go of its records and of the ids of those it wrote.
    EXPECT_TRUE(batched->manager->readLoopState().entityCaches.storedIds.isEmpty());
    EXPECT_TRUE(batched->manager->readLoopState().entityCaches.entityCache.isEmpty());
    // It made its search indexes from the rows at the end: the same entries
    // as those the other device's writes made one by one.
    const QStringList indexed = searchIndexContents(*plain);
    EXPECT_FALSE(indexed.filter(QStringLiteral("record_text|doc1|orr|title|")).isEmpty());
    EXPECT_EQ(searchIndexContents(*batched), indexed);

    // A later round that brings many records, one of which the library
    // context shows: that one arrives with its change event and its new
    // values, the others through the store.
    DocumentSchema *shown = batched->document(QStringLiteral("doc4"));
    ASSERT_TRUE(shown);
    writeDocuments(7, 4);
    writer->edit([&] {
        writer->document(QStringLiteral("doc4"))->setTitle(QStringLiteral("Invoice 4 (paid)"));
        mxSetTag(*writer->document(QStringLiteral("doc5")), QStringLiteral("tag"), false);
    });
    plain->round();
    heard.updated(); // the others' events
    batched->round();
    EXPECT_EQ(logged(batched->state()), logged(plain->state()));
    EXPECT_EQ(searchIndexContents(*batched), searchIndexContents(*plain));
    EXPECT_EQ(heard.reloads(), 1);
    const QStringList updated = heard.updated();
    EXPECT_TRUE(updated.contains(QStringLiteral("doc4")));
    EXPECT_FALSE(updated.contains(QStringLiteral("doc8")));
    EXPECT_EQ(batched->moc->performAndWait([shown] { return shown->title(); }), QStringLiteral("Invoice 4 (paid)"));
    // The history cache keeps nothing the library context holds as well
    // (the first round's local settings edit is settled by this one).
    EXPECT_TRUE(isEmpty(plain->manager->historyCache()));
    EXPECT_TRUE(isEmpty(batched->manager->historyCache()));

    // A round below the batch size saves as rounds always did.
    writer->edit([&] { writer->document(QStringLiteral("doc9"))->setTitle(QStringLiteral("Invoice 9 (paid)")); });
    heard.updated();
    batched->round();
    EXPECT_EQ(heard.reloads(), 0);
    EXPECT_TRUE(heard.updated().contains(QStringLiteral("doc9")));
}

} // namespace
} // namespace kelvara
