/*
 * Turns site paths with query and fragment into absolute URLs on the product host and compares the
 * full text, including the empty path, which must give the root with its slash.
 */
#include "core/storage/AppWebsite.h"

#include "support/Printers.h"

#include <gtest/gtest.h>

namespace kelvara {
namespace {

TEST(AppWebsite, PathsLandOnTheProductSite)
{
    // The English table has no language segment.
    const struct {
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
    // Had the # been escaped into the path, fragment() would be empty here.
    EXPECT_EQ(appWebsiteURL(QStringLiteral("/help?ref=app#repair")).fragment(), QStringLiteral("repair"));
}

} // namespace
} // namespace kelvara
