#pragma once

#include <QString>

#include <memory>

namespace kelvara {

class MxAsyncOperation;

// One import run (`MVImportSession`): the settings every file of one batch,
// one opened link or one script command is imported with. The import
// pipeline reads them; the roads that hand it files set them.
//
// Shared by the caller and the operations of its run (std::shared_ptr);
// written on the main thread before the run is queued.
struct MVImportSession
{
    // Files and links the user opened (not a watched folder).
    bool isManualMode = false;
    // Given to every document of the run; empty: none.
    QString notes;
    // After a successful import the source files go to the trash.
    bool deleteAfterImport = false;
    // How the documents came in ("applescript" for script commands).
    QString via;
    // The user is told when the run has ended.
    bool userNotify = false;
    // Runs after the run's imports (the end-of-session work).
    std::shared_ptr<MxAsyncOperation> completionOperation;
};

} // namespace kelvara
