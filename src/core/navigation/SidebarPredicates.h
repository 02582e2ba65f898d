#pragma once

#include "core/model/Predicate.h"
#include "core/model/SortDescriptor.h"

#include <QList>
#include <QString>
#include <QVariantList>

namespace kelvara {

// The predicates and sort orders the sidebar's nodes share, made once per
// process and then only read (any thread).

// "(deleted_ <> TRUE AND archived <> TRUE) AND confirmed <> TRUE" is
// unconfirmedActivePredicate() (NodeBadges.h); the active and not-deleted
// predicates are the model's (mxPredicateActive, mxPredicateNotDeleted).
const Predicate &trashPredicate(); // "archived == TRUE AND deleted_ <> TRUE"

// The AND of the active predicate and the predicate of a fixed format
// (which must parse).
Predicate activeAnd(const QString &format, const QVariantList &arguments = {});
Predicate activeAnd(const Predicate &predicate);

const QList<SortDescriptor> &dateOrder();    // "date" ascending
const QList<SortDescriptor> &createdOrder(); // "dateCreated" descending
const QList<SortDescriptor> &updatedOrder(); // "dateUpdated" descending
const QList<SortDescriptor> &titleOrder();   // "title" ascending, localized standard

} // namespace kelvara
