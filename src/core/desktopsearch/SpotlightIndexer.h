#pragma once

#include "core/desktopsearch/SpotlightSource.h"

#include <map>
#include <QObject>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

namespace kelvara {

class RefreshScheduler;

// Keeps one index domain (one library) in step with a record source:
//
// - full passes (synchronize): when the stored cursor differs from the
//   source's schema hash and token, all records are written page by page,
//   one page per turn of the event loop, the progress stored after every
//   page so that an interrupted pass resumes there;
// - delta flushes (enqueue): changes are queued per document and written in
//   one removal and one index call flushDelay after the last change, or at
//   once (enqueueAndFlush).
//
// Invariants:
//  1. A stored cursor means the index held every record of the source when
//     it was written: a pass deletes it before its first write and stores it
//     only when it completes; a flush keeps an existing cursor up to date but
//     never makes one, so a partial index never counts as current.
//  2. Passes never overlap: a new pass, and a purge, start only once the
//     passes cancelled before them have stopped at their page boundary.
//  3. While indexing is not allowed (setIndexingAllowed(false)), nothing
//     reaches the sink but removals of the whole domain.
//
// Main thread only. Callbacks given to the sink hold the indexer weakly.
class SpotlightIndexer : public QObject
{
    Q_OBJECT
public:
    struct State
    {
        enum class Kind { off, upToDate, indexing, failed };
        Kind kind = Kind::off;
        qint64 done = 0;  // indexing: records in the index; upToDate: the count
        qint64 total = 0; // indexing only
        QString error;    // failed only

        static State off() { return {}; }
        static State upToDate(qint64 count) { return {Kind::upToDate, count, 0, {}}; }
        static State indexing(qint64 done, qint64 total) { return {Kind::indexing, done, total, {}}; }
        static State failed(QString error) { return {Kind::failed, 0, 0, std::move(error)}; }
        friend bool operator==(const State &, const State &) = default;
    };

    static constexpr std::chrono::milliseconds kFlushDelay{750};

    SpotlightIndexer(std::shared_ptr<SpotlightIndexSink> sink, std::shared_ptr<SpotlightCursorStore> cursorStore,
                     qint64 pageSize, std::shared_ptr<RefreshScheduler> scheduler);
    ~SpotlightIndexer() override;

    const State &state() const { return m_state; }

    // Cancels what runs and starts a pass; `done` follows its end (also when
    // it was cancelled or failed).
    void synchronize(std::shared_ptr<SpotlightSource> source, bool force, std::function<void()> done = {});
    // Queues the changes (a later change of a document replaces an earlier
    // one) and restarts the flush delay.
    void enqueue(const QList<SpotlightChange> &changes, std::shared_ptr<SpotlightSource> source);
    // Queues the changes as enqueue() does and flushes the queue at once,
    // without the delay (after a running pass, as every flush); `flushed`
    // follows the flush's end, also when it failed or had nothing to write.
    // For work that hands over many changes a part at a time.
    void enqueueAndFlush(const QList<SpotlightChange> &changes, std::shared_ptr<SpotlightSource> source,
                         std::function<void()> flushed);
    // Forgets the domain and removes it from the index; `done` follows.
    void purge(const QString &domain, std::function<void()> done = {});
    // Stops all work and drops unwritten changes (at the library's close).
    void discardPending(const QString &domain);
    // See invariant 3; allowed by default.
    void setIndexingAllowed(bool allowed) { m_indexingAllowed = allowed; }

    qsizetype pendingCount() const { return qsizetype(m_pending.size()); }
    bool isPassRunning() const { return m_livePasses > 0; }

Q_SIGNALS:
    void stateChanged(const kelvara::SpotlightIndexer::State &state);

private:
    struct Pass;

    void cancelTasks();
    void setState(State state);
    // Calls `next` once no pass runs (at once when none does).
    void whenNoPassRuns(std::function<void()> next);
    void passEnded(const std::shared_ptr<Pass> &pass);

    void runSynchronize(const std::shared_ptr<Pass> &pass);
    void indexPage(const std::shared_ptr<Pass> &pass, qint64 offset);
    void completePass(const std::shared_ptr<Pass> &pass, qint64 count);
    void failPass(const std::shared_ptr<Pass> &pass, const QString &error);

    void scheduleFlush(std::shared_ptr<SpotlightSource> source);
    void flush(std::shared_ptr<SpotlightSource> source, std::function<void()> flushed = {});
    void failFlush(const QString &domain, const QString &error);

    const std::shared_ptr<SpotlightIndexSink> m_sink;
    const std::shared_ptr<SpotlightCursorStore> m_cursorStore;
    const qint64 m_pageSize;
    const std::shared_ptr<RefreshScheduler> m_scheduler;

    State m_state;
    std::shared_ptr<Pass> m_runningPass;
    int m_livePasses = 0;
    std::vector<std::function<void()>> m_whenNoPassRuns;
    std::map<QString, SpotlightChange> m_pending;
    quint64 m_flushGeneration = 0; // a scheduled flush runs only while it is the latest
    bool m_indexingAllowed = true;
};

} // namespace kelvara
