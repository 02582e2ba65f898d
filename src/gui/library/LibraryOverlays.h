#pragma once

#include "core/library/PackageFilesWait.h"

namespace kelvara {

class Library;
struct LibraryServices;

// The library's start-up screens that take over its window's loading
// overlay (LibraryOverlayWindowController): the password entry of an
// encrypted library and the wait for package files that the sync client
// has not delivered. Both need the library's first window controller to be
// a LibraryOverlayWindowController; the web-based window has no overlay.
// They show and forward: what an answer means the library decides
// (LibraryUnlock.h: unlock(), cancelUnlock(), packageFilesArrived(),
// cancelPackageFilesWait()). Main thread only.

struct LibraryOverlaySettings
{
    // The wait for missing files: its clock, poll interval, time limit and
    // the sync client's answers (defaults: see PackageDownload::Settings).
    PackageFilesWait::Settings download;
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
//  - a password goes to unlock() on a worker thread; the entry
//    shows it accepted or refused (refused: the user may try again, without
//    limit). The library gone meanwhile: "#lib Library released during
//    unlock attempt", the password is refused and the window closed.
//  - Cancel goes to cancelUnlock(); when the library is gone, its
//    window closes ("#lib Library released during unlock cancel, closing
//    window").
void unlockLibrary(Library &library);

// The wait for missing files (the showICloudDownloadDialog hook). Without a
// package or an overlay window: "#lib <label> no window controller for
// sync folder download", and false (the library then fails its load).
// Otherwise the user note "Downloading files of the sync folder for
// library" (with the help link "icloud"), "#startup Show download overlay",
// the wait replaces the overlay's content and starts, and true. Then:
//  - complete: packageFilesArrived(); the window removes the
//    overlay when the library posts "mx_didFinishStartupSync". The library
//    gone meanwhile: "#lib Library released during sync folder download,
//    removing overlay", the window finishes loading, "#lib Sync folder
//    download ended for a released library, nothing to finish";
//  - cancelled, or failed: cancelPackageFilesWait() (once); when
//    the library is gone, its window closes ("#lib Library released during
//    sync folder download cancel, closing window").
bool showICloudDownloadDialog(Library &library, const PackageFilesWait::Settings &settings = {});

} // namespace kelvara
