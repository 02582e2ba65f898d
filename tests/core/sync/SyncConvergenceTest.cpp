/*
 * Runs real sync rounds between two devices that share one package folder and checks that both end
 * up with the same records. An edit on a device is written to the package as a numbered
 * transaction file, and the other device takes it in when it runs a round. Several tests damage,
 * rename or replace such files between the edit and the round; others end a round early and check
 * that its changes are read again later. Most tests finish through expectConverged(), which
 * compares the states as text and makes sure that further rounds write nothing. The SyncRoundTest
 * cases use the same fixture but look at log lines, notifications and the stored read positions.
 */
#include "core/sync/SyncRound.h"

#include "core/model/AppWorkspace.h"
#include "core/storage/AssetInfo.h"
#include "core/model/BaseSchema.h"
#include "core/model/Context.h"
#include "core/model/DocumentSchema.h"
#include "core/storage/DocumentAssetUrls.h"
#include "core/model/DocumentTags.h"
#include "core/sync/DuplicateCache.h"
#include "core/model/JsonRecords.h"
#include "core/foundation/types/LenientConversions.h"
#include "core/model/LocalSchema.h"
#include "core/model/LibrarySingletons.h"
#include "core/sync/LocalFolder.h"
#include "core/storage/MxStorage.h"
#include "core/storage/MxStorageSystem.h"
#include "core/sync/MxSyncManager.h"
#include "core/foundation/threading/NotificationCenter.h"
#include "core/foundation/threading/Notifications.h"
#include "core/model/SettingsSchema.h"
#include "core/model/Store.h"
#include "support/LogRecorder.h"
#include "support/ManualClock.h"
#include "support/PackageFolder.h"
#include "support/sync/Device.h"
#include "core/sync/SyncTransactionFile.h"
#include "core/sync/SyncWriteLoop.h"
#include "core/model/TagSchema.h"
#include "support/Printers.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <atomic>
#include <mutex>
#include <thread>
#include <utility>

namespace kelvara {
namespace {

using test::Device;
using test::LogRecorder;
using test::PackageFolder;

// An absent key gives an empty string, so a record that was not found and one with an empty field
// look the same here. Tests that care check the record with isEmpty() first.
QString text(const QVariantMap &record, const char *key)
{
    return record.value(QLatin1String(key)).toString();
}

// The state as text, one record a line. "updated" travels as the whole
// second of the transaction, so the writer's own sub-second part is left
// out. "created" never travels: the writer keeps the instant of the insert,
// which may lie in the second before the write's, the other devices the
// write's second; it is left out. With `withoutDeleted` deleted records are
// left out (a hard delete here is a soft delete on the other devices).
QString describe(const QList<QVariantMap> &state, bool withoutDeleted = false)
{
    QStringList lines;
    // Taken by value on purpose: the fields are removed and rewritten in the copy, and the
    // caller's state stays as it was.
    for (QVariantMap record : state) {
        if (withoutDeleted && record.value(QStringLiteral("_deleted")).toBool())
            continue;
        record.remove(QStringLiteral("created"));
        // A time of 1700000000.7 becomes 1700000000. A null or absent time is left alone, because
        // converting it would turn it into 0 and hide the difference.
        const QVariant updated = record.value(QStringLiteral("updated"));
        if (updated.isValid() && !updated.isNull())
            record.insert(QStringLiteral("updated"), qint64(std::floor(updated.toDouble())));
        // Map keys come out sorted, so equal records give equal text. The lines follow the order
        // of the given state, so both devices have to list their records in the same order.
        lines.append(QString::fromUtf8(QJsonDocument::fromVariant(record).toJson(QJsonDocument::Compact)));
    }
    return lines.join(u'\n');
}

// Two devices on one package.
class SyncConvergenceTest : public ::testing::Test
{
protected:
    // The first storage creates the readme and the info file, and the second finds them already
    // there. The package must therefore be set up completely before the second storage and the two
    // devices are made.
    void SetUp() override
    {
        auto storage = std::make_shared<MxStorageSystem>(package.url());
        ASSERT_TRUE(storage->writeReadme().ok());
        ASSERT_TRUE(storage->createInfoFile(kWorkspaceId, std::nullopt, password()).ok());
        // The second device reaches the same package under another path, as
        // a second machine would: a link to the package folder.
        const QString secondPath = linkFolder.filePath(QStringLiteral("Second.kelvara-space"));
        ASSERT_TRUE(QFile::link(package.path(), secondPath));
        const QUrl secondUrl = QUrl::fromLocalFile(secondPath);
        std::shared_ptr<MxStorage> second = std::make_shared<MxStorageSystem>(secondUrl);
        // The second storage did not create the info file, so for an encrypted package it has to
        // read the encryption settings and unlock with the password before its device can work
        // with sealed files.
        if (password()) {
            const Result<SyncInfoFile> info = second->readInfo();
            ASSERT_TRUE(info.ok() && info.value().encryption);
            ASSERT_TRUE(second->tryUnlock(*password(), *info.value().encryption));
        }
        a = std::make_unique<Device>(package.url(), storage);
        b = std::make_unique<Device>(secondUrl, second);
    }
    // Both devices are destroyed here, while the package folder and the link that leads to it
    // still exist.
    void TearDown() override
    {
        a.reset();
        b.reset();
    }
    // No password means a plain package. SetUp() asks for it after construction, so an override in
    // a derived fixture takes effect and the inherited tools work on an encrypted package.
    virtual std::optional<QString> password() const { return std::nullopt; }

    // Rounds on both devices until neither reads anything new, then the
    // same whole state on both, which one more round on each leaves as it
    // is, writing nothing.
    void expectConverged(bool withoutDeleted = false)
    {
        // Device a runs twice because b may write something during its own round, and a has to see
        // that before the states are compared.
        a->round();
        b->round();
        a->round();
        const QString state = describe(a->state(), withoutDeleted);
        // A failed ASSERT leaves this helper but not the test that called it, so the test's later
        // checks still run and may fail as a consequence.
        ASSERT_EQ(state, describe(b->state(), withoutDeleted));
        // The indexes are taken once both states agree. If applying the other device's changes
        // produced a transaction of its own, the index would grow, and the two devices could go on
        // answering each other without end.
        const qint64 writtenA = a->localIndex();
        const qint64 writtenB = b->localIndex();
        a->round();
        b->round();
        EXPECT_EQ(describe(a->state(), withoutDeleted), state);
        EXPECT_EQ(describe(b->state(), withoutDeleted), state);
        EXPECT_EQ(a->localIndex(), writtenA);
        EXPECT_EQ(b->localIndex(), writtenB);
    }

    // Gives an empty map when no record has the uid, which is how the tests tell a record that is
    // not there from one that is soft-deleted.
    static QVariantMap recordOf(const QList<QVariantMap> &state, const QString &uid)
    {
        for (const QVariantMap &record : state) {
            if (text(record, "_id") == uid)
                return record;
        }
        return {};
    }

    // The path in the package of transaction `index` of device a.
    QString transactionFileOfA(qint64 index) const
    {
        return syncTransactionPath(*a->library->storage(), a->clientId(), index).value().join(u'/');
    }

    // Replaces the stored bytes of transaction `index` of device a with
    // `change` of them, as a sync client delivering a damaged copy would, and
    // returns the bytes it held.
    QByteArray deliverChangedFileOfA(qint64 index, const std::function<QByteArray(QByteArray)> &change)
    {
        // The bytes are returned so that a test can later put the intact file back and check that
        // it is then read.
        const QString path = transactionFileOfA(index);
        const QByteArray held = package.contents(path);
        // This is an EXPECT because a fatal ASSERT cannot be used in a function that returns a
        // value.
        EXPECT_FALSE(held.isEmpty());
        // Owner write access is granted first, so that the overwrite also works on a file stored
        // as read-only.
        QFile::setPermissions(package.filePath(path), QFile::ReadOwner | QFile::WriteOwner);
        package.put(path, change(held));
        return held;
    }

    // Returns the raw JSON bytes, not parsed members, so comparisons with it also cover the order
    // of the members and the spacing.
    static QVariant linksOf(Device &device, const QString &uid)
    {
        return recordOf(device.state(), uid).value(QStringLiteral("links"));
    }

    // The device whose client id orders first: it keeps its value at equal
    // versions.
    Device &tieWinner() { return a->clientId() < b->clientId() ? *a : *b; }

    static inline const QString kWorkspaceId = QStringLiteral("0workspace0000000000000001");
    PackageFolder package;
    QTemporaryDir linkFolder;
    std::unique_ptr<Device> a;
    std::unique_ptr<Device> b;
};

// Does not save anything. The caller's edit() or its own save of the context turns the new record
// into a stored one.
DocumentSchema *newDocument(Context &moc, const QString &uid, const QString &title)
{
    DocumentSchema *document = DocumentSchema::mxCreateRecord(&moc, uid, title);
    return document;
}

// Both edits happen before any round, so neither device knows of the other's record while writing.
// Each then has one foreign transaction to read.
TEST_F(SyncConvergenceTest, CreatesOnBothSidesReachBothDevices)
{
    a->edit([&] { newDocument(*a->moc, QStringLiteral("docA"), QStringLiteral("Invoice A")); });
    b->edit([&] { newDocument(*b->moc, QStringLiteral("docB"), QStringLiteral("Invoice B")); });
    expectConverged();
    const QList<QVariantMap> state = a->state();
    EXPECT_EQ(text(recordOf(state, QStringLiteral("docA")), "title"), QStringLiteral("Invoice A"));
    EXPECT_EQ(text(recordOf(state, QStringLiteral("docB")), "title"), QStringLiteral("Invoice B"));
}

// "created" never travels: the other device takes the whole second of the
// first transaction, while the writer keeps the instant of the insert, a
// second earlier when the insert ends one second and the write opens the
// next.
TEST_F(SyncConvergenceTest, CreatedOnTheOtherDeviceIsTheSecondOfTheFirstTransaction)
{
    const qint64 second = QDateTime::currentSecsSinceEpoch() - 60;
    // The insert and the write are 2 ms apart but fall in different seconds. With second = 100,
    // the record is inserted at 100.999 and written at 101.001.
    const QDateTime inserted = QDateTime::fromMSecsSinceEpoch(second * 1000 + 999, Qt::UTC);
    // The write loop's clock has to be set before the edit, because the edit is what gets written
    // with that time.
    a->manager->writeLoop().setClock(test::ManualClock((second + 1) * 1000 + 1).dateTime());
    a->edit([&] {
        newDocument(*a->moc, QStringLiteral("docA"), QStringLiteral("Invoice A"))
            ->mxSetPrimitiveValue(inserted, QStringLiteral("dateCreated"));
    });
    // This passes although the creation times differ, because describe() leaves "created" out. The
    // difference is checked separately below.
    expectConverged();
    const auto created = [](Device &device) {
        return recordOf(device.state(), QStringLiteral("docA")).value(QStringLiteral("created")).toDouble();
    };
    // In the same numbers, a still holds 100.999, which floors to 100, while b holds exactly 101.
    EXPECT_EQ(std::floor(created(*a)), double(second));
    EXPECT_EQ(created(*b), double(second + 1));
}

TEST_F(SyncConvergenceTest, EqualVersionEditsOfPlainRenamedAndTagFieldsEndAlike)
{
    a->edit([&] {
        DocumentSchema *document = newDocument(*a->moc, QStringLiteral("doc1"), QStringLiteral("Receipt"));
        for (const char *tag : {"tag1", "tag2"}) {
            TagSchema::mxCreateRecord(a->moc.get(), QString::fromLatin1(tag), QString::fromLatin1(tag));
            mxSetTag(*document, QString::fromLatin1(tag), true);
        }
        // The third tag exists as a record but is not set on the document yet; later device b
        // alone adds it.
        TagSchema::mxCreateRecord(a->moc.get(), QStringLiteral("tag3"), QStringLiteral("tag3"));
    });
    // Both devices must start from the same version of the record, otherwise the two edits below
    // would not carry equal versions.
    expectConverged();

    // Each device edits the record once, so both changes carry the same
    // version: a plain field and a renamed one ("currency") set differently
    // on both sides, and the tags changed on both sides, key by key.
    a->edit([&] {
        DocumentSchema *document = a->document(QStringLiteral("doc1"));
        document->setNotes(QStringLiteral("notes of A"));
        document->setCurrencyCode(QStringLiteral("EUR"));
        mxSetTag(*document, QStringLiteral("tag1"), false);
    });
    b->edit([&] {
        DocumentSchema *document = b->document(QStringLiteral("doc1"));
        document->setNotes(QStringLiteral("notes of B"));
        document->setCurrencyCode(QStringLiteral("CHF"));
        mxSetTag(*document, QStringLiteral("tag2"), false);
        mxSetTag(*document, QStringLiteral("tag3"), true);
    });
    // Read before the rounds run: afterwards both devices hold the merged record, and it could no
    // longer be told whose values won.
    const QVariantMap winner = recordOf(tieWinner().state(), QStringLiteral("doc1"));
    expectConverged();
    const QVariantMap merged = recordOf(a->state(), QStringLiteral("doc1"));
    EXPECT_EQ(merged.value(QStringLiteral("notes")), winner.value(QStringLiteral("notes")));
    EXPECT_EQ(merged.value(QStringLiteral("currency")), winner.value(QStringLiteral("currency")));
    // Tags are merged key by key and not won as a whole. From tag1 and tag2, device a removed
    // tag1, device b removed tag2 and added tag3, so tag3 alone is left.
    EXPECT_EQ(merged.value(QStringLiteral("tags")), QVariant(QVariantMap{{QStringLiteral("tag3"), true}}));
}

TEST_F(SyncConvergenceTest, SoftAndHardDeletesReachTheOtherDevice)
{
    a->edit([&] {
        newDocument(*a->moc, QStringLiteral("soft"), QStringLiteral("Soft"));
        newDocument(*a->moc, QStringLiteral("hard"), QStringLiteral("Hard"));
    });
    expectConverged();
    // The soft delete is made on b and the hard one on a, so a delete travels in each direction.
    b->edit([&] { b->document(QStringLiteral("soft"))->setMxIsDeleted(true); });
    a->edit([&] { a->moc->deleteObject(a->document(QStringLiteral("hard"))); });
    // The log has no hard delete: the other device keeps the record
    // soft-deleted; the live records are the same on both.
    expectConverged(true);
    for (Device *device : {a.get(), b.get()})
        EXPECT_EQ(recordOf(device->state(), QStringLiteral("soft")).value(QStringLiteral("_deleted")), QVariant(true));
    // Device a has no row left for the hard-deleted record, while b keeps its row with the flag
    // set. That is why the comparison above leaves deleted records out.
    EXPECT_TRUE(recordOf(a->state(), QStringLiteral("hard")).isEmpty());
    EXPECT_EQ(recordOf(b->state(), QStringLiteral("hard")).value(QStringLiteral("_deleted")), QVariant(true));
}

// The main context names the records of each save once, whether a
// background context saved them or a round applied another device's changes.
TEST_F(SyncConvergenceTest, TheMainContextNamesWhatEachSaveOrRoundChanged)
{
    a->edit([&] {
        newDocument(*a->moc, QStringLiteral("kept"), QStringLiteral("Kept"));
        newDocument(*a->moc, QStringLiteral("gone"), QStringLiteral("Gone"));
    });
    expectConverged();

    // The signal can be emitted on the background thread, so the list is shared between threads
    // and guarded by this lock.
    std::mutex lock;
    QList<ChangedUids> announced;
    // With a direct connection the handler runs on the emitting thread during the emit. The
    // entries are therefore in the list when the save or round returns, without an event loop
    // having to run.
    QObject::connect(
        a->moc.get(), &Context::recordsDidChange, a->moc.get(),
        [&](const ChangedUids &uids) {
            std::lock_guard locker(lock);
            announced.append(uids);
        },
        Qt::DirectConnection);
    // Empties the list while returning it, so each check sees just what was announced since the
    // one before.
    const auto take = [&] {
        std::lock_guard locker(lock);
        return std::exchange(announced, {});
    };

    std::thread background([&] {
        // The child context is made on the background thread, as code working in the background
        // would do, and its save passes the changes up to the main context.
        const std::shared_ptr<MVPrivateManagedObjectContext> child = a->moc->mxCreatePrivateManagedObjectContext();
        child->performAndWait([&] {
            newDocument(*child, QStringLiteral("new"), QStringLiteral("New"));
            DocumentSchema::mxGetRecord(child.get(), QStringLiteral("kept"))->setTitle(QStringLiteral("Kept here"));
        });
        EXPECT_TRUE(mxSaveAndHandleError(*child));
    });
    // Joining comes before the list is read, and before the locals that the thread captured by
    // reference go out of scope.
    background.join();
    QList<ChangedUids> saved = take();
    // The insert and the update were made in one save, so they arrive as one announcement with two
    // lists.
    ASSERT_EQ(saved.size(), 1);
    EXPECT_EQ(saved[0].inserted, QStringList{QStringLiteral("new")});
    EXPECT_EQ(saved[0].updated, QStringList{QStringLiteral("kept")});
    EXPECT_TRUE(saved[0].deleted.isEmpty());
    ASSERT_TRUE(mxSaveAndHandleError(*a->moc));
    EXPECT_TRUE(take().isEmpty()) << "the main context's own save changes nothing it shows";

    b->edit([&] {
        newDocument(*b->moc, QStringLiteral("remote"), QStringLiteral("Remote"));
        // A soft delete sets an attribute, so the checks below expect this record among the
        // updated ones and the deleted list empty.
        b->document(QStringLiteral("gone"))->setMxIsDeleted(true);
    });
    b->round();
    a->round();
    const QList<ChangedUids> applied = take();
    // The whole round counts as one change: the new record and the soft-deleted one are named
    // together, although they are different operations.
    ASSERT_EQ(applied.size(), 1);
    EXPECT_EQ(applied[0].inserted, QStringList{QStringLiteral("remote")});
    EXPECT_EQ(applied[0].updated, QStringList{QStringLiteral("gone")});
    EXPECT_TRUE(applied[0].deleted.isEmpty());
}

// The other device's first round fills its duplicate cache with the files
// it received; later rounds move the entries as files change and drop them
// when the document is deleted.
TEST_F(SyncConvergenceTest, DuplicateCachesFollowTheDocumentsFiles)
{
    // Builds an asset URL in which only size and checksum vary. Those two make up the key of a
    // cache entry, so the fixed client, number and file name have no influence on the checks.
    const auto urlOf = [](qint64 size, const char *checksum) {
        return AssetInfo{QStringLiteral("client1"), 1, size, QStringLiteral("application/pdf"),
                         QLatin1String(checksum), QStringLiteral("scan.pdf")}
            .assetUrl();
    };
    const auto keyOf = [](qint64 size, const char *checksum) { return AssetKey{size, QLatin1String(checksum)}; };
    using Entries = QHash<AssetKey, QString>;
    const QString doc = QStringLiteral("doc1");

    a->edit([&] {
        DocumentSchema *document = newDocument(*a->moc, doc, QStringLiteral("Receipt"));
        setMxAsset(*document, urlOf(100, "a"));
        setMxAssetOriginal(*document, urlOf(200, "b"));
    });
    // Two keys lead to the same document, because its asset and its asset original are entered
    // separately.
    const Entries both{{keyOf(100, "a"), doc}, {keyOf(200, "b"), doc}};
    // The writer's own cache is up to date right after the edit, without a round; the reader's is
    // checked after its first round.
    EXPECT_EQ(a->library->duplicatesCache()->entries(), both);
    b->round();
    EXPECT_EQ(b->library->duplicatesCache()->entries(), both);

    // Replacing the asset must drop the old key as well as add the new one: 100/"a" goes, 300/"c"
    // comes, and 200/"b" of the asset original stays.
    a->edit([&] { setMxAsset(*a->document(doc), urlOf(300, "c")); });
    b->round();
    const Entries moved{{keyOf(300, "c"), doc}, {keyOf(200, "b"), doc}};
    EXPECT_EQ(a->library->duplicatesCache()->entries(), moved);
    EXPECT_EQ(b->library->duplicatesCache()->entries(), moved);

    // A soft delete is enough to remove both entries, so a file of a deleted document no longer
    // counts as a duplicate.
    a->edit([&] { a->document(doc)->setMxIsDeleted(true); });
    b->round();
    EXPECT_EQ(a->library->duplicatesCache()->entries(), Entries{});
    EXPECT_EQ(b->library->duplicatesCache()->entries(), Entries{});
}

TEST_F(SyncConvergenceTest, LinksEditsKeepTheOtherMembersAndConvergeAtEqualVersions)
{
    const QString doc = QStringLiteral("doc1");
    a->edit([&] {
        newDocument(*a->moc, doc, QStringLiteral("Receipt"))->setLinksJson(QByteArray(R"({"mail":"m1","order":"o1"})"));
    });
    expectConverged();
    EXPECT_EQ(linksOf(*b, doc), QVariant(QByteArray(R"({"mail":"m1","order":"o1"})")));

    // One member changed on one device: the other device merges it into
    // what it holds.
    a->edit([&] { a->document(doc)->setLinksJson(QByteArray(R"({"mail":"m2","order":"o1"})")); });
    b->round();
    // The member "order" was not changed and is still there, so the incoming change did not
    // replace the reader's object with a partial one.
    EXPECT_EQ(linksOf(*b, doc), QVariant(QByteArray(R"({"mail":"m2","order":"o1"})")));
    expectConverged();

    // Both devices change the member at the same version: the links are one
    // field, decided alike on both.
    a->edit([&] { a->document(doc)->setLinksJson(QByteArray(R"({"mail":"from A","order":"o1"})")); });
    b->edit([&] { b->document(doc)->setLinksJson(QByteArray(R"({"mail":"from B","order":"o1"})")); });
    // As with the plain fields, the winning value has to be noted before the rounds make both
    // sides equal.
    const QVariant winner = linksOf(tieWinner(), doc);
    expectConverged();
    EXPECT_EQ(linksOf(*a, doc), winner);
    a->moc->performAndWait([&] {
        // The history has one entry for the field and none for "mail" or "order", so a version
        // belongs to the links as a whole. Keys are attribute names here, hence "linksJson" and
        // not "links".
        EXPECT_EQ(a->document(doc)->syncHistory().keys().filter(QStringLiteral("links")),
                  QStringList{QStringLiteral("linksJson")});
    });
}

// The links travel as a merge patch that the other device merges into what
// it holds; the writer keeps the same text: a null member of the patch
// removed, the members sorted and compact.
TEST_F(SyncConvergenceTest, TheWriterOfLinksHoldsTheTextItsReadersHold)
{
    const QString doc = QStringLiteral("doc1");
    // The steps build on each other, so their order matters. After the first, the record holds
    // "e", "mail" and "order". In the second, "e" was null already and stays, while "order"
    // changes to null and is dropped. The third leaves out "e", which removes it.
    const struct {
        const char *name;
        QByteArray written;
        QByteArray held;
    } steps[] = {
        {"a new record keeps its null member, as a reader without an object does",
         R"({ "order": "o1", "e": null, "mail": "m1" })", R"({"e":null,"mail":"m1","order":"o1"})"},
        {"a member set to null is removed", R"({"e":null,"mail":"m2","order":null})", R"({"e":null,"mail":"m2"})"},
        {"a member that became an object is sent whole, its null members kept",
         R"({"mail":{"id":"m3","x":null}})", R"({"mail":{"id":"m3","x":null}})"},
        {"a member removed inside an object", R"({"mail":{"id":"m3"},"order":"o4"})",
         R"({"mail":{"id":"m3"},"order":"o4"})"},
    };
    a->edit([&] { newDocument(*a->moc, doc, QStringLiteral("Receipt")); });
    // The document reaches b without links, so the first step meets a reader that has no object to
    // merge into.
    expectConverged();
    for (const auto &step : steps) {
        SCOPED_TRACE(step.name);
        a->edit([&] { a->document(doc)->setLinksJson(step.written); });
        // One round on b alone is enough to deliver the edit, and b is compared before a has run
        // any further round.
        b->round();
        EXPECT_EQ(linksOf(*b, doc), QVariant(step.held));
        // Device a has not read anything since its edit, so its text was already brought into this
        // form when the edit was written.
        EXPECT_EQ(linksOf(*a, doc), QVariant(step.held));
        expectConverged();
    }
}

// A value taken back to absent (an undo to the document's first, empty value)
// leaves the other device without it too: plain attributes, the JSON the
// other devices merge member by member (tax details, tags, the shared tax
// rates), and the JSON they merge as a whole.
TEST_F(SyncConvergenceTest, ValuesSetBackToAbsentAreAbsentOnTheOtherDevice)
{
    const QString doc = QStringLiteral("doc1");
    const QString settings = QStringLiteral("00000000000000000000000001");
    // A row names the attribute as the record class knows it and the key under which state() shows
    // it; the two differ for the JSON fields.
    const struct {
        const char *attribute;
        const char *recordKey;
        QVariant value;
        // Most rows are document fields and rely on this default. The shared tax rates live in the
        // settings record and need another uid and another record class.
        bool ofSettings = false;
    } rows[] = {
        {"reference", "reference", QStringLiteral("R-17")},
        {"taxDetailsJson", "taxDetails", QStringLiteral(R"({"19":3.8,"7":0.7})")},
        {"tagsJson", "tags", QStringLiteral(R"({"tag1":true,"tag2":true})")},
        {"linksJson", "links", QByteArray(R"({"mail":"m1"})")},
        {"paymentDate", "paymentDate", qint64(20000)},
        {"gross", "gross", QVariant::fromValue(Decimal::fromString(u"23.80").value())},
        {"sTaxRatesJson", "sTaxRates", QByteArray(R"({"19":{"rate":19},"7":{"rate":7}})"), true},
    };
    a->edit([&] { newDocument(*a->moc, doc, QStringLiteral("Receipt")); });
    expectConverged();
    // Taken before any value is set, this gives the expected look of each field when it has no
    // value, so the test need not assume what that is.
    const QList<QVariantMap> empty = b->state();
    for (const auto &row : rows) {
        SCOPED_TRACE(row.attribute);
        const QString attribute = QString::fromLatin1(row.attribute);
        const QString key = QString::fromLatin1(row.recordKey);
        const QString uid = row.ofSettings ? settings : doc;
        const auto set = [&](const QVariant &value) {
            a->edit([&] {
                // The cast gives both branches a common type, as the document getter and the
                // settings getter return pointers to different classes.
                BaseSchema *record = row.ofSettings
                                         ? static_cast<BaseSchema *>(SettingsSchema::mxGetRecord(a->moc.get(), uid))
                                         : a->document(uid);
                record->mxSetValue(value, attribute);
            });
        };
        const QVariant absent = recordOf(empty, uid).value(key);
        set(row.value);
        expectConverged();
        // Makes sure the value really arrived first. Otherwise a field that does not travel would
        // pass the check for absence below.
        ASSERT_NE(recordOf(b->state(), uid).value(key), absent);

        set(QVariant());
        b->round();
        // Checked after one round of b, before expectConverged() runs more rounds, so the removal
        // itself has to travel in the transaction.
        EXPECT_EQ(recordOf(b->state(), uid).value(key), absent);
        expectConverged();
        EXPECT_EQ(recordOf(a->state(), uid).value(key), absent);
    }
}

TEST_F(SyncConvergenceTest, LongDecimalsAndBytesArriveUnchangedAndUnholdableAmountsAreRefused)
{
    // The amount has 22 significant digits, more than a double can hold, so it would change if it
    // were converted to one anywhere on the way.
    const Decimal gross = Decimal::fromString(u"12345678901234567890.12").value();
    // The length is given because the data starts with a zero byte, at which a plain C string
    // would end: 3 bytes and the 9 of " template" make 12. The bytes 0xff and 0xfe are not valid
    // UTF-8, so the value cannot travel as plain text.
    const QByteArray bytes("\x00\xff\xfe template", 12);
    a->edit([&] {
        newDocument(*a->moc, QStringLiteral("doc1"), QStringLiteral("Large"))->setGross(gross);
        LocalSchema::mxCreateRecord(a->moc.get(), QStringLiteral("local1"))->setLTemplate(bytes);
    });
    expectConverged();
    // Compares the typed values on the reading device, since the text form used by
    // expectConverged() could lose the same digits on both sides and still match.
    b->moc->performAndWait([&] {
        EXPECT_EQ(b->document(QStringLiteral("doc1"))->gross(), gross);
        EXPECT_EQ(LocalSchema::mxGetRecord(b->moc.get(), QStringLiteral("local1"))->lTemplate(), bytes);
    });

    // A third writer sends an amount that no decimal holds.
    const std::shared_ptr<MxStorage> storage = a->library->storage();
    const QByteArray body = R"({"_id":"doc1","_type":"doc","_v":100,"gross":1e300})";
    // The file is put together by hand, because a device would not write such an amount. The
    // header line carries the hash and the size of the body and the hash of the info file, so all
    // three must be computed from the real data.
    const QByteArray file = "{\"b\":1,\"c\":\"" + contentHash(body).toLatin1() + "\",\"p\":\""
                            + storage->infoFileHash().value().toLatin1() + "\",\"s\":"
                            + QByteArray::number(body.size()) + ",\"t\":1700000000,\"v\":1}\n" + body;
    // The file is stored as number 0 of a client id that neither device uses, so both read it as
    // coming from somebody else.
    ASSERT_TRUE(writeSyncTransaction(*storage, QStringLiteral("0client3000000000000000001"), 0, file).ok());
    LogRecorder logs;
    expectConverged();
    // One warning comes from each device: both run in this process, and the recorder sees the log
    // lines of both.
    EXPECT_EQ(logs.count(MxLogLevel_warning, QStringLiteral("Invalid amount: ") + objectDescription(1e300)
                                                 + QStringLiteral(" for DocumentSchema.gross")),
              2);
    for (Device *device : {a.get(), b.get()}) {
        device->moc->performAndWait([&] {
            EXPECT_EQ(device->document(QStringLiteral("doc1"))->gross(), gross);
            // The amount was refused but the change still counts: the record moves to version 100
            // and keeps its former amount.
            EXPECT_EQ(device->document(QStringLiteral("doc1"))->syncTime_(), 100);
        });
    }
}

class EncryptedSyncConvergenceTest : public SyncConvergenceTest
{
protected:
    // With a password the inherited SetUp() creates an encrypted package and unlocks it on the
    // second device, so the tests below run on sealed files.
    std::optional<QString> password() const override { return QStringLiteral("correct horse"); }
};

TEST_F(EncryptedSyncConvergenceTest, SealedFileThatDoesNotOpenIsReportedOnceAndPassedOver)
{
    a->edit([&] { newDocument(*a->moc, QStringLiteral("first"), QStringLiteral("First")); });
    // Two separate edits give two files, numbered 0 and 1, so that one can be damaged while the
    // other stays readable.
    a->edit([&] { newDocument(*a->moc, QStringLiteral("second"), QStringLiteral("Second")); });
    const QByteArray sealed = deliverChangedFileOfA(0, [](QByteArray bytes) {
        // Flipping a single bit leaves length and name as they were, so the damage shows when the
        // file is opened and not before.
        bytes[30] = char(bytes.at(30) ^ 0x01);
        return bytes;
    });

    LogRecorder logs;
    b->round();
    // The second round meets the same damaged file again, yet the warning is counted once over
    // both rounds.
    b->round();
    EXPECT_EQ(logs.count(MxLogLevel_userWarn, QStringLiteral("Sync: Failed to process sync data for ") + a->clientId()
                                                  + QStringLiteral(".0.")),
              1);
    EXPECT_TRUE(recordOf(b->state(), QStringLiteral("first")).isEmpty());
    // The later transaction is applied even though the one before it could not be read, so one bad
    // file does not hold up the rest of that client.
    EXPECT_FALSE(recordOf(b->state(), QStringLiteral("second")).isEmpty());

    // Delivered again intact, it is read.
    package.put(transactionFileOfA(0), sealed);
    expectConverged();
    EXPECT_FALSE(recordOf(b->state(), QStringLiteral("first")).isEmpty());
}

TEST_F(EncryptedSyncConvergenceTest, EditsOnBothSidesConvergeThroughSealedFiles)
{
    a->edit([&] { newDocument(*a->moc, QStringLiteral("docA"), QStringLiteral("Sealed A")); });
    b->edit([&] { newDocument(*b->moc, QStringLiteral("docB"), QStringLiteral("Sealed B")); });
    expectConverged();
    // Device a edits a record that came from b, so the change goes back to the record's creator in
    // a sealed file.
    a->edit([&] { a->document(QStringLiteral("docB"))->setNotes(QStringLiteral("seen by A")); });
    expectConverged();
    EXPECT_EQ(text(recordOf(b->state(), QStringLiteral("docB")), "notes"), QStringLiteral("seen by A"));
    // Nothing of the records is readable in the package.
    const QByteArray file = package.contents(syncTransactionPath(*a->library->storage(), a->clientId(), 0)
                                                 .valueOr(QStringList())
                                                 .join(u'/'));
    // Needed for the next check to mean anything, since an empty file contains no title either.
    ASSERT_FALSE(file.isEmpty());
    EXPECT_FALSE(file.contains("Sealed A"));
}

TEST_F(SyncConvergenceTest, TruncatedLastFileIsRecoveredOnceComplete)
{
    // The first edit becomes file 0 and the second file 1. Cutting the second one leaves an intact
    // file in front of it.
    a->edit([&] { newDocument(*a->moc, QStringLiteral("first"), QStringLiteral("First")); });
    a->edit([&] { newDocument(*a->moc, QStringLiteral("last"), QStringLiteral("Last")); });
    // The writer was killed (or the file only half delivered): the last file
    // holds its first bytes only.
    const QByteArray complete =
        deliverChangedFileOfA(1, [](const QByteArray &bytes) { return bytes.left(bytes.size() / 2); });

    b->round();
    EXPECT_FALSE(recordOf(b->state(), QStringLiteral("first")).isEmpty());
    // The half file contributes nothing, not even a part of its record.
    EXPECT_TRUE(recordOf(b->state(), QStringLiteral("last")).isEmpty());
    // The skipped file survives a restart of the reader.
    b->close();
    b->open();
    // After reopening, the status still lists what was skipped, so the reader knows to try it
    // again.
    EXPECT_TRUE(b->status().skippedTransactions.has_value());

    package.put(transactionFileOfA(1), complete);
    expectConverged();
    EXPECT_FALSE(recordOf(b->state(), QStringLiteral("last")).isEmpty());
    // Once the file has been read in full, the note about it is cleared and not kept as an empty
    // entry.
    EXPECT_FALSE(b->status().skippedTransactions.has_value());
}

TEST_F(SyncConvergenceTest, MissingStatusFileRebuildsWithANewClientId)
{
    a->edit([&] { newDocument(*a->moc, QStringLiteral("docA"), QStringLiteral("From A")); });
    b->edit([&] { newDocument(*b->moc, QStringLiteral("docB"), QStringLiteral("From B")); });
    expectConverged();
    // State and client id are noted before the kill, because the reopened device starts with a new
    // id and rebuilds its records from the package.
    const QList<QVariantMap> before = a->state();
    const QString oldClient = a->clientId();

    // Killed: no status file is written, the one read at opening is gone.
    a->kill();
    a->open();
    EXPECT_NE(a->clientId(), oldClient);
    // The flag stays set from the opening until the first round has finished.
    EXPECT_TRUE(a->manager->freshBuild());
    a->round();
    EXPECT_FALSE(a->manager->freshBuild());
    // The rebuild also brings back docA, which this device wrote itself under its former id and
    // now reads like the file of another client.
    EXPECT_EQ(describe(a->state()), describe(before));

    // An edit after the rebuild is written under the new id, and b must accept it for a record it
    // already knows.
    a->edit([&] { a->document(QStringLiteral("docB"))->setNotes(QStringLiteral("after the rebuild")); });
    expectConverged();
    EXPECT_EQ(text(recordOf(b->state(), QStringLiteral("docB")), "notes"), QStringLiteral("after the rebuild"));
}

TEST_F(SyncConvergenceTest, ConflictCopyOfAMissingFileIsMerged)
{
    // No round has run yet, so b has not seen the transaction before its file is replaced by the
    // copy.
    a->edit([&] { newDocument(*a->moc, QStringLiteral("docA"), QStringLiteral("Only in a copy")); });
    const QString path = syncTransactionPath(*a->library->storage(), a->clientId(), 0).value().join(u'/');
    const QByteArray bytes = package.contents(path);
    ASSERT_FALSE(bytes.isEmpty());
    // The sync client delivered the file as a conflict copy only.
    const int dot = path.lastIndexOf(u'.');
    // The marker goes in front of the extension: "name.ext" becomes "name.sync-conflict-….ext".
    const QString copy = path.left(dot) + QStringLiteral(".sync-conflict-20240102-030405-ABCDEFG") + path.mid(dot);
    QFile::setPermissions(package.filePath(path), QFile::ReadOwner | QFile::WriteOwner);
    // The properly named file must be gone, or the change could be read from there and the copy
    // would prove nothing.
    ASSERT_TRUE(QFile::remove(package.filePath(path)));
    package.put(copy, bytes);

    expectConverged();
    EXPECT_FALSE(recordOf(b->state(), QStringLiteral("docA")).isEmpty());
    // The copy was not just read: its bytes are back under the regular name and the copy itself is
    // gone, so later rounds find a normal transaction.
    EXPECT_EQ(package.contents(path), bytes);
    EXPECT_FALSE(package.exists(copy));
}

// The notifications of a round posted while it lives.
class PostedNotifications
{
public:
    // Subscribes to the three notifications the round tests ask about and notes their names in the
    // order they arrive.
    PostedNotifications()
    {
        for (const QLatin1String name : {mx_shouldCheckDocumentCount, mx_didChangeCurrencyUsed, mx_didFinishStartupSync}) {
            m_tokens.append(NotificationCenter::defaultCenter().addObserver(
                name, nullptr, NotificationCenter::Delivery::Posting,
                [this](const Notification &notification) { names.append(notification.name); }));
        }
    }
    // The callbacks hold a pointer to this object, so they have to be removed before it goes.
    ~PostedNotifications()
    {
        for (const NotificationToken &token : m_tokens)
            NotificationCenter::defaultCenter().removeObserver(token);
    }
    qsizetype count(QLatin1String name) const { return names.count(QString(name)); }
    // Public so that a test can clear it between rounds and count the later round alone.
    QStringList names;

private:
    QList<NotificationToken> m_tokens;
};

using SyncRoundTest = SyncConvergenceTest;

TEST_F(SyncRoundTest, FirstRoundOfAnOpeningCompletesTheSetupOnce)
{
    LogRecorder logs;
    PostedNotifications posted;
    const std::shared_ptr<SyncOperation> first = a->round();
    // Operation numbers start at 0, so after this round the library's count is 1 and the next
    // operation gets number 1.
    EXPECT_EQ(first->operationNumber(), 0);
    EXPECT_EQ(first->operationId().size(), 6);
    EXPECT_TRUE(first->startedAt().has_value());
    EXPECT_EQ(a->library->opCount(), 1);
    // A fresh build of a library on a local disk: no download check.
    EXPECT_EQ(logs.count(MxLogLevel_info, QStringLiteral("#sync Skipping sync folder check, library is local")), 1);
    // Nothing to read: no save; the set-up runs.
    EXPECT_EQ(posted.count(mx_shouldCheckDocumentCount), 0);
    // The set-up runs even though there was nothing to read, so an empty package does not keep a
    // library from becoming ready.
    EXPECT_EQ(posted.count(mx_didFinishStartupSync), 1);
    EXPECT_EQ(logs.count(MxLogLevel_user, QStringLiteral("Library initial setup complete")), 1);
    EXPECT_TRUE(a->library->didCompleteInitialSetup());
    EXPECT_EQ(a->library->migrations, 1);
    EXPECT_FALSE(a->manager->freshBuild());

    b->edit([&] { newDocument(*b->moc, QStringLiteral("docB"), QStringLiteral("From B")); });
    // The index is noted before the round that takes in b's record; a growth would mean that
    // foreign changes were written out again.
    const qint64 written = a->localIndex();
    posted.names.clear();
    const std::shared_ptr<SyncOperation> second = a->round();
    EXPECT_EQ(second->operationNumber(), 1);
    EXPECT_GE(posted.count(mx_shouldCheckDocumentCount), 1);
    // The names were cleared after the first round, so 0 here means that the second round did not
    // repeat the start-up notification. The migration count staying at 1 shows the same for the
    // set-up.
    EXPECT_EQ(posted.count(mx_didFinishStartupSync), 0);
    EXPECT_EQ(a->library->migrations, 1);
    // The first round logged a longer message that begins with these words. It is not counted, so
    // the recorder compares whole messages.
    EXPECT_EQ(logs.count(MxLogLevel_info, QStringLiteral("#sync Skipping sync folder check")), 1);
    EXPECT_FALSE(recordOf(a->state(), QStringLiteral("docB")).isEmpty());
    // Other clients' changes are saved without becoming transactions here.
    EXPECT_EQ(a->localIndex(), written);
    // The depth is back at 0 after the round, so later local edits are again taken as this
    // device's own.
    EXPECT_EQ(a->manager->remoteChangesDepth().value(), 0);
}

TEST_F(SyncRoundTest, SettingsCurrencyOfAnotherClientBecomesTheWorkspaceCurrencyOnce)
{
    // Both devices finish their set-up first, because the set-up also chooses a currency and would
    // mix with the change under test.
    a->round();
    b->round();
    b->edit([&] { mxSingletonWithMoc<SettingsSchema>(b->moc.get())->setSCurrency(QStringLiteral("CHF")); });
    LogRecorder logs;
    PostedNotifications posted;
    a->round();
    EXPECT_EQ(a->library->workspace()->defaultCurrency(), QStringLiteral("CHF"));
    EXPECT_EQ(logs.count(MxLogLevel_info, QStringLiteral("#sync Library currency is CHF")), 1);
    EXPECT_EQ(posted.count(mx_didChangeCurrencyUsed), 1);
    // Nothing new has arrived by this round, so the currency must not be announced a second time.
    a->round();
    EXPECT_EQ(posted.count(mx_didChangeCurrencyUsed), 1);

    // The empty text leaves the workspace's currency as it is.
    b->edit([&] { mxSingletonWithMoc<SettingsSchema>(b->moc.get())->setSCurrency(QString()); });
    a->round();
    EXPECT_EQ(a->library->workspace()->defaultCurrency(), QStringLiteral("CHF"));
    EXPECT_EQ(posted.count(mx_didChangeCurrencyUsed), 1);
}

TEST_F(SyncRoundTest, SetupWithoutSettingsCurrencyUsesTheSystemCurrency)
{
    // Puts a value into the workspace that the set-up should replace. The settings record has no
    // currency here, so the system's currency takes its place.
    a->library->workspace()->setDefaultCurrency(QStringLiteral("JPY"));
    LogRecorder logs;
    a->round();
    EXPECT_EQ(logs.count(MxLogLevel_warning, QStringLiteral("Settings currency empty, using system default")), 1);
    EXPECT_EQ(a->library->workspace()->defaultCurrency(), systemCurrencyCode());
}

TEST_F(SyncRoundTest, RoundsOfAClosingLibraryOrWithoutContextEndEarly)
{
    LogRecorder logs;
    PostedNotifications posted;
    a->library->closing = true;
    // An operation object is returned even when the round stops early, and its id ties the log
    // line to this very round.
    const std::shared_ptr<SyncOperation> closing = a->round();
    EXPECT_EQ(logs.count(MxLogLevel_info,
                         QStringLiteral("#sync Operation ") + closing->operationId() + QStringLiteral(": Library is closing, abort")),
              1);
    a->library->closing = false;
    // The closing flag is taken back first, so that this round gets past that check and stops at
    // the lack of a context.
    a->library->setMoc(nullptr);
    const std::shared_ptr<SyncOperation> noContext = a->round();
    EXPECT_EQ(logs.count(MxLogLevel_warning,
                         QStringLiteral("#sync Operation ") + noContext->operationId() + QStringLiteral(": No MOC available")),
              1);
    EXPECT_TRUE(posted.names.isEmpty());
    // Neither early end uses up the first round: the set-up is still open and the library still
    // counts as a fresh build.
    EXPECT_FALSE(a->library->didCompleteInitialSetup());
    EXPECT_TRUE(a->manager->freshBuild());

    // The next round does the set-up.
    a->library->setMoc(a->moc);
    a->round();
    EXPECT_TRUE(a->library->didCompleteInitialSetup());
    EXPECT_EQ(posted.count(mx_didFinishStartupSync), 1);
}

TEST_F(SyncRoundTest, ChangesThrownAwayAtCloseAreReadAgainByTheNextRound)
{
    // Completes the set-up beforehand, so that the absence of notifications below is due to the
    // aborted round.
    a->round();
    b->edit([&] { newDocument(*b->moc, QStringLiteral("docB"), QStringLiteral("From B")); });
    const SyncStatus before = a->status();

    LogRecorder logs;
    PostedNotifications posted;
    // Makes the library start closing once the changes have been applied but before they are
    // saved, which is the moment this test is about.
    a->library->closeAfterReadOf = a->manager;
    const std::shared_ptr<SyncOperation> operation = a->round();
    EXPECT_EQ(logs.count(MxLogLevel_info, QStringLiteral("#sync Operation ") + operation->operationId()
                                              + QStringLiteral(": Library is closing after applyRemoteChanges, abort")),
              1);
    EXPECT_TRUE(posted.names.isEmpty());
    EXPECT_TRUE(recordOf(a->state(), QStringLiteral("docB")).isEmpty());
    // The read position and hash must stay where they were. If they moved on while the records
    // were thrown away, the next round would skip docB for good.
    EXPECT_EQ(a->status().remoteClientIndex, before.remoteClientIndex);
    EXPECT_EQ(a->status().remoteClientHash, before.remoteClientHash);

    a->library->closeAfterReadOf.reset();
    a->round();
    EXPECT_FALSE(recordOf(a->state(), QStringLiteral("docB")).isEmpty());
    // b has written one transaction, number 0, so the position after reading it is 1.
    EXPECT_EQ(a->status().remoteClientIndex.value(b->clientId()), 1);
}

TEST_F(SyncRoundTest, ReadWithoutAStoreIsReadAgainLater)
{
    b->edit([&] { newDocument(*b->moc, QStringLiteral("docB"), QStringLiteral("From B")); });
    const SyncStatus before = a->status();
    // The context itself is still there, so the round gets past the context check and reads; it
    // fails when it needs the store.
    a->moc->detachFromStore();

    LogRecorder logs;
    PostedNotifications posted;
    const std::shared_ptr<SyncOperation> operation = a->round();
    EXPECT_EQ(logs.count(MxLogLevel_warning, QStringLiteral("#sync Operation ") + operation->operationId()
                                                 + QStringLiteral(": No usable store after applyRemoteChanges, abort")),
              1);
    EXPECT_TRUE(posted.names.isEmpty());
    EXPECT_EQ(a->status().remoteClientIndex, before.remoteClientIndex);
    EXPECT_EQ(a->status().initialSyncComplete, before.initialSyncComplete);
    // The library still counts as a fresh build, so the next round treats its records as not yet
    // built from the package.
    EXPECT_TRUE(a->manager->freshBuild());
    // An aborted round has to bring the depth back to 0 as well, otherwise local edits made
    // afterwards would still count as remote ones.
    EXPECT_EQ(a->manager->remoteChangesDepth().value(), 0);
}

TEST(SyncRoundHelpers, DownloadCheckFindsStandInsOfFilesNotDelivered)
{
    QTemporaryDir folder;
    const QUrl url = QUrl::fromLocalFile(folder.path());
    // An empty folder has nothing waiting for a download, which also shows that the later result
    // comes from the placeholder.
    EXPECT_FALSE(mxDirectoryNeedsICloudDownload(url));
    ASSERT_TRUE(QDir(folder.path()).mkpath(QStringLiteral("transactions/client")));
    // iCloud keeps a placeholder with a leading dot and the ending ".icloud" for a file that is
    // not on the disk yet, here for "0.kvt". It lies two folders down, so the check has to search
    // below the top folder.
    QFile standIn(folder.filePath(QStringLiteral("transactions/client/.0.kvt.icloud")));
    ASSERT_TRUE(standIn.open(QIODevice::WriteOnly));
    // The placeholder stays empty, as its name alone has to be enough for the check to notice it.
    standIn.close();
    EXPECT_TRUE(mxDirectoryNeedsICloudDownload(url));
}

} // namespace
} // namespace kelvara
