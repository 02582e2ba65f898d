// The settings window and its panes over a temporary defaults file; the
// assistant pane shows a real endpoint on the loopback interface, which its
// controller runs as the program's does.
#include "gui/settings/SettingsWindow.h"

#include "core/foundation/environment/UserDefaults.h"
#include "core/mcp/McpServerController.h"
#include "core/mcp/MxMcpServer.h"
#include "core/settings/MxDefaults.h"
#include "gui/settings/GeneralScreen.h"
#include "gui/settings/McpScreen.h"
#include "gui/settings/OcrScreen.h"
#include "support/TestImages.h"
#include "support/Waiting.h"
#include "support/FreePort.h"
#include "support/McpProbe.h"

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QScreen>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace kelvara::test {
namespace {

using namespace Qt::Literals::StringLiterals;

// Server, controller and window work on one UserDefaults object, which is how a click in a pane
// reaches the server. Members go in reverse order of declaration: the window before the controller
// it points to, that before the server it refers to, and the folder last. Keep that order when
// adding members.
class SettingsWindowTest : public ::testing::Test
{
protected:
    SettingsWindowTest()
    {
        serverOptions.defaults = &defaults;
        // Keeps the token in a file of the temporary folder, so that a run leaves the keychain of
        // the user who starts the tests alone.
        serverOptions.tokenStore.useKeychain = false;
        serverOptions.tokenStore.fallbackFile = folder.filePath(QStringLiteral("token"));
        server = std::make_unique<MxMcpServer>(serverOptions);
        // As the program does from its launch on.
        endpoint = std::make_unique<McpServerController>(*server, &defaults);
        endpoint->follow();
    }
    // Runs before the members are destroyed, so the server stops while the controller, the window
    // and the defaults it was given still exist.
    ~SettingsWindowTest() override { server->stop(); }

    // Replaces the window of an earlier call, so a reference from that call is dead afterwards.
    // The new window is built before the old one is destroyed, as the assignment comes second.
    SettingsWindow &makeWindow(QStringList languages = {QStringLiteral("en-US"), QStringLiteral("de-DE")})
    {
        SettingsWindow::Options options;
        options.defaults = &defaults;
        options.mcpEndpoint = endpoint.get();
        options.languages = std::move(languages);
        options.checkForUpdates = [this] { ++updateChecks; };
        window = std::make_unique<SettingsWindow>(std::move(options));
        return *window;
    }

    // Looks a widget up by object name among the pane's descendants. A missing one is reported
    // with its name, but null is still returned, since EXPECT does not leave the function.
    template<typename T>
    T *find(const QString &pane, const char *name) const
    {
        T *widget = window->pane(pane)->findChild<T *>(QString::fromLatin1(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }

    // Declared ahead of the defaults, whose initialiser asks it for a path.
    QTemporaryDir folder;
    UserDefaults defaults{folder.filePath(QStringLiteral("kelvara.conf"))};
    MxMcpServer::Options serverOptions;
    std::unique_ptr<MxMcpServer> server;
    std::unique_ptr<McpServerController> endpoint;
    std::unique_ptr<SettingsWindow> window;
    int updateChecks = 0;
};

TEST_F(SettingsWindowTest, ShowsThePanesInOrderAndKeepsTheLastOne)
{
    SettingsWindow &settings = makeWindow();
    EXPECT_EQ(settings.paneIdentifiers(), (QStringList{u"general"_s, u"ocr"_s, u"mcp"_s}));
    EXPECT_EQ(settings.findChild<QAction *>(QStringLiteral("general"))->text(), QStringLiteral("General"));
    settings.showSettings();
    EXPECT_EQ(settings.currentPane(), QStringLiteral("general"));
    settings.findChild<QAction *>(QStringLiteral("ocr"))->trigger();
    settings.close();
    settings.showSettings();
    EXPECT_EQ(settings.currentPane(), QStringLiteral("ocr"));
    EXPECT_TRUE(settings.pane(QStringLiteral("ocr"))->isVisible());
}

// The window opens whole on the screen, whatever the desktop would do with
// a window left for it to place; on a screen lower than the window it is
// made lower.
TEST_F(SettingsWindowTest, OpensCentredOnTheScreenAndNoLargerThanIt)
{
    SettingsWindow &settings = makeWindow();
    settings.showSettings();
    const QRect screen = settings.screen()->availableGeometry();
    EXPECT_TRUE(screen.contains(settings.frameGeometry())) << settings.frameGeometry().height() << " > " << screen.height();
    // manhattanLength() adds the horizontal and the vertical distance: a centre 4 pixels to the
    // right and 6 down gives 10 and passes, 5 and 6 gives 11 and fails.
    EXPECT_LE((settings.frameGeometry().center() - screen.center()).manhattanLength(), 10); // give or take its frame
}

// The older scanner dialog is chosen when the scanner is first opened in a
// run: the hint says a change waits for the next start, as the reminders' does.
TEST_F(SettingsWindowTest, TheOlderScannerDialogsHintSaysWhenItTakesEffect)
{
    SettingsWindow &settings = makeWindow();
    settings.showSettings();
    QStringList hints;
    for (const QLabel *label : settings.pane(u"general"_s)->findChildren<QLabel *>())
        if (label->text().contains(u"scanner"_s, Qt::CaseInsensitive))
            hints.append(label->text());
    // Has to be an ASSERT: constFirst() below must not be called on an empty list.
    ASSERT_FALSE(hints.filter(u"scanner window"_s).isEmpty()) << hints.join(u'|').toStdString();
    EXPECT_TRUE(hints.filter(u"scanner window"_s).constFirst().contains(u"next start of Kelvara"_s)) << hints.join(u'|').toStdString();
}

// Each control stores its key at once, and a second model sees it.
TEST_F(SettingsWindowTest, EveryControlWritesItsKey)
{
    SettingsWindow &settings = makeWindow();
    settings.showSettings();
    // The expected value is the one after a single click, so a row also pins the default:
    // reminderActive expects false because it starts switched on, beta expects true because it
    // starts off. The control column serves twice, as the widget's object name and as the
    // MxDefaults property.
    const struct {
        const char *pane;
        const char *control;
        const char *key;
        QVariant expected;
    } toggles[] = {
        {"general", "reminderActive", "ReminderActive", false},
        {"general", "useLegacyScannerDialog", "UseLegacyScannerDialog", true},
        {"general", "automaticUpdates", "AutomaticallyDownloadUpdates", true},
        {"general", "beta", "Beta", true},
        {"ocr", "visionGuessLanguage", "VisionGuessLanguage", false},
        {"ocr", "visionBestRecognition", "VisionBest", false},
        {"ocr", "visionLanguageCorrection", "VisionLangCorrection", false},
        {"mcp", "mcpServerReadWrite", "McpServerReadWrite", true},
        {"mcp", "mcpServerScopeSelection", "McpServerScopeSelection", true},
    };
    for (const auto &row : toggles) {
        SCOPED_TRACE(row.control);
        settings.selectPane(QString::fromLatin1(row.pane));
        find<QCheckBox>(QString::fromLatin1(row.pane), row.control)->click();
        MxDefaults other(&defaults);
        EXPECT_EQ(MxDefaults::read(defaults, QLatin1String(row.key)).toBool(), row.expected.toBool());
        EXPECT_EQ(other.property(row.control).toBool(), row.expected.toBool());
    }
    settings.selectPane(QStringLiteral("general"));
    // Emitting activated() sends the signal of a user's choice without moving the box's own index,
    // so the index 1 expected of endOf further down has to come back from the stored key. Both
    // signals are sent with reminders off, since the table's first row switched them off.
    find<QComboBox>(QStringLiteral("general"), "reminderPeriod")->activated(2); // "quarter"
    auto *endOf = find<QComboBox>(QStringLiteral("general"), "reminderEndOf");
    endOf->activated(1);
    EXPECT_EQ(defaults.value(QStringLiteral("ReminderPeriod")).toInt(), 2);
    EXPECT_EQ(defaults.value(QStringLiteral("ReminderEndOf")).toInt(), 1);
    // Reminders off: the choices are greyed out but keep their values.
    EXPECT_FALSE(endOf->isEnabled());
    EXPECT_EQ(endOf->currentIndex(), 1);
    find<QCheckBox>(QStringLiteral("general"), "reminderActive")->click();
    EXPECT_TRUE(endOf->isEnabled());
    EXPECT_EQ(endOf->currentIndex(), 1);

    find<QPushButton>(QStringLiteral("general"), "checkForUpdates")->click();
    EXPECT_EQ(updateChecks, 1);

    settings.selectPane(QStringLiteral("ocr"));
    find<QComboBox>(QStringLiteral("ocr"), "visionLanguage")->activated(1);
    EXPECT_EQ(defaults.value(QStringLiteral("VisionLanguage")).toString(), QStringLiteral("de-DE"));
    // A write elsewhere shows at once.
    MxDefaults(&defaults).setVisionBestRecognition(true);
    // The table left this setting off, so a ticked box shows that the open pane followed a write
    // made through another MxDefaults, with no events run in between.
    EXPECT_TRUE(find<QCheckBox>(QStringLiteral("ocr"), "visionBestRecognition")->isChecked());
}

// Goes through the question twice. A click on the box just opens it: until the answer, the box
// stays unticked and the key is absent. click() returns while the question is still open, which
// lets the test inspect it and press a button.
TEST_F(SettingsWindowTest, TheCleanUpIsSwitchedOnOnlyAfterConfirmation)
{
    SettingsWindow &settings = makeWindow();
    settings.showSettings();
    auto *general = static_cast<GeneralScreen *>(settings.pane(QStringLiteral("general")));
    auto *cleanup = find<QCheckBox>(QStringLiteral("general"), "tempFolderCleanup");
    const struct {
        const char *name;
        bool confirm;
    } answers[] = {{"cancel", false}, {"confirm", true}};
    // Cancel has to come first. It leaves the box unticked and no key stored, which is what the
    // next round expects while its question is open; after a confirmed round, a click would switch
    // the clean-up off without asking.
    for (const auto &answer : answers) {
        SCOPED_TRACE(answer.name);
        cleanup->click();
        ASSERT_NE(general->cleanupConfirmation(), nullptr);
        EXPECT_FALSE(cleanup->isChecked());
        EXPECT_FALSE(defaults.contains(QStringLiteral("TempFolderCleanup")));
        QMessageBox *box = general->cleanupConfirmation();
        QAbstractButton *button = nullptr;
        for (QAbstractButton *candidate : box->buttons()) {
            // Takes the destructive button to confirm and a button without that role to cancel:
            // the role test gives true or false and is compared with the answer wanted, so the
            // wording of the buttons does not matter.
            if ((box->buttonRole(candidate) == QMessageBox::DestructiveRole) == answer.confirm)
                button = candidate;
        }
        ASSERT_NE(button, nullptr);
        button->click();
        // The question may go away only once events have run; box and its buttons must not be used
        // from here on.
        EXPECT_TRUE(processEventsUntil([&] { return general->cleanupConfirmation() == nullptr; }));
        EXPECT_EQ(cleanup->isChecked(), answer.confirm);
        EXPECT_EQ(MxDefaults(&defaults).tempFolderCleanup(), answer.confirm);
    }
    cleanup->click(); // off again: no question
    EXPECT_EQ(general->cleanupConfirmation(), nullptr);
    EXPECT_EQ(defaults.value(QStringLiteral("TempFolderCleanup")).toBool(), false);
}

// A stored code that is not offered selects nothing (index -1) and stays stored, so opening the
// pane does not lose it. With an empty list the picker still has one entry, en-US.
TEST_F(SettingsWindowTest, TheLanguagePickerOffersTheGivenLanguages)
{
    const struct {
        const char *name;
        QStringList languages;
        QVariant stored;
        QStringList offered;
        int selected;
    } cases[] = {
        {"nothing stored", {u"en-US"_s, u"de-DE"_s}, QVariant(), {u"en-US"_s, u"de-DE"_s}, 0},
        {"stored and offered", {u"en-US"_s, u"de-DE"_s}, QStringLiteral("de-DE"), {u"en-US"_s, u"de-DE"_s}, 1},
        {"stored, not offered", {u"en-US"_s, u"de-DE"_s}, QStringLiteral("xx-YY"), {u"en-US"_s, u"de-DE"_s}, -1},
        {"no languages", {}, QVariant(), {u"en-US"_s}, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share the fixture's defaults: without the remove, xx-YY of the third case
        // would still be stored in the fourth, which expects index 0.
        if (c.stored.isValid())
            defaults.setValue(QStringLiteral("VisionLanguage"), c.stored);
        else
            defaults.remove(QStringLiteral("VisionLanguage"));
        SettingsWindow &settings = makeWindow(c.languages);
        settings.showSettings();
        settings.selectPane(QStringLiteral("ocr"));
        auto *picker = find<QComboBox>(QStringLiteral("ocr"), "visionLanguage");
        QStringList offered;
        for (int i = 0; i < picker->count(); ++i)
            offered << picker->itemData(i).toString();
        EXPECT_EQ(offered, c.offered);
        EXPECT_EQ(picker->currentIndex(), c.selected);
        // A missing key reads as an invalid QVariant, equal to stored in the cases without a
        // value, so a default written on opening would show up here.
        EXPECT_EQ(defaults.value(QStringLiteral("VisionLanguage")), c.stored) << "showing stores nothing";
        for (const char *name : {"visionGuessLanguage", "visionBestRecognition", "visionLanguageCorrection"})
            EXPECT_TRUE(find<QCheckBox>(QStringLiteral("ocr"), name)->isChecked()) << name;
    }
    EXPECT_EQ(OcrScreen::displayName(QStringLiteral("de-DE")), QStringLiteral("German"));
}

// Follows the server through start, new token, port change and stop. The first three are waited
// for with events running; the stop is expected to be complete when click() returns.
TEST_F(SettingsWindowTest, TheAssistantPaneRunsTheEndpointWithTheShownToken)
{
    const int port = freePort();
    defaults.setValue(QStringLiteral("McpServerPort"), port);
    SettingsWindow &settings = makeWindow();
    settings.showSettings();
    settings.selectPane(QStringLiteral("mcp"));
    auto *pane = static_cast<McpScreen *>(settings.pane(QStringLiteral("mcp")));
    // The token may arrive only after events have run, and the steps below compare against it, so
    // the test ends here without one.
    ASSERT_TRUE(processEventsUntil([&] { return !pane->token().isEmpty(); }));
    const QString first = pane->token();
    EXPECT_EQ(first.size(), 26);
    auto *status = find<QLabel>(QStringLiteral("mcp"), "mcpStatus");
    EXPECT_EQ(status->text(), QStringLiteral("stopped"));
    EXPECT_FALSE(find<QLabel>(QStringLiteral("mcp"), "mcpUrl")->isVisible());

    find<QCheckBox>(QStringLiteral("mcp"), "mcpServerEnabled")->click();
    EXPECT_TRUE(defaults.boolValue(QStringLiteral("McpServerEnabled")));
    ASSERT_TRUE(processEventsUntil([&] { return server->status().kind == MxMcpServer::Status::Kind::running; }));
    EXPECT_EQ(status->text(), QStringLiteral("running on port %1").arg(port));
    EXPECT_FALSE(find<QLineEdit>(QStringLiteral("mcp"), "mcpServerPort")->isEnabled());
    EXPECT_TRUE(find<QLabel>(QStringLiteral("mcp"), "mcpUrl")->isVisible());
    EXPECT_EQ(find<QLabel>(QStringLiteral("mcp"), "mcpToken")->text(), first);
    EXPECT_EQ(mcpInitializeStatus(port, first), 200);
    settings.resize(560, 900);
    processPostedEvents();
    writeTestImage(settings, QStringLiteral("settings/mcp-running"));

    pane->regenerate();
    // Both conditions are needed: the token may change before the server is back up, and the
    // server already counted as running before the change.
    ASSERT_TRUE(processEventsUntil([&] {
        return pane->token() != first && server->status().kind == MxMcpServer::Status::Kind::running;
    }));
    EXPECT_EQ(mcpInitializeStatus(port, first), 401);
    EXPECT_EQ(mcpInitializeStatus(port, pane->token()), 200);
    EXPECT_TRUE(find<QPlainTextEdit>(QStringLiteral("mcp"), "mcpSnippet")->toPlainText().contains(pane->token()));

    // A port changed elsewhere while it runs moves the server.
    const int moved = freePort();
    MxDefaults(&defaults).setMcpServerPort(moved);
    // The server counts as running on the old port too, so the new port has to be part of the
    // condition.
    ASSERT_TRUE(processEventsUntil([&] {
        return server->status().kind == MxMcpServer::Status::Kind::running && server->status().port == moved;
    }));
    EXPECT_EQ(mcpInitializeStatus(moved, pane->token()), 200);

    find<QCheckBox>(QStringLiteral("mcp"), "mcpServerEnabled")->click();
    EXPECT_EQ(server->status().kind, MxMcpServer::Status::Kind::stopped);
    EXPECT_EQ(status->text(), QStringLiteral("stopped"));
}

// The endpoint, the texts and the server agree on the port a stored value
// below 1 stands for; the field shows what is stored.
TEST_F(SettingsWindowTest, APortBelowOneGivesTheDefaultEndpoint)
{
    defaults.setValue(QStringLiteral("McpServerPort"), 0);
    SettingsWindow &settings = makeWindow();
    settings.showSettings();
    settings.selectPane(QStringLiteral("mcp"));
    auto *pane = static_cast<McpScreen *>(settings.pane(QStringLiteral("mcp")));
    // The server is not switched on here: the address and the snippet come from the stored port
    // alone, 0 giving 28282.
    EXPECT_EQ(pane->endpointURL(), QStringLiteral("http://127.0.0.1:28282/mcp"));
    EXPECT_EQ(find<QLineEdit>(QStringLiteral("mcp"), "mcpServerPort")->text(), QStringLiteral("0"));
    EXPECT_TRUE(pane->snippet(McpSetupSnippets::SetupVariant::manual).startsWith(
        QStringLiteral("URL: http://127.0.0.1:28282/mcp\n")));
}

TEST_F(SettingsWindowTest, RendersThePanes)
{
    SettingsWindow &settings = makeWindow();
    settings.showSettings();
    for (const QString &pane : settings.paneIdentifiers()) {
        settings.selectPane(pane);
        // Lets pending layout work run first, or the image could show the pane half laid out.
        processPostedEvents();
        EXPECT_TRUE(writeTestImage(settings, QStringLiteral("settings/") + pane));
    }
}

} // namespace
} // namespace kelvara::test
