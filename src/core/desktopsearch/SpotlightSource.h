#pragma once

#include "core/desktopsearch/SpotlightRecord.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace kelvara {

// Where the records of one index domain (one library) come from. None of
// the members fails: a source that cannot reach its data answers empty,
// zero, nothing or a fixed token. Used on the main thread.
class SpotlightSource
{
public:
    virtual ~SpotlightSource() = default;

    // The domain: the library's workspace id.
    virtual QString domain() const = 0;
    // The version word of the record mapping (kSpotlightSchemaHash).
    virtual QString schemaHash() const = 0;
    // A text that changes whenever the indexable content changes.
    virtual QString cursorToken() = 0;
    virtual qint64 recordCount() = 0;
    // The records at positions offset .. offset + limit - 1 of the source's
    // stable order; fewer or none at the end.
    virtual QList<SpotlightRecord> recordsPage(qint64 offset, qint64 limit) = 0;
    // The record of one document; nothing when it is missing or not indexable.
    virtual std::optional<SpotlightRecord> record(const QString &documentId) = 0;
    virtual void enumerateRecords(const std::function<void(const SpotlightRecord &)> &body) = 0;
};

// Where index updates go. Each operation answers once, through `done` on the
// main thread, with nothing or the error's text; an empty list makes no
// write and answers at once.
class SpotlightIndexSink
{
public:
    using Done = std::function<void(const std::optional<QString> &error)>;

    virtual ~SpotlightIndexSink() = default;
    // Adds or replaces one item per record in the domain.
    virtual void index(const QList<SpotlightRecord> &records, const QString &domain, Done done) = 0;
    // Deletes the items with these document uids.
    virtual void remove(const QStringList &ids, Done done) = 0;
    // Deletes every item of the domain (also when it holds none).
    virtual void removeAll(const QString &domain, Done done) = 0;
};

// Where the indexer keeps, per domain, the cursor of the last completed full
// pass and the progress of an interrupted one. Never fails towards the
// caller: an unreadable value reads as absent. Main thread.
class SpotlightCursorStore
{
public:
    virtual ~SpotlightCursorStore() = default;
    virtual std::optional<SpotlightCursor> cursor(const QString &domain) = 0;
    // Nothing deletes the stored cursor.
    virtual void setCursor(const std::optional<SpotlightCursor> &cursor, const QString &domain) = 0;
    virtual std::optional<SpotlightPassProgress> progress(const QString &domain) = 0;
    virtual void setProgress(const std::optional<SpotlightPassProgress> &progress, const QString &domain) = 0;
};

} // namespace kelvara
