#include "core/foundation/files/AtomicFile.h"
#include "core/foundation/files/PrivateFiles.h"

#include "support/Files.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace kelvara {
namespace {

TEST(AtomicFile, WritesAndReplacesWholeFilesLeavingNothingElse)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("settings.json"));

    ASSERT_TRUE(writeFileAtomically(path, "first"));
    EXPECT_EQ(test::readFile(path), QByteArray("first"));
    ASSERT_TRUE(writeFileAtomically(path, "second, longer"));
    EXPECT_EQ(test::readFile(path), QByteArray("second, longer"));
    ASSERT_TRUE(writeFileAtomically(path, QByteArray()));
    EXPECT_EQ(test::readFile(path), QByteArray());

    EXPECT_EQ(QDir(folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("settings.json")});
}

TEST(AtomicFile, AFailureKeepsTheOldFileAndNamesThePath)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString kept = folder.filePath(QStringLiteral("kept"));
    ASSERT_TRUE(test::writeFile(kept + QStringLiteral("/inside"), "old"));

    const struct {
        const char *name;
        QString path;
    } cases[] = {
        {"the folder is missing", folder.filePath(QStringLiteral("missing/file"))},
        {"a folder stands at the path", kept},
        {"a file stands where the folder should be", kept + QStringLiteral("/inside/file")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const Result<void> written = writeFileAtomically(c.path, "new");
        ASSERT_FALSE(written);
        EXPECT_EQ(written.error().domain, QStringLiteral("files"));
        EXPECT_TRUE(written.error().message.startsWith(c.path + QStringLiteral(": "))) << written.error().message.toStdString();
    }
    EXPECT_EQ(test::readFile(kept + QStringLiteral("/inside")), QByteArray("old"));
    EXPECT_EQ(QDir(kept).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("inside")});
}


// The program's own files are the user's alone, never through a link.
TEST(PrivateFiles, FoldersAndFilesBecomeTheUsersAloneAndLinksAreLeftAlone)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const mode_t previousMask = ::umask(022);
    const auto modeOf = [](const QString &path) {
        struct stat status{};
        return ::lstat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_mode & 07777 : mode_t(-1);
    };
    const QString nested = folder.filePath(QStringLiteral("state/Logs/kelvara"));
    EXPECT_TRUE(makePrivateFolder(nested));
    for (const QString &made : {folder.filePath(QStringLiteral("state")), nested})
        EXPECT_EQ(modeOf(made), mode_t(0700)) << made.toStdString();
    const QString wide = folder.filePath(QStringLiteral("wide"));
    ASSERT_TRUE(QDir().mkdir(wide));
    ::chmod(QFile::encodeName(wide).constData(), 0755);
    EXPECT_TRUE(makePrivateFolder(wide));
    EXPECT_EQ(modeOf(wide), mode_t(0700));

    const QString settings = nested + QStringLiteral("/settings.conf");
    ASSERT_TRUE(test::writeFile(settings, "a"));
    EXPECT_EQ(modeOf(settings), mode_t(0644));
    EXPECT_TRUE(makePrivateFile(settings));
    EXPECT_EQ(modeOf(settings), mode_t(0600));
    EXPECT_EQ(test::readFile(settings), QByteArray("a"));
    const QString fresh = nested + QStringLiteral("/fresh");
    EXPECT_TRUE(makePrivateFile(fresh));
    EXPECT_EQ(modeOf(fresh), mode_t(0600));
    const QString written = nested + QStringLiteral("/report.json");
    ASSERT_TRUE(writeFileAtomically(written, "{}", FileAccess::userOnly));
    EXPECT_EQ(modeOf(written), mode_t(0600));
    ASSERT_TRUE(writeFileAtomically(written, "{}"));
    EXPECT_EQ(modeOf(written), mode_t(0644));

    // Another's file and folder behind links keep their modes.
    const QString victimFile = folder.filePath(QStringLiteral("victim-file"));
    const QString victimFolder = folder.filePath(QStringLiteral("victim-folder"));
    ASSERT_TRUE(test::writeFile(victimFile, "v"));
    ASSERT_TRUE(QDir().mkdir(victimFolder));
    ::chmod(QFile::encodeName(victimFolder).constData(), 0755);
    ASSERT_TRUE(QFile::link(victimFile, nested + QStringLiteral("/file-link")));
    ASSERT_TRUE(QFile::link(victimFolder, nested + QStringLiteral("/folder-link")));
    EXPECT_FALSE(makePrivateFile(nested + QStringLiteral("/file-link")));
    EXPECT_FALSE(makePrivateFolder(nested + QStringLiteral("/folder-link")));
    EXPECT_EQ(modeOf(victimFile), mode_t(0644));
    EXPECT_EQ(modeOf(victimFolder), mode_t(0755));
    ::umask(previousMask);
}

} // namespace
} // namespace kelvara
