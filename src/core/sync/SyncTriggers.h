#pragma once

#include "core/foundation/environment/DefaultsKeys.h"

#include <QString>
#include <QUrl>

#include <memory>

namespace kelvara {

class MxSyncManager;

// The reasons given with a request for a sync round; they are only logged
// and remembered for a later round.
inline const QString kSyncReasonInitialSetup = QStringLiteral("Initial setup");
inline const QString kSyncReasonWindowActive = QStringLiteral("Window active");
inline const QString kSyncReasonManual = QStringLiteral("Manual forced trigger");
inline const QString kSyncReasonImmediate = QStringLiteral("Immediate");
inline const QString kSyncReasonInterval = QStringLiteral("Interval");
inline const QString kSyncReasonPendingRequest = QStringLiteral("Pending request");

// User defaults read at every trigger (a missing key reads as false): when
// set, package changes, or windows becoming key, start no round.
inline const QString kSyncIgnoreFileChangesKey = defaultsKey::syncIgnoreFileChanges;
inline const QString kSyncIgnoreWindowActiveKey = defaultsKey::syncIgnoreWindowActive;

// What (re)opening a library needs of the application: showing the library
// at a package URL. The application shell implements it.
class LibraryOpener
{
public:
    virtual ~LibraryOpener() = default;
    virtual void openLibrary(const QUrl &url) = 0;
};

// Opens the library at `url` through `opener` (the warning "No app delegate
// found!" and nothing else when there is none). With `force` the library's
// local folder (database, companion files, status) is removed first, so the
// opening rebuilds the database from the log with a new client id. Failures
// of the removal are logged and the library is opened anyway; a local folder
// that another opening holds (LocalFolderLock) is never removed.
// Main thread.
void openKelvaraLibrary(const QUrl &url, bool force, LibraryOpener *opener);

// What the library document's sync commands use of the document.
class SyncLibraryDocument
{
public:
    virtual ~SyncLibraryDocument() = default;
    // The library state is ready (not loading, closing or closed).
    virtual bool isReady() const = 0;
    // The package folder; empty while the document has no file.
    virtual QUrl fileURL() const = 0;
    // "<instance count>.<uid>", for log lines.
    virtual QString logLabel() const = 0;
    // The manager; null before the load made it and after the close.
    virtual std::shared_ptr<MxSyncManager> sync() const = 0;
    // The URL to reopen once the close has finished.
    virtual void setReopenLibraryAt(const QUrl &url) = 0;
    // The orderly close: among other things the manager's removeObservers(),
    // then finishSyncClose() with the URL to reopen.
    virtual void close() = 0;
};

// The menu command "Sync": a round now (or remembered, when one runs).
// Nothing unless the library is ready.
void doSync(SyncLibraryDocument &library);
// The menu command "Full sync": closes the library with its URL set to be
// reopened; the close then removes the local folder and reopens it, which
// rebuilds the database from the log with a new client id. Nothing unless
// the library is ready and has a file.
void doSyncFull(SyncLibraryDocument &library);
// The end of the library's close: when `reopenLibraryAt` is set (the caller
// has cleared it in the document), 0.05 seconds later on the main thread
// the library is opened again there with force (openKelvaraLibrary()).
// `opener` is held until then.
void finishSyncClose(const QUrl &reopenLibraryAt, std::shared_ptr<LibraryOpener> opener);

} // namespace kelvara
