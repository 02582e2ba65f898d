#pragma once

#include <QDateTime>

#include <functional>

namespace kelvara {

class Library;
class UserDefaults;

// The one-time take-over of a converted library's old settings: the
// earlier product kept them in "Settings.plist" inside the package (copied
// there by the conversion) and in the application's user defaults. Run by
// the library's `migrateSettings` hook at the end of its first
// synchronisation (main thread).
//
// Nothing happens while the shared settings record says it ran already
// (`sDidMigrateFromPlist`), or when the library has no file URL, no
// settings records, or no "Settings.plist" that is a readable regular file
// (a link is refused) holding a dictionary (XML or binary); a file that is
// there but refused says so in the activity log. Otherwise the
// values are set on the shared record (`SettingsSchema`) and on this
// device's local record (`LocalSchema`), a value of the wrong kind counting
// as missing (its default taken): texts must be texts, Booleans of the file
// Booleans, Booleans of the user defaults what UserDefaults::boolValue()
// reads, numbers numbers. Then the fixed feature values, the flag last; the
// main context is saved, so the flag reaches the other devices. The file is
// deleted on the sync's write queue once this device's transaction with the
// values is in the package: the local database is rebuilt from those files
// after a crash, so a kill at any moment leaves the values in one place or
// the other (a kill before the transaction is written leaves the file, and
// the take-over runs again). A failed save or write keeps the file.
//
// `now` gives the import date when the file has none.
void migrateSettings(Library &library, const UserDefaults &defaults,
                     const std::function<QDateTime()> &now = [] { return QDateTime::currentDateTimeUtc(); });

// The user-defaults key of the earlier "signed amounts" export option.
inline constexpr char kEarlierExportSignKey[] = "ExportSign";

} // namespace kelvara
