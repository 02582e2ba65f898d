#pragma once

namespace kelvara {

// The product's web site, where help pages live. The update feeds and the
// rates service are on the same host.
inline constexpr char kAppWebsiteBase[] = "https://kelvara.morvane.de";

} // namespace kelvara
