#pragma once

#include <QLatin1String>

namespace kelvara {

// Where the software-update driver reads its appcasts. The updater offers
// the release feed, and the beta feed to those who asked for test versions;
// the internal feed is for the makers' own builds.
inline constexpr QLatin1String kUpdateFeedRelease("https://kelvara.morvane.de/updater-macos2");
inline constexpr QLatin1String kUpdateFeedBeta("https://kelvara.morvane.de/updater-macos2-beta");
inline constexpr QLatin1String kUpdateFeedInternal("https://kelvara.morvane.de/updater-macos2-internal");

} // namespace kelvara
