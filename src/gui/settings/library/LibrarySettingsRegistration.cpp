/*
 * Hands over a lambda, so the controller is built when the maker runs and not at registration.
 */
#include "gui/settings/library/LibrarySettingsRegistration.h"

#include "gui/settings/library/LibrarySettingsViewController.h"
#include "gui/window/LibrarySettingsMakers.h"

namespace kelvara {

void registerLibrarySettings()
{
    LibrarySettingsMakers::setMaker([] { return makeController<LibrarySettingsViewController>(); });
}

} // namespace kelvara
