/*
 * Builds the message that tells the dashboard which documents are selected. It finds the sidebar
 * node through the library's windows, queries the previous period's documents if that node is a
 * journal period, and adds the node's title for a full selection.
 */
#include "core/webbridge/DashboardSelection.h"

#include "core/library/Library.h"
#include "core/library/LibraryWindows.h"
#include "core/model/Context.h"
#include "core/model/ContextHelpers.h"
#include "core/model/DocumentSchema.h"
#include "core/model/StandardPredicates.h"
#include "core/navigation/MVTreeObject.h"

namespace kelvara {

BridgeEmitDashboardSelectionChangedInfo dashboardSelection(const QStringList &items, bool fullySelected,
                                                           const std::shared_ptr<Library> &library)
{
    BridgeEmitDashboardSelectionChangedInfo info;
    info.items = items;
    const std::shared_ptr<LibraryWindows> windows = library ? LibraryWindows::of(*library) : nullptr;
    const std::shared_ptr<MVTreeObject> node = windows ? windows->state().currentTreeObject : nullptr;
    // A node implies a library, so library can be dereferenced from here on.
    if (!node)
        return info;
    // Other kinds of node give null here and skip the query, but can still supply the title.
    const auto *period = dynamic_cast<const MVJournalTreeObject *>(node.get());
    const std::shared_ptr<Context> moc = library->moc();
    if (period && period->predicatePreviousPeriod() && moc) {
        QList<Predicate> conditions{*period->predicatePreviousPeriod(), mxPredicateNotDeleted()};
        if (const std::optional<Predicate> &filter = windows->state().currentFilterPredicate)
            conditions.append(*filter);
        // Records are used only inside the context's perform; the lambda can capture locals by
        // reference because the call waits for it.
        moc->performAndWait([&] {
            for (DocumentSchema *document : mxFetchRecords<DocumentSchema>(*moc, Predicate::andPredicate(conditions))) {
                if (const std::optional<QString> uid = document->uid())
                    info.itemsPrevious.append(*uid);
            }
        });
    }
    if (fullySelected)
        info.title = node->dashboardTitle();
    return info;
}

} // namespace kelvara
