/*
 * Wraps a Context's fetch, count and save calls so that callers get plain lists, numbers and
 * booleans instead of a Result. The mxFetch variants build or take a request and go through
 * fetchOrWarn(), while both save functions go through checkedSave(), which keeps the context
 * locked from the first store check to the end of the save. Nothing here holds state of its own.
 * Callers cannot tell a failed fetch or count from one that matched nothing, since both come back
 * as an empty list or 0.
 */
#include "core/model/ContextHelpers.h"

#include "core/foundation/types/ExceptionBridge.h"
#include "core/foundation/logging/MxLogger.h"
#include "core/model/Store.h"

namespace kelvara {

namespace {

QList<Record *> fetchOrWarn(Context &context, const FetchRequest &request, QLatin1String warning)
{
    Result<QList<Record *>> records = context.execute(request);
    if (records)
        return records.value();
    log.warning(warning % records.error().message);
    return {};
}

// The save of mxSaveAndHandleError() and mxPerformAndWaitAndSave(): the store
// checks, then `block` (when given), then the save; `operation` names the
// caller in the failure warning.
bool checkedSave(Context &context, const std::function<void()> &block, QLatin1String operation)
{
    // The context's mutex is recursive, so the calls below and those made by `block` can lock it
    // again on this thread. Each return leaves only the lambda, and performAndWait() hands its
    // value on.
    return context.performAndWait([&] {
        // This copy keeps the Store object alive for the later check, even if `block` detaches the
        // context.
        const std::shared_ptr<Store> store = context.persistentStoreCoordinator();
        if (!store) {
            log.warning(QStringLiteral("CoreData: Cannot save - no persistent store coordinator"));
            return false;
        }
        if (!store->isUsable()) {
            log.warning(QStringLiteral("CoreData: Cannot save - persistent store coordinator has no valid stores"));
            return false;
        }
        if (block)
            block();
        // Asked after `block`, so that its edits count. With nothing to save the answer is true,
        // and the second store check is not reached.
        if (!context.hasChanges())
            return true;
        if (!store->isUsable()) {
            log.warning(QStringLiteral("CoreData: Stores removed between check and save - aborting"));
            return false;
        }
        if (Result<void> saved = context.save(); !saved) {
            log.warning(QStringLiteral("CoreData: Failed to ") % operation % QStringLiteral(": ")
                        % saved.error().message);
            return false;
        }
        return true;
    });
}

} // namespace

QList<Record *> mxFetch(Context &context, const QString &entityName,
                        const std::function<void(FetchRequest &)> &setupBlock)
{
    FetchRequest request = FetchRequest::forEntity(entityName);
    // An empty function is skipped, because calling one would throw; the request then matches
    // every record of the entity.
    if (setupBlock)
        setupBlock(request);
    return fetchOrWarn(context, request, QLatin1String("CoreData Error during fetch(setupBlock): "));
}

QList<Record *> mxFetch(Context &context, const QString &entityName, const std::optional<Predicate> &predicate)
{
    FetchRequest request = FetchRequest::forEntity(entityName);
    request.predicate = predicate;
    return fetchOrWarn(context, request, QLatin1String("CoreData Error during mxFetch(predicate): "));
}

QList<Record *> mxFetchRequest(Context &context, const FetchRequest &request)
{
    return fetchOrWarn(context, request, QLatin1String("CoreData Error during mxFetchRequest: "));
}

qint64 mxCount(Context &context, const QString &entityName, const std::optional<Predicate> &predicate)
{
    FetchRequest request = FetchRequest::forEntity(entityName);
    request.predicate = predicate;
    // The request's default is true. With 3 records of the entity and 2 of a sub-entity, mxFetch()
    // without a predicate lists 5 while this counts 3.
    request.includesSubentities = false;
    Result<qint64> counted = context.count(request);
    if (counted)
        return counted.value();
    log.warning(QStringLiteral("CoreData Error during mxCount: ") % counted.error().message);
    return 0;
}

QList<Record *> fetchEntityRecords(Context &context, const EntityDescription &entity,
                                     const std::optional<Predicate> &predicate,
                                     const std::optional<SortDescriptor> &sortDescriptor)
{
    if (!context.persistentStoreCoordinator())
        return {};
    FetchRequest request = FetchRequest::forEntity(entity.name());
    request.predicate = predicate;
    // Without a descriptor the records come in object id order.
    if (sortDescriptor)
        request.sortDescriptors.append(*sortDescriptor);
    try {
        Result<QList<Record *>> records = mxTryCatchingException([&context, &request] { return context.execute(request); });
        // An error carried in the Result ends here as an empty list; the handler below sees only a
        // thrown BridgedError.
        return records ? records.value() : QList<Record *>();
    } catch (const BridgedError &error) {
        const QString predicateText =
            predicate ? QStringLiteral("Optional(") % predicate->description() % u')' : QStringLiteral("nil");
        log.error(QStringLiteral("Failed to fetch records with predicate: ") % predicateText % QStringLiteral(", error: ")
                  % error.description());
        return {};
    }
}

bool mxSaveAndHandleError(Context &context)
{
    return checkedSave(context, {}, QLatin1String("mxSaveAndHandleError"));
}

bool mxPerformAndWaitAndSave(Context &context, const std::function<void()> &block)
{
    return checkedSave(context, block, QLatin1String("mxPerformAndWaitAndSave"));
}

} // namespace kelvara
