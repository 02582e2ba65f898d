#pragma once

#include "core/webbridge/BridgeEnvironment.h"
#include "core/webbridge/BridgeRecords.h"
#include "core/webbridge/DocumentHistory.h"
#include "core/webbridge/LibraryWebRoutes.h"

#include <functional>
#include <memory>
#include <variant>

namespace kelvara {

class Library;
class Predicate;

// What the library web views take from the open library. Main thread.
namespace LibraryWebSources {

// The library's part of the page's environment (device, sync identity,
// currency) with the user's locale; the appearance is the caller's.
BridgeEnvSources envSources(const std::shared_ptr<Library> &library);

// The workspace storage of a request: over the library's package when one
// is open (the page writes only into its overlay), else a store of its own.
// `library` is asked anew for every request, on the route's thread.
WorkspaceStorageRouter::StorageBinding workspaceBinding(std::function<std::shared_ptr<Library>()> library);

// Where the library's record histories are read from; none without
// library, sync manager or context.
std::optional<DocumentHistorySources> historySources(const std::shared_ptr<Library> &library);

// What a click on a sidebar entry of the page selects: with the Option key
// held and a filter type, the document list's filter; otherwise the
// sidebar node the id names.
std::variant<Predicate, QString> treeItemSelection(const BridgeOnSelectTreeItemInfo &item, bool optionHeld);
// Posts the selection: mx_shouldSelectFilter with "predicate", or
// mx_shouldSelectTreeNode with "uid".
void postTreeItemSelection(const BridgeOnSelectTreeItemInfo &item, bool optionHeld);

} // namespace LibraryWebSources

} // namespace kelvara
