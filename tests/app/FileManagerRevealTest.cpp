// Showing files in the desktop's file manager over the test's session bus.
#include "gui/ui/FileManagerReveal.h"

#include "support/Waiting.h"
#include "support/dbus/FakeFileManager.h"

#include <QDesktopServices>

#include <gtest/gtest.h>

namespace kelvara {
namespace {

// Takes the folders opened in place of the desktop's file manager.
class FolderCatcher : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> opened;

public Q_SLOTS:
    // QDesktopServices calls this by its name through the meta-object system, so it must stay a
    // slot called open that takes one QUrl.
    void open(const QUrl &url) { opened.append(url); }
};

TEST(FileManagerReveal, ShowsOnlyLocalFilesAndOpensTheFolderWhenNoFileManagerAnswers)
{
    if (!QDBusConnection::sessionBus().isConnected())
        GTEST_SKIP() << "no session bus (run under dbus-run-session)";
    FolderCatcher folders;
    // Registered before the fake file manager exists, so a folder opened while that one answers
    // would be caught too and fail the isEmpty check after the block.
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &folders, "open");
    {
        // The block ends the fake's life before the fallback half, which needs no file manager on
        // the bus.
        test::FakeFileManager fileManager;
        ASSERT_TRUE(fileManager.registered);
        // The web address between the two files must drop out while their order holds, and the
        // space in "a b.pdf" arrives as %20.
        revealInFileManager(QList<QUrl>{QUrl::fromLocalFile(QStringLiteral("/tmp/scans/a b.pdf")),
                                        QUrl(QStringLiteral("https://example.com/invoice")),
                                        QUrl::fromLocalFile(QStringLiteral("/tmp/scans/c.pdf"))});
        ASSERT_TRUE(test::processEventsUntil([&] { return !fileManager.shown.isEmpty(); }));
        EXPECT_EQ(fileManager.shown.first(), (QStringList{QStringLiteral("file:///tmp/scans/a%20b.pdf"),
                                                          QStringLiteral("file:///tmp/scans/c.pdf")}));
        revealInFileManager(QList<QUrl>{QUrl(QStringLiteral("mailto:someone@example.com"))});
        // An absence cannot be waited for, so pending events run once and the count must still be
        // 1 from the first call.
        test::processPostedEvents();
        EXPECT_EQ(fileManager.shown.size(), 1) << "nothing to show, nothing asked";
    }
    EXPECT_TRUE(folders.opened.isEmpty());
    revealInFileManager(QStringLiteral("/tmp/scans/c.pdf"));
    ASSERT_TRUE(test::processEventsUntil([&] { return !folders.opened.isEmpty(); }));
    EXPECT_EQ(folders.opened.first(), QUrl::fromLocalFile(QStringLiteral("/tmp/scans")));
    // The handler applies to the whole process, but its receiver is a local of this test.
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
}

} // namespace
} // namespace kelvara

#include "FileManagerRevealTest.moc"
