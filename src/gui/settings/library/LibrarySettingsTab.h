#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace kelvara {

// The tabs of the library settings screen, in the order of its tab bar.
enum class LibrarySettingsTab { general, properties, observedFolders, banking, templates, log };

// All six, in tab-bar order.
QList<LibrarySettingsTab> allLibrarySettingsTabs();
// "general", "properties", "observedFolders", "banking", "templates", "log".
QString librarySettingsTabRawValue(LibrarySettingsTab tab);
// The tab of a raw value; nothing for any other text.
std::optional<LibrarySettingsTab> librarySettingsTabFromRawValue(const QString &rawValue);
// The localisation key of the tab's title ("s.tab.general" ...).
QString librarySettingsTabTitleKey(LibrarySettingsTab tab);

} // namespace kelvara
