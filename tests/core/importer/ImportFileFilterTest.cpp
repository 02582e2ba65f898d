/*
 * Checks which dropped files and folders the import takes up. The first two tests put single paths
 * and folders through the predicates. The last hands a mixed drop to importCandidates and follows
 * its three results: the files to import, the URLs reported as missing, and the folders passed to
 * the callback. The folder tests build real files in a DropFolder, because the answers depend on
 * what lies on disk.
 */
#include "core/importer/ImportFileFilter.h"

#include "ImporterFixture.h"

#include <QDir>
#include <QFile>

namespace kelvara::test {
namespace {

// A system folder matches by whole path component, not by leading text: "/tmp/inbox" lies in
// "/tmp", but "/Applicationsfoo" merely begins like "/Applications", and "/var-like/tmp" has its
// "tmp" further down.
TEST(ImportFileFilterTest, SystemFolders)
{
    const struct
    {
        const char *path;
        bool system;
    } cases[] = {
        {"/tmp", true},          {"/tmp/inbox", true},         {"/private/var/x", true}, {"/Applications", true},
        {"/System/Library", true}, {"/Applicationsfoo", false}, {"/home/someone", false}, {"/var-like/tmp", false},
    };
    for (const auto &each : cases) {
        SCOPED_TRACE(each.path);
        EXPECT_EQ(isSystemFolderPath(QString::fromLatin1(each.path)), each.system);
    }
}

TEST(ImportFileFilterTest, BundlesLibrariesAndObservableFolders)
{
    // What a folder holds decides its kind. A visible info.json makes Tool a bundle, yet the same
    // file inside Share.kelvara-package does not. The hidden .info.json or a transactions folder
    // marks a library folder, and the empty Old.kelvara-space is a library by its name alone.
    const DropFolder root;
    root.put(QStringLiteral("App/Info.plist"), "x");
    root.put(QStringLiteral("Tool/info.json"), "{}");
    root.put(QStringLiteral("Share.kelvara-package/info.json"), "{}");
    root.put(QStringLiteral("Plain/a.pdf"));
    root.put(QStringLiteral(".hidden/a.pdf"));
    root.put(QStringLiteral("Folder/.info.json"), "{}");
    root.put(QStringLiteral("Synced/transactions/t1"), "x");
    QDir(root.path()).mkpath(QStringLiteral("Old.kelvara-space"));

    const struct
    {
        const char *name;
        bool bundle, library, libraryFolder, observable;
    } cases[] = {
        {"App", true, false, false, false},
        {"Tool", true, false, false, false},
        {"Share.kelvara-package", false, false, false, true},
        {"Plain", false, false, false, true},
        {".hidden", false, false, false, false},
        {"Folder", false, false, true, true},
        {"Synced", false, false, true, true},
        {"Old.kelvara-space", false, true, false, true},
        {"Plain/a.pdf", false, false, false, false},
        {"missing", false, false, false, false},
    };
    for (const auto &each : cases) {
        SCOPED_TRACE(each.name);
        const QUrl url = root.url(QString::fromLatin1(each.name));
        EXPECT_EQ(isBundleDirectory(url), each.bundle);
        EXPECT_EQ(isLibraryURL(url), each.library);
        EXPECT_EQ(isLibraryFolderURL(url), each.libraryFolder);
        // Without system folders, so that the fixture may lie in one.
        EXPECT_EQ(mxIsObservableDirectory(url, {}), each.observable);
    }
}

TEST(ImportFileFilterTest, CandidatesOfADroppedFolder)
{
    // notes.txt and given.txt have the same content but part ways: text found inside a folder is
    // skipped, while text dropped by itself is taken. Hidden folders, bundles and links to folders
    // add nothing, so c.pdf to f.pdf must not turn up.
    const DropFolder root;
    root.put(QStringLiteral("Drop/b.jpg"), "\xFF\xD8\xFF\xE0 jpeg");
    root.put(QStringLiteral("Drop/a.pdf"));
    root.put(QStringLiteral("Drop/notes.txt"), "text");
    root.put(QStringLiteral("Drop/.hidden/c.pdf"));
    root.put(QStringLiteral("Drop/Tool.app/d.pdf"));
    root.put(QStringLiteral("Drop/Bundle/Info.plist"), "x");
    root.put(QStringLiteral("Drop/Bundle/e.pdf"));
    root.put(QStringLiteral("Elsewhere/f.pdf"));
    QFile::link(root.path(QStringLiteral("Elsewhere")), root.path(QStringLiteral("Drop/Linked")));
    QFile::link(root.path(QStringLiteral("Elsewhere")), root.path(QStringLiteral("LinkedTop")));
    QFile::link(root.path(QStringLiteral("nothing.pdf")), root.path(QStringLiteral("dangling.pdf")));
    root.put(QStringLiteral("given.txt"), "text");
    QDir(root.path()).mkpath(QStringLiteral("Empty"));

    QList<QUrl> expanded;
    const ImportCandidates found = importCandidates(
        {root.url(QStringLiteral("Drop")), root.url(QStringLiteral("given.txt")), root.url(QStringLiteral("LinkedTop")),
         root.url(QStringLiteral("dangling.pdf")), root.url(QStringLiteral("missing.pdf")),
         root.url(QStringLiteral("Empty")), QUrl(QStringLiteral("https://example.com/x.pdf"))},
        [&expanded](const QUrl &folder) { expanded.append(folder); });

    // Local files are named relative to the root, so the expected list doesn't depend on the
    // temporary folder. The web address ends in .pdf and still comes last.
    QStringList names;
    for (const QUrl &url : orderPDFsFirst(found.files))
        names.append(url.isLocalFile() ? QDir(root.path()).relativeFilePath(url.toLocalFile()) : url.toString());
    EXPECT_EQ(names, (QStringList{QStringLiteral("Drop/a.pdf"), QStringLiteral("Drop/b.jpg"), QStringLiteral("given.txt"), QStringLiteral("https://example.com/x.pdf")}));
    EXPECT_EQ(found.missing, (QList<QUrl>{root.url(QStringLiteral("dangling.pdf")), root.url(QStringLiteral("missing.pdf"))}));
    // LinkedTop appears in none of the three results: it is neither followed, reported as missing
    // nor expanded. Empty is expanded although it yields no file.
    EXPECT_EQ(expanded, (QList<QUrl>{root.url(QStringLiteral("Drop")), root.url(QStringLiteral("Empty"))}));
}

} // namespace
} // namespace kelvara::test
