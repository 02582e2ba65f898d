/*
 * Runs desktop searches and lookups of result details one after another on a background thread.
 * search() and metas() pack their arguments into a work function, and run() queues it with the
 * caller's callback, or refuses it when too many are waiting. A refusal calls back on the caller's
 * thread before the method returns; an answer comes on the pool's thread.
 */
#include "core/desktopsearch/DesktopSearchQueue.h"

#include "core/foundation/text/Localization.h"

namespace kelvara {

DesktopSearchQueue::DesktopSearchQueue()
{
    // A single thread makes the pool a queue: requests run in the order they came, never side by
    // side.
    m_pool.setMaxThreadCount(1);
    m_pool.setObjectName(QStringLiteral("DesktopSearchQueue"));
}

DesktopSearchQueue::~DesktopSearchQueue()
{
    // Requests not yet started are dropped and their callbacks never called. The one running is
    // waited for, since its task uses this object.
    m_pool.clear();
    m_pool.waitForDone();
}

void DesktopSearchQueue::search(const QStringList &terms, bool withMetas, Done done)
{
    // Refused at once, without a turn on the queue: the size is known here.
    if (const Result<QStringList> words = DesktopSearchResults::queryWords(terms); !words.ok()) {
        done(words.error());
        return;
    }
    // The index list is taken here, on the caller's thread; the task works on that captured list.
    run([indexes = DesktopSearchResults::registeredIndexes(), terms, withMetas]() -> Answer {
        const Result<QStringList> ids = DesktopSearchResults::search(indexes, terms);
        if (!ids.ok())
            return ids.error();
        if (withMetas)
            return DesktopSearchResults::metas(indexes, ids.value());
        // Without details the ids are wrapped in otherwise empty entries, so both cases answer
        // with the same type.
        QList<DesktopSearchResults::Meta> found;
        for (const QString &id : ids.value())
            found.append(DesktopSearchResults::Meta{id, {}, {}});
        return found;
    }, std::move(done));
}

void DesktopSearchQueue::metas(const QStringList &ids, Done done)
{
    run([indexes = DesktopSearchResults::registeredIndexes(), ids]() -> Answer {
        return DesktopSearchResults::metas(indexes, ids);
    }, std::move(done));
}

void DesktopSearchQueue::run(std::function<Answer()> work, Done done)
{
    // Counts itself in first, so exactly kMaxWaiting requests may wait; one too many takes its
    // count back before it is refused.
    if (++m_waiting > kMaxWaiting) {
        --m_waiting;
        done(Error::make(DesktopSearchResults::kErrorDomain, DesktopSearchResults::busy,
                         lc(QStringLiteral("desktopsearch.busy"))));
        return;
    }
    m_pool.start([this, work = std::move(work), done = std::move(done)] {
        // Counted out before the work begins, so a running request takes no waiting place.
        --m_waiting;
        done(work());
    });
}

} // namespace kelvara
