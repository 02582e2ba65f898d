/*
 * Exercises the file helpers on real items in a temporary tree: what an item is, its tags, making,
 * removing, locking, listing, counting and naming, and also path texts, digests and the conversion
 * of loose values to file URLs. The fixture gives each test a fresh TempTree and a LogRecorder, so
 * a test can check the result together with the messages a call leaves. Failure shows as an empty
 * or false result, as a logged message or as an exception, and the tests pin down which of these a
 * helper uses. Two tests change the current folder, which the whole process shares, and put it
 * back.
 */
#include "core/foundation/files/PathHelpers.h"

#include "FileTestSupport.h"
#include "core/foundation/files/FileURLValues.h"
#include "core/foundation/logging/MxLogger.h"
#include "support/Printers.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include <sys/xattr.h>
#include <unistd.h>

namespace kelvara {
namespace {

using test::LogRecorder;
using filetest::TempTree;

// Paths are made relative to the root and sorted, so a comparison depends neither on where the
// temporary tree lies nor on the order in which the file system lists its entries.
QStringList sortedPaths(const QList<QUrl> &urls, const QString &root)
{
    QStringList paths;
    for (const QUrl &url : urls)
        paths.append(QDir(root).relativeFilePath(url.toLocalFile()));
    paths.sort();
    return paths;
}

class PathHelpers : public ::testing::Test
{
protected:
    TempTree tree;
    // Records from before the test body starts, so a check for no entries covers everything the
    // test has done since then or since the last clear().
    LogRecorder recorder;
};

TEST_F(PathHelpers, TestsOnAUrlSeeWhatIsThere)
{
    tree.file(QStringLiteral("a.pdf"), "12345");
    tree.folder(QStringLiteral("docs"));
    tree.folder(QStringLiteral("Books.kelvara-space/assets"));
    // Given no content, the file still ends up with one byte, hence the size 1 in the table.
    tree.file(QStringLiteral("plain.kelvara-space"));
    tree.link(QStringLiteral("link-to-file"), tree.path(QStringLiteral("a.pdf")));
    tree.link(QStringLiteral("link-to-folder"), tree.path(QStringLiteral("docs")));
    // The target is never created, so the link itself is all there is to find.
    tree.link(QStringLiteral("dangling"), tree.path(QStringLiteral("gone")));

    // Apart from the link test, the helpers look through a link at its target: the link to a.pdf
    // is a file, a link and 5 bytes long, while the dangling one is nothing but a link. A package
    // must be a folder, so the extension alone is not enough, and a size exists only for files.
    const struct {
        const char *name;
        QUrl url;
        bool isFile, isDirectory, isSymbolicLink, isPackage;
        std::optional<qint64> size;
    } cases[] = {
        {"a file", tree.url(QStringLiteral("a.pdf")), true, false, false, false, 5},
        {"a folder", tree.url(QStringLiteral("docs")), false, true, false, false, std::nullopt},
        {"a folder URL with a trailing slash", QUrl::fromLocalFile(tree.path(QStringLiteral("docs")) + u'/'), false, true, false, false, std::nullopt},
        {"a package", tree.url(QStringLiteral("Books.kelvara-space")), false, true, false, true, std::nullopt},
        {"a file named like a package", tree.url(QStringLiteral("plain.kelvara-space")), true, false, false, false, 1},
        {"a link to a file", tree.url(QStringLiteral("link-to-file")), true, false, true, false, 5},
        {"a link to a folder", tree.url(QStringLiteral("link-to-folder")), false, true, true, false, std::nullopt},
        {"a dangling link", tree.url(QStringLiteral("dangling")), false, false, true, false, std::nullopt},
        {"nothing", tree.url(QStringLiteral("missing.pdf")), false, false, false, false, std::nullopt},
        {"a web address", QUrl(QStringLiteral("https://example.com/a.pdf")), false, false, false, false, std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(mxIsFile(c.url), c.isFile);
        // The same expectation serves for readability because the files made above can all be read
        // by the user running the test.
        EXPECT_EQ(mxIsReadableFile(c.url), c.isFile);
        EXPECT_EQ(mxIsDirectory(c.url), c.isDirectory);
        EXPECT_EQ(mxIsSymbolicLink(c.url), c.isSymbolicLink);
        EXPECT_EQ(mxIsPackage(c.url), c.isPackage);
        EXPECT_EQ(mxFileSize(c.url), c.size);
    }
}

TEST_F(PathHelpers, TagNamesComeFromTheDesktopTagAttribute)
{
    tree.file(QStringLiteral("tagged.pdf"));
    tree.file(QStringLiteral("untagged.pdf"));
    const QByteArray path = QFile::encodeName(tree.path(QStringLiteral("tagged.pdf")));
    // The trailing comma leaves an empty piece, which must not turn into a third tag; the blank
    // inside "Tax 2024" belongs to the name.
    const QByteArray tags("Tax 2024,Work,");
    // Not every file system stores user attributes, and there the test could say nothing about the
    // helper, so it is skipped rather than failed.
    if (::setxattr(path.constData(), "user.xdg.tags", tags.constData(), size_t(tags.size()), 0) != 0)
        GTEST_SKIP() << "the temporary folder's file system keeps no user attributes";

    EXPECT_EQ(mxTagNames(tree.url(QStringLiteral("tagged.pdf"))), (QStringList{QStringLiteral("Tax 2024"), QStringLiteral("Work")}));
    // A file without the attribute and a file that does not exist both give an empty list, so a
    // caller cannot tell the two apart.
    EXPECT_EQ(mxTagNames(tree.url(QStringLiteral("untagged.pdf"))), QStringList());
    EXPECT_EQ(mxTagNames(tree.url(QStringLiteral("missing.pdf"))), QStringList());
}

TEST_F(PathHelpers, EnsureFolderMakesMissingFoldersAndLeavesAnyExistingItem)
{
    const QUrl nested = tree.url(QStringLiteral("a/b/c"));
    EXPECT_EQ(mxEnsureFolder(nested), nested);
    EXPECT_TRUE(QFileInfo(tree.path(QStringLiteral("a/b/c"))).isDir());

    tree.file(QStringLiteral("file.txt"), "keep");
    // An existing file is returned just like a folder and keeps its content, so getting the URL
    // back does not prove that a folder is there.
    EXPECT_EQ(mxEnsureFolder(tree.url(QStringLiteral("file.txt"))), tree.url(QStringLiteral("file.txt")));
    EXPECT_EQ(tree.read(QStringLiteral("file.txt")), QByteArray("keep"));

    // Only the parent folder is made; the file itself is left for the caller to create.
    mxEnsureFolderForFile(tree.url(QStringLiteral("store/library.sqlite")));
    EXPECT_TRUE(QFileInfo(tree.path(QStringLiteral("store"))).isDir());
    EXPECT_FALSE(tree.exists(QStringLiteral("store/library.sqlite")));
    EXPECT_TRUE(recorder.entries().isEmpty());
}

TEST_F(PathHelpers, EnsureFolderThrowsWhatKeepsItFromMakingTheFolder)
{
    const QUrl web(QStringLiteral("https://example.com/x"));
    // Caught by hand instead of with EXPECT_THROW because the message is checked as well.
    try {
        mxEnsureFolder(web);
        FAIL() << "no exception";
    } catch (const MxThrowException &error) {
        EXPECT_EQ(error.message(), QStringLiteral("https://example.com/x is not a file URL"));
    }
    // This failure is both thrown and logged, at error level, unlike the file system errors
    // further down.
    EXPECT_EQ(recorder.count(MxLogLevel_error, QStringLiteral("https://example.com/x is not a file URL")), 1);

    // A file in the way of a parent folder: the system's error, not logged.
    tree.file(QStringLiteral("file.txt"));
    // Drops the line logged for the web address, which would otherwise spoil the check for no
    // entries at the end.
    recorder.clear();
    EXPECT_THROW(mxEnsureFolder(tree.url(QStringLiteral("file.txt/sub"))), std::filesystem::filesystem_error);
    EXPECT_THROW(mxEnsureFolderForFile(tree.url(QStringLiteral("file.txt/sub/x.pdf"))), std::filesystem::filesystem_error);
    EXPECT_TRUE(recorder.entries().isEmpty());
}

TEST_F(PathHelpers, FolderMakersThatDoNotThrowLogAndGiveNothing)
{
    tree.file(QStringLiteral("file.txt"));
    const QUrl web(QStringLiteral("https://example.com/x"));

    EXPECT_EQ(mxCreateFolderIfNotExists(tree.url(QStringLiteral("new/folder"))), tree.url(QStringLiteral("new/folder")));
    EXPECT_TRUE(QFileInfo(tree.path(QStringLiteral("new/folder"))).isDir());
    // The same web address makes mxEnsureFolder() throw and log an error; here it gives nullopt
    // and a warning.
    EXPECT_EQ(mxCreateFolderIfNotExists(web), std::nullopt);
    EXPECT_EQ(recorder.count(MxLogLevel_warning, QStringLiteral("https://example.com/x is not a file URL")), 1);
    EXPECT_EQ(mxCreateFolderIfNotExists(tree.url(QStringLiteral("file.txt/sub"))), std::nullopt);
    EXPECT_EQ(recorder.count(MxLogLevel_warning, QStringLiteral("Error creating folder at file://")), 1);

    EXPECT_EQ(mxMakeDirectory(tree.url(QStringLiteral("new/folder"))), tree.url(QStringLiteral("new/folder"))); // exists already
    EXPECT_EQ(mxMakeDirectory(tree.url(QStringLiteral("made/here"))), tree.url(QStringLiteral("made/here")));
    EXPECT_TRUE(QFileInfo(tree.path(QStringLiteral("made/here"))).isDir());
    // A file in the way counts as a failure here, whereas mxEnsureFolder() accepts it and returns
    // its URL.
    EXPECT_EQ(mxMakeDirectory(tree.url(QStringLiteral("file.txt"))), std::nullopt);
    EXPECT_EQ(recorder.count(MxLogLevel_warning, QStringLiteral("#files mxMakeDirectory failed for file://")), 1);
}

TEST_F(PathHelpers, RemoveFolderAndRemoveFileRemoveOnlyTheirKind)
{
    tree.file(QStringLiteral("a.pdf"));
    tree.file(QStringLiteral("docs/inner.pdf"));

    // The wrong kind, a missing item and a web address are all refused with false alone: nothing
    // is removed and nothing is logged.
    EXPECT_FALSE(mxRemoveFolder(tree.url(QStringLiteral("a.pdf"))));
    EXPECT_FALSE(mxRemoveFile(tree.url(QStringLiteral("docs"))));
    EXPECT_FALSE(mxRemoveFile(tree.url(QStringLiteral("missing.pdf"))));
    EXPECT_FALSE(mxRemoveFolder(QUrl(QStringLiteral("https://example.com/docs"))));
    EXPECT_TRUE(tree.exists(QStringLiteral("a.pdf")));
    EXPECT_TRUE(tree.exists(QStringLiteral("docs/inner.pdf")));
    EXPECT_TRUE(recorder.entries().isEmpty());

    EXPECT_TRUE(mxRemoveFile(tree.url(QStringLiteral("a.pdf"))));
    // The folder still holds inner.pdf, so removal takes the contents along and does not require
    // an empty folder.
    EXPECT_TRUE(mxRemoveFolder(tree.url(QStringLiteral("docs"))));
    EXPECT_FALSE(tree.exists(QStringLiteral("a.pdf")));
    EXPECT_FALSE(tree.exists(QStringLiteral("docs")));
}

TEST_F(PathHelpers, SetReadOnlyTakesAwayWritePermissionUntilUnlocked)
{
    tree.file(QStringLiteral("locked.pdf"), "original");
    const QUrl url = tree.url(QStringLiteral("locked.pdf"));
    // Gives the write bits of owner, group and others that are still set, so the result is false
    // only when all three are gone. A new QFileInfo is made on each call because an existing one
    // may answer from its cache.
    const auto writable = [&] {
        return QFileInfo(tree.path(QStringLiteral("locked.pdf"))).permissions() & (QFile::WriteOwner | QFile::WriteGroup | QFile::WriteOther);
    };

    ASSERT_TRUE(mxSetReadOnly(url, true));
    EXPECT_FALSE(writable());
    if (::geteuid() != 0) { // root writes regardless of permissions
        QFile file(tree.path(QStringLiteral("locked.pdf")));
        EXPECT_FALSE(file.open(QIODevice::WriteOnly));
    }

    ASSERT_TRUE(mxSetReadOnly(url, false));
    // Only the owner's write bit has to come back; nothing is asserted about those of the group
    // and others.
    EXPECT_TRUE(QFileInfo(tree.path(QStringLiteral("locked.pdf"))).permissions() & QFile::WriteOwner);
    QFile file(tree.path(QStringLiteral("locked.pdf")));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));

    EXPECT_FALSE(mxSetReadOnly(tree.url(QStringLiteral("missing.pdf")), true));
    EXPECT_FALSE(mxSetReadOnly(QUrl(QStringLiteral("https://example.com/a.pdf")), true));
}

TEST_F(PathHelpers, ListDirectoryGivesEveryNameOrThrows)
{
    tree.file(QStringLiteral("docs/a.pdf"));
    tree.file(QStringLiteral("docs/.hidden"));
    tree.folder(QStringLiteral("docs/sub"));

    // Three outcomes are told apart: a list for a folder, nullopt for a URL that is not a file
    // URL, and an exception for a missing item or one that is not a folder.
    std::optional<QStringList> names = mxListDirectory(tree.url(QStringLiteral("docs")));
    ASSERT_TRUE(names);
    // The order of directory entries is not defined, so the names are sorted before comparing.
    names->sort();
    // Hidden names are included, and the subfolder appears as a name of its own without its
    // contents being listed.
    EXPECT_EQ(*names, (QStringList{QStringLiteral(".hidden"), QStringLiteral("a.pdf"), QStringLiteral("sub")}));
    EXPECT_EQ(mxListDirectory(QUrl(QStringLiteral("https://example.com/docs"))), std::nullopt);
    EXPECT_THROW(mxListDirectory(tree.url(QStringLiteral("missing"))), std::filesystem::filesystem_error);
    EXPECT_THROW(mxListDirectory(tree.url(QStringLiteral("docs/a.pdf"))), std::filesystem::filesystem_error);
}

TEST_F(PathHelpers, VisibleFilesSkipHiddenItemsIconFilesAndPackageContents)
{
    // Of these nine files four are expected. The others drop out as a hidden file, as the file
    // named exactly "Icon" (Icon.png stays), as contents of a package or an application bundle,
    // and as a file in a hidden folder.
    for (const char *file : {"a.pdf", ".hidden", "Icon", "Icon.png", "x.kelvara-package/inside.pdf",
                             "Tool.app/Contents/tool", "sub/b.pdf", "sub/deeper/c.pdf", ".secret/d.pdf"})
        tree.file(QString::fromLatin1(file));
    tree.folder(QStringLiteral("empty"));
    // Must not appear in the result even though its target is a visible file.
    tree.link(QStringLiteral("link.pdf"), tree.path(QStringLiteral("a.pdf")));

    EXPECT_EQ(sortedPaths(mxListAllVisibleFiles(tree.rootUrl()), tree.root()),
              (QStringList{QStringLiteral("Icon.png"), QStringLiteral("a.pdf"), QStringLiteral("sub/b.pdf"),
                           QStringLiteral("sub/deeper/c.pdf")}));
    EXPECT_TRUE(recorder.entries().isEmpty());
}

TEST_F(PathHelpers, VisibleFilesOfAMissingFolderAreNoneAndTheErrorIsLogged)
{
    // An empty result alone could also mean an empty folder; only the warning shows that the
    // folder could not be read.
    EXPECT_TRUE(mxListAllVisibleFiles(tree.url(QStringLiteral("missing"))).isEmpty());
    EXPECT_EQ(recorder.count(MxLogLevel_warning, QStringLiteral("#files Error accessing file://")), 1);
}

TEST_F(PathHelpers, CountingFollowsTheSystemFileAndPlaceholderRules)
{
    // Ten files, which the four cases sift differently. Books.kelvara-space/d.pdf counts in all of
    // them, so counting enters packages, where mxListAllVisibleFiles() stays out.
    for (const char *file : {"a.pdf", "sub/b.pdf", "Thumbs.db", "desktop.ini", "x.tmp", ".report.pdf.icloud",
                             ".icloud", ".DS_Store", ".hiddenfolder/c.pdf", "Books.kelvara-space/d.pdf"})
        tree.file(QString::fromLatin1(file));
    // Links are not counted: if they were, each of the totals below would be one higher.
    tree.link(QStringLiteral("link.pdf"), tree.path(QStringLiteral("a.pdf")));

    // Counting placeholders also brings in hidden items. With both flags set, Thumbs.db,
    // desktop.ini, x.tmp, .DS_Store and the bare .icloud are left out, 10 - 5 = 5; the last has no
    // file name between its dots, so it stands for no file.
    const struct {
        const char *name;
        bool ignoringSystemFiles;
        bool countingPlaceholders;
        qint64 expected;
    } cases[] = {
        // a.pdf, b.pdf, d.pdf, Thumbs.db, desktop.ini, x.tmp
        {"visible files", false, false, 6},
        // a.pdf, b.pdf, d.pdf
        {"visible files without system files", true, false, 3},
        // all ten files, hidden ones and those in hidden folders too
        {"every file", false, true, 10},
        // a.pdf, b.pdf, d.pdf, c.pdf in the hidden folder, the placeholder of report.pdf
        {"placeholders without system files", true, true, 5},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(mxCountFilesRecursively(tree.rootUrl(), c.ignoringSystemFiles, c.countingPlaceholders),
                  c.expected);
    }
    EXPECT_TRUE(recorder.entries().isEmpty());

    // Zero is also the count for a folder that cannot be read, so the warning is again the only
    // sign of the failure.
    EXPECT_EQ(mxCountFilesRecursively(tree.url(QStringLiteral("missing")), false, false), 0);
    EXPECT_EQ(recorder.count(MxLogLevel_warning, QStringLiteral("#sync #count Error accessing file://")), 1);
}

TEST_F(PathHelpers, UnusedUrlNumbersTheNameUntilNothingIsInTheWay)
{
    tree.file(QStringLiteral("Invoice.pdf"));
    tree.file(QStringLiteral("a.pdf"));
    tree.file(QStringLiteral("a 2.pdf"));
    tree.folder(QStringLiteral("Scans"));
    tree.file(QStringLiteral("b.pdf"));
    // A folder with a file's name, to show that any kind of item makes a number unavailable.
    tree.folder(QStringLiteral("b 2.pdf"));
    tree.file(QStringLiteral("README"));
    tree.file(QStringLiteral("c.pdf"));
    // The link points nowhere, so a test that follows links would call this name free and hand out
    // one that is taken.
    tree.link(QStringLiteral("c 2.pdf"), tree.path(QStringLiteral("nowhere")));

    // The number goes between name and extension and starts at 2. For a.pdf, "a 2.pdf" is taken as
    // well, which leads to "a 3.pdf"; without an extension the number simply ends the name.
    const struct {
        const char *name;
        const char *given;
        const char *expected;
    } cases[] = {
        {"a free name is kept", "new.pdf", "new.pdf"},
        {"the first number is 2", "Invoice.pdf", "Invoice 2.pdf"},
        {"taken numbers are skipped", "a.pdf", "a 3.pdf"},
        {"a folder gets no dot", "Scans", "Scans 2"},
        {"a folder blocks a file's name", "b.pdf", "b 3.pdf"},
        {"a name without extension gets no dot", "README", "README 2"},
        {"a dangling link blocks its name", "c.pdf", "c 3.pdf"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(mxUnusedURL(tree.url(QString::fromLatin1(c.given))), tree.url(QString::fromLatin1(c.expected)));
    }
}

TEST_F(PathHelpers, NormalizedPathIsAbsoluteWithLinksResolved)
{
    tree.folder(QStringLiteral("real/inner"));
    tree.link(QStringLiteral("link"), tree.path(QStringLiteral("real")));
    // The expected paths start from the canonical folder because the temporary directory may
    // itself be reached through a link, which the helper resolves too.
    const QString real = QFileInfo(tree.path(QStringLiteral("real"))).canonicalFilePath();

    const QString previous = QDir::currentPath();
    // Needed for the relative inputs in the table, which are resolved against the current folder.
    ASSERT_TRUE(QDir::setCurrent(tree.path(QStringLiteral("real"))));
    // Links are resolved as far as the path exists, and the missing rest is tidied as text:
    // link/not/yet/../there.pdf becomes real/not/there.pdf although "not" does not exist.
    const struct {
        const char *name;
        QString input;
        QString expected;
    } cases[] = {
        {"dots removed", tree.path(QStringLiteral("real/./inner/../inner")), real + QLatin1String("/inner")},
        {"a link resolved", tree.path(QStringLiteral("link/inner")), real + QLatin1String("/inner")},
        {"a missing end kept", tree.path(QStringLiteral("link/not/yet/../there.pdf")), real + QLatin1String("/not/there.pdf")},
        {"a trailing slash dropped", tree.path(QStringLiteral("real/inner/")), real + QLatin1String("/inner")},
        {"relative to the current folder", QStringLiteral("inner/../x.pdf"), real + QLatin1String("/x.pdf")},
        {"blanks belong to the name", QStringLiteral(" x"), real + QLatin1String("/ x")},
        {"the root", QStringLiteral("/"), QStringLiteral("/")},
    };
    // The loop uses EXPECT, not ASSERT, so a failing case does not leave the test before the
    // current folder is restored.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(mxGetNormalizedPath(c.input), std::optional<QString>(c.expected));
    }
    QDir::setCurrent(previous);

    // A text made up of blanks alone names no path, whereas " x" above keeps its leading blank as
    // part of the name.
    for (const QString &blank : {QString(), QStringLiteral(""), QStringLiteral(" \t\n ")})
        EXPECT_EQ(mxGetNormalizedPath(blank), std::nullopt);
    EXPECT_TRUE(recorder.entries().isEmpty());
}

TEST_F(PathHelpers, PathTextsGiveTheirLastComponentAndExtension)
{
    // A trailing slash does not hide the last component, and the root, which has no component,
    // gives "/" itself.
    EXPECT_EQ(mxGetLastPathComponent(QStringLiteral("/tmp/x.pdf")), QStringLiteral("x.pdf"));
    EXPECT_EQ(mxGetLastPathComponent(QStringLiteral("/tmp/folder/")), QStringLiteral("folder"));
    EXPECT_EQ(mxGetLastPathComponent(QStringLiteral("x.pdf")), QStringLiteral("x.pdf"));
    EXPECT_EQ(mxGetLastPathComponent(QStringLiteral("/")), QStringLiteral("/"));
    // Checked before the empty input below, which is the one that is meant to log.
    EXPECT_TRUE(recorder.entries().isEmpty());
    EXPECT_EQ(mxGetLastPathComponent(QString()), std::nullopt);
    EXPECT_EQ(recorder.count(MxLogLevel_warning, QStringLiteral("mxLastPathComponent received nil or empty path")), 1);

    // The extension is what follows the last dot of the last component, with its case kept. A dot
    // at the start or the end of a name gives none, and neither does a dot in a parent folder, as
    // in /tmp/x.y/z; a trailing slash is ignored, so /tmp/x.d/ gives "d".
    const struct {
        const char *text;
        std::optional<QString> expected;
    } extensions[] = {
        {"a.tar.gz", QStringLiteral("gz")},
        {"/tmp/Invoice.PDF", QStringLiteral("PDF")},
        {"README", std::nullopt},
        {"README.", std::nullopt},
        {".profile", std::nullopt},
        {"/tmp/x.y/z", std::nullopt},
        {"/tmp/x.d/", QStringLiteral("d")},
    };
    for (const auto &c : extensions) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(mxPathExtension(QString::fromLatin1(c.text)), c.expected);
    }
}

// A plain TEST, since digests need neither the tree nor the recorder.
TEST(PathHelpersDigest, Sha256IsTheDigestOfTheBytes)
{
    // "abc" is a standard test input for SHA-256, so the result is compared with a known value
    // instead of one computed by the same code.
    EXPECT_EQ(mxSHA256(QByteArray("abc")).toHex(),
              QByteArray("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
    // The digest comes as raw bytes, 32 of them for 256 bits, not as 64 hex digits, and empty
    // input has a digest too.
    EXPECT_EQ(mxSHA256(QByteArray()).size(), 32);
}

// Adds nothing to the fixture; GoogleTest takes the suite name from the class, so these tests get
// a name of their own along with the same tree and recorder.
class FileURLValues : public PathHelpers
{
};

TEST_F(FileURLValues, PathFromAnyValue)
{
    // a.pdf is never created in this test: the conversion works on the value alone and does not
    // ask whether the file exists.
    EXPECT_EQ(mxPath(QVariant(tree.url(QStringLiteral("a.pdf")))), tree.path(QStringLiteral("a.pdf")));
    // A text passes through as it is; a relative path is not made absolute here.
    EXPECT_EQ(mxPath(QVariant(QStringLiteral("relative/a.pdf"))), QStringLiteral("relative/a.pdf"));
    EXPECT_EQ(mxPath(QVariant(QUrl(QStringLiteral("https://example.com/a.pdf")))), std::nullopt);
    EXPECT_EQ(mxPath(QVariant(42)), std::nullopt);
    EXPECT_EQ(mxPath(QVariant()), std::nullopt);
    // Gives the same path as mxPath() for the same value.
    EXPECT_EQ(VavPathFromURLOrString(QVariant(tree.url(QStringLiteral("a.pdf")))), tree.path(QStringLiteral("a.pdf")));
}

TEST_F(FileURLValues, FileUrlFromAnyValue)
{
    const QUrl url = tree.url(QStringLiteral("a.pdf"));
    EXPECT_EQ(mxFileURLValue(QVariant(url)), url);
    // A path text and a URL for the same item lead to the same file URL, again without the file
    // being there.
    EXPECT_EQ(mxFileURLValue(QVariant(tree.path(QStringLiteral("a.pdf")))), url);
    EXPECT_EQ(mxFileURLValue(QVariant(QUrl(QStringLiteral("https://example.com/a.pdf")))), std::nullopt);
    EXPECT_EQ(mxFileURLValue(QVariant(QString())), std::nullopt);
    EXPECT_EQ(mxFileURLValue(QVariant(3.5)), std::nullopt);

    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(tree.root()));
    // The folder "sub" does not exist, so ".." is resolved in the text. The expectation is built
    // from currentPath() rather than tree.root() because the system may report the folder with its
    // links resolved.
    EXPECT_EQ(mxFileURL(QVariant(QStringLiteral("sub/../a.pdf"))), QUrl::fromLocalFile(QDir::currentPath() + QLatin1String("/a.pdf")));
    QDir::setCurrent(previous);
    EXPECT_TRUE(recorder.entries().isEmpty());
}

TEST_F(FileURLValues, BookmarksAreThePathBytesOfAnExistingItem)
{
    // The name has a blank and a letter outside ASCII, so a wrong encoding or stray URL escaping
    // would show in the bookmark bytes.
    tree.file(QStringLiteral("Inbox/ä b.pdf"));
    const QUrl url = tree.url(QStringLiteral("Inbox/ä b.pdf"));

    const std::optional<QByteArray> bookmark = mxFileSecureBookmarkValue(url);
    ASSERT_TRUE(bookmark);
    // The bookmark is simply the UTF-8 path, not an escaped URL. It therefore does not follow a
    // file that is moved or renamed.
    EXPECT_EQ(*bookmark, tree.path(QStringLiteral("Inbox/ä b.pdf")).toUtf8());
    // Byte arrays are read as bookmarks, unlike texts, and the item has to exist when they are
    // resolved.
    EXPECT_EQ(mxFileURLValue(QVariant(*bookmark)), url);
    EXPECT_EQ(mxFileURL(QVariant(*bookmark)), url);
    EXPECT_TRUE(recorder.entries().isEmpty());

    // The rest of the test relies on the file being gone, so a failed removal ends it here.
    ASSERT_TRUE(QFile::remove(tree.path(QStringLiteral("Inbox/ä b.pdf"))));
    EXPECT_EQ(mxFileURLValue(QVariant(*bookmark)), std::nullopt);
    EXPECT_EQ(mxFileURLValue(QVariant(QByteArray("not a bookmark"))), std::nullopt);
    // One warning for the bookmark whose file was removed and one for the bytes that never were a
    // path to anything.
    EXPECT_EQ(recorder.count(MxLogLevel_warning, QStringLiteral("mxFileURL bookmark extraction for ")), 2);

    // An empty URL is turned away without a warning, which the count of 0 confirms before the two
    // calls that do log.
    EXPECT_EQ(mxFileSecureBookmarkValue(QUrl()), std::nullopt);
    EXPECT_EQ(recorder.count(MxLogLevel_warning, QStringLiteral("mxFileSecureBookmark creation for ")), 0);
    EXPECT_EQ(mxFileSecureBookmarkValue(url), std::nullopt);
    EXPECT_EQ(mxFileSecureBookmarkValue(QUrl(QStringLiteral("https://example.com/a.pdf"))), std::nullopt);
    // One warning for the removed file and one for the web address.
    EXPECT_EQ(recorder.count(MxLogLevel_warning, QStringLiteral("mxFileSecureBookmark creation for ")), 2);
}

} // namespace
} // namespace kelvara
