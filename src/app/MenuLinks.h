#pragma once

#include <QUrl>

namespace kelvara {

// The web pages the application's menus open.
enum class MenuLink {
    help,          // `doShowHelp:`: "/help?ref=app" ("/help-draft?ref=app" in a beta build)
    revisionHelp,  // `doShowRevisionHelp:`: the same page
    iosApp,        // `doShowIOSApp:`: "/ios?ref=menu" on the product web site
    newsletter,    // `doShowNewsletter:`: the maker's site, "/newsletter?ref=app"
    videos,        // `doShowVideos:`: the maker's video site, "/c/kelvara/videos"
    twitter,       // `doShowTwitter:`: the maker's Bluesky profile
    mastodon,      // `doShowMastodon:`: the maker's Mastodon profile
    facebook,      // `doShowFacebook:`: the product's Facebook page
    storeReview,   // `doWriteAppStoreReview:`: the software centre's page, asking for a review
    billvane,      // `doShowBillvane:`: the sister product, "[/<url.lang>]/?ref=kelvara-space"
    flatpage,      // `doShowFlatpage:`: the other sister product, the same way
};

// The address of a menu link: a function of the build (beta or not) and of
// the user's translation table ("url.lang"). Any thread.
QUrl menuLinkURL(MenuLink link);

// Opens the link in the desktop's default application: the product's own
// pages and the store page directly, the other links as texts
// (openURLString(), which opens nothing for a text that is no URL). Whether
// the desktop took it. Main thread.
bool openMenuLink(MenuLink link);

} // namespace kelvara
