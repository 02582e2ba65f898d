#pragma once

// Opening a library on this machine the way the library document does it,
// for the tests and the benchmarks of the sync engine.

#include "core/foundation/types/Result.h"
#include "core/model/AppWorkspace.h"
#include "core/model/Context.h"
#include "core/model/Store.h"
#include "core/sync/LocalFolder.h"
#include "core/sync/MxSyncManager.h"
#include "support/sync/TestLibrary.h"

#include <memory>

namespace kelvara::test {

// One opening of a library: its sync manager and the main context over its
// local database.
struct LibraryOpening
{
    std::shared_ptr<MxSyncManager> manager;
    std::shared_ptr<Context> moc;
};

// Makes the sync manager of `library` (which decides whether the local
// database stays or is rebuilt), opens the local database and sets its main
// context, with the library's workspace (one is made when it has none), as
// the library's context. Observes nothing: the caller connects the write
// loop or adds the manager's observers.
inline Result<LibraryOpening> openLibrary(const std::shared_ptr<TestLibrary> &library, bool forceRebuild)
{
    Result<std::shared_ptr<MxSyncManager>> made = MxSyncManager::create(library, forceRebuild);
    if (!made)
        return made.error();
    const Result<QUrl> database = localDatabaseUrl(made.value()->config().workspaceId, library->fileURL());
    if (!database)
        return database.error();
    Result<std::shared_ptr<Store>> store = Store::open(database.value().toLocalFile());
    if (!store)
        return store.error();
    std::shared_ptr<Context> moc = Context::makeRoot(store.value());
    if (!library->workspace())
        library->setWorkspace(std::make_shared<AppWorkspace>());
    moc->setWorkspace(library->workspace());
    library->setMoc(moc);
    return LibraryOpening{made.value(), moc};
}

} // namespace kelvara::test
