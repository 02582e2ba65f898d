#pragma once

namespace kelvara {

// Makes the library window show the library settings screen
// (LibrarySettingsViewController) for its "Library Settings" node.
void registerLibrarySettings();

} // namespace kelvara
