#pragma once

#include "core/foundation/types/Result.h"
#include "core/model/Predicate.h"
#include "core/model/Record.h"
#include "core/model/SortDescriptor.h"
#include "core/navigation/DocumentQuery.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace kelvara {

class LibraryReader;

// Reads the ids and uids of the document list's queries on a thread of its
// own with a reader of its own, so that typing a search never waits for
// SQLite. Only
// the newest query counts: submitting one interrupts the query running
// (SQLite stops at its next step) and drops one still waiting; the answer
// of a query that a newer one superseded is never given.
//
// A query may name the one it narrows (`narrows`: the predicate of an
// earlier query that finds every document this one finds, see
// searchNarrows()). When that is the query this runner read last, in the
// same order, the database has not changed since (PRAGMA data_version), it
// found at most kNarrowedLimit documents, and no index drives the new query
// (isIndexDriven(): it visits its matches alone anyway), only those
// documents are looked at instead of the whole library. The ids are the
// same either way.
//
// The same thread reads the list's rows for the owner (submitRead()): one
// reader, one place where the list touches SQLite off the main thread.
// Reads run in the order submitted, before any query waiting (the rows on
// screen wait for them), and a query never interrupts one.
//
// Threading: created, used and destroyed on one thread (the owner's, with
// an event loop); `done` and the answers of reads are called there, queued,
// never after the runner is gone. The destructor interrupts the query
// running (a read runs to its end) and waits for the thread.
class ListQueryRunner : public QObject
{
    Q_OBJECT

public:
    static constexpr size_t kNarrowedLimit = 10000;
    // The page cache of the runner's reader: the list's rows lie all over
    // the file, and a scroll reads each page again for every block that has
    // a row on it.
    static constexpr int kPageCacheKiB = 16384;

    using Done = std::function<void(const Result<ListedDocuments> &listed)>;

    explicit ListQueryRunner(QString databasePath, QObject *parent = nullptr);
    ~ListQueryRunner() override;
    Q_DISABLE_COPY_MOVE(ListQueryRunner)

    // Starts reading the query's ids and uids in order; `done` gets them, or
    // why they could not be read, unless a newer submit() or cancel() comes first.
    void submit(DocumentQuery query, std::optional<Predicate> narrows, Done done);
    // Forgets the query submitted last: its `done` is not called.
    void cancel();
    // A query was submitted whose `done` has not been called nor cancelled.
    bool isPending() const { return m_pending; }

    // How many queries read only the documents of the one they narrowed.
    int narrowedCount() const { return m_narrowed.load(); }

    // Runs `work` on the runner's thread with its reader; the function it
    // returns (if any) is then called on the owner's thread, unless
    // cancelReads() comes first. A reader that cannot be opened drops the
    // read (logged).
    using Read = std::function<std::function<void()>(LibraryReader &reader)>;
    void submitRead(Read work);
    // Drops the reads waiting and the answers of those already running.
    void cancelReads();

private:
    struct Job
    {
        quint64 ticket = 0;
        DocumentQuery query;
        std::optional<Predicate> narrows;
        Done done;
    };
    // What the runner read last, when the database stood still meanwhile.
    struct LastRead
    {
        Predicate predicate;
        QList<SortDescriptor> sortDescriptors;
        std::vector<ObjectID> ids;
        qint64 dataVersion = 0;
    };

    struct ReadJob
    {
        quint64 generation = 0;
        Read work;
    };

    void runJobs();
    // The thread's reader, opened on first use.
    Result<LibraryReader *> openedReader();
    void runRead(const ReadJob &job);
    Result<ListedDocuments> read(LibraryReader &reader, const Job &job);
    void deliver(quint64 ticket, const Done &done, Result<ListedDocuments> listed);

    const QString m_path;
    bool m_pending = false; // owner thread only

    std::mutex m_mutex; // guards what follows up to m_thread
    std::condition_variable m_wake;
    std::optional<Job> m_waiting;
    std::deque<ReadJob> m_reads;
    quint64 m_readGeneration = 0; // cancelReads() counts it up
    quint64 m_ticket = 0; // the newest query's (a cancel counts as one)
    bool m_stopping = false;
    LibraryReader *m_running = nullptr; // the reader while a query or read runs
    bool m_runningQuery = false;        // it runs a query (which a newer one interrupts)
    std::thread m_thread;

    // The thread's own.
    std::unique_ptr<LibraryReader> m_reader;
    std::optional<LastRead> m_last;
    std::atomic<int> m_narrowed{0};
};

} // namespace kelvara
