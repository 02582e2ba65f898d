/*
 * Checks how the history of one record is put together from the transactions that two devices
 * wrote into the same package. The fixture carries the first device's transaction over to the
 * second, which then edits the title; the tests ask for the history from the second device's side.
 * They cover the entries with their writers and references, transaction files that are gone, and a
 * call without any sources. A separate group at the end checks how file paths are shortened for
 * display.
 */
#include "core/webbridge/DocumentHistory.h"

#include "core/model/CategorySchema.h"
#include "core/model/ContactSchema.h"
#include "core/model/DocumentSchema.h"
#include "core/model/DocumentTags.h"
#include "core/model/LocalSchema.h"
#include "core/model/TagSchema.h"
#include "core/storage/MxStorageSystem.h"
#include "core/sync/SyncTransactionFile.h"
#include "support/LogRecorder.h"
#include "support/storage/Package.h"
#include "support/sync/Device.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace kelvara {
namespace {

using namespace Qt::StringLiterals;

// Two devices on one library: "other" writes a document with its contact,
// tag and a second document with a category in one transaction; "here"
// reads it and then changes the document's title itself.
class DocumentHistoryTest : public ::testing::Test
{
protected:
    static inline const QString kDocument = u"10000000000000000000000001"_s;
    static inline const QString kOtherDocument = u"10000000000000000000000002"_s;
    static inline const QString kContact = u"20000000000000000000000001"_s;
    static inline const QString kTag = u"30000000000000000000000001"_s;
    static inline const QString kCategory = u"40000000000000000000000001"_s;

    DocumentHistoryTest()
    {
        // The link gives the one package a second path, so each device has its own address and
        // storage object while both work on the same files.
        const QString secondPath = links.filePath(u"Other.kelvara-space"_s);
        EXPECT_TRUE(QFile::link(package.folder.path(), secondPath));
        const QUrl otherUrl = QUrl::fromLocalFile(secondPath);
        other = std::make_unique<test::Device>(otherUrl, std::make_shared<MxStorageSystem>(otherUrl));
        here = std::make_unique<test::Device>(package.url(), package.storage);

        // The contact and the tag belong to the first document, the category only to the second.
        // All of them are made in one edit because the test of the references expects them in one
        // transaction file.
        other->edit([&] {
            Context *moc = other->moc.get();
            ContactSchema::mxCreateRecord(moc, kContact, u"Stadtwerke"_s);
            TagSchema::mxCreateRecord(moc, kTag, u"Energy"_s);
            CategorySchema::mxCreateRecord(moc, kCategory, u"Office"_s);
            DocumentSchema *document = DocumentSchema::mxCreateRecord(moc, kDocument, u"first"_s);
            document->setContact(kContact);
            mxSetTagsUIDList(*document, {kTag});
            DocumentSchema::mxCreateRecord(moc, kOtherDocument, u"unrelated"_s)->setCategory(kCategory);
        });
        // The order matters: the other device must put its transaction into the package before
        // this one reads it, and the title can be changed only once the document has arrived here.
        other->round();
        here->round();
        here->edit([&] { here->document(kDocument)->setTitle(u"second"_s); });
    }

    SyncHistoryInfo history(const QString &uid)
    {
        return loadRawHistory(uid, {here->manager, here->moc, package.storage});
    }

    QString deviceOf(const test::Device &device)
    {
        // The device id comes from this device's sync status. A client it does not know gives an
        // empty string, so a test has to check for that before it relies on the id.
        return here->status().clientToDeviceId.value_or(QMap<QString, QString>()).value(device.clientId());
    }

    // The folders are declared before the devices, so the devices are destroyed first and never
    // outlive the files they work on.
    test::Package package;
    QTemporaryDir links;
    std::unique_ptr<test::Device> other;
    std::unique_ptr<test::Device> here;
};

TEST_F(DocumentHistoryTest, EveryDeviceChangeOfTheDocumentIsListedWithItsWriterAndReferences)
{
    const QString otherDevice = deviceOf(*other);
    ASSERT_FALSE(otherDevice.isEmpty());
    // The index points one past the last transaction written here. It is read before the laptop
    // record is added, because that edit writes another transaction and would move it.
    const qint64 titleIndex = here->localIndex() - 1;
    // Without a device record the device is named by the start of its id.
    for (const SyncHistoryTransaction &entry : history(kDocument).transactions)
        EXPECT_EQ(entry.didTitle, deviceOf(entry.cid == here->clientId() ? *here : *other).left(8));
    // Both test devices run on this machine: they are one device, here named.
    ASSERT_EQ(deviceOf(*here), otherDevice);
    // A record under the device id replaces the shortened id as the title. One record is enough
    // for both entries, since both clients map to the same device.
    here->edit([&] { LocalSchema::mxCreateRecord(here->moc.get(), otherDevice, u"Office laptop"_s); });

    const SyncHistoryInfo info = history(kDocument);
    EXPECT_EQ(info._id, kDocument);
    ASSERT_TRUE(info.current.has_value());
    EXPECT_EQ(info.current->value(u"title"_s), QVariant(u"second"_s));
    ASSERT_EQ(info.transactions.size(), 2);
    // Grouped by client in no fixed order: sorted here by writer.
    QList<SyncHistoryTransaction> entries = info.transactions;
    std::sort(entries.begin(), entries.end(), [&](const auto &a, const auto &) { return a.cid == other->clientId(); });
    const SyncHistoryTransaction &first = entries[0];
    const SyncHistoryTransaction &second = entries[1];
    EXPECT_EQ(first.cid, other->clientId());
    EXPECT_EQ(first.did, otherDevice);
    EXPECT_EQ(first.didTitle, u"Office laptop"_s);
    EXPECT_EQ(first.change.toMap().value(u"title"_s), QVariant(u"first"_s));
    EXPECT_EQ(first.v, 1);
    EXPECT_GT(first.ts, 0);
    EXPECT_EQ(second.cid, here->clientId());
    EXPECT_EQ(second.didTitle, u"Office laptop"_s);
    EXPECT_EQ(second.change.toMap().value(u"title"_s), QVariant(u"second"_s));
    EXPECT_EQ(second.idx, titleIndex);

    ASSERT_TRUE(info.references.has_value());
    // The uids begin with 2, 3 and 4, so the expected list is in ascending key order.
    EXPECT_EQ(QStringList(info.references->keys()), (QStringList{kContact, kTag, kCategory}))
        << "the category comes from the other document's line in the same file";
    EXPECT_EQ(info.references->value(kContact).toMap().value(u"title"_s), QVariant(u"Stadtwerke"_s));
    EXPECT_TRUE(info.isRevisionSafety.has_value());
}

TEST_F(DocumentHistoryTest, MissingFilesLeaveGapsAndDeletedDocumentsHaveNoCurrentRecord)
{
    test::LogRecorder recorder;
    // The other device's file, as the index names it, is gone.
    const auto refs = historyTransactionRefs(here->status(), kDocument);
    ASSERT_EQ(refs.size(), 2);
    const auto otherRef = std::find_if(refs.begin(), refs.end(), [&](const auto &ref) { return ref.clientId == other->clientId(); });
    ASSERT_NE(otherRef, refs.end());
    const auto path = syncTransactionPath(*package.storage, otherRef->clientId, otherRef->index);
    ASSERT_TRUE(path.ok());
    ASSERT_TRUE(QFile::remove(package.folder.path() + u'/' + path.value().join(u'/')));
    // The deletion is a second transaction of this device. With it the list again has two entries
    // although the other device's entry is lost, so the count alone proves nothing and the writers
    // are checked too.
    here->edit([&] { here->document(kDocument)->setMxIsDeleted(true); });

    const SyncHistoryInfo info = history(kDocument);
    EXPECT_FALSE(info.current.has_value());
    ASSERT_EQ(info.transactions.size(), 2) << "the title change and the deletion, both written here";
    for (const auto &entry : info.transactions)
        EXPECT_EQ(entry.cid, here->clientId());
    // An unreadable transaction is left out with a warning that names its client and index; the
    // rest of the history is still returned.
    EXPECT_TRUE(recorder.warnings().contains(u"#history Could not read transaction %1.%2"_s.arg(otherRef->clientId).arg(otherRef->index)));

    EXPECT_TRUE(history(u"90000000000000000000000009"_s).transactions.isEmpty());
    const SyncHistoryInfo contact = history(kContact);
    EXPECT_EQ(contact.transactions.size(), 0) << "its only file is gone";
    EXPECT_FALSE(contact.current.has_value());
}

TEST(DocumentHistory, WithoutALibraryTheHistoryIsEmpty)
{
    test::LogRecorder recorder;
    // All sources are empty here. The result still carries the uid that was asked for, and nothing
    // else is filled in.
    const SyncHistoryInfo info = loadRawHistory(u"x"_s, {});
    EXPECT_EQ(info, (SyncHistoryInfo{u"x"_s, {}, {}, {}, {}, {}}));
    EXPECT_EQ(recorder.warnings(), QStringList{u"#history No sync manager or storage available"_s});
}

} // namespace
} // namespace kelvara

namespace kelvara {
namespace {

TEST(HistoryDisplayPath, TheHomeFolderIsWrittenAsASmallTilde)
{
    struct Case
    {
        QString path, expected;
    };
    // The home folder is given with a slash at its end and still matches. The second path is
    // cleaned first, so "/home/anna/../anna/b.pdf" counts as "/home/anna/b.pdf". "/home/annabel"
    // only shares the first letters with the home folder and stays as it is.
    const Case cases[] = {
        {QStringLiteral("/home/anna/Documents/a.pdf"), QString(QChar(0x02DC)) + QStringLiteral("/Documents/a.pdf")},
        {QStringLiteral("/home/anna/../anna/b.pdf"), QString(QChar(0x02DC)) + QStringLiteral("/b.pdf")},
        {QStringLiteral("/home/annabel/c.pdf"), QStringLiteral("/home/annabel/c.pdf")},
        {QStringLiteral("/srv/d.pdf"), QStringLiteral("/srv/d.pdf")},
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.path.toStdString());
        EXPECT_EQ(historyDisplayPath(row.path, QStringLiteral("/home/anna/")), row.expected);
    }
}

} // namespace
} // namespace kelvara
