/*
 * Runs the file helpers against real files in a temporary tree and compares three things: the
 * returned value, what is on disk afterwards and what was logged. The helpers signal failure by
 * false or an empty optional rather than by throwing, so the log is where the cause shows up, and
 * its level differs from helper to helper. The later tests cover questions about files, such as
 * which sync tool manages a folder, which files are visible and what type a file has. Within a
 * test the steps share one tree and one recorder, so later checks build on what earlier lines left
 * behind.
 */
#include "core/foundation/files/FileManagerHelpers.h"

#include "FileTestSupport.h"
#include "core/foundation/logging/MxLogger.h"
#include "support/Printers.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace kelvara {
namespace {

using test::LogRecorder;
using filetest::TempTree;

// Gives each test its own tree and recorder. The messages add up during a test, so a count covers
// everything since the start or the last clear().
class FileManagerHelpers : public ::testing::Test
{
protected:
    TempTree tree;
    LogRecorder recorder;
};

TEST_F(FileManagerHelpers, MakeDirsMakesMissingFoldersAndLogsAFileInTheWay)
{
    tree.folder(QStringLiteral("exists"));
    // An existing folder counts as success, and the result is the URL that was passed in.
    EXPECT_EQ(mvMakeDirs(tree.url(QStringLiteral("exists"))), tree.url(QStringLiteral("exists")));
    EXPECT_EQ(mvMakeDirs(tree.url(QStringLiteral("a/b/c"))), tree.url(QStringLiteral("a/b/c")));
    EXPECT_TRUE(QFileInfo(tree.path(QStringLiteral("a/b/c"))).isDir());
    EXPECT_TRUE(recorder.entries().isEmpty());

    tree.file(QStringLiteral("file.txt"), "keep");
    // A file in the way is neither replaced nor removed, as the unchanged content shows on the
    // next line.
    EXPECT_EQ(mvMakeDirs(tree.url(QStringLiteral("file.txt"))), std::nullopt);
    EXPECT_EQ(tree.read(QStringLiteral("file.txt")), QByteArray("keep"));
    // Only the fixed start of the message is searched for, because the rest holds the path of the
    // temporary folder.
    EXPECT_EQ(recorder.count(MxLogLevel_warning, QStringLiteral("Failed to make dirs at file://")), 1);
    EXPECT_EQ(mvMakeDirs(QUrl()), std::nullopt);
}

TEST_F(FileManagerHelpers, CopyRefusesAnExistingDestinationAndForceCopyReplacesIt)
{
    tree.file(QStringLiteral("new.pdf"), "new");
    tree.file(QStringLiteral("old.pdf"), "old");

    // Plain copying treats an existing destination as a failure and logs it as a warning. The
    // forced variant further down reports its failures at info level.
    EXPECT_FALSE(mvCopy(tree.url(QStringLiteral("new.pdf")), tree.url(QStringLiteral("old.pdf"))));
    EXPECT_EQ(tree.read(QStringLiteral("old.pdf")), QByteArray("old"));
    EXPECT_EQ(recorder.count(MxLogLevel_warning, QStringLiteral("Failed to copy from file://")), 1);

    EXPECT_TRUE(mvForceCopy(tree.url(QStringLiteral("new.pdf")), tree.url(QStringLiteral("old.pdf"))));
    EXPECT_EQ(tree.read(QStringLiteral("old.pdf")), QByteArray("new"));
    // The source is still there, so replacing is a copy and not a move.
    EXPECT_EQ(tree.read(QStringLiteral("new.pdf")), QByteArray("new"));

    // Drops the warning of the refused copy above, so that constFirst() below is the message of
    // the forced copy.
    recorder.clear();
    EXPECT_FALSE(mvForceCopy(tree.url(QStringLiteral("missing.pdf")), tree.url(QStringLiteral("copy.pdf"))));
    EXPECT_EQ(recorder.count(MxLogLevel_info, QStringLiteral("Failed to copy from file://")), 1);
    EXPECT_TRUE(recorder.messages().constFirst().contains(QLatin1String(" error-")));
}

TEST_F(FileManagerHelpers, CopyTakesAWholeFolderWithItsTimesAndPermissions)
{
    tree.file(QStringLiteral("src/a.pdf"), "a");
    tree.file(QStringLiteral("src/sub/b.pdf"), "b");
    tree.file(QStringLiteral("src/.hidden"), "h");
    // The link's target is relative to its own folder, which is what lets the check below tell a
    // copied link from one that still leads back into src.
    tree.link(QStringLiteral("src/link"), QStringLiteral("a.pdf"));
    // A fixed moment in the past cannot be mistaken for the time at which the copy was made.
    const QDateTime past(QDate(2020, 2, 29), QTime(12, 0), Qt::UTC);
    {
        // Qt sets a file time only on an open file. The block closes it before the copy starts.
        QFile file(tree.path(QStringLiteral("src/a.pdf")));
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(past, QFileDevice::FileModificationTime));
    }
    // Taking away the owner's write permission shows that the mode is carried over, and that a
    // read-only file does not stop the copy.
    ASSERT_TRUE(QFile::setPermissions(tree.path(QStringLiteral("src/sub/b.pdf")), QFile::ReadOwner | QFile::ReadGroup));

    ASSERT_TRUE(mvCopy(tree.url(QStringLiteral("src")), tree.url(QStringLiteral("dst"))));
    EXPECT_EQ(tree.read(QStringLiteral("dst/a.pdf")), QByteArray("a"));
    EXPECT_EQ(tree.read(QStringLiteral("dst/sub/b.pdf")), QByteArray("b"));
    EXPECT_EQ(tree.read(QStringLiteral("dst/.hidden")), QByteArray("h"));
    // symLinkTarget() returns an absolute path. It lies in dst, so the link was copied as a link
    // with its relative target and not resolved against src.
    EXPECT_EQ(QFileInfo(tree.path(QStringLiteral("dst/link"))).symLinkTarget(), tree.path(QStringLiteral("dst/a.pdf")));
    EXPECT_EQ(QFileInfo(tree.path(QStringLiteral("dst/a.pdf"))).lastModified().toUTC(), past);
    EXPECT_EQ(QFile::permissions(tree.path(QStringLiteral("dst/sub/b.pdf"))), QFile::permissions(tree.path(QStringLiteral("src/sub/b.pdf"))));
    // Guards the comparison above: two equal sets of permissions would prove little if the source
    // had stayed writable.
    EXPECT_FALSE(QFile::permissions(tree.path(QStringLiteral("dst/sub/b.pdf"))) & QFile::WriteOwner);
    EXPECT_EQ(mvFileModificationDate(tree.url(QStringLiteral("dst/a.pdf"))), past);
    EXPECT_EQ(mvFileSize(tree.url(QStringLiteral("dst/a.pdf"))), 1u);
}

// Replacing means removing what is at the destination. Where source and destination are the same
// item, or one holds the other, that would destroy the source, so such pairs have to be refused
// before anything is removed.
TEST_F(FileManagerHelpers, ForceCopyNeverRemovesItsOwnSource)
{
    tree.file(QStringLiteral("folder/a.pdf"), "precious");

    const struct {
        const char *name;
        const char *from;
        // The second row names the same file through "..", so comparing the two URLs as text would
        // not be enough to notice it.
        const char *to;
    } cases[] = {
        {"onto itself", "folder/a.pdf", "folder/a.pdf"},
        {"onto itself, spelled differently", "folder/a.pdf", "folder/../folder/a.pdf"},
        {"onto the folder that holds it", "folder/a.pdf", "folder"},
        {"a folder into itself", "folder", "folder/a.pdf"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(mvForceCopy(tree.url(QString::fromLatin1(c.from)), tree.url(QString::fromLatin1(c.to))));
        // Checked after each row, since the rows share one file and a loss in one would spoil
        // those that follow.
        EXPECT_EQ(tree.read(QStringLiteral("folder/a.pdf")), QByteArray("precious"));
    }
    EXPECT_FALSE(mvCopy(tree.url(QStringLiteral("folder")), tree.url(QStringLiteral("folder/inside"))));
    // The refusal comes before anything is created, so no half-made copy is left inside the
    // source.
    EXPECT_FALSE(tree.exists(QStringLiteral("folder/inside")));
}

TEST_F(FileManagerHelpers, MoveNeverReplacesAnItem)
{
    tree.file(QStringLiteral("a.pdf"), "a");
    tree.file(QStringLiteral("b.pdf"), "b");

    EXPECT_FALSE(mvMove(tree.url(QStringLiteral("a.pdf")), tree.url(QStringLiteral("b.pdf"))));
    EXPECT_EQ(tree.read(QStringLiteral("a.pdf")), QByteArray("a"));
    EXPECT_EQ(tree.read(QStringLiteral("b.pdf")), QByteArray("b"));
    EXPECT_EQ(recorder.count(MxLogLevel_info, QStringLiteral("Error moving from file://")), 1);

    // A missing parent folder is not created on the way: the move fails and the source stays where
    // it was.
    EXPECT_FALSE(mvMove(tree.url(QStringLiteral("a.pdf")), tree.url(QStringLiteral("missing/c.pdf"))));
    EXPECT_EQ(tree.read(QStringLiteral("a.pdf")), QByteArray("a"));
    EXPECT_TRUE(mvMove(tree.url(QStringLiteral("b.pdf")), tree.url(QStringLiteral("c2.pdf"))));
    EXPECT_FALSE(tree.exists(QStringLiteral("b.pdf")));
    EXPECT_EQ(tree.read(QStringLiteral("c2.pdf")), QByteArray("b"));
}

TEST_F(FileManagerHelpers, RemoveHelpersRemoveOnlyTheirKind)
{
    tree.file(QStringLiteral("a.pdf"));
    tree.file(QStringLiteral("docs/inner.pdf"));

    // Each of the two helpers first checks the kind of item. A mismatch returns false without
    // deleting and without a message, which the empty log below confirms.
    EXPECT_FALSE(mvRemoveFolder(tree.url(QStringLiteral("a.pdf"))));
    EXPECT_FALSE(mvRemoveFile(tree.url(QStringLiteral("docs"))));
    EXPECT_TRUE(tree.exists(QStringLiteral("a.pdf")));
    EXPECT_TRUE(tree.exists(QStringLiteral("docs/inner.pdf")));
    EXPECT_TRUE(recorder.entries().isEmpty());

    EXPECT_TRUE(mvRemoveFile(tree.url(QStringLiteral("a.pdf"))));
    EXPECT_TRUE(mvRemoveFolder(tree.url(QStringLiteral("docs"))));
    EXPECT_FALSE(tree.exists(QStringLiteral("docs")));

    // The file was already removed above, so here there is nothing left to remove, and unlike a
    // wrong kind that is logged.
    EXPECT_FALSE(mvRemove(tree.url(QStringLiteral("a.pdf"))));
    EXPECT_EQ(recorder.count(MxLogLevel_info, QStringLiteral("Failed to remove files at file://")), 1);
}

// A name that is free, or taken by a folder, comes back as it is. Otherwise a number is put before
// the extension, counting up from 2 until no file has that name.
TEST_F(FileManagerHelpers, UnusedFileNameIsBlockedOnlyByFilesAndAlwaysWritesTheDot)
{
    tree.file(QStringLiteral("Invoice.pdf"));
    tree.file(QStringLiteral("Paid.pdf"));
    tree.file(QStringLiteral("Paid 2.pdf"));
    tree.file(QStringLiteral("Draft.pdf"));
    // Sits exactly where the first numbered name for Draft.pdf would go, yet that name is still
    // returned, because only files block.
    tree.folder(QStringLiteral("Draft 2.pdf"));
    tree.file(QStringLiteral("README"));
    tree.folder(QStringLiteral("Scans"));

    const struct {
        const char *name;
        const char *given;
        // For Paid.pdf both the plain name and number 2 are files, so the answer is 3. For README
        // the extension is empty but its dot is still written, giving "README 2.".
        const char *expected;
    } cases[] = {
        {"a free name is kept", "New.pdf", "New.pdf"},
        {"the first number is 2", "Invoice.pdf", "Invoice 2.pdf"},
        {"taken numbers are skipped", "Paid.pdf", "Paid 3.pdf"},
        {"a folder does not block a name", "Draft.pdf", "Draft 2.pdf"},
        {"a name without extension ends in a dot", "README", "README 2."},
        {"a folder's own name is free", "Scans", "Scans"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(mvUnusedFileName(tree.url(QString::fromLatin1(c.given))), tree.url(QString::fromLatin1(c.expected)));
    }
}

// The search starts at the given item and climbs through its parents, looking in each folder for a
// marker folder of a known tool. It gives up after ten folders.
TEST_F(FileManagerHelpers, FolderSyncMarkersAreFoundWithinTenFolders)
{
    tree.folder(QStringLiteral("sync/.stversions"));
    // This folder carries the markers of two tools, so the answer depends on the order in which
    // they are asked.
    tree.folder(QStringLiteral("resilio/.sync"));
    tree.folder(QStringLiteral("resilio/.stversions"));
    tree.folder(QStringLiteral("drive/.tmp.drivedownload"));
    tree.file(QStringLiteral("fake/.stversions")); // a file, not the tool's folder
    // Builds a path the given number of levels under sync; below(3) is sync/l1/l2/l3.
    const auto below = [](int levels) {
        QString path = QStringLiteral("sync");
        for (int i = 1; i <= levels; ++i)
            path += QStringLiteral("/l%1").arg(i);
        return path;
    };
    for (int levels : {3, 9, 10})
        tree.folder(below(levels));
    tree.file(below(3) + QLatin1String("/doc.pdf"));

    const struct {
        const char *name;
        QString relative;
        // From below(9) the climb looks at l9 down to l1, which is nine folders, and finds the
        // marker in sync as the tenth. From below(10) sync would be the eleventh, so nothing is
        // found.
        std::optional<QString> expected;
    } cases[] = {
        {"the folder itself", QStringLiteral("sync"), QStringLiteral("Syncthing")},
        {"three levels below", below(3), QStringLiteral("Syncthing")},
        {"a file three levels below", below(3) + QLatin1String("/doc.pdf"), QStringLiteral("Syncthing")},
        {"nine levels below: the tenth folder looked at", below(9), QStringLiteral("Syncthing")},
        {"ten levels below: too far", below(10), std::nullopt},
        {"Resilio is asked first", QStringLiteral("resilio"), QStringLiteral("Resilio Sync")},
        {"Google Drive", QStringLiteral("drive"), QStringLiteral("Google Drive")},
        {"a marker file is no marker", QStringLiteral("fake"), std::nullopt},
        {"a folder with no tool", QStringLiteral(""), std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // An empty relative path stands for the root of the tree. The climb goes on above that
        // root, so the rows that expect nothing rely on the parents of the temporary folder having
        // no marker.
        EXPECT_EQ(mvIsManagedByFolderSync(c.relative.isEmpty() ? tree.rootUrl() : tree.url(c.relative)), c.expected);
    }
    // Close to the root of the file system the climb runs out of parents before ten folders and
    // has to end there.
    EXPECT_EQ(mvIsManagedByFolderSync(QUrl::fromLocalFile(QStringLiteral("/a"))), std::nullopt);
}

TEST_F(FileManagerHelpers, ManagedByNamesDropboxAndSyncToolsAndOtherwiseNothing)
{
    tree.folder(QStringLiteral("home/Dropbox/Paperwork"));
    tree.folder(QStringLiteral("home/Work Dropbox/Team"));
    tree.folder(QStringLiteral("home/Synced/.stversions"));
    tree.folder(QStringLiteral("home/Plain"));
    // Dropbox lists the folders of its accounts in this file. Two accounts are written, so that
    // both the personal and the business entry are seen to count.
    tree.file(QStringLiteral("home/.dropbox/info.json"),
              QStringLiteral(R"({"personal": {"path": "%1", "host": 1}, "business": {"path": "%2"}})")
                  .arg(tree.path(QStringLiteral("home/Dropbox")), tree.path(QStringLiteral("home/Work Dropbox")))
                  .toUtf8());
    // The lookup goes through HOME, so it has to point into the tree before the first question and
    // until the end of the test.
    filetest::ScopedEnvironment home("HOME", tree.path(QStringLiteral("home")));

    EXPECT_TRUE(isDropbox(tree.url(QStringLiteral("home/Dropbox/Paperwork"))));
    EXPECT_TRUE(isDropbox(tree.url(QStringLiteral("home/Work Dropbox/Team"))));
    EXPECT_FALSE(isDropbox(tree.url(QStringLiteral("home/Plain"))));

    EXPECT_EQ(mvIsManagedBy(tree.url(QStringLiteral("home/Dropbox/Paperwork"))), QStringLiteral("Dropbox"));
    EXPECT_EQ(mvIsManagedBy(tree.url(QStringLiteral("home/Synced"))), QStringLiteral("Syncthing"));
    EXPECT_EQ(mvIsManagedBy(tree.url(QStringLiteral("home/Plain"))), std::nullopt);
    EXPECT_EQ(mvIsManagedBy(tree.url(QStringLiteral("home/Plain/not-yet.pdf"))), std::nullopt); // its folder decides
    // Neither the file nor the folder around it exists, so there is nothing to examine, and the
    // place is reported as external instead of unmanaged.
    EXPECT_EQ(mvIsManagedBy(tree.url(QStringLiteral("missing/folder/x.pdf"))), QStringLiteral("External Location"));
    // A URL that is not a local file gives no answer at all.
    EXPECT_EQ(mvIsManagedBy(QUrl(QStringLiteral("https://example.com/x"))), std::nullopt);

    recorder.clear();
    EXPECT_TRUE(mvIsLocal(tree.url(QStringLiteral("home/Plain"))));
    // Local means that nobody manages the folder; a sync tool's marker is enough to turn the
    // answer to no. Both answers are logged.
    EXPECT_FALSE(mvIsLocal(tree.url(QStringLiteral("home/Synced"))));
    EXPECT_EQ(recorder.count(MxLogLevel_info, QStringLiteral("isLocal=yes url=file://")), 1);
    EXPECT_EQ(recorder.count(MxLogLevel_info, QStringLiteral("isLocal=no url=file://")), 1);

    // With the account file gone, a folder called Dropbox is no longer recognised. The name alone
    // does not count, and the earlier answer was not kept.
    ASSERT_TRUE(QFile::remove(tree.path(QStringLiteral("home/.dropbox/info.json"))));
    EXPECT_FALSE(isDropbox(tree.url(QStringLiteral("home/Dropbox/Paperwork"))));
}

TEST_F(FileManagerHelpers, VisibleFilesInSubFoldersAcceptUrlPathAndBookmark)
{
    // Three of the five must be left out: the dot file, the file named Icon and the content of the
    // package folder, which is treated as one item and not entered.
    for (const char *file : {"a.pdf", ".hidden", "Icon", "x.kelvara-package/inside.pdf", "sub/b.pdf"})
        tree.file(QString::fromLatin1(file));
    const QStringList expected{tree.path(QStringLiteral("a.pdf")), tree.path(QStringLiteral("sub/b.pdf"))};

    // The same folder is given as a URL, as a path string and as bytes holding the encoded path;
    // the three must give the same list.
    for (const QVariant &folder : {QVariant(tree.rootUrl()), QVariant(tree.root()), QVariant(QFile::encodeName(tree.root()))}) {
        SCOPED_TRACE(folder.typeName());
        const std::optional<QList<QUrl>> files = mvListAllVisibleFilesInSubFolders(folder);
        ASSERT_TRUE(files);
        QStringList paths;
        for (const QUrl &url : *files)
            paths.append(url.toLocalFile());
        // The order of the listing is not part of the promise, so it is sorted before comparing.
        paths.sort();
        EXPECT_EQ(paths, expected);
    }
    // A value that names no folder gives no list, whereas a folder that does not exist gives an
    // empty one. Callers can tell the two apart.
    EXPECT_EQ(mvListAllVisibleFilesInSubFolders(QVariant()), std::nullopt);
    EXPECT_EQ(mvListAllVisibleFilesInSubFolders(QVariant(tree.path(QStringLiteral("missing")))), QList<QUrl>());
}

TEST_F(FileManagerHelpers, ListDirLogsWhatItCannotList)
{
    tree.file(QStringLiteral("docs/a.pdf"));
    EXPECT_EQ(mvListDir(tree.url(QStringLiteral("docs"))), QStringList{QStringLiteral("a.pdf")});
    // Unlike the recursive listing above, a missing folder gives no list here, and the log says
    // so.
    EXPECT_EQ(mvListDir(tree.url(QStringLiteral("missing"))), std::nullopt);
    EXPECT_EQ(recorder.count(MxLogLevel_info, QStringLiteral("Not able to list contents of path=")), 1);
}

TEST_F(FileManagerHelpers, TypeQuestionsUseTheMimeDatabase)
{
    tree.file(QStringLiteral("a.pdf"), "%PDF-1.4\n");
    tree.file(QStringLiteral("table.csv"), "a,b\n1,2\n");

    // The type is a MIME name, despite the function's name.
    EXPECT_EQ(mvFileUTI(tree.url(QStringLiteral("a.pdf"))), QStringLiteral("application/pdf"));
    EXPECT_EQ(mvFileUTI(tree.rootUrl()), QStringLiteral("inode/directory"));
    // The extension would be enough to guess a type, but a file that does not exist gets none.
    EXPECT_EQ(mvFileUTI(tree.url(QStringLiteral("missing.pdf"))), std::nullopt);

    // One match in the list is enough; the order does not matter.
    EXPECT_TRUE(mvIsFile(tree.url(QStringLiteral("a.pdf")), {QStringLiteral("image/png"), QStringLiteral("application/pdf")}));
    EXPECT_FALSE(mvIsFile(tree.url(QStringLiteral("a.pdf")), {QStringLiteral("image/png")}));
    EXPECT_TRUE(mvIsFile(tree.url(QStringLiteral("table.csv")), {QStringLiteral("text/plain")})); // inherited
    // A plain "no" is an answer and not a failure, so nothing has been logged up to here. The
    // missing file below is a failure and gives a warning.
    EXPECT_TRUE(recorder.entries().isEmpty());
    EXPECT_FALSE(mvIsFile(tree.url(QStringLiteral("missing.pdf")), {QStringLiteral("application/pdf")}));
    EXPECT_EQ(recorder.count(MxLogLevel_warning, QStringLiteral("Error while retrieving UTI type of file://")), 1);
}

} // namespace
} // namespace kelvara
