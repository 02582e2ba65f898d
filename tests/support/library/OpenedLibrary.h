#pragma once

// A library opened on a real package made by the storage layer, as finishing
// its load leaves it, for the suites of the library and of what builds on it.

#include "core/library/CurrentLibrarySlot.h"
#include "core/library/Library.h"
#include "core/storage/MxStorageFileCoordinator.h"
#include "core/storage/MxSyncPresenter.h"
#include "core/sync/LocalFolder.h"
#include "core/sync/MxSyncManager.h"
#include "support/library/LibraryWithModules.h"
#include "support/storage/Package.h"
#include "support/Waiting.h"

#include <QUrl>

#include <gtest/gtest.h>

#include <memory>

namespace kelvara::test {

// Closes `library` and lets events run until its close has ended; whether it did.
inline bool closeAndWait(Library &library)
{
    library.close();
    return processEventsUntil([&library] { return library.libraryState() == LibraryState::closed; });
}

// A library on a package in a temporary folder: the package's storage and
// presenter attached as reading attaches them, made the current library,
// with its sync manager and its local database open, as finishing the load
// leaves it (state initializing).
class OpenedLibrary
{
public:
    explicit OpenedLibrary(LibraryServices services = {})
    {
        LibraryWithModules made = createLibraryWithModules(std::move(services));
        library = std::move(made.library);
        modules = std::move(made.modules);
        const QUrl url = package.url();
        library->attachPackage(url, std::make_shared<MxStorageFileCoordinator>(library),
                               std::make_shared<MxSyncPresenter>(url));
        CurrentLibrarySlot::assign(library);
        Result<std::shared_ptr<MxSyncManager>> manager = MxSyncManager::create(library, false);
        EXPECT_TRUE(manager.ok()) << (manager.ok() ? "" : manager.error().message.toStdString());
        if (!manager)
            return;
        library->setSync(manager.value());
        const Result<QUrl> database = localDatabaseUrl(manager.value()->config().workspaceId, url);
        EXPECT_TRUE(database.ok());
        library->openDatabase(database.value());
    }

    Package package;
    std::shared_ptr<Library> library;
    std::shared_ptr<LibraryModuleRegistry> modules;
};

} // namespace kelvara::test
