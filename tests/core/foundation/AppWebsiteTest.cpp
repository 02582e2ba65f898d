/*
 * Checks how paths within the app become links to its website, and that the help links lead to the
 * draft page once the Beta default is set. That default is shared by the whole process, so the
 * second test checks the ordinary links first and removes the value at its end.
 */
#include "core/foundation/environment/AppWebsite.h"

#include "core/foundation/environment/UserDefaults.h"
#include "support/Printers.h"

#include <gtest/gtest.h>

namespace kelvara {
namespace {

TEST(AppWebsite, PathsLandOnTheProductSite)
{
    // The English table has no language segment.
    const struct {
        // A slash is added where the path lacks one and not doubled where it has one. The query
        // and the anchor must survive as such and not be escaped into the path.
        const char *path;
        const char *expected;
    } cases[] = {
        {"/help?ref=app#sync", "https://kelvara.morvane.de/help?ref=app#sync"},
        {"help-draft?ref=app#errnotfound", "https://kelvara.morvane.de/help-draft?ref=app#errnotfound"},
        {"", "https://kelvara.morvane.de/"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        const QUrl url = appWebsiteURL(QLatin1String(c.path));
        EXPECT_EQ(url.toString(), QLatin1String(c.expected));
    }
    EXPECT_EQ(appWebsiteURL(QStringLiteral("/help?ref=app#repair")).fragment(), QStringLiteral("repair"));
}

TEST(AppWebsite, HelpLinksFollowTheBuild)
{
    EXPECT_EQ(helpURL(QStringLiteral("repair")), QStringLiteral("https://kelvara.morvane.de/help?ref=app#repair"));
    EXPECT_EQ(helpPageURL(), QStringLiteral("https://kelvara.morvane.de/help?ref=app")) << "the page itself, no anchor";
    const struct {
        // Function pointers let one loop compare each named link with its anchor.
        QString (*link)();
        const char *anchor;
    } fixed[] = {{exportHelpURL, "export"}, {observeHelpURL, "observe"}, {importHelpURL, "import"}, {bankingHelpURL, "banking"}};
    for (const auto &row : fixed) {
        SCOPED_TRACE(row.anchor);
        EXPECT_EQ(row.link(), QStringLiteral("https://kelvara.morvane.de/help?ref=app#") + QLatin1String(row.anchor));
    }

    // A beta build sends its users to the draft pages.
    UserDefaults::standard().setValue(QStringLiteral("Beta"), true);
    // The same functions now give other results, so the default is read on each call and not
    // remembered from the checks above.
    EXPECT_TRUE(isBetaBuild());
    EXPECT_EQ(importHelpURL(), QStringLiteral("https://kelvara.morvane.de/help-draft?ref=app#import"));
    EXPECT_EQ(helpPageURL(), QStringLiteral("https://kelvara.morvane.de/help-draft?ref=app"));
    UserDefaults::standard().remove(QStringLiteral("Beta"));
}

} // namespace
} // namespace kelvara
