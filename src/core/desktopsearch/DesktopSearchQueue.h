#pragma once

#include "core/desktopsearch/DesktopSearchResults.h"
#include "core/foundation/types/Result.h"

#include <QList>
#include <QStringList>
#include <QThreadPool>

#include <atomic>
#include <functional>

namespace kelvara {

// Runs the desktop's searches and its lookups of result metas away from the
// main thread, one after another on a thread of their own, so that reading
// the index files never holds the window. At most kMaxWaiting requests
// wait; one asked beyond them is answered at once with the error "busy"
// (the text of "desktopsearch.busy").
//
// Threads: search() and metas() on the main thread (the index files are
// named there). `done` runs on the queue's thread, or at once on the
// caller's for a request refused. The destructor drops the requests that
// wait (their `done` never runs) and waits for the one running.
class DesktopSearchQueue
{
public:
    static constexpr int kMaxWaiting = 32;

    using Answer = Result<QList<DesktopSearchResults::Meta>>;
    using Done = std::function<void(const Answer &answer)>;

    DesktopSearchQueue();
    ~DesktopSearchQueue();
    Q_DISABLE_COPY_MOVE(DesktopSearchQueue)

    // The documents matching the terms, best first (DesktopSearchResults::
    // search()): with their metas when `withMetas`, else their ids alone.
    void search(const QStringList &terms, bool withMetas, Done done);
    // The metas of the ids (DesktopSearchResults::metas()).
    void metas(const QStringList &ids, Done done);

private:
    void run(std::function<Answer()> work, Done done);

    QThreadPool m_pool;
    std::atomic<int> m_waiting{0}; // asked and not yet begun
};

} // namespace kelvara
