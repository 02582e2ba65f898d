/*
 * Tests of how content shared by a web page becomes files and items that can be handed on.
 * stageFile turns a name and a type from the page into a file in a subfolder of a private
 * temporary folder, and shareItems decodes the content and keeps only the usable parts. The first
 * two tests give the staging a folder of their own, while the last uses the default one to check
 * where files really land.
 */
#include "core/webbridge/BridgeShareStaging.h"

#include "support/Files.h"
#include "support/LogRecorder.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace kelvara {
namespace {

TEST(BridgeShareStaging, StagedFilesGetASafeNameWithTheExtensionOfTheirType)
{
    QTemporaryDir root;
    // Locals are destroyed in reverse order, so the staging object goes first and the root
    // directory last.
    PrivateTemporaryFolder temporary(root.path());
    const BridgeShareStaging staging(temporary);
    struct Case
    {
        const char *name;
        const char *type;
        const char *staged;
    };
    // Only the part after the last slash counts, and a leading dot is dropped. When nothing usable
    // is left, as with "folder/" or "..", the name becomes "file". The type's extension is added
    // once, so notes.txt stays as it is, and an unknown type adds none.
    const Case cases[] = {
        {"scan", "application/pdf", "scan.pdf"},
        {"folder/inner/notes.txt", "text/plain", "notes.txt"},
        {"", "application/pdf", "file.pdf"},
        {"..", "application/pdf", "file.pdf"},
        {"folder/", "text/plain", "file.txt"},
        {"data", "application/x-unknown-kind", "data"},
        {".hidden", "text/plain", "hidden.txt"},
        {"a\x01b/../..", "application/pdf", "file.pdf"},
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        const auto path = staging.stageFile("bytes", QString::fromUtf8(row.name), QString::fromLatin1(row.type));
        ASSERT_TRUE(path.ok()) << path.error().message.toStdString();
        const QFileInfo file(path.value());
        EXPECT_EQ(file.fileName(), QString::fromLatin1(row.staged));
        // Cutting the last part off the file's directory must give the private folder, so the file
        // lies exactly one level down, as in bridge-share-.../scan.pdf.
        EXPECT_EQ(file.dir().absolutePath().section(u'/', 0, -2), temporary.path().value());
        EXPECT_TRUE(file.dir().dirName().startsWith(QStringLiteral("bridge-share-")));
        EXPECT_EQ(test::readFile(path.value()), QByteArray("bytes"));
    }
    // A title of 10,000 characters gives a name a file system takes.
    const auto path = staging.stageFile("bytes", QString(10'000, u'x'), QStringLiteral("application/pdf"));
    ASSERT_TRUE(path.ok()) << path.error().message.toStdString();
    // The name is cut to 200 characters before the extension is added, giving 204 in all, so a
    // long title can't push the extension off.
    EXPECT_EQ(QFileInfo(path.value()).fileName(), QString(200, u'x') + QStringLiteral(".pdf"));
}

TEST(BridgeShareStaging, ShareItemsKeepWhatCanBeSharedAndSayWhatNot)
{
    QTemporaryDir root;
    PrivateTemporaryFolder temporary(root.path());
    const BridgeShareStaging staging(temporary);
    test::LogRecorder recorder;

    // There is no text and no file, and an ftp address isn't kept, so nothing remains to share.
    BridgeShareContent nothing{QString(), QStringLiteral("ftp://example.test/file"), {}};
    EXPECT_TRUE(staging.shareItems(nothing).isEmpty());

    // "aGk=" is base64 for "hi". The other two hold a line break and a dollar sign, which a
    // lenient decoder would skip over; here each costs its file, but not the text, the address or
    // the good file.
    BridgeShareContent content{QStringLiteral("hello"), QStringLiteral("https://example.test/a"),
                               {{QStringLiteral("good.txt"), QStringLiteral("text/plain"), QStringLiteral("aGk=")},
                                {QStringLiteral("lines.txt"), QStringLiteral("text/plain"), QStringLiteral("aG\nk=")},
                                {QStringLiteral("bad.txt"), QStringLiteral("text/plain"), QStringLiteral("a$Gk=")}}};
    const BridgeShareItems items = staging.shareItems(content);
    EXPECT_EQ(items.text, QStringLiteral("hello"));
    EXPECT_EQ(items.url, QUrl(QStringLiteral("https://example.test/a")));
    ASSERT_EQ(items.files.size(), 1);
    EXPECT_EQ(test::readFile(items.files[0]), QByteArray("hi"));
    // The whole list is compared: one warning for each refused file, in their order, and none for
    // the ftp address above.
    EXPECT_EQ(recorder.warnings(), (QStringList{QStringLiteral("#web Share file lines.txt is not base64"),
                                                QStringLiteral("#web Share file bad.txt is not base64")}));
}

// Staged files go into the program's private temporary folder, never into
// a fixed name in the shared one, where another local user could have put a
// link to a folder of their choice (or of the user's) beforehand.
TEST(BridgeShareStaging, FilesAreStagedInThePrivateFolderNotAtAFixedSharedName)
{
    QTemporaryDir elsewhere;
    // Must succeed, because without the link the check for an empty folder would prove nothing.
    ASSERT_TRUE(QFile::link(elsewhere.path(), QDir::tempPath() + QStringLiteral("/bridge-share")));
    const BridgeShareStaging staging;
    const Result<QString> staged = staging.stageFile("secret", QStringLiteral("scan.pdf"), QStringLiteral("application/pdf"));
    ASSERT_TRUE(staged.ok()) << staged.error().message.toStdString();
    // Hidden entries are listed too, so a file whose name starts with a dot would also be noticed.
    EXPECT_TRUE(QDir(elsewhere.path()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
    // The added slash keeps a sibling folder whose name merely begins the same way from matching.
    EXPECT_TRUE(staged.value().startsWith(PrivateTemporaryFolder::shared().path().value() + u'/')) << staged.value().toStdString();
    // Keeps just the read bits for group and others, which must both be off; the owner's bits
    // aren't looked at.
    EXPECT_EQ(QFileInfo(staged.value()).permissions() & (QFile::ReadGroup | QFile::ReadOther), QFileDevice::Permissions());
    EXPECT_EQ(test::readFile(staged.value()), QByteArray("secret"));
}

} // namespace
} // namespace kelvara
