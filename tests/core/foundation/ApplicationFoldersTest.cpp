/*
 * Checks where the app's data, state, cache and temporary folders lie, which of them are created
 * by asking for them, and how long the temporary ones last. The fixture points the environment
 * variables at a fresh tree before each test, so the expected paths can be written relative to
 * that tree. The app's temporary folder is state of the whole process: it outlives a single test
 * unless removed, which is why SetUp drops it before the test first asks for it.
 */
#include "core/foundation/environment/ApplicationFolders.h"

#include "FileTestSupport.h"
#include "support/Printers.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace kelvara {
namespace {

using filetest::ScopedEnvironment;
using filetest::TempTree;

// Points the temporary folder and the XDG folders at a fresh tree.
class ApplicationFolders : public ::testing::Test
{
protected:
    // The tree has to stay the first member. Members are initialised in the order of their
    // declaration, and the variables below take their values from tree.path().
    TempTree tree;
    ScopedEnvironment tmp{"TMPDIR", tree.path(QStringLiteral("tmp"))};
    ScopedEnvironment home{"HOME", tree.path(QStringLiteral("home"))};
    ScopedEnvironment data{"XDG_DATA_HOME", tree.path(QStringLiteral("data"))};
    ScopedEnvironment state{"XDG_STATE_HOME", tree.path(QStringLiteral("state"))};
    ScopedEnvironment cache{"XDG_CACHE_HOME", tree.path(QStringLiteral("cache"))};
    // These two are unset and not pointed into the tree, so that values from the shell running the
    // tests cannot change the folder names.
    ScopedEnvironment appName{"APPNAME", std::nullopt};
    ScopedEnvironment runtime{"XDG_RUNTIME_DIR", std::nullopt};

    void SetUp() override
    {
        // The temporary folder has to exist before the app can make its own folder in it. The
        // others are not made here, which lets the tests see whether the code under test creates
        // them.
        tree.folder(QStringLiteral("tmp"));
        mxRemoveAppTempFolder(); // the next one is made in this tree
    }
    // The placeholder equals no path, so an absent URL fails the comparison with a readable
    // message and an empty optional is not dereferenced.
    QString pathOf(const std::optional<QUrl> &url) const { return url ? url->toLocalFile() : QStringLiteral("<absent>"); }
    // The process's own temporary folder, made in this test's tree.
    QString privateTemp() const { return mxAppTempFolder().toLocalFile(); }
};

TEST(ApplicationFolderNames, TheEnvironmentPicksATestFolder)
{
    const std::optional<QString> none;
    const struct {
        const char *name;
        // Both inputs are passed as arguments, so the order of precedence can be tested without
        // touching the environment. An APPNAME that is set but empty differs from none: it still
        // wins over the bundle identifier and leaves the name ending in a dot.
        std::optional<QString> appName, bundleIdentifier;
        const char *expected;
    } cases[] = {
        {"APPNAME wins", QStringLiteral("Demo"), QStringLiteral("de.morvane.kelvara"), "de.morvane.test.Demo"},
        {"an empty APPNAME still counts", QStringLiteral(""), QStringLiteral("de.morvane.kelvara"), "de.morvane.test."},
        {"the bundle identifier", none, QStringLiteral("de.morvane.kelvara"), "de.morvane.kelvara"},
        {"unit tests without a bundle", none, none, "de.morvane.test.UnitTest"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(appSpecificFolderNameFor(c.appName, c.bundleIdentifier), QString::fromLatin1(c.expected));
    }
    EXPECT_EQ(appFolderName(), QStringLiteral("de.morvane.kelvara"));
}

TEST_F(ApplicationFolders, XdgFoldersAreReadOnEveryCall)
{
    EXPECT_EQ(mxAppSupportFolder().toLocalFile(), tree.path(QStringLiteral("data/de.morvane.kelvara")));
    // Asking for this folder also creates it, unlike the documents folder below, which is only
    // named.
    EXPECT_TRUE(QFileInfo(tree.path(QStringLiteral("data/de.morvane.kelvara"))).isDir());
    EXPECT_EQ(mvApplicationSupportFolder().toLocalFile(), tree.path(QStringLiteral("data")));
    EXPECT_EQ(mvLibraryFolder().toLocalFile(), tree.path(QStringLiteral("state")));
    EXPECT_EQ(mvCachesFolder().toLocalFile(), tree.path(QStringLiteral("cache")));
    EXPECT_EQ(mvHomeFolder().toLocalFile(), tree.path(QStringLiteral("home")));
    EXPECT_EQ(mxDocumentsFolder().toLocalFile(), tree.path(QStringLiteral("home/Documents")));
    EXPECT_FALSE(QFileInfo::exists(tree.path(QStringLiteral("home/Documents"))));

    EXPECT_EQ(pathOf(mvPrivateCacheFolder()), tree.path(QStringLiteral("cache/de.morvane.kelvara")));
    EXPECT_EQ(pathOf(mvPrivateLibraryFolder()), tree.path(QStringLiteral("state/de.morvane.kelvara")));
    EXPECT_EQ(pathOf(mvPrivateFolder()), tree.path(QStringLiteral("data/de.morvane.kelvara")));
    EXPECT_EQ(pathOf(mvPathForPrivateFolder(QStringLiteral("Crashes"))),
              tree.path(QStringLiteral("data/de.morvane.kelvara/Crashes")));
    EXPECT_TRUE(QFileInfo(tree.path(QStringLiteral("data/de.morvane.kelvara/Crashes"))).isDir());

    // Unset or relative variables fall back to the defaults below the home folder.
    ScopedEnvironment unsetData("XDG_DATA_HOME", std::nullopt);
    // These replace the fixture's values in the middle of the test. The same functions must now
    // answer differently, which a path remembered from the first calls would prevent. A relative
    // or empty value counts like an unset one.
    ScopedEnvironment relativeState("XDG_STATE_HOME", QStringLiteral("relative/state"));
    ScopedEnvironment emptyCache("XDG_CACHE_HOME", QStringLiteral(""));
    EXPECT_EQ(mxAppSupportFolder().toLocalFile(), tree.path(QStringLiteral("home/.local/share/de.morvane.kelvara")));
    EXPECT_EQ(mvLibraryFolder().toLocalFile(), tree.path(QStringLiteral("home/.local/state")));
    EXPECT_EQ(mvCachesFolder().toLocalFile(), tree.path(QStringLiteral("home/.cache")));
}

TEST_F(ApplicationFolders, AppNameChoosesTheOlderCodesFolders)
{
    // This overrides the fixture's unset APPNAME. The name moves the older code's temporary and
    // support folders, while the private cache folder and the process's temporary folder go on
    // using the bundle identifier.
    ScopedEnvironment demo("APPNAME", QStringLiteral("Demo"));
    EXPECT_EQ(appSpecificFolderName(), QStringLiteral("de.morvane.test.Demo"));
    EXPECT_EQ(pathOf(mvTempFolder()), privateTemp() + QStringLiteral("/de.morvane.test.Demo"));
    EXPECT_TRUE(QFileInfo(privateTemp() + QStringLiteral("/de.morvane.test.Demo")).isDir());
    EXPECT_EQ(pathOf(mvPrivateApplicationSupportFolder()), tree.path(QStringLiteral("data/de.morvane.test.Demo")));
    // The newer code's temporary folder is the process's own, in the temporary folder.
    EXPECT_EQ(QFileInfo(privateTemp()).absolutePath(), tree.path(QStringLiteral("tmp")));
    EXPECT_TRUE(QFileInfo(privateTemp()).fileName().startsWith(QStringLiteral("de.morvane.kelvara-")));
    // The caches keep the bundle identifier.
    EXPECT_EQ(pathOf(mvPrivateCacheFolder()), tree.path(QStringLiteral("cache/de.morvane.kelvara")));
}

TEST_F(ApplicationFolders, NewTemporaryFoldersAreFreshAndTheAppFolderCanBeRemoved)
{
    const std::optional<QUrl> first = mxNewEmptyTempFolder();
    const std::optional<QUrl> second = mxNewEmptyTempFolder();
    ASSERT_TRUE(first && second);
    EXPECT_NE(*first, *second);
    const QFileInfo info(first->toLocalFile());
    EXPECT_TRUE(info.isDir());
    EXPECT_EQ(info.absolutePath(), privateTemp());
    struct stat made {};
    // lstat looks at the entry itself and would not follow a link. The mask 07777 drops the bits
    // for the file type and keeps the permissions, so 0700 means that the user alone has access.
    ASSERT_EQ(::lstat(QFile::encodeName(info.filePath()).constData(), &made), 0);
    EXPECT_EQ(made.st_mode & 07777, 0700u);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"))
                    .match(info.fileName())
                    .hasMatch())
        << info.fileName().toStdString();

    const std::optional<QUrl> older = mvNewEmptyTempFolder();
    ASSERT_TRUE(older);
    EXPECT_EQ(QFileInfo(older->toLocalFile()).fileName().size(), 26);
    // The older function puts its folders one level deeper, in a subfolder with the app's name,
    // and not directly in the process's folder.
    EXPECT_EQ(QFileInfo(older->toLocalFile()).absolutePath(), privateTemp() + QStringLiteral("/de.morvane.kelvara"));

    // The path is kept before the removal, because asking for it afterwards would make a new
    // folder and give its path instead.
    const QString folder = privateTemp();
    mxRemoveAppTempFolder();
    EXPECT_FALSE(QFileInfo::exists(folder));
}

TEST_F(ApplicationFolders, ThePrivateTemporaryFolderIsMadeOncePerProcess)
{
    const std::optional<QUrl> folder = mvCreatePrivateTempFolder();
    ASSERT_TRUE(folder);
    // In contrast to the functions for new empty folders, a second call returns the same URL.
    EXPECT_EQ(mvCreatePrivateTempFolder(), folder);

    // The three cases differ: a given suffix is appended, none at all gives ".tmp", and an empty
    // one leaves the bare name of 26 characters, without a dot.
    const QUrl pdf = mvPrivateTempFolderFileNameWithSuffix(QStringLiteral("pdf"));
    const QUrl noSuffix = mvPrivateTempFolderFileNameWithSuffix(std::nullopt);
    const QUrl bare = mvPrivateTempFolderFileNameWithSuffix(QStringLiteral(""));
    EXPECT_TRUE(pdf.toLocalFile().endsWith(QLatin1String(".pdf")));
    EXPECT_TRUE(noSuffix.toLocalFile().endsWith(QLatin1String(".tmp")));
    EXPECT_EQ(QFileInfo(bare.toLocalFile()).fileName().size(), 26);
    EXPECT_EQ(QFileInfo(pdf.toLocalFile()).absolutePath(), folder->toLocalFile());
    EXPECT_NE(pdf.adjusted(QUrl::RemoveFilename), QUrl());
    // Only a name is handed out; creating the file is left to the caller.
    EXPECT_FALSE(QFileInfo::exists(pdf.toLocalFile()));

    if (QFileInfo::exists(folder->toLocalFile())) { // another test of this run may have removed it
        mvDestroyPrivateTempFolder();
        EXPECT_FALSE(QFileInfo::exists(folder->toLocalFile()));
    }
    EXPECT_EQ(mvCreatePrivateTempFolder(), folder); // the URL stays
}

TEST_F(ApplicationFolders, AReplacementFolderLiesOnTheItemsFileSystem)
{
    // The file has to exist, since its device number is read below.
    tree.file(QStringLiteral("docs/a.pdf"));
    const std::optional<QUrl> folder = mvTempFolderForURL(tree.url(QStringLiteral("docs/a.pdf")));
    ASSERT_TRUE(folder);
    struct stat item, replacement;
    ASSERT_EQ(::stat(QFile::encodeName(tree.path(QStringLiteral("docs/a.pdf"))).constData(), &item), 0);
    ASSERT_EQ(::stat(QFile::encodeName(folder->toLocalFile()).constData(), &replacement), 0);
    // Equal device numbers mean the same file system. Only there can a finished replacement be
    // renamed over the item in one step; a rename across file systems fails.
    EXPECT_EQ(item.st_dev, replacement.st_dev);
    EXPECT_TRUE(S_ISDIR(replacement.st_mode));
    EXPECT_NE(mvTempFolderForURL(tree.url(QStringLiteral("docs/a.pdf"))), folder);

    // An item that is not a local file has no file system to match, so there is no folder for it.
    EXPECT_EQ(mvTempFolderForURL(QUrl(QStringLiteral("https://example.com/a.pdf"))), std::nullopt);
}

TEST_F(ApplicationFolders, HomeAttributesDescribeTheVolume)
{
    // HOME names this path already, but the folder has to be there for its volume to be examined.
    tree.folder(QStringLiteral("home"));
    const std::optional<VolumeAttributes> attributes = mvHomeAttributes();
    ASSERT_TRUE(attributes);
    EXPECT_GT(attributes->systemSize, 0u);
    EXPECT_LE(attributes->systemFreeSize, attributes->systemSize);
}

} // namespace
} // namespace kelvara
