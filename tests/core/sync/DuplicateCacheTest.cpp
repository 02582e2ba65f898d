/*
 * Exercises a cache that tells which document already holds a given file, with size and checksum
 * together as the key and a document uid as the value. Entries come from asset URLs through
 * setDuplicate() and updateDuplicate(), or from a whole library through duplicatesFillCache(). An
 * import asks findDuplicate() with bytes or a file; unknown content is reserved under a
 * placeholder uid, so that a second import of it is recognised. The reservation then ends in one
 * of two ways: releaseReservation() after a failure, or claimReservation() followed by
 * setDuplicate() once the document is recorded.
 */
#include "core/sync/DuplicateCache.h"

#include "core/model/AppWorkspace.h"
#include "core/model/ContextHelpers.h"
#include "core/storage/AssetContent.h"
#include "core/storage/AssetInfo.h"
#include "core/storage/DocumentAssetUrls.h"
#include "core/model/DocumentSchema.h"
#include "support/LogRecorder.h"
#include "support/Printers.h"
#include "support/model/TemporaryLibrary.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>


namespace kelvara {
namespace {

using test::LogRecorder;

// The index changes the URL but not the key, so two indexes give two URLs of the same file.
QString fileUrl(qint64 size, const QString &checksum, qint64 index = 1)
{
    return AssetInfo{QStringLiteral("client1"), index, size, QStringLiteral("application/pdf"), checksum,
                     QStringLiteral("scan.pdf")}
        .assetUrl();
}

// Keys and URLs below belong together by size and checksum: tests store by URL and look up by key.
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
    // One document may own several entries, here one for each of its two files.
    cache.setDuplicate(kUrlB, QStringLiteral("doc-1"));

    // The same file under another asset URL: nothing moves.
    cache.updateDuplicate(QStringLiteral("doc-1"), fileUrl(100, QStringLiteral("checksum-a"), 9), kUrlA);
    cache.updateDuplicate(QStringLiteral("doc-1"), std::nullopt, std::nullopt);
    EXPECT_EQ(cache.entries().size(), 2);

    const QString urlC = fileUrl(300, QStringLiteral("checksum-c"));
    // Moves the entry from the old file to the new one: A no longer leads anywhere and C leads to
    // doc-1. The entry for B belongs to the same document but was not named, so it stays.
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
    // The old entry goes only if it still names the document that gives the file up. Without that
    // condition doc-3 would lose its entry here.
    cache.updateDuplicate(QStringLiteral("doc-2"), std::nullopt, kUrlA);
    EXPECT_EQ(cache.uidFor(kFileA), QStringLiteral("doc-3"));

    // Takes B over from doc-1, so both remaining entries name doc-3 and a single removeDocument()
    // has to find the two of them.
    cache.setDuplicate(kUrlB, QStringLiteral("doc-3"));
    cache.removeDocument(QStringLiteral("doc-3"));
    EXPECT_TRUE(cache.entries().isEmpty());
}

// Keys and uids of every spelling give the same answers: those this
// program writes (a digest's canonical text, a 26-character uid) and any
// other, also when one key changes from one to the other.
TEST(DuplicateCache, EverySpellingOfKeysAndUidsGivesTheSameAnswers)
{
    const QString digest = AssetContent::fromData("content of a scan").checksum;
    ASSERT_EQ(digest.size(), 43);
    // The same bytes with a padding bit set: another text, so another key.
    QString otherSpelling = digest;
    // 32 bytes are 256 bits: they fill 42 characters of six bits and four bits of the 43rd. The
    // two bits left over are zero in the canonical text, so the next character in the alphabet
    // differs in padding alone.
    otherSpelling.back() = QChar(otherSpelling.back().unicode() + 1);
    const struct
    {
        const char *name;
        QString checksum;
    } keys[] = {{"digest", digest}, {"other text", QStringLiteral("checksum-a")}};
    const struct
    {
        const char *name;
        QString uid;
    } uids[] = {{"made here", QStringLiteral("0123456789ABCDEFGHJKMNPQRS")},
                {"short", QStringLiteral("doc-1")},
                {"26 non-ASCII", QString(26, QChar(0xe9))}};
    for (const auto &key : keys) {
        for (const auto &first : uids) {
            for (const auto &second : uids) {
                SCOPED_TRACE(std::string(key.name) + " / " + first.name + " / " + second.name);
                const AssetKey assetKey{100, key.checksum};
                const QString url = fileUrl(100, key.checksum);
                DuplicateCache cache;
                cache.setDuplicate(url, first.uid);
                EXPECT_EQ(cache.uidFor(assetKey), first.uid);
                cache.setDuplicate(url, second.uid);
                // Comparing the whole table shows that the second uid replaced the first instead
                // of standing beside it, and that key and uid come back in their exact spelling.
                EXPECT_EQ(cache.entries(), (QHash<AssetKey, QString>{{assetKey, second.uid}}));
                // With equal uids the update would rightly remove the entry, and the lookup after
                // it would find nothing.
                if (first.uid != second.uid) {
                    cache.updateDuplicate(first.uid, std::nullopt, url); // no longer its entry
                    EXPECT_EQ(cache.uidFor(assetKey), second.uid);
                }
                cache.removeDocument(second.uid);
                EXPECT_TRUE(cache.entries().isEmpty());
            }
        }
    }

    DuplicateCache cache;
    cache.setDuplicate(fileUrl(100, digest), QStringLiteral("doc-1"));
    cache.setDuplicate(fileUrl(100, otherSpelling), QStringLiteral("doc-2"));
    EXPECT_EQ(cache.uidFor(AssetKey{100, digest}), QStringLiteral("doc-1"));
    EXPECT_EQ(cache.uidFor(AssetKey{100, otherSpelling}), QStringLiteral("doc-2"));
    // Same checksum but another size: both parts of the key have to match.
    EXPECT_EQ(cache.uidFor(AssetKey{101, digest}), std::nullopt);
    EXPECT_EQ(cache.entries().size(), 2);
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
    // Adds no entry and, as checked at the end, no warning. The count of three is made up of two
    // files of doc-1 and one of doc-2.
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


// The asset URL of a document whose file holds `bytes`.
QString urlOfBytes(const QByteArray &bytes)
{
    const AssetContent content = AssetContent::fromData(bytes);
    return fileUrl(content.size, content.checksum);
}

TEST(DuplicateCache, LookupFindsTheHolderOrReservesTheContent)
{
    DuplicateCache cache;
    const QByteArray scan("%PDF-1.7 scan of a receipt");

    std::optional<DuplicateReservation> reservation;
    // A miss does two things: it returns nothing and enters a placeholder uid under the key,
    // described in the reservation. A hit returns the uid it found and leaves the reservation
    // empty, as the second lookup shows.
    EXPECT_EQ(cache.findDuplicate(scan, &reservation), std::nullopt);
    ASSERT_TRUE(reservation);
    EXPECT_EQ(reservation->key, (AssetKey{scan.size(), AssetContent::fromData(scan).checksum}));
    EXPECT_EQ(reservation->placeholderUid.size(), 26);

    // The same bytes again (the same file twice in one run): the placeholder.
    std::optional<DuplicateReservation> second;
    EXPECT_EQ(cache.findDuplicate(scan, &second), reservation->placeholderUid);
    EXPECT_EQ(second, std::nullopt);
    // One byte more is other content.
    EXPECT_EQ(cache.findDuplicate(scan + 'x'), std::nullopt);

    // The document saved with that file takes the key over.
    cache.setDuplicate(urlOfBytes(scan), QStringLiteral("doc-1"));
    EXPECT_EQ(cache.findDuplicate(scan), QStringLiteral("doc-1"));
    // Comes too late to matter: the key names doc-1 by now, and a release removes the entry only
    // while it still holds the placeholder.
    cache.releaseReservation(*reservation);
    EXPECT_EQ(cache.findDuplicate(scan), QStringLiteral("doc-1"));

    // Empty content is looked up and reserved like any other.
    EXPECT_EQ(cache.findDuplicate(QByteArray()), std::nullopt);
    // The lookup before passed no reservation to fill in, yet it entered a placeholder, which is
    // what this one finds.
    EXPECT_TRUE(cache.findDuplicate(QByteArray()).has_value());
    EXPECT_TRUE(cache.uidFor(AssetKey{0, AssetContent::fromData(QByteArray()).checksum}).has_value());
}

TEST(DuplicateCache, AFailedImportHandsItsReservationBack)
{
    DuplicateCache cache;
    const QByteArray scan("bytes whose import failed");
    std::optional<DuplicateReservation> reservation;
    EXPECT_EQ(cache.findDuplicate(scan, &reservation), std::nullopt);
    ASSERT_TRUE(reservation);

    cache.releaseReservation(*reservation);
    EXPECT_TRUE(cache.entries().isEmpty());
    // A second import of the same content is no duplicate of a document that never came to be.
    std::optional<DuplicateReservation> again;
    EXPECT_EQ(cache.findDuplicate(scan, &again), std::nullopt);
    ASSERT_TRUE(again);
    // A new reservation gets a new placeholder, so a uid remembered from the failed import cannot
    // be mistaken for the second one.
    EXPECT_NE(again->placeholderUid, reservation->placeholderUid);
}

TEST(DuplicateCache, AStoredImportClaimsItsReservationUntilTheSyncEngineRecordsIt)
{
    DuplicateCache cache;
    const QByteArray scan("bytes of two imports side by side");
    std::optional<DuplicateReservation> reservation;
    EXPECT_EQ(cache.findDuplicate(scan, &reservation), std::nullopt);
    ASSERT_TRUE(reservation);
    // The second import met the placeholder while the first one ran.
    const QString met = cache.findDuplicate(scan).value_or(QString());
    ASSERT_EQ(met, reservation->placeholderUid);
    // Still unclaimed, a placeholder stands for itself and is pending.
    EXPECT_EQ(cache.claimOf(met).uid, met);
    EXPECT_TRUE(cache.claimOf(met).pending);

    // The first import stored its document before the second one looked at
    // what it met: the placeholder stands for the document, on its way in.
    cache.claimReservation(*reservation, QStringLiteral("doc-1"));
    EXPECT_EQ(cache.findDuplicate(scan), QStringLiteral("doc-1"));
    EXPECT_EQ(cache.claimOf(met).uid, QStringLiteral("doc-1"));
    EXPECT_TRUE(cache.claimOf(met).pending);

    // Recorded by the sync engine: a document like any other.
    cache.setDuplicate(urlOfBytes(scan), QStringLiteral("doc-1"));
    EXPECT_EQ(cache.claimOf(met).uid, QStringLiteral("doc-1"));
    EXPECT_FALSE(cache.claimOf(met).pending);
    EXPECT_FALSE(cache.claimOf(QStringLiteral("doc-1")).pending);

    // A reservation handed back leaves nothing pending.
    const QByteArray failed("bytes whose import failed");
    std::optional<DuplicateReservation> released;
    EXPECT_EQ(cache.findDuplicate(failed, &released), std::nullopt);
    ASSERT_TRUE(released);
    cache.releaseReservation(*released);
    // After a release the placeholder again stands for itself, as it did before any claim. The
    // difference is in pending, which tells a caller that there is no document to wait for.
    EXPECT_EQ(cache.claimOf(released->placeholderUid).uid, released->placeholderUid);
    EXPECT_FALSE(cache.claimOf(released->placeholderUid).pending);
}

TEST(DuplicateCache, FilesAreHashedLikeTheirBytes)
{
    QTemporaryDir folder;
    // Larger than one read chunk, so the checksum spans chunks.
    QByteArray large(2 * 1048576 + 123, '\0');
    for (qsizetype i = 0; i < large.size(); ++i)
        large[i] = char(i * 7 + i / 1000);
    const QString path = folder.filePath(QStringLiteral("large.pdf"));
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(large), large.size());
    }

    DuplicateCache cache;
    cache.setDuplicate(urlOfBytes(large), QStringLiteral("doc-large"));
    EXPECT_EQ(cache.findDuplicate(QUrl::fromLocalFile(path)), QStringLiteral("doc-large"));

    LogRecorder log;
    std::optional<DuplicateReservation> reservation;
    // A file that cannot be read also returns nothing, but without a reservation. That is how a
    // caller tells it from new content, and no entry is left behind that would need releasing.
    EXPECT_EQ(cache.findDuplicate(QUrl::fromLocalFile(folder.filePath(QStringLiteral("missing.pdf"))), &reservation),
              std::nullopt);
    EXPECT_EQ(reservation, std::nullopt);
    EXPECT_EQ(cache.entries().size(), 1);
    EXPECT_EQ(log.count(MxLogLevel_warning, QStringLiteral("findDuplicate error ")), 1);
}

TEST(DuplicateCache, FillSkipsDeletedDocumentsAndKeepsThoseWithoutUid)
{
    test::TemporaryLibrary database;
    const std::shared_ptr<Context> moc = database.open(QStringLiteral("database-21.sqlite"));
    ASSERT_TRUE(moc);
    // Waits for the block, so the changes are complete before the cache is filled from the same
    // context.
    moc->performAndWait([&] {
        DocumentSchema *deleted = DocumentSchema::mxCreateRecord(moc.get(), QStringLiteral("doc-deleted"));
        setMxAsset(*deleted, kUrlA);
        deleted->setDeleted_(true);
        DocumentSchema *withoutUid = DocumentSchema::mxCreateRecord(moc.get(), QStringLiteral("doc-x"));
        setMxAsset(*withoutUid, kUrlB);
        // mxCreateRecord() was given a uid, so the state under test is made by taking it away
        // again.
        withoutUid->setUid(std::nullopt);
    });

    DuplicateCache cache;
    LogRecorder log;
    cache.duplicatesFillCache(moc.get());
    EXPECT_EQ(cache.uidFor(kFileA), std::nullopt);
    // The file still counts as present although its document cannot be named: a lookup finds a uid
    // made up for it.
    const std::optional<QString> randomUid = cache.uidFor(kFileB);
    ASSERT_TRUE(randomUid);
    EXPECT_EQ(randomUid->size(), 26);
    EXPECT_EQ(log.countExactly(MxLogLevel_warning, QStringLiteral("Document without UID found, still adding with random UID")), 1);
    // One of the two documents counts: the deleted one is left out, the one without a uid is in.
    EXPECT_EQ(log.countExactly(MxLogLevel_info, QStringLiteral("Duplicates cache filled with 1 items")), 1);
}

} // namespace
} // namespace kelvara
