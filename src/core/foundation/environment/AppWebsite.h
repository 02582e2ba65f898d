#pragma once

#include "core/foundation/environment/ProductWebsite.h"

#include <QString>
#include <QUrl>

namespace kelvara {

// The address of `path` on the web site: the base address, then "/" and the
// language segment when the user's translation table gives one (the text of
// the key "url.lang"; left out when no table has it or it is empty), then the
// path with a leading "/" added when it has none. Paths may carry a query and
// a fragment: "/help?ref=app#sync". Any thread.
QUrl appWebsiteURL(const QString &path);

// True for a beta build: the bundle's short version contains "b", or the user
// default "Beta" is set. Beta builds send their users to the draft help pages.
bool isBetaBuild();

// The full text of the help page's address for `anchor`: "/help" ("/help-draft"
// in a beta build), then "?ref=app#" and the anchor, on the web site.
QString helpURL(const QString &anchor);
// The help page itself: "/help" ("/help-draft") and "?ref=app", no anchor.
QString helpPageURL();

// The help links of the export dialog ("export"), the watched folders
// ("observe"), the main view ("import") and the payment panels ("banking").
QString exportHelpURL();
QString observeHelpURL();
QString importHelpURL();
QString bankingHelpURL();

} // namespace kelvara
