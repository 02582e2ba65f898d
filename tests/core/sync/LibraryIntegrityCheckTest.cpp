/*
 * Writes small library packages into a folder, damages them in chosen ways, and compares the
 * integrity check's result and log lines with the exact expected ones. Library builds a package
 * from transaction files chained by hash and from numbered asset files, verify() runs the check
 * with a log recorder around it, and the tests look at both outcomes. The later tests send the
 * same check through an operation queue, where a blocking operation holds it back while the test
 * acts. Completion callbacks are counted there after the event loop has been run, since that is
 * where they are delivered.
 */
#include "core/sync/LibraryIntegrityCheck.h"

#include "core/storage/AssetContent.h"
#include "core/storage/AssetInfo.h"
#include "core/foundation/files/DistributedFilePath.h"
#include "core/foundation/threading/MxAsyncOperation.h"
#include "core/storage/MxStorageSystem.h"
#include "core/foundation/threading/OperationQueue.h"
#include "core/sync/SyncTransaction.h"
#include "core/sync/SyncTransactionFile.h"
#include "support/LogRecorder.h"
#include "support/PackageFolder.h"
#include "support/Printers.h"
#include "SyncTestClients.h"

#include <QCoreApplication>
#include <QFile>

#include <gtest/gtest.h>

#include <functional>
#include <future>

namespace kelvara {
namespace {

using test::PackageFolder;

using synctest::kA;
using synctest::kB;

// The report lines of the check, each as "<level> <text>", in order.
class ReportRecorder
{
public:
    // Other log entries are dropped, so unrelated messages do not upset the exact comparisons.
    // Detail lines such as "  Missing: ..." are recognised by their two leading spaces.
    QStringList lines() const
    {
        QStringList lines;
        for (const test::LogEntry &entry : m_log.entries()) {
            if (entry.message.startsWith(QStringLiteral("Verify")) || entry.message.startsWith(QStringLiteral("  ")))
                lines.append(QString::number(entry.level) + u' ' + entry.message);
        }
        return lines;
    }

private:
    // Belongs to the recorder, so a ReportRecorder has to be created before the call whose lines
    // it should catch.
    test::LogRecorder m_log;
};

// Expected lines must have the form that ReportRecorder::lines() builds: the level number, one
// space, then the message.
QString note(const QString &text)
{
    return QStringLiteral("15 ") + text;
}
QString warning(const QString &text)
{
    return QStringLiteral("7 ") + text;
}

// The index is spread over folder components, and the storage's file extension goes on the last of
// them, the file name. The path must be the one the check looks under, or the file would be
// reported as missing.
QStringList assetPath(const MxStorage &storage, const QString &clientId, qint64 index)
{
    QStringList path{QStringLiteral("assets"), clientId};
    QStringList components = mxDistributedFilePath(index, kStorageEntriesPerFolder);
    components.last() += storage.fileExtension();
    return path + components;
}

// A library package written the way the sync engine writes one: hash-chained
// transaction files per client and numbered asset files.
class Library
{
public:
    // The info file is created first because its hash starts each client's chain. With a password
    // the package is encrypted. A failure leaves infoHash empty and is recorded as a test failure.
    explicit Library(const std::optional<QString> &password = std::nullopt)
        : storage(std::make_shared<MxStorageSystem>(folder.url()))
    {
        infoHash = storage->createInfoFile(QStringLiteral("0workspace0000000000000001"), std::nullopt, password)
                       .valueOr(QString());
        EXPECT_FALSE(infoHash.isEmpty());
    }

    // Stores asset `index` of `clientId` and returns its asset URL.
    QString putAsset(const QString &clientId, qint64 index, const QByteArray &bytes)
    {
        // Writing to an index that is already in use replaces the file, while the URL describes
        // the bytes of this call. A URL from an earlier call then carries a checksum that no
        // longer fits, which one of the damage cases uses.
        EXPECT_TRUE(storage->write(assetPath(*storage, clientId, index), bytes).ok());
        return assetUrl(clientId, index, AssetContent::fromData(bytes, QStringLiteral("application/pdf")));
    }

    // Appends the next transaction of `clientId`, chained to its previous one
    // (or to "info.json"), unless `previous` names another "p" (nullopt: none).
    QString append(const QString &clientId, qint64 index, const QList<QVariantMap> &changes,
                   std::optional<std::optional<QString>> previous = std::nullopt)
    {
        // The outer optional tells whether the caller chose a predecessor, the inner one whether
        // the file names one. Left out, it is lastHash(). An outer value holding an empty inner
        // one writes a file without "p".
        const std::optional<QString> p = previous ? *previous : std::optional<QString>(lastHash(clientId));
        const QByteArray file = encodeTransactionFile(changes, 1700000000 + index, p, std::nullopt, std::nullopt, 1);
        const Result<QString> hash = writeSyncTransaction(*storage, clientId, index, file);
        EXPECT_TRUE(hash.ok());
        // The hash is remembered for the client's next append. The index plays no part in this, so
        // after a gap the next file still names the file appended before it.
        m_last[clientId] = hash.valueOr(QString());
        return m_last[clientId];
    }

    // A client without transactions gets the hash of the info file, which is what its first
    // transaction must name.
    QString lastHash(const QString &clientId) const { return m_last.value(clientId, infoHash); }

    QString transactionPath(const QString &clientId, qint64 index) const
    {
        return folder.filePath(syncTransactionPath(*storage, clientId, index).value().join(u'/'));
    }

    // Replaces the stored bytes of a transaction file with `change` of them
    // and returns what it stored.
    QByteArray changeFile(const QString &clientId, qint64 index,
                          const std::function<QByteArray(QByteArray)> &change) const
    {
        // The file is rewritten in place without touching m_last, so later files go on naming the
        // hash from before the change. That is how a test gets a chain that no longer fits the
        // stored bytes.
        QFile file(transactionPath(clientId, index));
        EXPECT_TRUE(file.open(QIODevice::ReadWrite));
        const QByteArray changed = change(file.readAll());
        // Reading has moved the position to the end. The file is emptied so that no old tail
        // remains after a shorter replacement, and the position is reset so that writing starts at
        // byte 0.
        EXPECT_TRUE(file.resize(0) && file.seek(0));
        EXPECT_EQ(file.write(changed), changed.size());
        return changed;
    }

    // Must be declared before storage: members are initialised in this order, and the constructor
    // opens the storage with folder.url().
    PackageFolder folder;
    std::shared_ptr<MxStorage> storage;
    QString infoHash;

private:
    // Hash of the last appended transaction for each client, as it was when written.
    QMap<QString, QString> m_last;
};

// Flips one bit of byte `at` (from the end when negative).
std::function<QByteArray(QByteArray)> flipByte(qsizetype at)
{
    // With at = -2 and 100 bytes the position is 98. The position must lie inside the file, so the
    // sealed file changed at byte 30 has to be longer than that. The length stays the same.
    return [at](QByteArray bytes) {
        const qsizetype position = at < 0 ? bytes.size() + at : at;
        bytes[position] = char(bytes.at(position) ^ 0x01);
        return bytes;
    };
}

QVariantMap document(const QString &id, const QString &asset)
{
    return {{QStringLiteral("_id"), id},
            {QStringLiteral("_type"), QStringLiteral("doc")},
            {QStringLiteral("_v"), 1},
            {QStringLiteral("asset"), asset}};
}

// An empty result means that the run stopped on an error. The report still holds the lines written
// up to that point.
struct CheckRun
{
    std::optional<LibraryVerificationResult> result;
    QStringList report;
};

CheckRun verify(MxStorage &storage)
{
    // The recorder exists before the run starts, so the opening line is caught as well.
    ReportRecorder recorder;
    CheckRun run;
    run.result = runLibraryVerification(storage);
    run.report = recorder.lines();
    return run;
}

TEST(LibraryIntegrityCheck, CleanLibraryReportsInOrder)
{
    Library library;
    const QString a0 = library.putAsset(kA, 0, "first document");
    const QString b0 = library.putAsset(kB, 0, "second document");
    library.append(kA, 0, {document(QStringLiteral("d1"), a0)});
    // A transaction without changes still counts as checked, which makes three transactions for
    // two asset references.
    library.append(kA, 1, {});
    library.append(kB, 0, {document(QStringLiteral("d2"), b0)});

    const CheckRun run = verify(*library.storage);
    ASSERT_TRUE(run.result);
    EXPECT_EQ(run.result->transactionsChecked, 3);
    // Assets are keyed as client id, a dot and the index, the same form that the report lines use.
    EXPECT_EQ(run.result->assetsFound, (QSet<QString>{kA + QStringLiteral(".0"), kB + QStringLiteral(".0")}));
    EXPECT_EQ(run.report, (QStringList{
                              note(QStringLiteral("Verify: Starting library integrity check...")),
                              note(QStringLiteral("Verify: Checked 3 transactions")),
                              note(QStringLiteral("Verify: Found 2 asset reference(s) in transactions")),
                              note(QStringLiteral("Verify: Found 2 asset file(s) in storage")),
                              note(QStringLiteral("Verify: ✅ Library integrity check passed - all assets accounted for")),
                              note(QStringLiteral("Verify: Library integrity check completed")),
                          }));
}

TEST(LibraryIntegrityCheck, DamagedLibrariesGiveTheirExactReport)
{
    // These lines are shared by the cases below, which are all built with two transactions. Each
    // case then spells out just the lines that its damage adds, replaces or removes.
    const QString checked2 = note(QStringLiteral("Verify: Checked 2 transactions"));
    const QString oneReference = note(QStringLiteral("Verify: Found 1 asset reference(s) in transactions"));
    const QString oneFile = note(QStringLiteral("Verify: Found 1 asset file(s) in storage"));
    const QString passed = note(QStringLiteral("Verify: ✅ Library integrity check passed - all assets accounted for"));
    const QString completed = note(QStringLiteral("Verify: Library integrity check completed"));
    const QString start = note(QStringLiteral("Verify: Starting library integrity check..."));

    {
        SCOPED_TRACE("broken chain: the first file names another info file, the second another predecessor");
        Library library;
        const QString url = library.putAsset(kA, 0, "pdf");
        // A text that is no real hash, so it differs from both the info file's hash and the first
        // transaction's hash.
        const QString wrong = QString(43, u'x');
        library.append(kA, 0, {document(QStringLiteral("d1"), url)}, std::optional<QString>(wrong));
        // Taken before the second append, which would replace it. The check expects the hash of
        // the file as stored, not the wrong name that file carries.
        const QString first = library.lastHash(kA);
        library.append(kA, 1, {}, std::optional<QString>(wrong));
        const CheckRun run = verify(*library.storage);
        ASSERT_TRUE(run.result);
        EXPECT_EQ(run.result->hashMismatches, 2);
        // The closing "passed" line still appears, because it speaks about assets and not about
        // the chain. An asset checksum mismatch, in a case further down, does take it away.
        EXPECT_EQ(run.report,
                  (QStringList{start,
                               warning(QStringLiteral("Verify: Hash mismatch at ") + kA + QStringLiteral(".0 - expected ")
                                       + library.infoHash + QStringLiteral(" (info.json), got ") + wrong),
                               warning(QStringLiteral("Verify: Hash mismatch at ") + kA + QStringLiteral(".1 - expected ")
                                       + first + QStringLiteral(" (") + kA + QStringLiteral(".0), got ") + wrong),
                               checked2,
                               warning(QStringLiteral("Verify: ⚠️ 2 hash chain mismatch(es) detected")),
                               oneReference, oneFile, passed, completed}));
    }
    // Each row damages the first of two transaction files. The error is the text expected after
    // the colon of the parse failure line.
    const struct {
        const char *name;
        std::optional<QString> password;
        std::function<QByteArray(QByteArray)> damage;
        QString error;
    } damagedFirstFiles[] = {
        {"truncated file", std::nullopt, [](const QByteArray &bytes) { return bytes.left(10); },
         QStringLiteral("invalidHeader")},
        {"sealed file that does not authenticate", QStringLiteral("secret"), flipByte(30),
         QStringLiteral("Sealed data did not authenticate (wrong key or damaged data)")},
    };
    for (const auto &row : damagedFirstFiles) {
        SCOPED_TRACE(row.name); // counted, and the next file is checked against its stored bytes
        Library library(row.password);
        const QString url = library.putAsset(kA, 0, "pdf");
        const QString original = library.append(kA, 0, {});
        // The asset is referenced from the second file because the first will not be readable, and
        // a reference inside it would not be found. This keeps the counts at one reference and one
        // file.
        library.append(kA, 1, {document(QStringLiteral("d1"), url)});
        const QByteArray stored = library.changeFile(kA, 0, row.damage);
        const CheckRun run = verify(*library.storage);
        ASSERT_TRUE(run.result);
        EXPECT_EQ(run.result->transactionErrors, 1);
        // One damaged file shows up twice: it cannot be parsed, and its successor names the
        // original hash while the check computes the hash of the changed bytes. Both files are
        // still counted as checked.
        EXPECT_EQ(run.report,
                  (QStringList{start,
                               warning(QStringLiteral("Verify: Failed to parse transaction ") + kA
                                       + QStringLiteral(".0: ") + row.error),
                               warning(QStringLiteral("Verify: Hash mismatch at ") + kA + QStringLiteral(".1 - expected ")
                                       + contentHash(stored) + QStringLiteral(" (") + kA + QStringLiteral(".0), got ")
                                       + original),
                               checked2,
                               warning(QStringLiteral("Verify: ⚠️ 1 transaction(s) could not be parsed")),
                               warning(QStringLiteral("Verify: ⚠️ 1 hash chain mismatch(es) detected")),
                               oneReference, oneFile, passed, completed}));
    }
    {
        SCOPED_TRACE("last file with one changed body byte: nothing after it names its hash");
        Library library;
        const QString url = library.putAsset(kA, 0, "pdf");
        library.append(kA, 0, {document(QStringLiteral("d1"), url)});
        // The file to be damaged holds no asset reference, so losing its content leaves the asset
        // lines as they would be for an intact library.
        library.append(kA, 1, {{{QStringLiteral("_id"), QStringLiteral("d1")}, {QStringLiteral("title"), 7}}});
        library.changeFile(kA, 1, flipByte(-2)); // the digit 7: still JSON, still parses without checks
        const CheckRun run = verify(*library.storage);
        ASSERT_TRUE(run.result);
        // The flipped bit turns the digit 7 into 6, so the body stays readable and the file's own
        // checksum is what gives the change away.
        EXPECT_EQ(run.result->transactionErrors, 1);
        EXPECT_EQ(run.report, (QStringList{start,
                                           warning(QStringLiteral("Verify: Failed to parse transaction ") + kA
                                                   + QStringLiteral(".1: invalidChecksum")),
                                           checked2,
                                           warning(QStringLiteral("Verify: ⚠️ 1 transaction(s) could not be parsed")),
                                           oneReference, oneFile, passed, completed}));
    }
    {
        SCOPED_TRACE("missing asset");
        Library library;
        // The URL is built by hand and no file is written for it, so the reference is well formed
        // but points to nothing in storage.
        const QString url = AssetInfo{kA, 1, 3, QStringLiteral("application/pdf"), assetContentChecksum("pdf"), {}}
                                .assetUrl();
        library.append(kA, 0, {document(QStringLiteral("d1"), url)});
        library.append(kA, 1, {});
        const CheckRun run = verify(*library.storage);
        EXPECT_EQ(run.report, (QStringList{start, checked2, oneReference,
                                           note(QStringLiteral("Verify: Found 0 asset file(s) in storage")),
                                           warning(QStringLiteral("Verify: ❌ 1 missing asset(s):")),
                                           warning(QStringLiteral("  Missing: ") + kA + QStringLiteral(".1")),
                                           completed}));
    }
    {
        SCOPED_TRACE("asset whose content no longer matches its checksum");
        Library library;
        const QString url = library.putAsset(kA, 0, "the original bytes");
        // Replaces the file at index 0 while url keeps the checksum of the first bytes. The file
        // is present, so it is neither missing nor orphaned, and the content comparison alone
        // fails.
        library.putAsset(kA, 0, "other bytes");
        library.append(kA, 0, {document(QStringLiteral("d1"), url)});
        library.append(kA, 1, {});
        const CheckRun run = verify(*library.storage);
        EXPECT_EQ(run.report,
                  (QStringList{start,
                               warning(QStringLiteral("Verify: Asset checksum mismatch at ") + kA
                                       + QStringLiteral(".0 - expected ")
                                       + assetContentChecksum("the original bytes") + QStringLiteral(", got ")
                                       + assetContentChecksum("other bytes")),
                               checked2,
                               warning(QStringLiteral("Verify: ⚠️ 1 asset checksum mismatch(es) detected")),
                               oneReference, oneFile, completed}));
    }
    {
        SCOPED_TRACE("unparseable reference; its file is orphaned");
        Library library;
        library.putAsset(kA, 0, "pdf");
        // The URL has a client and an index but nothing after them, and cannot be parsed. It is
        // counted separately instead of as a reference, so the stored file has nothing pointing to
        // it and is listed as orphaned.
        library.append(kA, 0, {document(QStringLiteral("d1"), QStringLiteral("asset:///") + kA + QStringLiteral("/0"))});
        library.append(kA, 1, {});
        const CheckRun run = verify(*library.storage);
        EXPECT_EQ(run.report,
                  (QStringList{start, checked2,
                               warning(QStringLiteral("Verify: ⚠️ 1 asset reference(s) could not be parsed - their "
                                                      "backing files were not checked")),
                               note(QStringLiteral("Verify: Found 0 asset reference(s) in transactions")), oneFile,
                               warning(QStringLiteral("Verify: ⚠️ 1 orphaned asset(s) (not referenced in transactions):")),
                               warning(QStringLiteral("  Orphaned: ") + kA + QStringLiteral(".0")), completed}));
    }
}

TEST(LibraryIntegrityCheck, ListsAtMostTwentyKeysSorted)
{
    // 20 is the largest count that is listed in full. With 25, the list stops after 20 keys and a
    // closing line counts the other 5.
    for (const int count : {20, 25}) {
        SCOPED_TRACE(count);
        Library library;
        QList<QVariantMap> changes;
        // Written in descending order: the report sorts them.
        for (int index = count - 1; index >= 0; --index) {
            // None of these assets is stored, so each reference ends up in missingAssets, which
            // holds the full set even where the report cuts its list.
            AssetInfo info{kA, index, 3, QStringLiteral("application/pdf"), assetContentChecksum("pdf"), QString()};
            changes.append(document(QStringLiteral("d") + QString::number(index), info.assetUrl()));
        }
        library.append(kA, 0, changes);
        const CheckRun run = verify(*library.storage);
        ASSERT_TRUE(run.result);
        EXPECT_EQ(run.result->missingAssets.size(), count);

        QStringList keys;
        for (int index = 0; index < count; ++index)
            keys.append(kA + u'.' + QString::number(index));
        // For 25 keys the order is 0, 1, 10 to 19, 2, 20 to 24, 3, 4, and so on. The first 20 end
        // with index 4, and 5 to 9 are the ones merely counted.
        std::sort(keys.begin(), keys.end()); // text order: ".10" before ".2"
        QStringList expected;
        for (int i = 0; i < 20; ++i)
            expected.append(warning(QStringLiteral("  Missing: ") + keys.at(i)));
        if (count > 20)
            expected.append(warning(QStringLiteral("  ... and 5 more")));
        const qsizetype first = run.report.indexOf(
            warning(QStringLiteral("Verify: ❌ ") + QString::number(count) + QStringLiteral(" missing asset(s):")));
        // indexOf gives -1 when the heading is absent. Stopping here keeps the next comparison
        // from starting at the top of the report.
        ASSERT_GE(first, 0);
        EXPECT_EQ(run.report.mid(first + 1, expected.size()), expected);
        EXPECT_EQ(run.report.last(), note(QStringLiteral("Verify: Library integrity check completed")));
    }
}

TEST(LibraryIntegrityCheck, ScanOfAClientEndsAfterAThousandMissingIndexes)
{
    Library library;
    // Indexes 1 to 999 are absent before the second file and 1001 to 2000 before the third. The
    // scan bridges the first gap but gives up in the second, so two transactions are counted.
    library.append(kA, 0, {});
    library.append(kA, 1000, {}); // 999 missing before it: still read
    library.append(kA, 2001, {}); // 1000 missing before it: never reached
    const CheckRun run = verify(*library.storage);
    ASSERT_TRUE(run.result);
    EXPECT_EQ(run.result->transactionsChecked, 2);
    // The file at index 1000 names the hash of index 0, the last file before it. A gap in the
    // numbering is therefore not a break in the chain.
    EXPECT_EQ(run.result->hashMismatches, 0);
}

TEST(LibraryIntegrityCheck, WithoutPreviousHashOrInfoFileNothingIsCompared)
{
    Library library;
    library.append(kA, 0, {}, std::optional<QString>(QString(43, u'x'))); // the info file cannot tell
    // The typed empty optional matters: it fills the outer optional with "no predecessor". A plain
    // std::nullopt would leave the outer one empty, and append() would chain the file as usual.
    library.append(kA, 1, {}, std::optional<QString>());                  // no "p" at all
    library.append(kB, 0, {}, std::optional<QString>(QString(43, u'y')));
    // Removed after the files are written. The first file of each client then has nothing to be
    // compared with, although both name a hash that would not match.
    ASSERT_TRUE(QFile::remove(library.folder.filePath(QStringLiteral("info.json"))));
    const CheckRun run = verify(*library.storage);
    ASSERT_TRUE(run.result);
    EXPECT_EQ(run.result->transactionsChecked, 3);
    EXPECT_EQ(run.result->hashMismatches, 0);
}

TEST(LibraryIntegrityCheck, NewestReferenceWins)
{
    // Calls the collecting step directly, without a package. older and newer name the same client
    // and index and differ in their checksum, so the map shows which one was kept.
    LibraryVerificationResult result;
    const QString older = AssetInfo{kA, 4, 1, QStringLiteral("a/b"), QStringLiteral("old"), QString()}.assetUrl();
    const QString newer = AssetInfo{kA, 4, 1, QStringLiteral("a/b"), QStringLiteral("new"), QString()}.assetUrl();
    const QString other = AssetInfo{kB, 7, 1, QStringLiteral("a/b"), QStringLiteral("x"), QString()}.assetUrl();
    // The list runs from older to newer changes, and a later reference replaces an earlier one
    // even when it stands in another field. The number 12 is passed over silently, while the text
    // that is no URL counts as unparseable.
    collectAssetReferences({{{QStringLiteral("asset"), older}, {QStringLiteral("assetOriginal"), other}},
                            {{QStringLiteral("assetExtraction"), newer}, {QStringLiteral("asset"), 12}},
                            {{QStringLiteral("asset"), QStringLiteral("not a url")}}},
                           result);
    EXPECT_EQ(result.assetsReferenced, (QMap<QString, QString>{{kA + QStringLiteral(".4"), QStringLiteral("new")},
                                                               {kB + QStringLiteral(".7"), QStringLiteral("x")}}));
    EXPECT_EQ(result.assetReferencesUnparseable, 1);
}

TEST(LibraryIntegrityCheck, EncryptedLibraryOpensItsAssets)
{
    // Built without Library, holding the MxStorageSystem itself, whose key is exchanged further
    // down.
    PackageFolder folder;
    auto storage = std::make_shared<MxStorageSystem>(folder.url());
    ASSERT_TRUE(storage->createInfoFile(QStringLiteral("0workspace0000000000000001"), std::nullopt,
                                        QStringLiteral("secret"))
                    .ok());
    const QByteArray content = "sealed document";
    ASSERT_TRUE(storage->write(assetPath(*storage, kA, 0), content).ok());
    const QString url = assetUrl(kA, 0, AssetContent::fromData(content));
    // The only transaction is the first of its client, so it names the hash of the info file as
    // its predecessor.
    const QByteArray file = encodeTransactionFile({document(QStringLiteral("d1"), url)}, 1, storage->infoFileHash(),
                                                  std::nullopt, std::nullopt, 1);
    ASSERT_TRUE(writeSyncTransaction(*storage, kA, 0, file).ok());

    const CheckRun run = verify(*storage);
    ASSERT_TRUE(run.result);
    EXPECT_EQ(run.result->assetChecksumMismatches, 0);
    EXPECT_EQ(run.result->hashMismatches, 0);
    // The last line says that the check completed, so the verdict on the assets is the one before
    // it.
    EXPECT_EQ(run.report.at(run.report.size() - 2),
              note(QStringLiteral("Verify: ✅ Library integrity check passed - all assets accounted for")));

    // Under another key nothing opens: the transaction is reported damaged,
    // and the asset file that does not open stops the run without report.
    storage->setEncryptionKey(SymmetricKey::fromData(QByteArray(32, 'k')));
    const CheckRun failed = verify(*storage);
    EXPECT_FALSE(failed.result);
    // The three lines are the start, the transaction that cannot be parsed and the error that
    // ended the run. The size is asserted because the next lines index into the report, and just
    // the beginnings are compared.
    ASSERT_EQ(failed.report.size(), 3);
    EXPECT_TRUE(failed.report.at(1).startsWith(warning(QStringLiteral("Verify: Failed to parse transaction ") + kA)));
    EXPECT_TRUE(failed.report.at(2).startsWith(warning(QStringLiteral("Verify: Failed with error: "))));
}

// --- The request on the import queue ---------------------------------------

class BlockingOperation final : public MxAsyncOperation
{
public:
    // Must be declared before m_gate, whose initialiser takes its future. A test has to set the
    // value before it waits for the queue, or that wait would not end.
    std::promise<void> release;

protected:
    // Occupies the queue until release is set, so that an operation added after it stays pending
    // while the test acts.
    void mainAsync() override { m_gate.wait(); }

private:
    std::shared_future<void> m_gate = release.get_future().share();
};

// A host with just what a verification request asks for. Without a queue importQueue() returns
// null, and a null storage is passed on as it is, so both cases can be tested.
class FakeLibrary : public LibraryVerificationHost
{
public:
    explicit FakeLibrary(std::shared_ptr<MxStorage> storage, bool withQueue = true)
        : m_storage(std::move(storage)), m_queue(withQueue ? std::make_unique<OperationQueue>(1) : nullptr)
    {
    }
    std::shared_ptr<MxStorage> storage() const override { return m_storage; }
    OperationQueue *importQueue() const override { return m_queue.get(); }
    // Returned by reference, so the in-progress flag that one request sets is seen by the next one
    // on the same library.
    LibraryVerificationState &verificationState() override { return m_state; }

private:
    std::shared_ptr<MxStorage> m_storage;
    std::unique_ptr<OperationQueue> m_queue;
    LibraryVerificationState m_state;
};

TEST(VerifyLibraryIntegrity, SecondRequestWhileRunningOnlySaysSo)
{
    Library package;
    package.append(kA, 0, {});
    auto library = std::make_shared<FakeLibrary>(package.storage);
    auto gate = std::make_shared<BlockingOperation>();
    // Added before the requests, so the first verification is queued but cannot start. The second
    // request then reliably meets one that is still in progress.
    library->importQueue()->addOperation(gate);

    ReportRecorder recorder;
    int firstCalls = 0, secondCalls = 0;
    verifyLibraryIntegrity(library, [&] { ++firstCalls; });
    verifyLibraryIntegrity(library, [&] { ++secondCalls; });
    EXPECT_EQ(secondCalls, 0); // never inside the call
    // Runs the callback of the refused request. The first request's callback stays out, since its
    // operation is still waiting behind the gate.
    QCoreApplication::processEvents();
    EXPECT_EQ(secondCalls, 1);
    EXPECT_EQ(firstCalls, 0);
    EXPECT_EQ(recorder.lines(), QStringList{note(QStringLiteral("Verify: Integrity check already running"))});

    // The order matters: the gate is opened, the queue runs empty, and then the event loop
    // delivers the callback that the finished operation posted.
    gate->release.set_value();
    library->importQueue()->waitUntilAllOperationsAreFinished();
    QCoreApplication::processEvents();
    EXPECT_EQ(firstCalls, 1);
    EXPECT_EQ(secondCalls, 1);
    EXPECT_TRUE(recorder.lines().contains(note(QStringLiteral("Verify: Checked 1 transactions"))));

    // The flag is cleared: a new request runs.
    verifyLibraryIntegrity(library, [&] { ++firstCalls; });
    library->importQueue()->waitUntilAllOperationsAreFinished();
    QCoreApplication::processEvents();
    EXPECT_EQ(firstCalls, 2);
    // The recorder has been collecting since before the first request, so the two complete runs
    // add up to 2. The refused request adds no such line.
    EXPECT_EQ(recorder.lines().count(note(QStringLiteral("Verify: Library integrity check completed"))), 2);
}

TEST(VerifyLibraryIntegrity, NoQueueNoStorageOrNoLibraryStillCompletes)
{
    Library package;
    {
        SCOPED_TRACE("no import module");
        ReportRecorder recorder;
        // With false there is no queue to put the check on. The callback must still come, without
        // a report line and without leaving the flag set.
        auto library = std::make_shared<FakeLibrary>(package.storage, false);
        int calls = 0;
        verifyLibraryIntegrity(library, [&] { ++calls; });
        QCoreApplication::processEvents();
        EXPECT_EQ(calls, 1);
        EXPECT_EQ(recorder.lines(), QStringList());
        EXPECT_FALSE(library->verificationState().verificationInProgress);
    }
    {
        SCOPED_TRACE("no storage");
        ReportRecorder recorder;
        // Here the queue exists, so the request is queued as usual, and the missing storage is
        // reported with a warning in place of the check's normal lines.
        auto library = std::make_shared<FakeLibrary>(nullptr);
        int calls = 0;
        verifyLibraryIntegrity(library, [&] { ++calls; });
        library->importQueue()->waitUntilAllOperationsAreFinished();
        QCoreApplication::processEvents();
        EXPECT_EQ(calls, 1);
        EXPECT_EQ(recorder.lines(), QStringList{warning(QStringLiteral("Verify: Storage is not available"))});
        EXPECT_FALSE(library->verificationState().verificationInProgress);
    }
    {
        SCOPED_TRACE("library gone before the operation starts");
        ReportRecorder recorder;
        // The queue belongs to the test and not to the library, since it must still be there to
        // run the operation after the library is gone.
        OperationQueue queue(1);
        struct QueueOnlyLibrary : FakeLibrary
        {
            QueueOnlyLibrary(std::shared_ptr<MxStorage> storage, OperationQueue *ownQueue)
                : FakeLibrary(std::move(storage), false), queue(ownQueue)
            {
            }
            OperationQueue *importQueue() const override { return queue; }
            // Not owned: it points to the local queue above, which outlives the library.
            OperationQueue *queue;
        };
        auto library = std::make_shared<QueueOnlyLibrary>(package.storage, &queue);
        auto gate = std::make_shared<BlockingOperation>();
        queue.addOperation(gate);
        int calls = 0;
        verifyLibraryIntegrity(library, [&] { ++calls; });
        // Drops the test's hold on the library while the gate still blocks the queue. When the
        // operation's turn comes it finds no library, so it writes nothing, not even the starting
        // line, but the callback is still called once.
        library.reset();
        gate->release.set_value();
        queue.waitUntilAllOperationsAreFinished();
        QCoreApplication::processEvents();
        EXPECT_EQ(calls, 1);
        EXPECT_EQ(recorder.lines(), QStringList());
    }
}

} // namespace
} // namespace kelvara
