/*
 * Runs the copy functions of a library end to end and checks both what they return and what lands
 * on disk. Each test builds a small source package, copies it to a path in a temporary folder,
 * then opens the copy as a separate storage and compares records, asset bytes and counters with
 * the source. Full copies and the rescue work from the package's files, while the stripped copy
 * takes its records from a live device context, so that device has to load the source first. The
 * last test sends both copy kinds through the queue of an open library and gets the results by
 * callback while events are processed.
 */
#include "core/create/LibraryCopyJob.h"

#include "core/create/LibraryCopyQueue.h"

#include "core/foundation/text/Localization.h"
#include "core/storage/AssetInfo.h"
#include "support/LogRecorder.h"
#include "support/library/OpeningHarness.h"
#include "CreateTestSupport.h"
#include "SourceLibrary.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

namespace kelvara {
namespace {

using test::kClientA;
using test::kClientB;
using test::SourceLibrary;

// Three different contents, so comparing bytes shows which source file ended up at which index of
// a copy.
const QByteArray kCurrent("%PDF-1.4 current");
const QByteArray kOriginal("\x89PNG\r\n\x1a\n original", 18);
const QByteArray kOther("%PDF-1.4 other");

// Only names the path and creates nothing, so the copy makes its own folder there. The blocked
// case puts a plain file at this same path first.
QString destIn(const QTemporaryDir &root) { return root.filePath(QStringLiteral("Copy.kelvara-space")); }

// Feeds one run per table row and checks the decisions drawn from its result: whether to offer a
// retry in repair mode, whether to open the copy, and which lines to show the user.
TEST(LibraryCopyJob, AFullCopyRunSaysWhatToAskShowAndOpen)
{
    struct Case
    {
        const char *name;
        std::function<void(SourceLibrary &)> build;
        bool repairMode;
        bool destBlocked; // a file where the copy's folder must go
        // True only for a failure in normal mode; once repair mode itself has failed there is
        // nothing further to offer.
        bool offerRepairRetry;
        bool openCopy;
        // Stays empty when nothing was skipped or recovered, and also when the copy failed.
        QStringList summaryLines;
    };
    const Case cases[] = {
        {"clean copy opens without a summary",
         [](SourceLibrary &s) { s.addTransaction(kClientA, 0, {{QStringLiteral("a"), QString()}}); }, false, false,
         false, true, {}},
        {"a normal-mode failure offers the repair retry",
         [](SourceLibrary &s) {
             // Indices 0 and 3 leave 1 and 2 missing. Normal mode treats that gap as an error, so
             // the run fails and the retry is offered.
             s.addTransaction(kClientA, 0, {{QStringLiteral("a"), QString()}});
             s.addTransaction(kClientA, 3, {{QStringLiteral("b"), QString()}});
         },
         false, false, true, false, {}},
        {"a repair-mode failure is only presented",
         [](SourceLibrary &s) { s.addTransaction(kClientA, 0, {{QStringLiteral("a"), QString()}}); }, true, true,
         false, false, {}},
        {"skipped items give one line",
         [](SourceLibrary &s) {
             // The same gap as in the failing case above, now in repair mode: the copy succeeds,
             // and its one summary line carries the count 2, for the missing indices 1 and 2.
             s.addTransaction(kClientA, 0, {{QStringLiteral("a"), QString()}});
             s.addTransaction(kClientA, 3, {{QStringLiteral("b"), QString()}});
         },
         true, false, false, true, {lcc(QStringLiteral("library.copy.skipped.message"), {2})}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SourceLibrary source;
        c.build(source);
        QTemporaryDir root;
        // Opening for writing creates the file, and leaving the block closes it again before the
        // copy starts. The source is healthy here, so the failure comes from the destination
        // alone.
        if (c.destBlocked) {
            QFile blocker(destIn(root));
            ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
        }
        LibraryCopyOptions options;
        options.repairMode = c.repairMode;

        const FullCopyOutcome outcome
            = runFullCopy(*source.storage, source.url(), QUrl::fromLocalFile(destIn(root)), options, true);

        // The expected openCopy also serves as the expected success, because in this table a copy
        // is opened exactly when it succeeded.
        EXPECT_EQ(outcome.result.ok(), c.openCopy);
        EXPECT_EQ(outcome.offerRepairRetry, c.offerRepairRetry);
        EXPECT_EQ(outcome.openCopy, c.openCopy);
        EXPECT_EQ(outcome.summaryLines, c.summaryLines);
    }
    // The first argument counts skipped items, the second recovered ones, and a count of zero
    // gives no line: (0, 3) yields just the recovered line, (1, 1) yields both.
    EXPECT_EQ(copySummaryLines(0, 3), QStringList{lcc(QStringLiteral("library.rescue.recovered.message"), {3})});
    EXPECT_EQ(copySummaryLines(1, 1).size(), 2);
}

// Rescues a package that has lost both info files, with two clients, two assets and one document
// without a file, and expects complete contents under a fresh info file.
TEST(LibraryCopyJob, ARescueKeepsEveryDocumentAndFileAndLeavesThePackageAsItWas)
{
    SourceLibrary source;
    const QString first = source.addAsset(kClientA, 0, kCurrent);
    const QString second = source.addAsset(kClientB, 0, kOther);
    source.addTransaction(kClientA, 0, {{QStringLiteral("r1"), first}, {QStringLiteral("r2"), QString()}});
    source.addTransaction(kClientB, 0, {{QStringLiteral("r3"), second}});
    // The info file is stored twice, so both have to go; with one left, the package would still
    // have its info.
    ASSERT_TRUE(QFile::remove(source.folder.filePath(QStringLiteral("info.json"))));
    ASSERT_TRUE(QFile::remove(source.folder.filePath(QStringLiteral(".info.json"))));
    // Taken after the two removals and before the rescue, so the later comparison proves that the
    // rescue neither changed the source nor put the info files back.
    const QMap<QString, QByteArray> before = test::snapshot(source.folder.path());
    QTemporaryDir root;
    const QUrl dest = QUrl::fromLocalFile(destIn(root));

    // The source is given by its URL alone, with no opened storage as in the other copies. Waiting
    // blocks this thread without running its event loop, so the rescue has to finish without help
    // from it.
    QFuture<Result<LibraryCopyResult>> rescue = rescueLibraryCopy(source.url(), dest, {});
    rescue.waitForFinished();

    const Result<LibraryCopyResult> result = rescue.result();
    ASSERT_TRUE(result.ok()) << result.error().message.toStdString();
    // A default result has all its counters at zero: nothing was skipped, left without its file or
    // recovered as an extra document.
    EXPECT_EQ(result.value(), LibraryCopyResult{});
    EXPECT_EQ(test::snapshot(source.folder.path()), before);

    const std::shared_ptr<MxStorage> copy = test::openedStorage(dest);
    const SyncInfoFile info = copy->readInfo().value();
    // The old workspace id went away with the info files, so the rescued library gets a new one,
    // marked by its prefix.
    EXPECT_TRUE(info.workspaceId.startsWith(QStringLiteral("recovered-")));
    EXPECT_EQ(info.encryption, std::nullopt);
    EXPECT_EQ(info.apiVersion, 5);
    test::expectVerifiesCleanly(*copy);
    const QMap<QString, QVariantMap> documents
        = test::recordsOfType(test::recordsOf(dest, copy), QStringLiteral("doc"));
    // QMap returns its keys sorted, so the expected uids are listed in ascending order, whichever
    // client wrote them.
    EXPECT_EQ(documents.keys(), (QStringList{QStringLiteral("r1"), QStringLiteral("r2"), QStringLiteral("r3")}));
    const struct {
        const char *uid;
        QByteArray bytes;
    } files[] = {{"r1", kCurrent}, {"r3", kOther}};
    for (const auto &file : files) {
        // The client and index are taken from the copied document's own link rather than from the
        // source, so the check holds even if the copy renumbers its assets.
        const std::optional<AssetInfo> link
            = assetInfoFromAssetUrl(documents.value(QString::fromLatin1(file.uid)).value(QStringLiteral("asset")).toString());
        ASSERT_TRUE(link.has_value()) << file.uid;
        const Result<std::optional<QByteArray>> bytes = copy->read(
            numberedFilePath(MxStorageType::asset, link->clientId, link->index, kStorageFileExtension).value(), true);
        // A read has two ways to give no bytes, an error or an empty optional, and both must be
        // ruled out before the value is dereferenced.
        ASSERT_TRUE(bytes.ok() && bytes.value().has_value());
        EXPECT_EQ(*bytes.value(), file.bytes) << file.uid;
    }
}

// Makes a stripped copy from edited live records, once with original files and once without them
// and encrypted. Deleted documents and old history must not reach the copy.
TEST(LibraryCopyJob, AStrippedCopyHoldsTheLiveRecordsAndTheirFilesInOneTransaction)
{
    const struct {
        const char *name;
        bool stripOriginalAssets;
        std::optional<QString> password;
    } cases[] = {
        {"with originals", false, std::nullopt},
        {"without originals, encrypted", true, QStringLiteral("secret")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        SourceLibrary source;
        const QString current = source.addAsset(kClientA, 0, kCurrent);
        const QString original = source.addAsset(kClientA, 1, kOriginal);
        const QString other = source.addAsset(kClientA, 2, kOther);
        QString lost = source.addAsset(kClientA, 3, kOther);
        // The link made for index 3 now names index 9. The file at 3 stays in the source, but no
        // document refers to it.
        lost.replace(QStringLiteral("/3/"), QStringLiteral("/9/")); // a file that is not there
        source.addTransaction(kClientA, 0,
                              {{QStringLiteral("keep"), current}, {QStringLiteral("second"), other},
                               {QStringLiteral("gone"), QString()}, {QStringLiteral("lost"), lost}});
        QTemporaryDir root;
        const QUrl dest = QUrl::fromLocalFile(destIn(root));
        // A starting value is needed because the real result is assigned inside the block below,
        // whose end destroys the device before the copy is examined.
        Result<StrippedCopyResult> result = StrippedCopyResult{};
        {
            test::Device device(source.url(), source.storage);
            // Must come before the edit: until the device has read the source's transactions, it
            // has no documents to look up by uid.
            device.round();
            // The first document gets its original; the third is deleted.
            device.edit([&] {
                device.document(QStringLiteral("keep"))->setAssetOriginal(original);
                device.document(QStringLiteral("gone"))->setDeleted_(true);
            });
            StrippedCopyOptions options;
            options.stripOriginalAssets = c.stripOriginalAssets;
            options.password = c.password;
            // Takes the records from the device's context, so the edits just made count, and uses
            // the source storage for the files.
            result = createStrippedCopy(device.moc, *source.storage, dest, options);
        }
        ASSERT_TRUE(result.ok()) << result.error().message.toStdString();
        EXPECT_EQ(result.value().unwrittenFiles, 1) << "the lost file is reported";

        const std::shared_ptr<MxStorage> copy = test::openedStorage(dest, c.password);
        const SyncInfoFile info = copy->readInfo().value();
        // A stripped copy is a new library with its own workspace id, unlike a full copy, which
        // keeps the id of its source.
        EXPECT_NE(info.workspaceId, QStringLiteral("w0000000000000000000000000"));
        ASSERT_TRUE(info.createClientId.has_value());
        // Two clients wrote nothing here: the creating client is the sole one with transactions,
        // and the absence of 1.dat shows that it wrote just transaction 0.
        EXPECT_EQ(copy->mxStorageClientIdList(MxStorageType::transaction).value(), QStringList{*info.createClientId});
        EXPECT_FALSE(QFileInfo::exists(dest.toLocalFile() + QStringLiteral("/transactions/") + *info.createClientId
                                       + QStringLiteral("/1/1.dat")));
        test::expectVerifiesCleanly(*copy);

        const QMap<QString, QVariantMap> documents
            = test::recordsOfType(test::recordsOf(dest, copy), QStringLiteral("doc"));
        // The deleted document is left out, while the one with the lost file stays as a record.
        EXPECT_EQ(documents.keys(), (QStringList{QStringLiteral("keep"), QStringLiteral("lost"), QStringLiteral("second")}));
        // Files take consecutive indices of the new client, in record order.
        QList<QByteArray> stored;
        // Looks one index further than the three files expected at most, so one surplus file right
        // after them would show up in the count.
        for (qint64 index = 0; index < 4; ++index) {
            const Result<std::optional<QByteArray>> bytes = copy->read(
                numberedFilePath(MxStorageType::asset, *info.createClientId, index, kStorageFileExtension).value(), true);
            if (bytes.ok() && bytes.value())
                stored.append(*bytes.value());
        }
        // With originals the files are the current and original of "keep" and the one of "second",
        // so 3; stripping the original leaves 2. The lost link adds nothing in either case.
        EXPECT_EQ(stored.size(), c.stripOriginalAssets ? 2 : 3);
        EXPECT_TRUE(stored.contains(kCurrent) && stored.contains(kOther));
        EXPECT_EQ(stored.contains(kOriginal), !c.stripOriginalAssets);
        // Either an absent value or an empty string counts as a cleared link; the old link to
        // index 9 must not survive.
        const QVariant lostLink = documents.value(QStringLiteral("lost")).value(QStringLiteral("asset"));
        EXPECT_TRUE(lostLink.isNull() || lostLink.toString().isEmpty());
    }
}

// Queues a full and a stripped copy of the same open library one after the other and expects both
// to finish with the same single document.
TEST(LibraryCopyJob, CopiesOfTheOpenLibraryRunOnItsImportQueue)
{
    SourceLibrary source;
    source.addTransaction(kClientA, 0, {{QStringLiteral("q1"), source.addAsset(kClientA, 0, kCurrent)}});
    test::OpeningHarness harness;
    const std::shared_ptr<Library> library = harness.openReady(source.url());
    ASSERT_NE(library, nullptr);
    QTemporaryDir root;
    const QUrl full = QUrl::fromLocalFile(root.filePath(QStringLiteral("Full.kelvara-space")));
    const QUrl stripped = QUrl::fromLocalFile(root.filePath(QStringLiteral("Stripped")));

    // Both stay empty until the matching callback fills them. The callbacks hold references, so
    // these variables have to outlive the wait below.
    std::optional<FullCopyOutcome> outcome;
    std::optional<Result<StrippedCopyResult>> strippedResult;
    // A true return only means that the copy was accepted; its outcome arrives later through the
    // callback.
    ASSERT_TRUE(queueFullCopy(library, full, {}, true, {}, [&](const FullCopyOutcome &done) { outcome = done; }));
    ASSERT_TRUE(queueStrippedCopy(library, stripped, {},
                                  [&](const Result<StrippedCopyResult> &done) { strippedResult = done; }));
    // Processing events here is what lets the callbacks arrive. The condition needs both, so
    // neither copy can be missed if the other finishes first.
    ASSERT_TRUE(test::processEventsUntil([&] { return outcome && strippedResult; }));

    ASSERT_TRUE(outcome->result.ok()) << outcome->result.error().message.toStdString();
    EXPECT_TRUE(outcome->openCopy);
    EXPECT_EQ(outcome->summaryLines, QStringList());
    ASSERT_TRUE(strippedResult->ok()) << strippedResult->error().message.toStdString();
    EXPECT_EQ(strippedResult->value().unwrittenFiles, 0);
    // The open library is closed first, so the checks below rest on what the copies hold on disk.
    harness.closeAll();
    for (const QUrl &copy : {full, stripped}) {
        SCOPED_TRACE(copy.toLocalFile().toStdString());
        const std::shared_ptr<MxStorage> storage = test::openedStorage(copy);
        test::expectVerifiesCleanly(*storage);
        const QMap<QString, QVariantMap> documents
            = test::recordsOfType(test::recordsOf(copy, storage), QStringLiteral("doc"));
        EXPECT_EQ(documents.keys(), QStringList{QStringLiteral("q1")});
    }
}

} // namespace
} // namespace kelvara
