#pragma once

#include "core/model/Context.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace kelvara {

// The context operations every other part calls: fetches and counts that
// log their failure and answer empty, and saves with the checks and warnings
// of the save operations. Built on Context's public members only; each one
// is thread-safe as those are.

// The records of the entity as the block configures the fresh request
// (predicate, sort, limits); empty after the warning "CoreData Error during
// fetch(setupBlock): <error>" on failure.
QList<Record *> mxFetch(Context &context, const QString &entityName,
                        const std::function<void(FetchRequest &)> &setupBlock);
// ... with the predicate (all records when absent); warning "CoreData Error
// during mxFetch(predicate): <error>".
QList<Record *> mxFetch(Context &context, const QString &entityName, const std::optional<Predicate> &predicate);
// ... for a prepared request; warning "CoreData Error during
// mxFetchRequest: <error>".
QList<Record *> mxFetchRequest(Context &context, const FetchRequest &request);
// The number of matching records of exactly this entity (sub-entities not
// counted); 0 after the warning "CoreData Error during mxCount: <error>".
qint64 mxCount(Context &context, const QString &entityName, const std::optional<Predicate> &predicate);

// The records of the entity (sub-entities included) matching the predicate,
// used as given, in the order of the descriptor; empty when there is no
// coordinator or the fetch fails.
QList<Record *> fetchEntityRecords(Context &context, const EntityDescription &entity,
                                     const std::optional<Predicate> &predicate,
                                     const std::optional<SortDescriptor> &sortDescriptor);
// The same, typed for T's entity.
template<typename T>
QList<T *> mxFetchRecords(Context &context, const std::optional<Predicate> &predicate = std::nullopt,
                          const std::optional<SortDescriptor> &sortDescriptor = std::nullopt)
{
    QList<T *> typed;
    for (Record *record : fetchEntityRecords(context, T::entityDescription(), predicate, sortDescriptor)) {
        if (T *cast = record_cast<T>(record))
            typed.append(cast);
    }
    return typed;
}

// Saves with the checks and warnings of the save operations; true when saved
// or nothing needed saving.
bool mxSaveAndHandleError(Context &context);
// The same checks, `block` between the store checks and the save (not run at
// all when a check fails).
bool mxPerformAndWaitAndSave(Context &context, const std::function<void()> &block);

} // namespace kelvara
