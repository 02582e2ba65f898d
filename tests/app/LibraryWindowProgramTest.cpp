// The built program on a virtual X display of the test's own, driven as a
// user would drive it: its windows are found by title, keys are typed with
// xdotool and the screen is photographed into <build>/test-images/.
#include "ProgramHome.h"
#include "VirtualDisplay.h"
#include "support/storage/Package.h"

#include <gtest/gtest.h>

namespace kelvara {
namespace {

using test::ProgramHome;
using test::VirtualDisplay;

// The program on `display`, opening `package` as its last library.
void startOn(ProgramHome &home, const VirtualDisplay &display, const QUrl &package)
{
    test::showProgramOn(home, display);
    home.setDefault(QStringLiteral("MVPrefLastOpenDocumentURL"), package.toString());
    home.setDefault(QStringLiteral("Debug"), true); // "Menu will open" is a debug line
    home.start();
}

TEST(ProgramWindow, APlainLibraryShowsItsWindowWithItsMenus)
{
    const VirtualDisplay display;
    if (!display.isRunning())
        GTEST_SKIP() << "no Xvfb or xdotool";
    test::Package package;
    ProgramHome home;
    startOn(home, display, package.url());
    ASSERT_TRUE(home.waitForLogLine(QStringLiteral("#startup Remove overlay"))) << home.logText().toStdString();
    // The sidebar has its tree once its first node is selected.
    ASSERT_TRUE(home.waitForLogLine(QStringLiteral("#tree selectedNode <MVTreeObject: uid=all>")))
        << home.logText().toStdString();
    const QString window = display.findWindow(QStringLiteral("^Test$"));
    ASSERT_FALSE(window.isEmpty()) << home.logText().toStdString();
    EXPECT_TRUE(display.photograph(QStringLiteral("program-library-window")));

    // The first menu opens under the pointer, the arrow keys go on to the
    // Edit menu, whose items the window's targets validated.
    display.run(QStringLiteral("xdotool"), {QStringLiteral("windowfocus"), QStringLiteral("--sync"), window});
    display.run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QStringLiteral("--window"), window,
                                            QStringLiteral("30"), QStringLiteral("10"), QStringLiteral("click"),
                                            QStringLiteral("1")});
    ASSERT_TRUE(home.waitForLogLine(QStringLiteral("Menu will open"))) << home.logText().toStdString();
    display.run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Right"), QStringLiteral("Right")});
    ASSERT_TRUE(test::waitUntil([&] { return home.logText().count(QStringLiteral("Menu will open")) >= 3; }));
    EXPECT_TRUE(display.photograph(QStringLiteral("program-library-window-menu")));
    display.run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Escape")});
    EXPECT_TRUE(home.quit()) << home.logText().toStdString();
}

TEST(ProgramWindow, AnEncryptedLibraryAsksForItsPasswordUntilTheRightOneIsTyped)
{
    const VirtualDisplay display;
    if (!display.isRunning())
        GTEST_SKIP() << "no Xvfb or xdotool";
    test::PackageFolder folder;
    const auto storage = std::make_shared<MxStorageSystem>(folder.url());
    ASSERT_TRUE(storage->writeReadme().ok());
    ASSERT_TRUE(storage->createInfoFile(QStringLiteral("0secret000000000000000001"), std::nullopt,
                                        QStringLiteral("right"))
                    .ok());
    ProgramHome home;
    startOn(home, display, folder.url());
    ASSERT_TRUE(home.waitForLogLine(QStringLiteral("#startup Show password overlay"))) << home.logText().toStdString();
    const QString window = display.findWindow(QStringLiteral("^Test$"));
    ASSERT_FALSE(window.isEmpty()) << home.logText().toStdString();
    EXPECT_TRUE(display.photograph(QStringLiteral("program-password-screen")));

    display.typeLine(window, QStringLiteral("wrong"));
    ASSERT_TRUE(home.waitForLogLine(QStringLiteral("Unlock error"))) << home.logText().toStdString();
    EXPECT_FALSE(home.logText().contains(QStringLiteral("#startup Remove overlay")));
    EXPECT_TRUE(display.photograph(QStringLiteral("program-password-screen-wrong")));

    display.typeLine(window, QStringLiteral("right"));
    ASSERT_TRUE(home.waitForLogLine(QStringLiteral("#startup Remove overlay"))) << home.logText().toStdString();
    EXPECT_TRUE(home.logText().contains(QStringLiteral("Unlock successful")));
    EXPECT_TRUE(display.photograph(QStringLiteral("program-encrypted-library-window")));
    EXPECT_TRUE(home.quit()) << home.logText().toStdString();
}

} // namespace
} // namespace kelvara
