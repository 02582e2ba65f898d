#include "core/foundation/files/AtomicFile.h"

#include "support/Files.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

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

} // namespace
} // namespace kelvara
