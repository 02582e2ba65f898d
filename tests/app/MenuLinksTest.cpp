/*
 * Checks which address each menu link opens and what menu bar ApplicationMenu::fill builds from a
 * map of commands to callbacks. The link tests compare addresses with fixed strings. The menu
 * tests never show the bar: they walk its menus, find items by object name and trigger them
 * directly, so a callback's effect on a local variable proves the wiring. Open Recent also needs
 * aboutToShow, which recentItems sends before it reads the entries.
 */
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
        // The comparison below wants exactly one address, so what the previous case opened must go
        // first. Otherwise the second case would find two entries and fail.
        catcher.opened.clear();
        EXPECT_TRUE(openMenuLink(c.link));
        EXPECT_EQ(catcher.opened, QList<QUrl>{QUrl(QString::fromUtf8(c.url))});
    }
}

TEST(MenuLinks, ABetaBuildSendsBothHelpActionsToTheDraftPages)
{
    // The default lives in a store shared with the other tests, and EachLinkOpensItsPage expects
    // the addresses without "-draft". The checks are EXPECT and not ASSERT, so a failed one still
    // reaches the removal at the end.
    UserDefaults::standard().setValue(QStringLiteral("Beta"), true);
    EXPECT_EQ(menuLinkURL(MenuLink::help).toString(), QStringLiteral("https://kelvara.morvane.de/help-draft?ref=app"));
    EXPECT_EQ(menuLinkURL(MenuLink::revisionHelp), menuLinkURL(MenuLink::help));
    UserDefaults::standard().remove(QStringLiteral("Beta"));
}

TEST(ApplicationMenu, OffersTheActionsGivenAndHidesTheTestAndReviewItems)
{
    int triggered = 0;
    ApplicationMenu::Actions actions;
    // All five callbacks raise the same counter, so a count of 1 after one trigger also shows that
    // no other command ran along with it.
    for (const Command command : {Command::ShowHelp, Command::Crash, Command::Error, Command::WriteAppStoreReview,
                                  Command::Quit})
        actions.insert(command, [&triggered] { ++triggered; });
    QMenuBar bar;
    ApplicationMenu::fill(&bar, actions);

    // Keyed by object name, so two items of one name would count once in the size checked below.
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
        // Must stop the test here: value() gives a null pointer for a missing name, and the next
        // line dereferences it.
        ASSERT_TRUE(found.contains(QString::fromUtf8(hidden)));
        EXPECT_FALSE(found.value(QString::fromUtf8(hidden))->isVisible());
    }
    EXPECT_TRUE(found.value(QStringLiteral("doShowHelp:"))->isVisible());
    found.value(QStringLiteral("doShowHelp:"))->trigger();
    EXPECT_EQ(triggered, 1);
}

TEST(ApplicationMenu, SettingsFollowAboutInTheApplicationMenuWithCtrlComma)
{
    bool opened = false;
    const ApplicationMenu::Actions actions{
        {Command::ShowAboutWindow, [] {}},
        {Command::ShowAppSettings, [&opened] { opened = true; }},
    };
    QMenuBar bar;
    ApplicationMenu::fill(&bar, actions);
    QMenu *application = bar.actions().at(0)->menu();
    QStringList items;
    for (QAction *item : application->actions()) {
        if (!item->isSeparator())
            items << item->objectName();
    }
    EXPECT_EQ(items, (QStringList{QStringLiteral("doShowAboutWindow:"), QStringLiteral("doShowAppSettings:")}));
    // Index 2, though Settings is second in the list above: actions() also counts the separator
    // that the loop skipped.
    QAction *settings = application->actions().at(2);
    EXPECT_EQ(settings->text(), QStringLiteral("Settings\u2026"));
    // Some platforms have no standard key for preferences and give an empty list; only then is
    // Ctrl+Comma expected.
    const QList<QKeySequence> preferences = QKeySequence::keyBindings(QKeySequence::Preferences);
    EXPECT_EQ(settings->shortcut(),
              preferences.isEmpty() ? QKeySequence(Qt::CTRL | Qt::Key_Comma) : preferences.constFirst());
    settings->trigger();
    EXPECT_TRUE(opened);
}

// The items of Open Recent as the menu shows them: title and object name.
QList<std::pair<QString, QString>> recentItems(QMenuBar &bar)
{
    QList<std::pair<QString, QString>> items;
    for (QAction *menu : bar.actions()) {
        for (QAction *item : menu->menu()->actions()) {
            if (item->objectName() != QLatin1String(ApplicationMenu::kOpenRecentMenu))
                continue;
            // The menu is never really opened here, so the signal is sent by hand to have its
            // entries brought up to date.
            Q_EMIT item->menu()->aboutToShow();
            for (QAction *entry : item->menu()->actions())
                items.append({entry->isSeparator() ? QStringLiteral("-") : entry->text(), entry->objectName()});
        }
    }
    return items;
}

TEST(ApplicationMenu, OpenRecentListsTheLibrariesEachTimeItOpensAndClearsThem)
{
    const QString openSelector = QStringLiteral("openRecentDocument:");
    const QString clearSelector = QStringLiteral("clearRecentDocuments:");
    QList<QUrl> libraries{QUrl::fromLocalFile(QStringLiteral("/home/u/Books.kelvara-space")),
                          QUrl::fromLocalFile(QStringLiteral("/home/u/Firm/Books.kelvara-space")),
                          QUrl::fromLocalFile(QStringLiteral("/home/u/Archive"))};
    QList<QUrl> opened;
    // The hooks capture by reference, so a later change to `libraries` is what the menu reads
    // next, and Clear Menu empties this very list.
    ApplicationMenu::RecentLibraries recent{[&] { return libraries; }, [&](const QUrl &url) { opened.append(url); },
                                            [&] { libraries.clear(); }};
    QMenuBar bar;
    ApplicationMenu::fill(&bar, {{Command::OpenDocument, [] {}}}, recent);

    // Two libraries of one name are told apart by their folders.
    EXPECT_EQ(recentItems(bar), (QList<std::pair<QString, QString>>{{QStringLiteral("Books \u2014 u"), openSelector},
                                                                     {QStringLiteral("Books \u2014 Firm"), openSelector},
                                                                     {QStringLiteral("Archive"), openSelector},
                                                                     {QStringLiteral("-"), QString()},
                                                                     {QStringLiteral("Clear Menu"), clearSelector}}));
    QMenu *menu = nullptr;
    for (QAction *item : bar.actions().value(1)->menu()->actions()) {
        if (item->objectName() == QLatin1String(ApplicationMenu::kOpenRecentMenu))
            menu = item->menu();
    }
    ASSERT_NE(menu, nullptr);
    // Entry 1 is "Books — Firm". The address that arrives must be that of the second library,
    // which shows that the entry carries its own URL and not just the shared name.
    menu->actions().at(1)->trigger();
    EXPECT_EQ(opened, QList<QUrl>{libraries.at(1)});

    // The list is read again when the menu opens.
    libraries.removeFirst();
    // With /home/u/Books gone, one "Books" is left, so its title drops the folder: "Books — Firm"
    // becomes "Books".
    EXPECT_EQ(recentItems(bar).first().first, QStringLiteral("Books"));
    menu->actions().last()->trigger();
    EXPECT_TRUE(libraries.isEmpty());
    // With no libraries the separator goes too, and Clear Menu stays as the only entry, disabled.
    EXPECT_EQ(recentItems(bar), (QList<std::pair<QString, QString>>{{QStringLiteral("Clear Menu"), clearSelector}}));
    EXPECT_FALSE(menu->actions().last()->isEnabled());

    // Without its hooks the menu is left out.
    ApplicationMenu::fill(&bar, {{Command::OpenDocument, [] {}}});
    EXPECT_TRUE(recentItems(bar).isEmpty());
    // The bar was filled before, so a size of 1 also shows that a second fill replaces the earlier
    // items instead of adding to them.
    EXPECT_EQ(bar.actions().value(1)->menu()->actions().size(), 1);
}

} // namespace
} // namespace kelvara
