#pragma once

#include "core/desktopsearch/SpotlightSource.h"
#include "core/foundation/threading/WorkerThread.h"

#include <QObject>

#include <memory>

namespace kelvara {

class SearchIndexFile;

// The index sink over one library's SearchIndexFile. Every operation runs
// on the sink's own worker thread, one after the other in the order asked;
// its answer comes back on the main thread, and never after the sink is
// gone. Destroying the sink waits for the writes already asked for (each is
// one short transaction).
//
// Main thread only (the worker is the sink's own business).
class SqliteIndexSink : public QObject, public SpotlightIndexSink
{
    Q_OBJECT
public:
    explicit SqliteIndexSink(std::unique_ptr<SearchIndexFile> file);
    ~SqliteIndexSink() override;

    void index(const QList<SpotlightRecord> &records, const QString &domain, Done done) override;
    void remove(const QStringList &ids, Done done) override;
    void removeAll(const QString &domain, Done done) override;

    QString path() const { return m_path; }

private:
    // Runs `work` on the worker with the file, then `done` here with its answer.
    void run(std::function<Result<void>(SearchIndexFile &)> work, Done done);

    QString m_path;
    std::shared_ptr<SearchIndexFile> m_file; // used on the worker thread only
    WorkerThread m_worker{QStringLiteral("search index")};
};

} // namespace kelvara
