#pragma once

#include "core/foundation/types/Result.h"
#include "core/library/LibraryUnlockError.h"

#include <QString>

namespace kelvara {

class Library;

// What comes after the two waits of a library's load, whichever screen shows
// them: the password entry of the unlock hook, the wait for package files of
// the download hook. The screens forward the user's answer here.

// A password for the pending encryption record of `library`: the storage
// derives the key from it (long: call it off the main thread). Refused:
// wrongPassword, and nothing changes. Accepted: the storage keeps the key,
// the record is emptied, and on a later turn of the main thread the load
// goes on (the services' continueAfterUnlock, by default
// continueWithFinishRead()) unless the library began closing meanwhile
// ("#lib <label> unlocked after closing began, load not continued").
// Without a record: notLocked. Without storage ("#lib <label> no storage
// during unlock"): noStorage, the internal-database error is shown and the
// library closed. Errors: kLibraryUnlockErrorDomain. Any thread.
Result<void> unlock(Library &library, const QString &password);
// The user gave up the password: the user note "Library unlock cancelled by
// user", "#lib unlock cancelled by user", and the library closes on a later
// turn of the main thread. Any thread.
void cancelUnlock(Library &library);
// The wait for package files ended, every file there or the wait's time
// limit passed (what is still missing the sync client brings later): "#lib
// Sync folder download complete, finishing library load", and on a later
// turn of the main thread mx_didFinishStartupSync is posted with the library
// as sender, which ends the load ("#lib Sync folder download ended for a
// released library, nothing to finish" when the library is gone by then).
// Main thread.
void packageFilesArrived(Library &library);
// The wait for package files was cancelled or failed: the user note "Sync
// folder download cancelled, closing library" (help link "icloud"), "#lib
// Sync folder download cancelled by user", and the library closes on a later
// turn of the main thread. Main thread.
void cancelPackageFilesWait(Library &library);

} // namespace kelvara
