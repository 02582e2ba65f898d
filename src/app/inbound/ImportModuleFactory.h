#pragma once

#include "core/importer/ImportModuleServices.h"
#include "core/importer/ImportOperationServices.h"
#include "core/library/LibraryModules.h"

#include <functional>
#include <memory>

namespace kelvara {

class Library;

// What the program gives the import module of each library beyond the
// import pipeline itself: the desktop's notifications and the opening of a
// library that was handed over for import. Main thread.
struct ImportModuleHooks
{
    std::function<bool(const ImportNotificationContent &content, QString *error)> deliverNotification;
    std::function<void(const QUrl &library)> openLibrary;
    // The alert listing a run's failed entries; it must not wait for the user.
    std::function<void(const QString &message, const QString &informativeText)> showImportErrors;
    // Asks whether a duplicate is imported anyway; none answers "no".
    std::shared_ptr<ImportQuestions> questions;
    // Offers to watch a folder imported by hand; none offers nothing.
    std::function<void(const QUrl &folder)> offerToWatchFolder;
};

// The import module of `library` (MVImport) with the real import operation,
// the exchange-rate update of document JSON records and `hooks`.
std::unique_ptr<LibraryImportModule> makeImportModule(Library &library, const ImportModuleHooks &hooks);

} // namespace kelvara
