/*
 * Checks the texts the About window derives from the bundle information, then drives the real
 * window: its fixed size, its buttons and what they put on the clipboard or open. The text cases
 * need no window, while the second test shows one, closes it and shows it again, so its steps
 * build on each other.
 */
#include "app/AboutWindow.h"

#include "core/foundation/environment/BundleInfo.h"

#include "AppTesting.h"
#include "support/TestImages.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPushButton>

#include <gtest/gtest.h>

namespace kelvara {
namespace {

TEST(AboutWindow, VersionTextsSayUnknownForWhatIsMissing)
{
    const QString version = QStringLiteral("CFBundleShortVersionString"), build = QStringLiteral("CFBundleVersion");
    // A build given as the number 812 counts as missing, since just a text is accepted; the label
    // then reads as if there were no build.
    const struct {
        const char *name;
        QVariantMap info;
        const char *label;
        const char *copied;
    } cases[] = {
        {"both", {{version, QStringLiteral("2.5")}, {build, QStringLiteral("812")}}, "Version 2.5 (812)", "Version 2.5+812"},
        {"no build", {{version, QStringLiteral("2.5")}}, "Version 2.5 (Unknown)", "Version 2.5+Unknown"},
        {"build not a text", {{version, QStringLiteral("2.5")}, {build, 812}}, "Version 2.5 (Unknown)",
         "Version 2.5+Unknown"},
        {"nothing", {}, "Version Unknown (Unknown)", "Version Unknown+Unknown"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AboutWindow::versionLabel(c.info), QString::fromUtf8(c.label));
        EXPECT_EQ(AboutWindow::versionCopyText(c.info), QString::fromUtf8(c.copied));
    }
}

TEST(AboutWindow, OneFixedWindowWhoseVersionCopiesAndWhoseLinksOpen)
{
    AboutWindow *window = AboutWindow::showAboutWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowTitle(), QStringLiteral("About"));
    EXPECT_EQ(window->size(), QSize(400, 400));
    EXPECT_EQ(window->minimumSize(), window->maximumSize());
    EXPECT_FALSE(window->windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_FALSE(window->windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_EQ(window->versionButton()->text(), AboutWindow::versionLabel(mainBundleInfo()));
    test::writeTestImage(*window, QStringLiteral("app-about-window"));

    window->close();
    // Closing must not destroy the window: showing it again has to give back the same pointer.
    EXPECT_EQ(AboutWindow::showAboutWindow(), window);
    EXPECT_TRUE(window->isVisible());

    // Puts a different text on the clipboard first, so the check below can succeed through the
    // click alone.
    QGuiApplication::clipboard()->setText(QStringLiteral("something else"));
    window->versionButton()->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), AboutWindow::versionCopyText(mainBundleInfo()));

    test::LinkCatcher catcher;
    window->privacyButton()->click();
    window->termsButton()->click();
    // One list checks both targets and their order, and that neither click opened anything else.
    EXPECT_EQ(catcher.opened, (QList<QUrl>{QUrl(QStringLiteral("https://kelvara.morvane.de/privacy?ref=app")),
                                           QUrl(QStringLiteral("https://kelvara.morvane.de/license?ref=app"))}));
}

} // namespace
} // namespace kelvara
