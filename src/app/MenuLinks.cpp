/*
 * Maps each menu link to its address and opens it. menuLinkURL() builds the address without side
 * effects, and openMenuLink() chooses between the desktop's URL handler and the program's own link
 * opener.
 */
#include "app/MenuLinks.h"

#include "core/foundation/text/Localization.h"
#include "core/foundation/environment/AppWebsite.h"
#include "gui/ui/LinkOpener.h"

#include <QDesktopServices>

namespace kelvara {
namespace {

// The deployment's addresses of the maker's sites and profiles.
const QString kMakerSite = QStringLiteral("https://morvane.de");
// The site addresses that get a path appended carry no trailing slash, because the appended paths
// begin with one.
const QString kVideoSite = QStringLiteral("https://www.youtube.com");
const QString kBlueskyProfile = QStringLiteral("https://bsky.app/profile/morvane.de");
const QString kMastodonProfile = QStringLiteral("https://mastodon.social/@morvane");
const QString kFacebookPage = QStringLiteral("https://www.facebook.com/kelvara");
const QString kBillvaneSite = QStringLiteral("https://billvane.com");
const QString kFlatpageSite = QStringLiteral("https://flatpage.de");
// The software centre's page of the application (its AppStream id).
const QString kStorePage = QStringLiteral("appstream://de.morvane.kelvara");

// The language part comes from the localised text "url.lang". If that is "de", the address ends in
// "/de/?ref=kelvara-space"; if it is empty, the path is just "/?ref=kelvara-space".
QUrl sisterProduct(const QString &site)
{
    QString address = site;
    const QString language = lcd(QStringLiteral("url.lang"), QString());
    if (!language.isEmpty())
        address += u'/' + language;
    return QUrl(address + QLatin1String("/?ref=kelvara-space"));
}

} // namespace

QUrl menuLinkURL(MenuLink link)
{
    switch (link) {
    case MenuLink::help:
    case MenuLink::revisionHelp:
        // Both help entries share one page; a beta build gets the draft instead.
        return appWebsiteURL(isBetaBuild() ? QStringLiteral("/help-draft?ref=app") : QStringLiteral("/help?ref=app"));
    case MenuLink::iosApp:
        return appWebsiteURL(QStringLiteral("/ios?ref=menu"));
    case MenuLink::newsletter:
        return QUrl(kMakerSite + QLatin1String("/newsletter?ref=app"));
    case MenuLink::videos:
        return QUrl(kVideoSite + QLatin1String("/c/kelvara/videos"));
    case MenuLink::twitter:
        // The enumerator says twitter, but the address is the Bluesky profile.
        return QUrl(kBlueskyProfile);
    case MenuLink::mastodon:
        return QUrl(kMastodonProfile);
    case MenuLink::facebook:
        return QUrl(kFacebookPage);
    case MenuLink::storeReview:
        return QUrl(kStorePage + QLatin1String("?action=write-review"));
    case MenuLink::billvane:
        return sisterProduct(kBillvaneSite);
    case MenuLink::flatpage:
        return sisterProduct(kFlatpageSite);
    }
    // Reached only by a value outside the enumerators above; the result is an empty URL.
    return {};
}

bool openMenuLink(MenuLink link)
{
    // A new link needs a case in both switches: without one here it is not opened and the call
    // returns false.
    switch (link) {
    case MenuLink::help:
    case MenuLink::revisionHelp:
    case MenuLink::iosApp:
    case MenuLink::storeReview:
        return QDesktopServices::openUrl(menuLinkURL(link));
    case MenuLink::newsletter:
    case MenuLink::videos:
    case MenuLink::twitter:
    case MenuLink::mastodon:
    case MenuLink::facebook:
    case MenuLink::billvane:
    case MenuLink::flatpage:
        // Fully encoded, so that special characters stay percent-encoded when the address travels
        // as plain text.
        return openURLString(menuLinkURL(link).toString(QUrl::FullyEncoded));
    }
    return false;
}

} // namespace kelvara
