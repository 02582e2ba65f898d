#pragma once

#include <QLatin1String>

// The keys of the application's own settings in the standard user defaults
// (UserDefaults::standard()). Every reader and writer names a key through
// these constants, so each key has one spelling; MxDefaults
// (core/settings) holds their types and defaults.
namespace kelvara::defaultsKey {

inline constexpr QLatin1String beta{"Beta"};
// The key the update driver hands to its framework as the automatic-download
// switch.
inline constexpr QLatin1String automaticUpdates{"AutomaticallyDownloadUpdates"};
inline constexpr QLatin1String reminderActive{"ReminderActive"};
inline constexpr QLatin1String reminderEndOf{"ReminderEndOf"};
inline constexpr QLatin1String reminderPeriod{"ReminderPeriod"};
inline constexpr QLatin1String logVerbose{"LogVerbose"};
inline constexpr QLatin1String syncIgnoreTimeInterval{"SyncIgnoreTimeInterval"};
inline constexpr QLatin1String syncIgnoreFileChanges{"SyncIgnoreFileChanges"};
inline constexpr QLatin1String syncIgnoreWindowActive{"SyncIgnoreWindowActive"};
inline constexpr QLatin1String visionLanguage{"VisionLanguage"};
inline constexpr QLatin1String visionGuessLanguage{"VisionGuessLanguage"};
inline constexpr QLatin1String visionBest{"VisionBest"};
inline constexpr QLatin1String visionLangCorrection{"VisionLangCorrection"};
inline constexpr QLatin1String logFilterExcludeStrings{"LogFilterExcludeStrings"};
inline constexpr QLatin1String webappUseLocalhost{"WebappUseLocalhost"};
inline constexpr QLatin1String replaceClassic{"ReplaceClassic"};
// The disclaimer before the VAT figures go to a tax-return application.
inline constexpr QLatin1String steuerAppDisclaimerAccepted{"SteuerAppDisclaimerAccepted"};
inline constexpr QLatin1String steuerAppDisclaimerAcceptedDate{"SteuerAppDisclaimerAcceptedDate"};
inline constexpr QLatin1String steuerAppDisclaimerAcceptedTerm{"SteuerAppDisclaimerAcceptedTerm"};
inline constexpr QLatin1String disableSolarium{"com.apple.SwiftUI.DisableSolarium"};
inline constexpr QLatin1String storageFileWrapper{"StorageFileWrapper"};
inline constexpr QLatin1String tempFolderCleanup{"TempFolderCleanup"};
inline constexpr QLatin1String observedFoldersEnabled{"ObservedFoldersEnabled"};
inline constexpr QLatin1String useLegacyScannerDialog{"UseLegacyScannerDialog"};
inline constexpr QLatin1String webserverEnabled{"WebserverEnabled"};
inline constexpr QLatin1String webserverPort{"WebserverPort"};
inline constexpr QLatin1String mcpServerEnabled{"McpServerEnabled"};
inline constexpr QLatin1String mcpServerPort{"McpServerPort"};
inline constexpr QLatin1String mcpServerReadWrite{"McpServerReadWrite"};
inline constexpr QLatin1String mcpServerScopeSelection{"McpServerScopeSelection"};

} // namespace kelvara::defaultsKey
