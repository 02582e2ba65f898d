// New libraries made with the built program on a display of the test's own,
// as a user makes them: from the first-launch window and from the File menu,
// through the real creation panel, typed into with xdotool. Each new library
// passes the integrity check and opens again, its workspace id answered to
// the script command.
#include "ProgramHome.h"
#include "VirtualDisplay.h"

#include "core/storage/MxStorageSystem.h"
#include "core/storage/SyncInfoFile.h"
#include "core/sync/LibraryIntegrityCheck.h"
#include "support/dbus/FakeNotificationServer.h"

#include <QDir>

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

} // namespace
} // namespace kelvara
