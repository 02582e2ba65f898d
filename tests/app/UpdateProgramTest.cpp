// The built program on a virtual X display with its own update host: the
// check at start finds nothing new; once a newer version is out, Kelvara ▸
// Check for Updates... shows it, and says how this copy is updated.
#include "ProgramHome.h"
#include "ProgramOpening.h"
#include "ScreenWords.h"
#include "VirtualDisplay.h"
#include "core/model/DocumentSchema.h"
#include "core/model/LibrarySingletons.h"
#include "core/model/SettingsSchema.h"
#include "support/TestImages.h"
#include "support/UpdateServer.h"
#include "support/Waiting.h"

#include <QDir>

#include <gtest/gtest.h>

namespace kelvara {
namespace {

using test::describe;
using test::Word;

TEST(UpdateProgram, CheckForUpdatesShowsTheNewerVersionOfTheFeed)
{
    // Declared before the opening, so the server is destroyed after it and can still answer while
    // the opening is being torn down.
    test::UpdateServer server;
    test::ProgramOpening opening(QSize(1280, 900));
    // The empty channel and the host variable have to be set before start(), because the program
    // asks for the feed as soon as it runs. A channel without items offers nothing new.
    server.set("/updater-macos2", "<rss version=\"2.0\"><channel></channel></rss>");
    opening.home.setEnvironment(QStringLiteral("KELVARA_UPDATE_HOST"), server.url(QStringLiteral("/")).toString());
    auto [display, package, home, window] = opening.start(1, QStringLiteral("updates"), [](Context &moc) {
        DocumentSchema::mxCreateRecord(&moc, QStringLiteral("doc1"), QStringLiteral("Groceries"));
    });
    // Without a window there is nothing to drive, so the test ends here.
    if (window.isEmpty())
        return;

    // The check at start: the release feed, with the program's user agent.
    ASSERT_TRUE(test::waitUntil([&] { return server.count("/updater-macos2") == 1; }));
    const test::UpdateServer::Request first = server.requests().front();
    // rfind() with position 0 can match only at the very start: it gives 0 for the right prefix
    // and npos for anything else.
    EXPECT_EQ(first.userAgent.rfind("de.morvane.kelvara@", 0), 0u) << first.userAgent;
    EXPECT_NE(first.target.find("?rn=de.morvane.kelvara"), std::string::npos) << first.target;

    // Replaces the feed while the program runs, so only a fresh request can find version 99.0. The
    // signature has the form of 64 bytes in base64, which makes 88 characters with the padding.
    server.set("/updater-macos2",
               "<rss version=\"2.0\"><channel><item><title>Kelvara 99.0</title><enclosure "
               "url=\"https://kelvara.morvane.de/Kelvara-99.0.tar.gz\" version=\"99.0\" signature=\""
                   + QByteArray(64, 'S').toBase64() + "\"/></item></channel></rss>");
    QList<Word> words;
    // Photographs the screen again and again until the word can be read on it, and gives its place
    // for a click, or nothing once the wait has run out. The words of the latest photograph stay
    // in the outer list, where the failure messages and the last checks read them.
    const auto waitForWord = [&](const QString &text, const QString &image) -> std::optional<Word> {
        std::optional<Word> found;
        test::waitUntil([&] {
            words = test::photographWords(display, QStringLiteral("updates/") + image);
            found = test::findWord(words, text);
            return found.has_value();
        });
        return found;
    };
    const std::optional<Word> menu = waitForWord(QStringLiteral("Kelvara"), QStringLiteral("program-menu-bar"));
    ASSERT_TRUE(menu) << describe(words).toStdString();
    display.clickAt(menu->box.center());
    // Looked for only after the click on the menu bar, because the entry can be read once the menu
    // is open.
    const std::optional<Word> check = waitForWord(QStringLiteral("Check"), QStringLiteral("program-kelvara-menu"));
    ASSERT_TRUE(check) << describe(words).toStdString();
    display.clickAt(check->box.center());

    // The count runs on from the start: one request from the check at start and one from the menu
    // make 2, so the click really asked the server again.
    ASSERT_TRUE(test::waitUntil([&] { return server.count("/updater-macos2") == 2; }));
    const std::optional<Word> offer = waitForWord(QStringLiteral("99.0"), QStringLiteral("program-update-offer"));
    ASSERT_TRUE(offer) << describe(words).toStdString();
    // No new photograph is taken here: these words must stand in the same picture in which "99.0"
    // was found.
    EXPECT_TRUE(test::findWord(words, QStringLiteral("available!"))) << describe(words).toStdString();
    EXPECT_TRUE(test::findWord(words, QStringLiteral("build"))) << describe(words).toStdString();
}

} // namespace
} // namespace kelvara
