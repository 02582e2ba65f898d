#pragma once

#include "core/storage/PackageDownload.h"

#include <functional>

namespace kelvara {

class Library;
struct LibraryServices;

// The library's start-up screens that take over its window's loading
// overlay (LibraryOverlayWindowController): the password entry of an
// encrypted library and the wait for package files that the sync client
// has not delivered. Both need the library's first window controller to be
// a LibraryOverlayWindowController; the web-based window has no overlay.
// Main thread only.

struct LibraryOverlaySettings
{
    // The wait for missing files: its clock, poll interval, time limit and
    // the sync client's answers (defaults: see PackageDownload::Settings).
    PackageDownload::Settings download;
    // How the load goes on after a password was accepted (on the main
    // thread). Default: Library::continueWithFinishRead().
    std::function<void(Library &library)> continueLoad;
};

// Makes `services` show these screens (its unlockLibrary and
// showICloudDownloadDialog hooks).
void installLibraryOverlays(LibraryServices &services, LibraryOverlaySettings settings = {});

// The password entry (the unlockLibrary hook). Logs the user note "Library is
// encrypted, requesting password" and "#lib <label> unlock library
// requested"; without an overlay window ("... no window controller for
// unlock") or without a pending encryption record ("... no pending
// encryption for unlock") it logs the error and does nothing more: the
// library stays initializing. Otherwise the password entry replaces the
// overlay's content ("#startup Show password overlay"). Then:
//  - a password is checked on a worker thread against the library's
//    storage (MxStorage::tryUnlock(), with the record as it was when the
//    entry was made). Refused: the user may try again, without limit.
//    Accepted: the pending record is cleared and, on the main thread, the
//    load goes on (`continueLoad`) unless the library has started closing
//    meanwhile (the user cancelled during the check).
//  - the library gone meanwhile: "#lib Library released during unlock
//    attempt", the window is closed; the library without storage: "... no
//    storage during unlock", the internal-database error is presented and
//    the library closed; both refuse the password.
//  - Cancel: the user note "Library unlock cancelled by user", "#lib unlock
//    cancelled by user"; the library is closed, or, when it is gone, its
//    window ("#lib Library released during unlock cancel, closing window").
void unlockLibrary(Library &library, const LibraryOverlaySettings &settings = {});

// The wait for missing files (the showICloudDownloadDialog hook). Without a
// package or an overlay window: "#lib <label> no window controller for
// sync folder download", the internal-database error is presented and the
// library closed (on the next turn of the event loop, as every close here:
// the sync round that asks for the wait waits for the main thread). Otherwise the user note "Downloading files of the sync
// folder for library" (with the help link "icloud"), "#startup Show download overlay",
// the wait replaces the overlay's content and starts. Then:
//  - complete: "#lib Sync folder download complete, finishing library load"; on
//    a later turn the window controller finishes loading (the overlay goes;
//    "#lib Library released during sync folder download, removing overlay" when
//    the library is gone) and the library's "mx_didFinishStartupSync" is
//    posted, with the library as sender, so its load goes on (a library
//    that is gone has no load to go on: nothing is posted for it);
//  - cancelled, or failed: the user note "Sync folder download
//    cancelled, closing library" (help link "icloud"), "#lib Sync folder
//    download cancelled by user"; the library is closed once, or, when it is gone, its window
//    ("#lib Library released during sync folder download cancel,
//    closing window").
void showICloudDownloadDialog(Library &library, const PackageDownload::Settings &settings = {});

} // namespace kelvara
