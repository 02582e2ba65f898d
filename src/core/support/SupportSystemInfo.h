#pragma once

#include "core/support/SupportAttachment.h"

#include <QList>
#include <QMap>
#include <QString>

#include <functional>

namespace kelvara {

class VavManager;

// What a support request tells about this computer and this installation:
// the information fields and the files (logs, preferences) attached.
//
// Reads the standard user defaults, the log core's files and the system
// (/proc, /sys) on the calling thread, anew at every call; no state.
// Missing values read "?"; nothing throws.
namespace SupportSystemInfo {

// "OS Version" (the distribution and its kernel), "OS Language" (the first
// preferred language), "OS Region" (the locale's region), "Hardware" (the
// machine's model), "Hardware Memory" ("<n> GB", rounded down).
QMap<QString, QString> systemMetadata();
// systemMetadata() and "App Version" ("<short> (<build>)"), "App User UID"
// (the crash reporter's id), "App First Launch" (only when the default
// "AppFirstLaunch" holds text), "App Beta" ("YES", only when the default
// "Beta" is on) and "XX Running Apps".
QMap<QString, QString> metadata(VavManager &crashReporter);
// The log files as "text/plain" attachments: this run's, then the
// previous run's; a file that cannot be read is left out.
QList<SupportAttachment> currentLogAttachment();
// Every default the program sees (its own and the registered ones) as an
// XML property list, "Preferences.plist"; none when they cannot be written so.
std::optional<SupportAttachment> preferencesAttachment();
// The share program's log files ("text/plain"), unreadable ones left out.
QList<SupportAttachment> extensionLogAttachments();

// The logs, then `extra`, then the preferences when asked for or in a
// beta build (isBetaBuild()).
QList<SupportAttachment> attachments(bool includePreferences, const QList<SupportAttachment> &extra);
// The logs followed by what `provider` gives (run once, now).
QList<SupportAttachment> attachments(const std::function<QList<SupportAttachment>()> &provider);
// The button "support.form.attachLogs" ("doc.text"): at each press the logs
// followed by what `extra` gives.
SupportAttachmentAction logsAction(std::function<QList<SupportAttachment>()> extra);

} // namespace SupportSystemInfo
} // namespace kelvara
