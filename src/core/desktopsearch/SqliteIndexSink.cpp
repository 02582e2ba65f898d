/*
 * Passes index writes to a SearchIndexFile on a worker thread and brings each outcome back to the
 * sink's own thread: the three public operations wrap their arguments in a task, and run() queues
 * it and posts the answer.
 */
#include "core/desktopsearch/SqliteIndexSink.h"

#include "core/desktopsearch/SearchIndexFile.h"

#include <QMetaObject>
#include <QPointer>

namespace kelvara {

// The path is read while `file` still owns the object. This relies on m_path being declared before
// m_file, since members are initialised in declaration order.
SqliteIndexSink::SqliteIndexSink(std::unique_ptr<SearchIndexFile> file)
    : m_path(file->path()), m_file(std::move(file))
{
}

// The worker thread ends after the writes queued for it (WorkerThread).
SqliteIndexSink::~SqliteIndexSink() = default;

void SqliteIndexSink::run(std::function<Result<void>(SearchIndexFile &)> work, Done done)
{
    QPointer<SqliteIndexSink> self(this);
    // The task holds its own share of the file and captures its inputs by value, so nothing in it
    // refers to the caller's stack.
    m_worker.post([file = m_file, work = std::move(work), done = std::move(done), self] {
        const Result<void> outcome = work(*file);
        const std::optional<QString> error = outcome.ok() ? std::nullopt : std::optional(outcome.error().message);
        // Answered through the sink: a sink destroyed meanwhile drops the answer.
        if (self)
            QMetaObject::invokeMethod(self.data(), [done, error] { done(error); }, Qt::QueuedConnection);
    });
}

void SqliteIndexSink::index(const QList<SpotlightRecord> &records, const QString &domain, Done done)
{
    // With nothing to write, `done` runs before index() returns, so a caller must be ready for an
    // answer during the call.
    if (records.isEmpty()) {
        done(std::nullopt);
        return;
    }
    run([records, domain](SearchIndexFile &file) { return file.index(records, domain); }, std::move(done));
}

void SqliteIndexSink::remove(const QStringList &ids, Done done)
{
    if (ids.isEmpty()) {
        done(std::nullopt);
        return;
    }
    run([ids](SearchIndexFile &file) { return file.remove(ids); }, std::move(done));
}

void SqliteIndexSink::removeAll(const QString &domain, Done done)
{
    run([domain](SearchIndexFile &file) { return file.removeAll(domain); }, std::move(done));
}

} // namespace kelvara
