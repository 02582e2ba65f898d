/*
 * Checks how copies left by file sync clients are recognised by name and merged back into a
 * package. The parser splits a file name into the original name, the conflict marker and the
 * client; the resolver uses such copies to fill missing originals, then removes those it has dealt
 * with. Tests lay out a package, run the resolver and compare files, log and return value, which
 * tells whether there was a copy to deal with and not whether merging it worked.
 */
#include "core/storage/ConflictVersions.h"

#include "StorageTestSupport.h"
#include "support/Printers.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace kelvara {
namespace {

using test::LogRecorder;
using test::PackageFolder;

TEST(ConflictVersions, ReadsTheNamesOfEachSyncClient)
{
    struct Row
    {
        QString name;
        std::optional<ConflictCopyName> expected;
    };
    // The marker is cut out and the extension joined on again, so
    // 5.sync-conflict-20240102-030405-ABCDEFG.dat belongs to 5.dat; without an extension the rest
    // is simply 12. Text before "conflicted copy" in the brackets tells Dropbox from Nextcloud.
    // The last rows must give nothing: a plain name, a marker with an incomplete time stamp, a
    // marker with no original name before it, and brackets without the conflict wording.
    const QList<Row> rows = {
        {QStringLiteral("5.sync-conflict-20240102-030405-ABCDEFG.dat"),
         ConflictCopyName{QStringLiteral("5.dat"), QStringLiteral("sync-conflict-20240102-030405-ABCDEFG"),
                          ConflictCopyClient::syncthing}},
        {QStringLiteral(".info.sync-conflict-20240102-030405-Z9Z9Z9Z.json"),
         ConflictCopyName{QStringLiteral(".info.json"), QStringLiteral("sync-conflict-20240102-030405-Z9Z9Z9Z"),
                          ConflictCopyClient::syncthing}},
        {QStringLiteral("12.sync-conflict-20240102-030405-ABCDEFG"),
         ConflictCopyName{QStringLiteral("12"), QStringLiteral("sync-conflict-20240102-030405-ABCDEFG"),
                          ConflictCopyClient::syncthing}},
        {QStringLiteral("5 (conflicted copy 2024-01-02 030405).dat"),
         ConflictCopyName{QStringLiteral("5.dat"), QStringLiteral("conflicted copy 2024-01-02 030405"),
                          ConflictCopyClient::nextcloud}},
        {QStringLiteral("5_conflict-20240102-030405.dat"),
         ConflictCopyName{QStringLiteral("5.dat"), QStringLiteral("conflict-20240102-030405"),
                          ConflictCopyClient::nextcloudConflict}},
        {QStringLiteral("5 (Anna's conflicted copy 2024-01-02).dat"),
         ConflictCopyName{QStringLiteral("5.dat"), QStringLiteral("Anna's conflicted copy 2024-01-02"),
                          ConflictCopyClient::dropbox}},
        {QStringLiteral("5.dat"), std::nullopt},
        {QStringLiteral("5.sync-conflict-2024-ABCDEFG.dat"), std::nullopt},
        {QStringLiteral(".sync-conflict-20240102-030405-ABCDEFG.dat"), std::nullopt},
        {QStringLiteral("notes (copy).dat"), std::nullopt},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name.toStdString());
        // Compares name, marker and client at once, and also that a refused name gives no value at
        // all.
        EXPECT_EQ(parseConflictCopyName(row.name), row.expected);
    }
}

// One fixture per client: transactions/B/1/5.dat is missing in the package,
// its copy lies beside where it belongs.
TEST(ConflictVersions, ACopyFillsAMissingFileAndIsRemovedAfterwards)
{
    const QStringList copies = {
        QStringLiteral("5.sync-conflict-20240102-030405-ABCDEFG.dat"),
        QStringLiteral("5 (conflicted copy 2024-01-02 030405).dat"),
        QStringLiteral("5_conflict-20240102-030405.dat"),
        QStringLiteral("5 (Anna's conflicted copy 2024-01-02).dat"),
    };
    for (const QString &copy : copies) {
        SCOPED_TRACE(copy.toStdString());
        // A new package for each name, so a file restored in one round cannot hide a failure in
        // the next.
        PackageFolder package;
        package.put(QStringLiteral("transactions/B/1/4.dat"), "four");
        package.put(QStringLiteral("transactions/B/1/") + copy, "five");
        // The lookup starts from the original's path, which does not exist yet; the copy beside it
        // is enough. The neighbour 4.dat has none.
        EXPECT_EQ(conflictCopiesOf(package.filePath(QStringLiteral("transactions/B/1/5.dat"))).size(), 1);
        EXPECT_TRUE(conflictCopiesOf(package.filePath(QStringLiteral("transactions/B/1/4.dat"))).isEmpty());

        LogRecorder log;
        EXPECT_TRUE(resolveConflictsAt(package.url()));
        EXPECT_EQ(package.contents(QStringLiteral("transactions/B/1/5.dat")), QByteArray("five"));
        // The full listing shows that the copy is gone and that 4.dat is still the only other
        // file.
        EXPECT_EQ(package.tree(), (QStringList{QStringLiteral("transactions"), QStringLiteral("transactions/B"),
                                               QStringLiteral("transactions/B/1"),
                                               QStringLiteral("transactions/B/1/4.dat"),
                                               QStringLiteral("transactions/B/1/5.dat")}));
        EXPECT_EQ(log.count(MxLogLevel_user, QStringLiteral("Sync folder: Conflicting file version detected: transactions/B/1/")
                                                 + copy),
                  1);
        EXPECT_EQ(log.count(MxLogLevel_user, QStringLiteral("Sync folder: Writing 5.dat from conflict version.")), 1);

        // Nothing left: a second call finds nothing and logs nothing.
        LogRecorder again;
        EXPECT_FALSE(resolveConflictsAt(package.url()));
        EXPECT_TRUE(again.messages().isEmpty());
    }
}

// Two cases in one package: info.json exists with content, so its copy is dropped unused, while
// 7.dat is missing but its copy holds no bytes to restore it with.
TEST(ConflictVersions, AReadableFileWinsAndEmptyCopiesAreIgnored)
{
    PackageFolder package;
    package.put(QStringLiteral("info.json"), "current");
    package.put(QStringLiteral("info.sync-conflict-20240102-030405-ABCDEFG.json"), "other");
    package.put(QStringLiteral("transactions/B/1/7 (conflicted copy 2024-01-02 030405).dat"), "");

    LogRecorder log;
    // True because of the info copy; the empty one does not count, as the second call below shows.
    EXPECT_TRUE(resolveConflictsAt(package.url()));
    EXPECT_EQ(package.contents(QStringLiteral("info.json")), QByteArray("current"));
    EXPECT_FALSE(package.exists(QStringLiteral("info.sync-conflict-20240102-030405-ABCDEFG.json")));
    // The empty copy fills nothing and stays where the sync client put it.
    EXPECT_FALSE(package.exists(QStringLiteral("transactions/B/1/7.dat")));
    EXPECT_TRUE(package.exists(QStringLiteral("transactions/B/1/7 (conflicted copy 2024-01-02 030405).dat")));
    // Neither case writes an original: one is already there, the other has nothing to be filled
    // from.
    EXPECT_EQ(log.count(MxLogLevel_user, QStringLiteral("Sync folder: Writing ")), 0);

    // Only empty copies left: nothing to resolve, nothing logged.
    LogRecorder again;
    EXPECT_FALSE(resolveConflictsAt(package.url()));
    EXPECT_TRUE(again.messages().isEmpty());
}

TEST(ConflictVersions, ACopyThatCannotBeMergedIsKept)
{
    PackageFolder package;
    // The original's place is taken by a folder: the copy cannot be written there.
    ASSERT_TRUE(QDir().mkpath(package.filePath(QStringLiteral("transactions/B/1/5.dat/inner"))));
    package.put(QStringLiteral("transactions/B/1/5.sync-conflict-20240102-030405-ABCDEFG.dat"), "five");

    LogRecorder log;
    // The call still reports that it met a conflict, although merging it failed.
    EXPECT_TRUE(resolveConflictsAt(package.url()));
    // The copy may hold the only bytes of this file, so it must not be removed before the original
    // has been written.
    EXPECT_EQ(package.contents(QStringLiteral("transactions/B/1/5.sync-conflict-20240102-030405-ABCDEFG.dat")),
              QByteArray("five"));
    EXPECT_EQ(log.count(MxLogLevel_userWarn,
                        QStringLiteral("Sync folder: Failed to merge conflict file to ")
                            + conflictDisplayPath(package.filePath(QStringLiteral("transactions/B/1/5.dat")))
                            + QStringLiteral(": ")),
              1);
}

TEST(ConflictVersions, ShowsPathsAsTheUserKnowsThem)
{
    // The home folder is shortened to the small tilde U+02DC, which is not the ASCII tilde, so a
    // comparison typed with the keyboard character would fail.
    EXPECT_EQ(conflictDisplayPath(QDir::homePath() + QStringLiteral("/Libraries/A.kelvara-space/info.json")),
              QStringLiteral("\u02DC/Libraries/A.kelvara-space/info.json"));
    // Everything up to and including the com~apple~CloudDocs folder is replaced by the words Sync
    // folder; a path with neither prefix, as in the last case, stays as it is.
    EXPECT_EQ(conflictDisplayPath(QStringLiteral("/srv/com~apple~CloudDocs/A.kelvara-space/info.json")),
              QStringLiteral("Sync folder/A.kelvara-space/info.json"));
    EXPECT_EQ(conflictDisplayPath(QStringLiteral("/srv/A.kelvara-space/info.json")),
              QStringLiteral("/srv/A.kelvara-space/info.json"));
}

TEST(ConflictVersions, APackageWithoutCopiesIsLeftAlone)
{
    PackageFolder package;
    package.put(QStringLiteral("transactions/B/1/0.dat"), "zero");
    LogRecorder log;
    EXPECT_FALSE(resolveConflictsAt(package.url()));
    // A URL that is not a local file has no folder to search, so it gives false without a log
    // entry.
    EXPECT_FALSE(resolveConflictsAt(QUrl(QStringLiteral("https://example.com/x"))));
    EXPECT_TRUE(log.messages().isEmpty());
}

} // namespace
} // namespace kelvara
