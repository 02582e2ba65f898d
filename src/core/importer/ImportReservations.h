#pragma once

#include "core/sync/DuplicateCache.h"

#include <QString>

#include <vector>

namespace kelvara {

// The duplicate-cache reservations of the imports that run now, by their
// placeholder ids. A second import of content that a running import has
// reserved finds the placeholder in the cache rather than a document: this
// tells it that the first copy is on its way, so it is a duplicate and not
// a cache that is out of step with the database.
//
// Thread-safe: one process-wide set under its own leaf lock.
namespace ImportReservations {
void hold(const DuplicateReservation &reservation);
bool isHeld(const QString &placeholderUid);
void forget(const std::vector<DuplicateReservation> &reservations);
} // namespace ImportReservations

} // namespace kelvara
