// New libraries made with the built program on a display of the test's own,
// as a user makes them: from the first-launch window and from the File menu,
// through the real creation panel, typed into with xdotool; a sample library
// shows its made-up documents with their files. Each new library
// passes the integrity check and opens again, its workspace id answered to
// the script command.
#include "MenuWalk.h"
#include "ProgramHome.h"
#include "ScreenWords.h"
#include "VirtualDisplay.h"

#include "core/storage/MxStorageSystem.h"
#include "core/storage/SyncInfoFile.h"
#include "core/sync/LibraryIntegrityCheck.h"
#include "support/dbus/FakeNotificationServer.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace kelvara {
namespace {

using test::ProgramHome;
using test::VirtualDisplay;

const QString kPassword = QStringLiteral("Tr0ub4dor&3");

class CreateLibraryProgram : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!display.isRunning())
            GTEST_SKIP() << "no Xvfb or xdotool";
        if (!test::FakeNotificationServer::sessionBusAvailable())
            GTEST_SKIP() << "no session bus (run under dbus-run-session)";
        // The panel starts in the Documents folder.
        ASSERT_TRUE(QDir().mkpath(documents()));
        test::showProgramOn(home, display);
    }

    QString documents() const { return home.path(QStringLiteral("home/Documents")); }
    QString log() const { return home.logText(); }

    // The creation panel, once it shows: its name field has the focus and
    // its proposed name selected.
    QString creationPanel() const { return display.findWindow(QStringLiteral("^(Save As|Save)$")); }

    // Types the name, and with a password turns encryption on (the switch is
    // fourth after the name field: storage type, currency, the rate field),
    // types the password twice, and accepts the panel.
    void fillPanel(const QString &panel, const QString &name, const QString &password) const
    {
        display.focus(panel);
        display.type(name);
        if (!password.isEmpty()) {
            display.keys({QStringLiteral("Tab"), QStringLiteral("Tab"), QStringLiteral("Tab"), QStringLiteral("Tab"),
                          QStringLiteral("space")});
            display.type(password);
            display.keys({QStringLiteral("Tab")});
            display.type(password);
        }
        display.photograph(password.isEmpty() ? QStringLiteral("program-create-panel-plain")
                                              : QStringLiteral("program-create-panel-encrypted"));
        display.keys({QStringLiteral("Return")});
    }

    // The password entry in the window of the library `name`, answered.
    void unlock(const QString &name) const
    {
        ASSERT_TRUE(home.waitForLogLine(QStringLiteral("#startup Show password overlay"))) << log().toStdString();
        const QString window = display.findWindow(u'^' + name + u'$');
        ASSERT_FALSE(window.isEmpty());
        display.focus(window);
        display.photograph(QStringLiteral("program-unlock"));
        display.type(kPassword);
        display.keys({QStringLiteral("Return")});
    }

    // The library passes the integrity check (read with its password when
    // it has one) and its workspace id.
    static QString verify(const QString &path, const QString &password)
    {
        MxStorageSystem storage(QUrl::fromLocalFile(path));
        const Result<SyncInfoFile> info = storage.readInfo();
        EXPECT_TRUE(info.ok());
        if (!info.ok())
            return {};
        EXPECT_EQ(info.value().encryption.has_value(), !password.isEmpty());
        if (info.value().encryption) {
            const Result<std::optional<SymmetricKey>> key = storage.mxRestoreKey(password, *info.value().encryption);
            EXPECT_TRUE(key.ok() && key.value().has_value());
            if (key.ok())
                storage.setEncryptionKey(key.value());
        }
        const std::optional<LibraryVerificationResult> result = runLibraryVerification(storage);
        EXPECT_TRUE(result.has_value());
        if (result) {
            EXPECT_EQ(result->transactionsChecked, 1);
            EXPECT_EQ(result->transactionErrors, 0);
            EXPECT_EQ(result->hashMismatches, 0);
            EXPECT_TRUE(result->missingAssets.isEmpty());
        }
        return info.value().workspaceId;
    }

    // The program started on the library: it reaches ready (with the
    // password typed into its window) and answers the workspace id.
    void reopen(const QString &path, const QString &name, const QString &password, const QString &workspaceId)
    {
        home.setDefault(QStringLiteral("MVPrefLastOpenDocumentURL"), QUrl::fromLocalFile(path).toString());
        // The lines waited for are this run's.
        QFile::remove(home.logPath());
        home.start();
        if (!password.isEmpty())
            unlock(name);
        ASSERT_TRUE(home.waitForLogLine(QStringLiteral("\u2192 ready"))) << log().toStdString();
        const ProgramHome::Run answer = home.run({QStringLiteral("--script"), QStringLiteral("workspace-id")});
        EXPECT_EQ(answer.exitCode, 0) << answer.errors.toStdString();
        EXPECT_EQ(answer.output, QString(workspaceId + u'\n'));
        EXPECT_TRUE(home.quit()) << log().toStdString();
    }

    VirtualDisplay display;
    ProgramHome home;
};

TEST_F(CreateLibraryProgram, APlainLibraryFromTheFirstLaunchWindow)
{
    home.start();
    const QString welcome = display.findWindow(QStringLiteral("^Kelvara$"));
    ASSERT_FALSE(welcome.isEmpty()) << log().toStdString();
    display.focus(welcome);
    display.photograph(QStringLiteral("program-first-launch"));
    // Open has the focus; the New button is next.
    display.keys({QStringLiteral("Tab"), QStringLiteral("space")});
    const QString panel = creationPanel();
    ASSERT_FALSE(panel.isEmpty()) << log().toStdString();
    fillPanel(panel, QStringLiteral("Plain Books"), QString());

    const QString path = documents() + QStringLiteral("/Plain Books.kelvara-space");
    ASSERT_TRUE(home.waitForLogLine(QStringLiteral("\u2192 ready"))) << log().toStdString();
    display.photograph(QStringLiteral("program-created-plain"));
    EXPECT_TRUE(home.quit()) << log().toStdString();

    const QString workspaceId = verify(path, QString());
    ASSERT_EQ(workspaceId.size(), 26);
    reopen(path, QStringLiteral("Plain Books"), QString(), workspaceId);
}

TEST_F(CreateLibraryProgram, AnEncryptedLibraryFromTheFileMenu)
{
    home.start();
    const QString welcome = display.findWindow(QStringLiteral("^Kelvara$"));
    ASSERT_FALSE(welcome.isEmpty()) << log().toStdString();
    display.focus(welcome);
    // The first menu opens under the pointer; the arrow keys go on to File,
    // whose first item is New Library.
    display.click(welcome, 12, 10);
    display.keys({QStringLiteral("Right")});
    display.photograph(QStringLiteral("program-file-menu"));
    display.keys({QStringLiteral("Return")});
    const QString panel = creationPanel();
    ASSERT_FALSE(panel.isEmpty()) << log().toStdString();
    fillPanel(panel, QStringLiteral("Secret Books"), kPassword);

    const QString path = documents() + QStringLiteral("/Secret Books.kelvara-space");
    unlock(QStringLiteral("Secret Books"));
    ASSERT_TRUE(home.waitForLogLine(QStringLiteral("\u2192 ready"))) << log().toStdString();
    EXPECT_TRUE(home.quit()) << log().toStdString();

    const QString workspaceId = verify(path, kPassword);
    ASSERT_EQ(workspaceId.size(), 26);
    reopen(path, QStringLiteral("Secret Books"), kPassword, workspaceId);
}

// The number of stored files (assets) of the package at `path`.
int assetFiles(const QString &path)
{
    int count = 0;
    QDirIterator it(path + QStringLiteral("/assets"), {QStringLiteral("*.dat")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        ++count;
    }
    return count;
}

TEST_F(CreateLibraryProgram, ASampleLibraryFromTheFileMenuShowsItsDocumentsWithTheirFiles)
{
    if (QStandardPaths::findExecutable(QStringLiteral("tesseract")).isEmpty())
        GTEST_SKIP() << "no tesseract";
    // The menu's active item is logged in debug mode, whose panel starts in
    // the Downloads folder.
    home.setDefault(QStringLiteral("Debug"), true);
    const QString downloads = home.path(QStringLiteral("home/Downloads"));
    ASSERT_TRUE(QDir().mkpath(downloads));
    home.start();
    const QString welcome = display.findWindow(QStringLiteral("^Kelvara$"));
    ASSERT_FALSE(welcome.isEmpty()) << log().toStdString();
    display.focus(welcome);

    // File ▸ New Sample Library…: the first menu opens under the pointer,
    // Right goes on to File, Down walks it to the item.
    const QString opened = test::openFileMenu(home, display, welcome, 12);
    ASSERT_TRUE(opened.isEmpty()) << opened.toStdString() << log().toStdString();
    const QString walked = test::walkMenuTo(home, display, QStringLiteral("Down"), QStringLiteral("New Sample Library..."));
    ASSERT_TRUE(walked.isEmpty()) << walked.toStdString() << log().toStdString();
    display.photograph(QStringLiteral("program-sample-menu"));
    display.keys({QStringLiteral("Return")});

    // The panel: the name, then three documents in place of 250 (the count
    // is fourth after the name field: storage type, currency, the rate field).
    const QString panel = display.findWindow(QStringLiteral("^New Sample Library$"));
    ASSERT_FALSE(panel.isEmpty()) << log().toStdString();
    display.focus(panel);
    display.type(QStringLiteral("Sample Books"));
    display.keys({QStringLiteral("Tab"), QStringLiteral("Tab"), QStringLiteral("Tab"), QStringLiteral("Tab"),
                  QStringLiteral("ctrl+a")});
    display.type(QStringLiteral("3"));
    display.photograph(QStringLiteral("program-sample-panel"));
    display.keys({QStringLiteral("Return")});

    // Opened once written; its documents get their files on the import queue.
    const QString path = downloads + QStringLiteral("/Sample Books.kelvara-space");
    ASSERT_TRUE(home.waitForLogLine(QStringLiteral("\u2192 ready"))) << log().toStdString();
    ASSERT_TRUE(home.waitForLogLine(QStringLiteral("#arrayController arranged 3 documents"))) << log().toStdString();
    ASSERT_TRUE(test::waitUntil([&] { return assetFiles(path) == 3; })) << assetFiles(path) << " files\n"
                                                                          << log().toStdString();
    EXPECT_FALSE(QFileInfo::exists(path + QStringLiteral("/fake.json")));
    const QString window = display.findWindow(QStringLiteral("^Sample Books$"));
    ASSERT_FALSE(window.isEmpty()) << log().toStdString();
    display.focus(window);

    // A row clicked shows its invoice in the viewer.
    std::optional<test::Word> row;
    QList<test::Word> words;
    ASSERT_TRUE(test::waitUntil([&] {
        words = test::photographWords(display, QStringLiteral("program-sample-list"));
        for (const test::Word &word : words) {
            if (word.text.startsWith(QStringLiteral("INV-")))
                row = word;
        }
        return row.has_value();
    })) << test::describe(words).toStdString();
    display.xdotool({QStringLiteral("mousemove"), QString::number(row->box.center().x()),
                     QString::number(row->box.center().y())});
    display.xdotool({QStringLiteral("click"), QStringLiteral("1")});
    EXPECT_TRUE(test::waitUntil([&] {
        words = test::photographWords(display, QStringLiteral("program-sample-viewer"));
        return test::findWord(words, QStringLiteral("Invoice"), row->box.right()).has_value();
    })) << test::describe(words).toStdString();
    EXPECT_TRUE(home.quit()) << log().toStdString();

    MxStorageSystem storage(QUrl::fromLocalFile(path));
    const std::optional<LibraryVerificationResult> result = runLibraryVerification(storage);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->transactionErrors, 0);
    EXPECT_EQ(result->hashMismatches, 0);
    EXPECT_TRUE(result->missingAssets.isEmpty());
}

} // namespace
} // namespace kelvara
