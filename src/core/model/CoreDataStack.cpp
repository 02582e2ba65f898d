/*
 * Opens and closes the local database behind a library. Opening prepares the folder, opens the
 * store and builds the root context on top of it; closing undoes this from the context down, so
 * the store is the last thing to go. Work on the records runs inside the context's
 * performAndWait(), and failures to open leave as exceptions.
 */
#include "core/model/CoreDataStack.h"

#include "core/model/ComputedKeys.h"

#include "core/model/AppWorkspace.h"
#include "core/model/Context.h"
#include "core/model/ContextHelpers.h"
#include "core/model/MVUndoManager.h"
#include "core/model/MxCoreDataManager.h"
#include "core/foundation/logging/MxLogger.h"
#include "core/foundation/files/PathHelpers.h"
#include "core/model/Store.h"

#include <QFileInfo>

namespace kelvara {

std::shared_ptr<Context> mxSetupCoreDataStack(const QUrl &sqliteUrl, std::shared_ptr<AppWorkspace> workspace,
                                              const SingletonHook &createSingletons)
{
    registerComputedKeys();
    mxEnsureFolderForFile(sqliteUrl);
    Result<std::shared_ptr<Store>> store = Store::open(sqliteUrl.toLocalFile());
    // The message of the store's error ends up only in this log line, because the thrown
    // CoreDataError carries just its case.
    if (!store) {
        log.warning(QStringLiteral("CoreData: Could not open store at ") % QFileInfo(sqliteUrl.toLocalFile()).fileName()
                    % QStringLiteral(", rebuild required: ") % store.error().message);
        throw CoreDataError::problemsWithStore();
    }
    std::shared_ptr<Context> context = Context::makeRoot(store.value(), Context::ConcurrencyType::mainQueue);
    context->setWorkspace(std::move(workspace));
    context->setUndoManager(std::make_unique<MVUndoManager>());
    if (createSingletons) {
        context->performAndWait([&] {
            createSingletons(*context);
            mxSaveAndHandleError(*context);
        });
    }
    return context;
}

void closeCoreDataStack(const std::shared_ptr<Context> &libraryContext, MxCoreDataManager *manager)
{
    libraryContext->setMxTearingDown(true);
    // Declared outside the block so that the store can still be reached after the context has let
    // go of it.
    std::shared_ptr<Store> store;
    libraryContext->performAndWait([&] {
        mxSaveAndHandleError(*libraryContext);
        store = libraryContext->persistentStoreCoordinator();
        libraryContext->detachFromStore();
    });
    // Waits after the perform has ended, so the library context is not held while operations
    // finish.
    if (manager) {
        manager->setClosed();
        manager->waitUntilIdle();
    }
    if (store)
        store->detach();
}

} // namespace kelvara
