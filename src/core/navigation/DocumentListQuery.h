#pragma once

#include "core/model/Predicate.h"
#include "core/model/SortDescriptor.h"

#include <QList>
#include <QString>

#include <optional>

namespace kelvara {

class Context;
class MVTreeObject;

// `listPredicate()` of the document list: the AND, in this order, of the
// node's predicate (when the node has one), the search predicate of the
// search text (SearchPredicateBuilder with `moc`; when the text is not empty
// and yields one), the filter bar's predicate (when given) and the
// not-deleted predicate "(deleted_ <> TRUE)"; that last one alone when
// nothing else is present. Runs the search's name look-ups in `moc`.
Predicate listPredicate(const MVTreeObject *node, const QString &searchText,
                        const std::optional<Predicate> &filterPredicate, Context *moc);

// The list's sort order: one descriptor for the key and direction, compared
// in the localized standard order for "currencyCode", "mxContact.title" and
// "mxCategory.title". No second key: DocumentQuery breaks ties by object id.
QList<SortDescriptor> listSortDescriptors(const QString &sortByField, bool sortAscending);

} // namespace kelvara
