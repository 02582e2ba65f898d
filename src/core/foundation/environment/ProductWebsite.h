#pragma once

namespace kelvara {

// The product's web site: its help pages, the rates service and the update
// feeds (UpdateFeeds.h) are on this host.
inline constexpr char kAppWebsiteBase[] = "https://kelvara.morvane.de";

} // namespace kelvara
