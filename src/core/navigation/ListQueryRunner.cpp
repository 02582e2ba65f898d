/*
 * Carries a query from the owner's thread to a worker thread and its answer back. submit() and
 * submitRead() leave jobs under m_mutex and wake runJobs(), which passes them to read() or
 * runRead(); results return through queued calls on this object. Tickets (for queries) and
 * generations (for reads) are checked under the lock both before the work starts and before its
 * answer is called, so outdated work is dropped at either end. m_reader and m_last are touched by
 * the worker alone and need no lock.
 */
#include "core/navigation/ListQueryRunner.h"

#include "core/foundation/logging/MxLogger.h"
#include "core/model/DocumentSchema.h"
#include "core/model/Schema.h"
#include "core/navigation/LibraryReader.h"

#include <QMetaObject>

namespace kelvara {

ListQueryRunner::ListQueryRunner(QString databasePath, QObject *parent)
    : QObject(parent), m_path(std::move(databasePath))
{
    // Started in the body, not the initializer list: runJobs() uses members declared after
    // m_thread, which must exist by then.
    m_thread = std::thread([this] { runJobs(); });
}

ListQueryRunner::~ListQueryRunner()
{
    {
        std::lock_guard locker(m_mutex);
        m_stopping = true;
        m_waiting.reset();
        m_reads.clear();
        // m_running is set and cleared under this same mutex, so the pointer stays valid for the
        // interrupt.
        if (m_running && m_runningQuery)
            m_running->interrupt(); // a read is short: it ends
    }
    m_wake.notify_all();
    // The worker uses the members and posts calls to this object, so it must have ended before
    // either is destroyed.
    m_thread.join();
}

void ListQueryRunner::submit(DocumentQuery query, std::optional<Predicate> narrows, Done done)
{
    {
        std::lock_guard locker(m_mutex);
        // Replaces a query still waiting, whose done is then never called. With m_ticket at 4,
        // this job gets 5, and an answer carrying 4 no longer matches.
        m_waiting = Job{++m_ticket, std::move(query), std::move(narrows), std::move(done)};
        if (m_running && m_runningQuery)
            m_running->interrupt();
    }
    m_pending = true;
    m_wake.notify_all();
}

void ListQueryRunner::cancel()
{
    std::lock_guard locker(m_mutex);
    // No job ever gets this number, so an answer already queued to the owner's thread fails the
    // comparison in deliver().
    ++m_ticket;
    m_waiting.reset();
    if (m_running && m_runningQuery)
        m_running->interrupt();
    m_pending = false;
}

void ListQueryRunner::submitRead(Read work)
{
    {
        std::lock_guard locker(m_mutex);
        m_reads.push_back(ReadJob{m_readGeneration, std::move(work)});
    }
    m_wake.notify_all();
}

void ListQueryRunner::cancelReads()
{
    std::lock_guard locker(m_mutex);
    // Clearing the queue misses a read that has already been taken from it; the new generation
    // stops that one in runRead() or drops its answer.
    ++m_readGeneration;
    m_reads.clear();
}

Result<LibraryReader *> ListQueryRunner::openedReader()
{
    // A failed open leaves m_reader empty, so the next job tries again.
    if (!m_reader) {
        Result<std::unique_ptr<LibraryReader>> opened = LibraryReader::open(m_path);
        if (!opened)
            return opened.error();
        m_reader = std::move(opened).value();
        // The cache size only affects speed: on failure the reader is kept and used as it is.
        if (Result<void> sized = m_reader->setPageCacheKiB(kPageCacheKiB); !sized)
            log.warning(QStringLiteral("#arrayController ") + sized.error().message);
    }
    return m_reader.get();
}

void ListQueryRunner::runRead(const ReadJob &job)
{
    const Result<LibraryReader *> opened = openedReader();
    if (!opened) {
        log.warning(QStringLiteral("#arrayController cannot read the library's database: ") + opened.error().message);
        return;
    }
    LibraryReader *reader = opened.value();
    {
        std::lock_guard locker(m_mutex);
        if (job.generation != m_readGeneration || m_stopping)
            return;
        m_running = reader;
        // Tells submit() and cancel() that the reader is busy with a read, which they must not
        // interrupt.
        m_runningQuery = false;
    }
    std::function<void()> answer = job.work(*reader);
    {
        std::lock_guard locker(m_mutex);
        m_running = nullptr;
    }
    // Work that returns an empty function has nothing to tell the owner.
    if (!answer)
        return;
    const quint64 generation = job.generation;
    QMetaObject::invokeMethod(
        this,
        [this, generation, answer = std::move(answer)] {
            {
                std::lock_guard locker(m_mutex);
                if (generation != m_readGeneration)
                    return; // cancelled
            }
            // Called with the mutex released, because the answer may itself call submitRead() or
            // cancelReads(), which lock it.
            answer();
        },
        Qt::QueuedConnection);
}

void ListQueryRunner::runJobs()
{
    for (;;) {
        std::optional<Job> next;
        std::optional<ReadJob> nextRead;
        {
            std::unique_lock locker(m_mutex);
            // The condition is tested before sleeping, so a job submitted while the worker was
            // busy is found even though its wake-up reached nobody.
            m_wake.wait(locker, [this] { return m_stopping || m_waiting || !m_reads.empty(); });
            if (m_stopping)
                break;
            if (!m_reads.empty()) {
                nextRead = std::move(m_reads.front());
                m_reads.pop_front();
            } else {
                next = std::move(m_waiting);
                // A moved-from optional still holds a value; without the reset the worker would
                // take the emptied job again.
                m_waiting.reset();
            }
        }
        if (nextRead) {
            runRead(*nextRead);
            continue;
        }
        const Job &job = *next;
        if (const Result<LibraryReader *> opened = openedReader(); !opened) {
            deliver(job.ticket, job.done, opened.error());
            continue;
        }
        {
            // Checked and marked in one step: a newer query submitted from
            // now on finds the reader to interrupt.
            std::lock_guard locker(m_mutex);
            // The query may have been superseded while the reader was being opened.
            if (job.ticket != m_ticket || m_stopping)
                continue;
            m_running = m_reader.get();
            m_runningQuery = true;
        }
        Result<ListedDocuments> listed = read(*m_reader, job);
        {
            std::lock_guard locker(m_mutex);
            m_running = nullptr;
        }
        deliver(job.ticket, job.done, std::move(listed));
    }
    m_reader.reset(); // on the thread that used it
}

Result<ListedDocuments> ListQueryRunner::read(LibraryReader &reader, const Job &job)
{
    // The order is compared as well as the predicate, since the ids kept in m_last are replaced by
    // this query's in its own order.
    const QList<SortDescriptor> &order = job.query.sortDescriptors();
    const Result<qint64> before = reader.dataVersion();
    // A query that an index drives visits its matches alone already: the
    // earlier documents as a list of ids would only slow it.
    const bool narrow = job.narrows && m_last && before && m_last->dataVersion == before.value()
        && m_last->sortDescriptors == order && m_last->predicate == *job.narrows
        && !isIndexDriven(*Schema::shared().entity(kDocumentSchemaEntityName), job.query.predicate());
    Result<ListedDocuments> listed = ListedDocuments();
    if (narrow) {
        // The new predicate over the earlier documents alone: the same
        // documents, in the same order, as over the whole library.
        QVariantList earlier;
        earlier.reserve(qsizetype(m_last->ids.size()));
        for (const ObjectID id : m_last->ids)
            earlier.append(qint64(id));
        const Predicate among = Predicate::compare(QStringLiteral("SELF"), Predicate::Operator::in, earlier);
        listed = DocumentQuery(Predicate::andPredicate({job.query.predicate(), among}), order).listedDocuments(reader);
        m_narrowed.fetch_add(1);
    } else {
        listed = job.query.listedDocuments(reader);
    }
    // Dropped before the outcome is known: after a failed or interrupted query nothing is kept,
    // and the next one reads the whole library.
    m_last.reset();
    const Result<qint64> after = reader.dataVersion();
    // Kept only if no other connection committed during the query: versions 7 and 7 keep the ids,
    // 7 and 8 do not, as the ids might belong to either state. A result of 10000 ids is kept, one
    // of 10001 is not. A narrowed result is kept too, so each further typed letter can start from
    // a smaller set.
    if (listed && before && after && before.value() == after.value() && listed.value().ids.size() <= kNarrowedLimit)
        m_last = LastRead{job.query.predicate(), order, listed.value().ids, before.value()};
    return listed;
}

void ListQueryRunner::deliver(quint64 ticket, const Done &done, Result<ListedDocuments> listed)
{
    // Shared, so that copying the function object does not copy the list of ids.
    auto answer = std::make_shared<Result<ListedDocuments>>(std::move(listed));
    QMetaObject::invokeMethod(
        this,
        [this, ticket, done, answer] {
            {
                std::lock_guard locker(m_mutex);
                if (ticket != m_ticket)
                    return; // superseded
            }
            // Cleared before the call: done may submit the next query, which sets it again.
            m_pending = false;
            done(*answer);
        },
        Qt::QueuedConnection);
}

} // namespace kelvara
