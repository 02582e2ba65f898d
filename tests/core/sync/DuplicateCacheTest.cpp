#include "core/sync/DuplicateCache.h"

#include "core/model/AppWorkspace.h"
#include "core/model/ContextHelpers.h"
#include "core/storage/AssetInfo.h"
#include "core/storage/DocumentAssetUrls.h"
#include "core/model/DocumentSchema.h"
#include "support/LogRecorder.h"
#include "support/Printers.h"
#include "support/model/TemporaryLibrary.h"

#include <gtest/gtest.h>


namespace kelvara {
namespace {

using test::LogRecorder;

QString fileUrl(qint64 size, const QString &checksum, qint64 index = 1)
{
    return AssetInfo{QStringLiteral("client1"), index, size, QStringLiteral("application/pdf"), checksum,
                     QStringLiteral("scan.pdf")}
        .assetUrl();
}

const AssetKey kFileA{100, QStringLiteral("checksum-a")};
const AssetKey kFileB{200, QStringLiteral("checksum-b")};
const QString kUrlA = fileUrl(100, QStringLiteral("checksum-a"));
const QString kUrlB = fileUrl(200, QStringLiteral("checksum-b"));

TEST(DuplicateCache, SetDuplicateTakesOnlyUsableAssetUrls)
{
    struct Row
    {
        const char *name;
        std::optional<QString> url;
        bool stored;
        bool warned;
    };
    const QList<Row> rows{
        {"file", kUrlA, true, false},
        {"same file elsewhere in the package", fileUrl(100, QStringLiteral("checksum-a"), 7), true, false},
        {"no url", std::nullopt, false, false},
        {"empty size", fileUrl(0, QStringLiteral("checksum-a")), false, true},
        {"negative size", fileUrl(-5, QStringLiteral("checksum-a")), false, true},
        {"empty checksum", fileUrl(100, QString()), false, true},
        {"not an asset url", QStringLiteral("file:///tmp/scan.pdf"), false, true},
        {"empty text", QString(), false, true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        DuplicateCache cache;
        LogRecorder log;
        cache.setDuplicate(row.url, QStringLiteral("doc-1"));
        EXPECT_EQ(cache.uidFor(kFileA).has_value(), row.stored);
        EXPECT_EQ(cache.entries().size(), row.stored ? 1 : 0);
        EXPECT_EQ(log.count(MxLogLevel_warning,
                            QStringLiteral("setDuplicate: Invalid asset info for ") + row.url.value_or(QString())),
                  row.warned ? 1 : 0);
    }
}

TEST(DuplicateCache, UpdateMovesTheDocumentToItsNewFile)
{
    DuplicateCache cache;
    cache.setDuplicate(kUrlA, QStringLiteral("doc-1"));
    cache.setDuplicate(kUrlB, QStringLiteral("doc-1"));

    // The same file under another asset URL: nothing moves.
    cache.updateDuplicate(QStringLiteral("doc-1"), fileUrl(100, QStringLiteral("checksum-a"), 9), kUrlA);
    cache.updateDuplicate(QStringLiteral("doc-1"), std::nullopt, std::nullopt);
    EXPECT_EQ(cache.entries().size(), 2);

    const QString urlC = fileUrl(300, QStringLiteral("checksum-c"));
    cache.updateDuplicate(QStringLiteral("doc-1"), urlC, kUrlA);
    EXPECT_EQ(cache.uidFor(kFileA), std::nullopt);
    EXPECT_EQ(cache.uidFor(AssetKey{300, QStringLiteral("checksum-c")}), QStringLiteral("doc-1"));

    // A file removed: its entry goes; a file added to a document without one.
    cache.updateDuplicate(QStringLiteral("doc-1"), std::nullopt, urlC);
    EXPECT_EQ(cache.uidFor(AssetKey{300, QStringLiteral("checksum-c")}), std::nullopt);
    cache.updateDuplicate(QStringLiteral("doc-2"), kUrlA, std::nullopt);
    EXPECT_EQ(cache.uidFor(kFileA), QStringLiteral("doc-2"));

    // doc-3 holds the same file as doc-2 and is the one the cache names;
    // doc-2 giving the file up leaves doc-3's entry in place.
    cache.setDuplicate(kUrlA, QStringLiteral("doc-3"));
    cache.updateDuplicate(QStringLiteral("doc-2"), std::nullopt, kUrlA);
    EXPECT_EQ(cache.uidFor(kFileA), QStringLiteral("doc-3"));

    cache.setDuplicate(kUrlB, QStringLiteral("doc-3"));
    cache.removeDocument(QStringLiteral("doc-3"));
    EXPECT_TRUE(cache.entries().isEmpty());
}

TEST(DuplicateCache, FillTakesBothFilesOfEveryDocument)
{
    test::TemporaryLibrary database;
    const std::shared_ptr<Context> moc = database.open(QStringLiteral("database-21.sqlite"));
    ASSERT_TRUE(moc);
    DocumentSchema *first = DocumentSchema::mxCreateRecord(moc.get(), QStringLiteral("doc-1"));
    setMxAsset(*first, kUrlA);
    setMxAssetOriginal(*first, kUrlB);
    // One document from the database, the others unsaved.
    ASSERT_TRUE(mxSaveAndHandleError(*moc));
    DocumentSchema *second = DocumentSchema::mxCreateRecord(moc.get(), QStringLiteral("doc-2"));
    const QString urlC = fileUrl(300, QStringLiteral("checksum-c"));
    setMxAsset(*second, urlC);
    DocumentSchema::mxCreateRecord(moc.get(), QStringLiteral("doc-3")); // no file yet

    DuplicateCache cache;
    LogRecorder log;
    cache.duplicatesFillCache(moc.get());
    EXPECT_EQ(cache.entries(), (QHash<AssetKey, QString>{{kFileA, QStringLiteral("doc-1")},
                                                         {kFileB, QStringLiteral("doc-1")},
                                                         {AssetKey{300, QStringLiteral("checksum-c")},
                                                          QStringLiteral("doc-2")}}));
    EXPECT_EQ(log.count(MxLogLevel_info, QStringLiteral("Duplicates cache filled with 3 items")), 1);
    EXPECT_EQ(log.count(MxLogLevel_warning, QStringLiteral("setDuplicate:")), 0);
}

} // namespace
} // namespace kelvara
