/*
 * Builds what the document list's query needs: one predicate joined from whichever conditions are
 * present, and one sort descriptor.
 */
#include "core/navigation/DocumentListQuery.h"

#include "core/model/StandardPredicates.h"
#include "core/navigation/MVTreeObject.h"
#include "core/navigation/SearchPredicateBuilder.h"

namespace kelvara {

Predicate listPredicate(const MVTreeObject *node, const QString &searchText,
                        const std::optional<Predicate> &filterPredicate, Context *moc)
{
    QList<Predicate> parts;
    if (node && node->predicate())
        parts.append(*node->predicate());
    if (!searchText.isEmpty()) {
        // A text that yields no predicate does not narrow the list.
        if (std::optional<Predicate> search = SearchPredicateBuilder(moc).predicate(searchText))
            parts.append(*search);
    }
    if (filterPredicate)
        parts.append(*filterPredicate);
    // Added unconditionally, so `parts` is never empty and constFirst() has an element. A node
    // predicate plus this one makes two parts, joined by AND.
    parts.append(mxPredicateNotDeleted());
    return parts.size() == 1 ? parts.constFirst() : Predicate::andPredicate(parts);
}

QList<SortDescriptor> listSortDescriptors(const QString &sortByField, bool sortAscending)
{
    // Other keys, such as "date", are compared plainly.
    const bool standard = sortByField == u"currencyCode" || sortByField == u"mxContact.title"
        || sortByField == u"mxCategory.title";
    return {SortDescriptor{sortByField, sortAscending,
                           standard ? SortDescriptor::Comparison::localizedStandard
                                    : SortDescriptor::Comparison::plain}};
}

} // namespace kelvara
