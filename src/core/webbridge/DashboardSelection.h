#pragma once

#include "core/webbridge/BridgeRecords.h"

#include <memory>

namespace kelvara {

class Library;

// What the dashboard is told about the document list: the uids of its active
// documents (`items`, in list order); for a journal period shown in the
// sidebar, the uids of the previous period's documents that are not deleted
// and pass the list's search filter (`itemsPrevious`); and, when the whole
// list is selected (or nothing), the sidebar node's dashboard title.
// Without library, its windows (which hold the view state) or sidebar node,
// `itemsPrevious` is empty and there is no title. Main thread.
BridgeEmitDashboardSelectionChangedInfo dashboardSelection(const QStringList &items, bool fullySelected,
                                                           const std::shared_ptr<Library> &library);

} // namespace kelvara
