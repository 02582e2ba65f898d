/*
 * Keeps the search sink in step with a record source, through full passes over its pages and
 * through flushes of collected changes. A pass clears the stored cursor, writes page after page
 * while noting its progress, and stores the cursor again only on completion, so a missing cursor
 * marks an index as incomplete. Passes do not overlap: a new pass or a purge cancels the current
 * one and waits for it to end, and a flush waits for a running pass. Work continues in sink
 * callbacks, which check a QPointer first because the indexer may be gone by then.
 */
#include "core/desktopsearch/SpotlightIndexer.h"

#include "core/foundation/logging/MxLogger.h"
#include "core/navigation/RefreshScheduler.h"

#include <QMetaObject>
#include <QPointer>

namespace kelvara {

// One full pass. `cancelled` is set by a later pass, a purge or the close;
// the pass notices it at its next page boundary.
struct SpotlightIndexer::Pass
{
    // Shared ownership keeps the source alive for as long as a callback still holds the pass.
    std::shared_ptr<SpotlightSource> source;
    bool force = false;
    bool cancelled = false;
    // Lets passEnded act only once for a pass.
    bool ended = false;
    QString domain;
    QString schemaHash;     // read at the start, stored with the cursor
    QString token;          // likewise
    QString passSchemaHash; // read again when the count is taken, stored with the progress
    qint64 total = 0;
    // Holds the caller's completion callback and the flushes that wait for this pass; they run
    // whether it completed, failed or was cancelled.
    std::vector<std::function<void()>> whenEnded;
};

SpotlightIndexer::SpotlightIndexer(std::shared_ptr<SpotlightIndexSink> sink,
                                   std::shared_ptr<SpotlightCursorStore> cursorStore, qint64 pageSize,
                                   std::shared_ptr<RefreshScheduler> scheduler)
    : m_sink(std::move(sink)), m_cursorStore(std::move(cursorStore)), m_pageSize(pageSize),
      m_scheduler(std::move(scheduler))
{
}

SpotlightIndexer::~SpotlightIndexer() = default;

void SpotlightIndexer::setState(State state)
{
    if (m_state == state)
        return;
    m_state = std::move(state);
    Q_EMIT stateChanged(m_state);
}

// Only marks the pass: it stays counted in m_livePasses until it reaches passEnded. Raising the
// generation voids a scheduled flush, but the pending changes stay.
void SpotlightIndexer::cancelTasks()
{
    if (m_runningPass) {
        m_runningPass->cancelled = true;
        m_runningPass.reset();
    }
    ++m_flushGeneration;
}

// Calls `next` at once when no pass is live, otherwise queues it for the passEnded call that
// brings the count to zero.
void SpotlightIndexer::whenNoPassRuns(std::function<void()> next)
{
    if (m_livePasses == 0) {
        next();
        return;
    }
    m_whenNoPassRuns.push_back(std::move(next));
}

void SpotlightIndexer::passEnded(const std::shared_ptr<Pass> &pass)
{
    if (pass->ended)
        return;
    pass->ended = true;
    --m_livePasses;
    // A cancelled pass may end after its successor was stored here, and must not clear that one.
    if (m_runningPass == pass)
        m_runningPass.reset();
    // The list is emptied before the calls, so a callback can't alter the vector being walked.
    for (std::function<void()> &next : std::exchange(pass->whenEnded, {}))
        next();
    // Tested after the callbacks, since one of them may have started a new pass. If pass 1 runs
    // while 2 and 3 wait, 3 has cancelled 2; when 1 ends, 2 ends at once and 3 then starts.
    if (m_livePasses == 0) {
        for (std::function<void()> &next : std::exchange(m_whenNoPassRuns, {}))
            next();
    }
}

void SpotlightIndexer::synchronize(std::shared_ptr<SpotlightSource> source, bool force, std::function<void()> done)
{
    cancelTasks();
    auto pass = std::make_shared<Pass>();
    pass->source = std::move(source);
    pass->force = force;
    if (done)
        pass->whenEnded.push_back(std::move(done));
    // Stored before the pass starts, so that a later call can cancel it while it still waits.
    m_runningPass = pass;
    QPointer<SpotlightIndexer> self(this);
    whenNoPassRuns([self, pass] {
        if (!self)
            return;
        // Counted even when already cancelled, because passEnded takes one off.
        ++self->m_livePasses;
        if (pass->cancelled) {
            self->passEnded(pass); // replaced before it began
            return;
        }
        self->runSynchronize(pass);
    });
}

void SpotlightIndexer::runSynchronize(const std::shared_ptr<Pass> &pass)
{
    SpotlightSource &source = *pass->source;
    // Hash and token are read before any record, so the cursor stored at the end describes the
    // source as the pass found it, not changes made meanwhile.
    pass->domain = source.domain();
    pass->schemaHash = source.schemaHash();
    pass->token = source.cursorToken();
    const QString &domain = pass->domain;

    if (!pass->force) {
        const std::optional<SpotlightCursor> stored = m_cursorStore->cursor(domain);
        // An equal cursor means there is nothing to write, so this is decided before asking
        // whether indexing is allowed.
        if (stored && *stored == SpotlightCursor{pass->schemaHash, pass->token}) {
            const qint64 count = source.recordCount();
            log.info(QStringLiteral("#spotlight index already current, %1 records in %2").arg(count).arg(domain));
            setState(State::upToDate(count));
            passEnded(pass);
            return;
        }
    }
    if (!m_indexingAllowed) {
        setState(State::off());
        passEnded(pass);
        return;
    }

    // Cleared before the first write: if the pass breaks off, the next synchronize finds no cursor
    // and can't take the partial index for current.
    m_cursorStore->setCursor(std::nullopt, domain);
    pass->total = source.recordCount();
    pass->passSchemaHash = source.schemaHash();
    qint64 start = 0;
    if (!pass->force) {
        const std::optional<SpotlightPassProgress> progress = m_cursorStore->progress(domain);
        // Offsets only keep their meaning while schema and count are unchanged. With 1000 records
        // and a stored offset of 400 the pass starts at 400; with 1001 records now, it starts at
        // 0.
        if (progress && progress->schemaHash == pass->passSchemaHash && progress->recordCount == pass->total
            && progress->offset < pass->total && progress->offset > 0)
            start = progress->offset;
    }
    setState(State::indexing(start, pass->total));
    if (start > 0) {
        log.info(QStringLiteral("#spotlight resuming pass at %1 of %2 in %3").arg(start).arg(pass->total).arg(domain));
        indexPage(pass, start);
        return;
    }
    log.info(QStringLiteral("#spotlight full pass over %1 records in %2").arg(pass->total).arg(domain));
    QPointer<SpotlightIndexer> self(this);
    // A pass from the start empties the domain first, so items whose records are gone don't
    // linger. A resumed pass returned above, as this would delete the pages it relies on. The old
    // progress is dropped once those pages are gone.
    m_sink->removeAll(domain, [self, pass](const std::optional<QString> &error) {
        if (!self)
            return;
        if (error) {
            self->failPass(pass, *error);
            return;
        }
        self->m_cursorStore->setProgress(std::nullopt, pass->domain);
        self->indexPage(pass, 0);
    });
}

void SpotlightIndexer::indexPage(const std::shared_ptr<Pass> &pass, qint64 offset)
{
    // Also ends a pass over an empty source, whose total is 0.
    if (offset >= pass->total) {
        completePass(pass, pass->total);
        return;
    }
    if (pass->cancelled || !m_indexingAllowed) {
        log.info(QStringLiteral("#spotlight full pass cancelled at %1/%2").arg(offset).arg(pass->total));
        setState(State::off());
        passEnded(pass);
        return;
    }
    const QList<SpotlightRecord> page = pass->source->recordsPage(offset, m_pageSize);
    if (page.isEmpty()) {
        // The source ran dry before the count it gave: it shrank meanwhile,
        // or it could not read its data. Only the first ends the pass.
        const qint64 count = pass->source->recordCount();
        // At offset 200 of 250, a new count of 180 completes the pass with 180 records, while a
        // count still at 250 fails it.
        if (count <= offset) {
            completePass(pass, count);
            return;
        }
        failPass(pass, QStringLiteral("the documents from %1 of %2 could not be read").arg(offset).arg(count));
        return;
    }
    QPointer<SpotlightIndexer> self(this);
    const qint64 pageLength = page.size();
    m_sink->index(page, pass->domain, [self, pass, offset, pageLength](const std::optional<QString> &error) {
        if (!self)
            return;
        if (error) {
            self->failPass(pass, *error);
            return;
        }
        // Advances by the records received, not by the page size: a total of 250 with pages of
        // 100, 100 and 50 gives offsets 100, 200 and 250, and the last one completes the pass.
        const qint64 next = offset + pageLength;
        // Stored only after the sink reported success, so progress doesn't cover a page that
        // failed to be written.
        self->m_cursorStore->setProgress(SpotlightPassProgress{pass->passSchemaHash, pass->total, next}, pass->domain);
        self->setState(State::indexing(next, pass->total));
        // The next page on a later turn of the event loop.
        QMetaObject::invokeMethod(self.data(), [self, pass, next] {
            if (self)
                self->indexPage(pass, next);
        }, Qt::QueuedConnection);
    });
}

void SpotlightIndexer::completePass(const std::shared_ptr<Pass> &pass, qint64 count)
{
    m_cursorStore->setCursor(SpotlightCursor{pass->schemaHash, pass->token}, pass->domain);
    m_cursorStore->setProgress(std::nullopt, pass->domain);
    setState(State::upToDate(count));
    log.info(QStringLiteral("#spotlight full pass done, %1 records in %2").arg(count).arg(pass->domain));
    passEnded(pass);
}

// Leaves the cursor cleared and the progress in place, so that an unforced synchronize can resume
// after the last page written.
void SpotlightIndexer::failPass(const std::shared_ptr<Pass> &pass, const QString &error)
{
    log.warning(QStringLiteral("#spotlight full pass failed for %1: %2").arg(pass->domain, error));
    setState(State::failed(error));
    passEnded(pass);
}

void SpotlightIndexer::enqueue(const QList<SpotlightChange> &changes, std::shared_ptr<SpotlightSource> source)
{
    if (changes.isEmpty())
        return;
    // The latest change of a document replaces the earlier one, so an update followed by a
    // deletion is written as a removal only.
    for (const SpotlightChange &change : changes)
        m_pending.insert_or_assign(change.documentId(), change);
    scheduleFlush(std::move(source));
}

void SpotlightIndexer::scheduleFlush(std::shared_ptr<SpotlightSource> source)
{
    // Each call outdates the flush scheduled before it: one scheduled as generation 5 finds 6
    // after another enqueue and does nothing. A burst of changes thus ends in one flush, after the
    // last of them.
    const quint64 generation = ++m_flushGeneration;
    QPointer<SpotlightIndexer> self(this);
    m_scheduler->runAfter(kFlushDelay, [self, generation, source = std::move(source)] {
        if (self && self->m_flushGeneration == generation)
            self->flush(source);
    });
}

void SpotlightIndexer::enqueueAndFlush(const QList<SpotlightChange> &changes, std::shared_ptr<SpotlightSource> source,
                                       std::function<void()> flushed)
{
    for (const SpotlightChange &change : changes)
        m_pending.insert_or_assign(change.documentId(), change);
    ++m_flushGeneration; // a scheduled flush has nothing left to write
    flush(std::move(source), std::move(flushed));
}

void SpotlightIndexer::flush(std::shared_ptr<SpotlightSource> source, std::function<void()> flushed)
{
    // Captures by reference, so it serves only this call; the callbacks below hold their own copy
    // of `flushed`.
    const auto ended = [&flushed] {
        if (flushed)
            flushed();
    };
    if (m_pending.empty()) {
        ended();
        return;
    }
    // The changes stay in m_pending while the pass runs, and newer ones may still join or replace
    // them. The flush then starts over when the pass ends.
    if (m_runningPass && !m_runningPass->cancelled && !m_runningPass->ended) {
        QPointer<SpotlightIndexer> self(this);
        m_runningPass->whenEnded.push_back([self, source, flushed] {
            if (self)
                self->flush(source, flushed);
        });
        return;
    }
    // Takes the whole batch, so changes that arrive during the sink's work collect for the next
    // flush. If indexing is not allowed, the batch is dropped and `flushed` still runs.
    const std::map<QString, SpotlightChange> changes = std::exchange(m_pending, {});
    const QString domain = source->domain();
    if (!m_indexingAllowed) {
        ended();
        return;
    }
    QStringList removals;
    QList<SpotlightRecord> updates;
    for (const auto &[id, change] : changes) {
        if (change.isUpsert())
            updates.append(change.record());
        else
            removals.append(id);
    }
    // A flush keeps a cursor current, but an index without one stays
    // incomplete until a pass has run (invariant 1).
    const bool hadCursor = m_cursorStore->cursor(domain).has_value();
    QPointer<SpotlightIndexer> self(this);
    const qsizetype updateCount = updates.size();
    const qsizetype removalCount = removals.size();
    // Removals go first and updates follow only when they succeeded. The map holds one change per
    // document, so no id is in both lists.
    m_sink->remove(removals, [self, source, domain, updates, updateCount, removalCount, hadCursor,
                              flushed](const std::optional<QString> &error) {
        if (!self)
            return;
        if (error) {
            self->failFlush(domain, *error);
            if (flushed)
                flushed();
            return;
        }
        self->m_sink->index(updates, domain, [self, source, domain, updateCount, removalCount, hadCursor,
                                              flushed](const std::optional<QString> &indexError) {
            if (!self)
                return;
            if (indexError) {
                self->failFlush(domain, *indexError);
            } else {
                // Looks for the cursor again because a pass or purge may have cleared it during
                // the write; storing one then would mark an incomplete index as current.
                if (hadCursor && self->m_cursorStore->cursor(domain))
                    self->m_cursorStore->setCursor(SpotlightCursor{source->schemaHash(), source->cursorToken()},
                                                   domain);
                log.debug(QStringLiteral("#spotlight applied %1 updates, %2 removals in %3")
                              .arg(updateCount)
                              .arg(removalCount)
                              .arg(domain));
            }
            if (flushed)
                flushed();
        });
    });
}

void SpotlightIndexer::failFlush(const QString &domain, const QString &error)
{
    log.warning(QStringLiteral("#spotlight delta failed for %1: %2").arg(domain, error));
    // The failed batch has already left m_pending, so clearing the cursor is what makes a later
    // synchronize run a pass instead of taking the index for current.
    m_cursorStore->setCursor(std::nullopt, domain);
    setState(State::failed(error));
}

void SpotlightIndexer::purge(const QString &domain, std::function<void()> done)
{
    cancelTasks();
    // Changes left here would put items back into the purged index at the next flush.
    m_pending.clear();
    QPointer<SpotlightIndexer> self(this);
    // The cancelled pass first finishes the page it is writing; purging
    // before that would let it store its progress again afterwards.
    whenNoPassRuns([self, domain, done = std::move(done)] {
        if (!self)
            return;
        // Both go before the removal, so even if that fails, the next synchronize neither skips
        // its work nor resumes midway.
        self->m_cursorStore->setCursor(std::nullopt, domain);
        self->m_cursorStore->setProgress(std::nullopt, domain);
        self->m_sink->removeAll(domain, [self, domain, done](const std::optional<QString> &error) {
            if (!self)
                return;
            if (error)
                log.warning(QStringLiteral("#spotlight could not remove %1: %2").arg(domain, *error));
            else
                log.info(QStringLiteral("#spotlight removed %1 from the index").arg(domain));
            self->setState(State::off());
            // Runs after a failed removal too; the error is only logged.
            if (done)
                done();
        });
    });
}

void SpotlightIndexer::discardPending(const QString &domain)
{
    cancelTasks();
    // With nothing pending no change is lost, so the cursor may stay.
    if (m_pending.empty())
        return;
    log.info(QStringLiteral("#spotlight dropping %1 unwritten changes in %2").arg(m_pending.size()).arg(domain));
    m_pending.clear();
    // The dropped changes won't reach the index, so the cursor no longer holds and the next
    // synchronize must run a pass.
    m_cursorStore->setCursor(std::nullopt, domain);
}

} // namespace kelvara
