#pragma once

#include "core/model/Predicate.h"

#include <memory>
#include <optional>

namespace kelvara {

class MVTreeObject;

// The view state of one open library: the sidebar node whose documents the
// document list shows, and the filter-bar predicate the list built last.
// The library's windows (LibraryWindows) hold it while the library is
// open; the list writes it, its status images and the dashboard read it. Plain values:
// writing them posts nothing. Both start empty and may be empty again.
//
// Equality and a description, which need the node's own, are
// statesEqual() and stateDescription() of core/navigation.
//
// Main thread only.
struct MVState
{
    std::shared_ptr<MVTreeObject> currentTreeObject;
    std::optional<Predicate> currentFilterPredicate;
};

} // namespace kelvara
