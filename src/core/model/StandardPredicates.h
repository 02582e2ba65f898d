#pragma once

#include "core/model/Predicate.h"
#include "core/foundation/types/Result.h"
#include "core/model/SortDescriptor.h"

#include <QString>
#include <QVariantList>

namespace kelvara {

// The standard predicates of record fetches. Each is built once per process
// and shared; they may be used on any thread.
//
// With "<> TRUE" a record whose flag is absent counts as not deleted and not
// archived.
const Predicate &mxPredicateActive();     // (deleted_ <> TRUE AND archived <> TRUE)
const Predicate &mxPredicateNotDeleted(); // (deleted_ <> TRUE)
const Predicate &mxPredicateArchived();   // (deleted_ <> TRUE AND archived == TRUE)
const Predicate &mxPredicateAll();        // always true

// The order of the lists of contacts, categories and tags: by title,
// ascending, in the localized standard comparison.
const SortDescriptor &mxSortByTitle();

// The predicate of the format and its arguments that also hides deleted
// records: when the format names "deleted_" anywhere, the caller has taken
// over the deletion rule and gets the predicate as it is; otherwise the AND
// of the predicate and mxPredicateNotDeleted(), in that order. Archived
// records are not hidden. Fails as Predicate::fromFormat does.
Result<Predicate> mxActivePredicate(const QString &format, const QVariantList &arguments = {});

} // namespace kelvara
