/*
 * Keeps the placeholder ids of running imports in one set for the whole process, created on first
 * use and touched only under its lock. Ids are added by hold() and stay until forget() gets the
 * same reservations.
 */
#include "core/importer/ImportReservations.h"

#include <QSet>

#include <mutex>

namespace kelvara::ImportReservations {
namespace {

struct Held
{
    std::mutex lock;
    QSet<QString> placeholders; // guarded by lock
};

Held &held()
{
    static Held instance;
    return instance;
}

} // namespace

void hold(const DuplicateReservation &reservation)
{
    std::lock_guard locker(held().lock);
    held().placeholders.insert(reservation.placeholderUid);
}

bool isHeld(const QString &placeholderUid)
{
    std::lock_guard locker(held().lock);
    return held().placeholders.contains(placeholderUid);
}

// Removes the whole batch under one lock; an id that is not held is ignored.
void forget(const std::vector<DuplicateReservation> &reservations)
{
    std::lock_guard locker(held().lock);
    for (const DuplicateReservation &reservation : reservations)
        held().placeholders.remove(reservation.placeholderUid);
}

} // namespace kelvara::ImportReservations
