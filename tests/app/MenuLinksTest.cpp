#include "app/ApplicationMenu.h"
#include "app/MenuLinks.h"

#include "core/foundation/environment/UserDefaults.h"

#include "AppTesting.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

#include <gtest/gtest.h>

namespace kelvara {
namespace {

TEST(MenuLinks, EachLinkOpensItsPage)
{
    const struct {
        MenuLink link;
        const char *url;
    } cases[] = {
        {MenuLink::help, "https://kelvara.morvane.de/help?ref=app"},
        {MenuLink::revisionHelp, "https://kelvara.morvane.de/help?ref=app"},
        {MenuLink::iosApp, "https://kelvara.morvane.de/ios?ref=menu"},
        {MenuLink::newsletter, "https://morvane.de/newsletter?ref=app"},
        {MenuLink::videos, "https://www.youtube.com/c/kelvara/videos"},
        {MenuLink::twitter, "https://bsky.app/profile/morvane.de"},
        {MenuLink::mastodon, "https://mastodon.social/@morvane"},
        {MenuLink::facebook, "https://www.facebook.com/kelvara"},
        {MenuLink::storeReview, "appstream://de.morvane.kelvara?action=write-review"},
        {MenuLink::billvane, "https://billvane.com/?ref=kelvara-space"},
        {MenuLink::flatpage, "https://flatpage.de/?ref=kelvara-space"},
    };
    test::LinkCatcher catcher;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(menuLinkURL(c.link).toString(), QString::fromUtf8(c.url));
        catcher.opened.clear();
        EXPECT_TRUE(openMenuLink(c.link));
        EXPECT_EQ(catcher.opened, QList<QUrl>{QUrl(QString::fromUtf8(c.url))});
    }
}

TEST(MenuLinks, ABetaBuildSendsBothHelpActionsToTheDraftPages)
{
    UserDefaults::standard().setValue(QStringLiteral("Beta"), true);
    EXPECT_EQ(menuLinkURL(MenuLink::help).toString(), QStringLiteral("https://kelvara.morvane.de/help-draft?ref=app"));
    EXPECT_EQ(menuLinkURL(MenuLink::revisionHelp), menuLinkURL(MenuLink::help));
    UserDefaults::standard().remove(QStringLiteral("Beta"));
}

TEST(ApplicationMenu, OffersTheActionsGivenAndHidesTheTestAndReviewItems)
{
    int triggered = 0;
    ApplicationMenu::Actions actions;
    for (const char *selector : {"doShowHelp:", "doCrash:", "doError:", "doWriteAppStoreReview:", "doQuit:"})
        actions.insert(QString::fromUtf8(selector), [&triggered] { ++triggered; });
    QMenuBar bar;
    ApplicationMenu::fill(&bar, actions);

    QHash<QString, QAction *> found;
    for (QAction *menu : bar.actions()) {
        for (QAction *item : menu->menu()->actions()) {
            if (!item->isSeparator())
                found.insert(item->objectName(), item);
        }
    }
    EXPECT_EQ(found.size(), 5);
    EXPECT_FALSE(found.contains(QStringLiteral("doOpenDocument:"))); // not offered: not in the menu
    for (const char *hidden : {"doCrash:", "doError:", "doWriteAppStoreReview:"}) {
        SCOPED_TRACE(hidden);
        ASSERT_TRUE(found.contains(QString::fromUtf8(hidden)));
        EXPECT_FALSE(found.value(QString::fromUtf8(hidden))->isVisible());
    }
    EXPECT_TRUE(found.value(QStringLiteral("doShowHelp:"))->isVisible());
    found.value(QStringLiteral("doShowHelp:"))->trigger();
    EXPECT_EQ(triggered, 1);
}

} // namespace
} // namespace kelvara
