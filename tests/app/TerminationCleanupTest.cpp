/*
 * Runs the cleanup done at quitting against the real clipboard and against folders below a
 * QTemporaryDir, so that nothing outside the test's root is touched on disk. Each test builds its
 * defaults and its private temporary folder first and hands both to the TerminationCleanup, which
 * therefore has to be made last. The outcome is read from what remains on the clipboard or disk,
 * and in the first two tests also from the log lines caught by a LogRecorder.
 */
#include "app/TerminationCleanup.h"

#include "core/foundation/environment/UserDefaults.h"
#include "core/foundation/files/PrivateTemporaryFolder.h"
#include "core/foundation/types/PasteboardTypes.h"

#include "AppTesting.h"
#include "support/LogRecorder.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QMimeData>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace kelvara {
namespace {

TEST(TerminationCleanup, OnlyTheApplicationsOwnDataLeavesTheClipboard)
{
    QTemporaryDir root;
    UserDefaults defaults(root.filePath(QStringLiteral("defaults.conf")));
    PrivateTemporaryFolder temporary(root.path());
    const TerminationCleanup cleanup(defaults, {root.filePath(QStringLiteral("support")), &temporary});
    QClipboard *clipboard = QGuiApplication::clipboard();
    test::LogRecorder log;

    // The clipboard takes ownership of the mime data in setMimeData(), so the test does not delete
    // it. The text beside the program's own type shows that one format of its own is enough for
    // the whole content to go.
    auto *own = new QMimeData;
    own->setData(PasteboardType::documentV2, "[{}]");
    own->setText(QStringLiteral("a document"));
    clipboard->setMimeData(own);
    cleanup.clearPasteboards();
    // A cleared clipboard may answer with no object or with one that has no formats; both count as
    // empty.
    const QMimeData *left = clipboard->mimeData();
    EXPECT_TRUE(!left || left->formats().isEmpty());
    EXPECT_TRUE(log.contains(QStringLiteral("clearPasteboards: Cleared general pasteboard (contained our data)")));

    // Emptied so that the last check sees only what the second call logs: with foreign text on the
    // clipboard it must leave no line at all.
    log.clear();
    clipboard->setText(QStringLiteral("copied in another program"));
    cleanup.clearPasteboards();
    EXPECT_EQ(clipboard->text(), QStringLiteral("copied in another program"));
    EXPECT_TRUE(log.messages().isEmpty());
}

TEST(TerminationCleanup, TemporaryFoldersGoAndTheDatabasesOnlyWithTheirSetting)
{
    // The setting decides only about "data": "tmp" and the private folder are gone in all three
    // cases. With the setting on, dataKept is false; without a "tmp" folder, the log names it as
    // missing instead of removed.
    const struct {
        const char *name;
        bool cleanupSetting;
        bool tmpExists;
        bool dataKept;
        const char *tmpLine;
    } cases[] = {
        {"setting off", false, true, true, "removeDirectory: Removed folder at "},
        {"setting on", true, true, false, "removeDirectory: Removed folder at "},
        {"no tmp folder", false, false, true, "removeDirectory: Folder does not exist at "},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir root;
        const QString support = root.filePath(QStringLiteral("support"));
        PrivateTemporaryFolder temporary(root.path());
        // Asked for before the cleanup, since the path is needed afterwards to see that the folder
        // has gone.
        const QString systemTemporary = temporary.path().value();
        if (c.tmpExists)
            test::makeFolderWithFile(support + QStringLiteral("/tmp/lib1"));
        test::makeFolderWithFile(support + QStringLiteral("/data/hash"));
        test::makeFolderWithFile(systemTemporary);
        UserDefaults defaults(root.filePath(QStringLiteral("defaults.conf")));
        defaults.setValue(QStringLiteral("TempFolderCleanup"), c.cleanupSetting);
        // Recording starts right before the cleanup, so the first and last lines checked below are
        // the cleanup's own and not those of the setup.
        test::LogRecorder log;

        TerminationCleanup(defaults, {support, &temporary}).performTerminationCleanup();

        EXPECT_FALSE(QFile::exists(support + QStringLiteral("/tmp")));
        EXPECT_EQ(QFile::exists(support + QStringLiteral("/data/hash/file")), c.dataKept);
        EXPECT_FALSE(QFile::exists(systemTemporary));
        const QStringList lines = log.messages();
        EXPECT_EQ(lines.first(), QStringLiteral("performTerminationCleanup: Starting cleanup"));
        EXPECT_EQ(lines.last(), QStringLiteral("performTerminationCleanup: Cleanup completed"));
        // The whole line has to match, prefix and path together: "Removed folder at" or "Folder
        // does not exist at", followed by the support folder's "/tmp".
        EXPECT_TRUE(lines.contains(QString::fromUtf8(c.tmpLine) + support + QStringLiteral("/tmp")));
        // Compared with the setting itself, so the line must be there when it is on and must be
        // absent when it is off.
        EXPECT_EQ(lines.contains(QStringLiteral(
                      "performTerminationCleanup: Cleaning up data folder (tempFolderCleanup enabled)")),
                  c.cleanupSetting);
    }
}

TEST(TerminationCleanup, ALinkInPlaceOfTheTemporaryFolderGoesButNotWhatItPointsTo)
{
    QTemporaryDir root;
    const QString elsewhere = root.filePath(QStringLiteral("elsewhere"));
    test::makeFolderWithFile(elsewhere);
    const QString support = root.filePath(QStringLiteral("support"));
    // QFile::link() makes no parent folders, so the support folder has to exist before the link is
    // put into it.
    QDir().mkpath(support);
    ASSERT_TRUE(QFile::link(elsewhere, support + QStringLiteral("/tmp")));
    UserDefaults defaults(root.filePath(QStringLiteral("defaults.conf")));

    PrivateTemporaryFolder temporary(root.path());
    TerminationCleanup(defaults, {support, &temporary}).performTerminationCleanup();

    // isSymLink() looks at the link itself. An exists() check follows it, and would also be false
    // for a link left behind whose target had been deleted.
    EXPECT_FALSE(QFileInfo(support + QStringLiteral("/tmp")).isSymLink());
    EXPECT_TRUE(QFile::exists(elsewhere + QStringLiteral("/file")));
}

// Another local user links the shared temporary folder's names at their own
// choice of folder before the program starts: quitting removes only the
// process's own folder, and inside it removes links, never what they name.
TEST(TerminationCleanup, QuittingRemovesOnlyTheProcesssOwnTemporaryFolder)
{
    QTemporaryDir root;
    const QString victim = root.filePath(QStringLiteral("victim"));
    test::makeFolderWithFile(victim);
    const QString tmp = root.filePath(QStringLiteral("tmp"));
    QDir().mkpath(tmp);
    // The link is in place before the PrivateTemporaryFolder is made on the same folder, so the
    // name is already taken when the private path is chosen.
    ASSERT_TRUE(QFile::link(victim, tmp + QStringLiteral("/de.morvane.kelvara")));
    PrivateTemporaryFolder temporary(tmp);
    const QString own = temporary.path().value();
    // A second link, this time inside the process's own folder: removing that folder has to take
    // the link away without descending into the victim.
    ASSERT_TRUE(QFile::link(victim, own + QStringLiteral("/planted")));
    UserDefaults defaults(root.filePath(QStringLiteral("defaults.conf")));
    TerminationCleanup(defaults, {root.filePath(QStringLiteral("support")), &temporary}).performTerminationCleanup();

    EXPECT_TRUE(QFile::exists(victim + QStringLiteral("/file")));
    // The outer link is not the process's own, so it stays just as the victim's file does.
    EXPECT_TRUE(QFileInfo(tmp + QStringLiteral("/de.morvane.kelvara")).isSymLink());
    EXPECT_FALSE(QFileInfo::exists(own));
    // Compared by address: the default folders must refer to the one shared object, not to another
    // that stands for an equal path.
    EXPECT_EQ(TerminationCleanup::defaultFolders().temporary, &PrivateTemporaryFolder::shared());
}

} // namespace
} // namespace kelvara
