#pragma once

#include "core/foundation/threading/MxNotificationObserver.h"
#include "core/foundation/threading/NotificationCenter.h"
#include "core/foundation/threading/MxDebouncer.h"

#include <QSet>
#include <QStringList>

#include <functional>
#include <mutex>
#include <optional>

namespace kelvara {

// The records a library web view's page has not fetched since they changed.
// Each save that changed records (mx_didUpdateRecords, with the list of
// their uids as object) adds their uids to the set, and one interval after
// the last of a burst of saves the page is told once that updates are
// available; the page's "GET_/updates" then takes the uids and empties the
// set in one step, so a uid added meanwhile is either taken now or kept for
// the next request.
//
// noteChanged() and the announcement run on the main thread; take() and
// clear() may be called from any thread.
class ChangedRecords
{
public:
    explicit ChangedRecords(MxDebouncer::Scheduler scheduler = {});

    // Where the waits for the announcement go (a timer by default).
    void setScheduler(MxDebouncer::Scheduler scheduler) { m_debounce.setScheduler(std::move(scheduler)); }
    // Called once a burst of changes has settled; main thread.
    void setUpdatesAvailable(std::function<void()> announce) { m_announce = std::move(announce); }

    // The changed uids a notification carries: its object when that is a
    // list of texts; nothing otherwise (a single text is no list).
    static std::optional<QStringList> changedUIDs(const Notification &notification);

    // Follows mx_didUpdateRecords (from any sender, on the main thread)
    // until stopObserving() or destruction.
    void observe();
    void stopObserving() { m_observer.removeObservers(); }

    // Adds the notification's uids and (re)starts the wait for the
    // announcement; a notification without a list of texts changes nothing.
    void noteChanged(const Notification &notification);
    void insert(const QStringList &uids);

    // The changed uids, sorted, leaving the set empty.
    QStringList take();
    void clear();
    QStringList peek() const;

    // Forgets a waiting announcement.
    void cancelAnnouncement() { m_debounce.cancel(); }
    bool announcementPending() const { return m_debounce.isPending(); }

private:
    mutable std::mutex m_lock;
    QSet<QString> m_uids; // guarded by m_lock
    MxDebouncer m_debounce;
    std::function<void()> m_announce;
    MxNotificationObserver m_observer{QStringLiteral("vue-view")};
};

} // namespace kelvara
