/*
 * Checks how documents are turned into pasteboard items and how those items are later delivered as
 * files. The fixture gives fillPasteboard a library whose import queue is suspended, so the asset
 * copies it schedules stay in the queue and can be counted. The remaining tests need no library:
 * they cover an item's coded form, the delivery of a promised file, and the choice of the dragged
 * row that carries the whole selection.
 */
#include "core/foundation/json/JsonReader.h"
#include "core/foundation/logging/VarIvoLevel.h"
#include "core/foundation/types/PasteboardTypes.h"
#include "core/model/DocumentSchema.h"
#include "core/pasteboard/PasteboardWriter.h"
#include "core/storage/AssetInfo.h"
#include "support/Files.h"
#include "support/LogRecorder.h"
#include "support/library/RecordingImportModule.h"
#include "support/navigation/NavigationLibrary.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace kelvara {
namespace {

using namespace Qt::StringLiterals;

// A library with a recording import module. The module belongs to the library, and the fixture
// keeps only a plain pointer to it, which is valid as long as lib is.
struct PasteboardWriterTest : ::testing::Test
{
    PasteboardWriterTest()
    {
        LibraryServices services;
        services.makeImportModule = [this](Library &) {
            auto made = std::make_unique<test::RecordingImportModule>();
            // The pointer is taken before ownership passes to the caller.
            module = made.get();
            return made;
        };
        lib = std::make_unique<test::NavigationLibrary>(std::move(services));
        // This runs the factory above, and only then is module set, so the queue cannot be touched
        // any earlier.
        lib->modules->makeImportModule();
        // While suspended, the queue starts nothing, and operationCount() tells exactly how many
        // copies were scheduled.
        module->queue.setSuspended(true);
    }
    ~PasteboardWriterTest() override
    {
        // Cancelling comes first so that resuming does not run the copies, and resuming comes
        // before the wait because a suspended queue would never finish. The library is destroyed
        // after this body, with the queue already empty.
        module->queue.cancelAllOperations();
        module->queue.setSuspended(false);
        module->queue.waitUntilAllOperationsAreFinished();
    }

    QList<DocumentSchema *> documents(int count, const QString &prefix = u"doc"_s)
    {
        // The uids are the prefix and the index, such as doc0 and doc1. The index also goes into
        // the asset URL, so no two documents of a call share a file.
        QList<DocumentSchema *> made;
        for (int i = 0; i < count; ++i) {
            made.append(lib->document(prefix + QString::number(i), [i](DocumentSchema &d) {
                d.setAsset(AssetInfo{u"client1"_s, i, 4, u"application/pdf"_s, u"abc"_s, u"scan.pdf"_s}.assetUrl());
            }));
        }
        return made;
    }

    QVariantMap payload(const QMimeData &data, const QString &type)
    {
        // An unreadable payload gives an empty map, so a test fails on the missing values instead
        // of on the access.
        const Result<QVariant> read = JsonReader().read(data.data(type));
        return read ? read.value().toMap() : QVariantMap();
    }

    std::unique_ptr<test::NavigationLibrary> lib;
    test::RecordingImportModule *module = nullptr;
};

TEST_F(PasteboardWriterTest, TheFirstWriterCarriesThePayloadsOfAllDocuments)
{
    const QList<DocumentSchema *> docs = documents(3);
    lib->contact(u"con1"_s, u"ACME"_s);
    // Only the first document gets a contact, dates and an amount; the other two show how missing
    // values are written.
    docs[0]->setContact(u"con1"_s);
    docs[0]->setDate(20240501);
    docs[0]->setPaymentDate(20240502);
    docs[0]->setGross(Decimal::fromString(u"12.50"_s));
    std::unique_ptr<DocumentsMimeData> data(fillPasteboard(docs, lib->library));
    ASSERT_TRUE(data);
    ASSERT_EQ(data->items().size(), 3);
    // The payloads of all three documents sit on the first item, and the others carry none, so
    // nothing is encoded twice.
    EXPECT_TRUE(data->items().at(0).r3);
    EXPECT_FALSE(data->items().at(1).r1 || data->items().at(1).r2 || data->items().at(1).r3);
    EXPECT_EQ(module->queue.operationCount(), 3); // the files' copies, made ahead

    const QVariantMap r3 = payload(*data, PasteboardType::documentV3);
    EXPECT_EQ(r3.value(u"id"_s), lib->library->uid());
    EXPECT_EQ(r3.value(u"apiVersion"_s), u"1.0"_s);
    EXPECT_EQ(r3.value(u"type"_s), u"kelvara"_s);
    EXPECT_TRUE(r3.contains(u"creator"_s) && r3.contains(u"creatorVersion"_s));
    ASSERT_EQ(r3.value(u"items"_s).toList().size(), 3);
    EXPECT_EQ(r3.value(u"items"_s).toList().at(2).toMap().value(u"id"_s), u"doc2"_s);

    const QVariantList r1 = payload(*data, PasteboardType::documentV1).value(u"items"_s).toList();
    ASSERT_EQ(r1.size(), 3);
    const QVariantMap first = r1.at(0).toMap();
    EXPECT_EQ(first.value(u"provider"_s), u"ACME"_s);
    EXPECT_EQ(first.value(u"providerUUID"_s), u"con1"_s);
    // A missing category is written as an empty string. The same goes for the missing date of the
    // second document below.
    EXPECT_EQ(first.value(u"category"_s), u""_s);
    EXPECT_EQ(first.value(u"uuid"_s), u"doc0"_s);
    EXPECT_TRUE(first.value(u"date"_s).toString().endsWith(u" +0000"_s)) << first.value(u"date"_s).toString().toStdString();
    // The amount was set as 12.50; the payload has the decimal's short form without the trailing
    // zero.
    EXPECT_EQ(first.value(u"documentAmounts"_s).toMap().value(u"gross"_s), u"12.5"_s);
    EXPECT_EQ(r1.at(1).toMap().value(u"date"_s), u""_s);

    const QVariantMap r2 = payload(*data, PasteboardType::documentV2);
    EXPECT_EQ(r2.value(u"version"_s), 2);
    const QVariantList r2Items = r2.value(u"items"_s).toList();
    // "paid" follows the payment date: document 0 has one, document 1 has none and gives false
    // with an empty date.
    EXPECT_EQ(r2Items.at(0).toMap().value(u"payment"_s).toMap().value(u"paid"_s), true);
    EXPECT_EQ(r2Items.at(1).toMap().value(u"payment"_s).toMap(),
              (QVariantMap{{u"paid"_s, false}, {u"date"_s, u""_s}}));
    EXPECT_EQ(r2Items.at(1).toMap().value(u"category"_s).toMap(),
              (QVariantMap{{u"title"_s, u""_s}, {u"uuid"_s, u""_s}}));

    // A writer made without all items carries nothing.
    const std::optional<MxPasteboardItem> alone = pasteboardWriter(*docs[1], nullptr, lib->library);
    ASSERT_TRUE(alone);
    EXPECT_FALSE(alone->r1 || alone->r2 || alone->r3);
}

TEST_F(PasteboardWriterTest, MoreThanFiftyDocumentsSkipThePrecache)
{
    // Both sides of the limit: 50 documents schedule 50 copies, 51 schedule none and leave a log
    // line instead. The prefixes set50- and set51- keep the uids apart, since both rounds use the
    // same library.
    for (const int count : {50, 51}) {
        SCOPED_TRACE(count);
        test::LogRecorder logs;
        // The queue is suspended, so the first round's 50 operations are still in it and only the
        // difference counts.
        const qsizetype before = module->queue.operationCount();
        std::unique_ptr<DocumentsMimeData> data(fillPasteboard(documents(count, u"set%1-"_s.arg(count)), lib->library));
        ASSERT_TRUE(data);
        EXPECT_EQ(module->queue.operationCount() - before, count == 50 ? 50 : 0);
        EXPECT_EQ(logs.countExactly(MxLogLevel_info, u"fillPasteboard: 51 items, skipping asset pre-cache"_s),
                  count == 51 ? 1 : 0);
    }
}

TEST(MxPasteboardItem, CodedFormNeedsTheFileName)
{
    MxPasteboardItem full;
    full.fileName = u"2024-05-01 ACME.pdf"_s;
    full.assetUrl = u"asset:///c/1/a.pdf"_s;
    // The space in the name checks that the URL survives its coding as text.
    full.tmpFileUrl = QUrl::fromLocalFile(u"/tmp/x/a b.pdf"_s);
    full.r3 = QByteArray("{\"id\":\"x\"}");
    const Result<MxPasteboardItem> back = MxPasteboardItem::fromJsonObject(full.toJsonObject());
    ASSERT_TRUE(back);
    EXPECT_EQ(back.value().fileName, full.fileName);
    EXPECT_EQ(back.value().tmpFileUrl, full.tmpFileUrl);
    EXPECT_EQ(back.value().r3, full.r3);
    // A payload that was never set must come back as unset, not as empty bytes.
    EXPECT_FALSE(back.value().r1);

    // Only fileName is required, and it must be text: the number 3 is refused, not converted. An
    // optional field may be missing, but one that is present and cannot be decoded, such as "**"
    // for r1, fails the whole item.
    const struct {
        const char *name;
        QVariant object;
        bool decodes;
    } cases[] = {
        {"only fileName", QVariantMap{{u"fileName"_s, u"a.pdf"_s}}, true},
        {"no fileName", QVariantMap{{u"assetUrl"_s, u"x"_s}}, false},
        {"fileName of another type", QVariantMap{{u"fileName"_s, 3}}, false},
        {"r1 that is no base64", QVariantMap{{u"fileName"_s, u"a"_s}, {u"r1"_s, u"**"_s}}, false},
        {"no object", QVariant(u"a.pdf"_s), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MxPasteboardItem::fromJsonObject(c.object).ok(), c.decodes);
    }
}

TEST(PromiseDelivery, StoredFileFirstThenTheCopyElseAnError)
{
    QTemporaryDir folder;
    const QString cached = folder.filePath(u"cache/scan.pdf"_s);
    test::writeFile(cached, "cached bytes");
    const QString destination = folder.filePath(u"drop/scan.pdf"_s);

    MxPasteboardItem withCopy;
    withCopy.fileName = u"scan.pdf"_s;
    withCopy.assetUrl = u"asset:///nowhere/1/scan.pdf"_s; // no library resolves it
    withCopy.tmpFileUrl = QUrl::fromLocalFile(cached);
    MxPasteboardItem nothing;
    nothing.fileName = u"empty.pdf"_s;

    // The target exists already, so the delivery has to replace a file and not just create one.
    test::writeFile(destination, "older file");
    {
        test::LogRecorder logs;
        ASSERT_TRUE(writePromise(&withCopy, destination, nullptr));
        EXPECT_EQ(test::readFile(destination), "cached bytes");
        EXPECT_TRUE(QFileInfo(destination).isWritable());
        EXPECT_TRUE(logs.contains(u"writePromiseTo: Successfully copied scan.pdf from cached file"_s));
    }
    // A missing item and an item without any source are told apart by their codes, -1 and -2.
    const struct {
        const char *name;
        const MxPasteboardItem *item;
        int code;
        QString description;
    } failures[] = {
        {"no item", nullptr, -1, u"No pasteboard item data"_s},
        {"no source", &nothing, -2, u"No data source available"_s},
    };
    for (const auto &c : failures) {
        SCOPED_TRACE(c.name);
        const Result<void> result = writePromise(c.item, folder.filePath(u"drop/other.pdf"_s), nullptr);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().domain, u"PasteboardHelper"_s);
        EXPECT_EQ(result.error().code, c.code);
        EXPECT_EQ(result.error().message, c.description);
    }
    // Even without an item there is a name to offer for the promised file.
    EXPECT_EQ(promisedFileNameOf(nullptr), u"Untitled"_s);
    EXPECT_EQ(promisedFileNameOf(&withCopy), u"scan.pdf"_s);
}

TEST(DragRows, WhichRowsGiveWritersAndWhichCarryAll)
{
    const struct {
        const char *name;
        int row;
        QList<int> selected;
        bool laidOut;
        // Two levels of optional: an empty outer one means no writer, an empty inner one means a
        // writer that does not carry the selection, and a list names the rows carried.
        std::optional<std::optional<QList<int>>> expected; // none: no writer
    } cases[] = {
        {"negative", -1, {}, true, std::nullopt},
        {"beyond the rows", 10, {}, true, std::nullopt},
        {"not laid out", 2, {2}, false, std::nullopt},
        {"unselected row beside a selection", 4, {1, 2, 3}, true, QList<int>{4}},
        {"first of a selection carries all", 2, {7, 2, 5}, true, QList<int>{2, 5, 7}},
        {"later selected row carries none", 5, {7, 2, 5}, true, std::optional<QList<int>>()},
        {"selected rows beyond the list left out", 2, {2, 12}, true, QList<int>{2}},
        {"nothing selected", 0, {}, true, QList<int>{0}},
    };
    // With 7, 2 and 5 selected out of 10 rows, row 2 is the lowest and carries 2, 5, 7 in
    // ascending order, while row 5 gets a writer without them. Row 4 beside a selection of 1 to 3
    // is dragged alone, and a selected row 12 is dropped because the list ends at 9.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<DragWriterRow> writer = dragWriterForRow(c.row, 10, c.selected, c.laidOut);
        ASSERT_EQ(writer.has_value(), c.expected.has_value());
        if (writer) {
            // The assertion above has shown that both are set or both are empty, so expected can
            // be dereferenced here.
            EXPECT_EQ(writer->allRows, *c.expected);
        }
    }
}

} // namespace
} // namespace kelvara
