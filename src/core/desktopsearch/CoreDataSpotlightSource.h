#pragma once

#include "core/desktopsearch/DocumentRecordAssembly.h"
#include "core/desktopsearch/SpotlightSource.h"

#include <QHash>

#include <memory>

namespace kelvara {

class Context;
class Library;
struct FetchRequest;
struct SaveEvent;

// The documents of one open library, read from its main context, as index
// records: the active documents (neither deleted nor archived) in ascending
// uid order. Documents are read as values, without registering them in the
// context, so a pass over a large library keeps one page in memory.
//
// Cursor token "<count>:<newest dateUpdated in whole seconds>", "0:0" for
// an empty library, "unavailable" once the library or its context is gone
// (then the count is 0, pages empty, no record, no changes).
//
// Tag and document-type titles are cached; the caches are filled at the
// start of every pass (page at offset 0) and enumeration, and when the tag
// cache is found empty.
//
// Main thread.
class CoreDataSpotlightSource : public SpotlightSource
{
public:
    CoreDataSpotlightSource(std::weak_ptr<Library> library, QString workspaceId);

    QString domain() const override { return m_workspaceId; }
    QString schemaHash() const override { return kSpotlightSchemaHash; }
    QString cursorToken() override;
    qint64 recordCount() override;
    QList<SpotlightRecord> recordsPage(qint64 offset, qint64 limit) override;
    std::optional<SpotlightRecord> record(const QString &documentId) override;
    void enumerateRecords(const std::function<void(const SpotlightRecord &)> &body) override;

    // The uids of the documents a save inserted, updated or deleted (a uid
    // may come more than once).
    static QStringList changedDocumentIDs(const SaveEvent &event);
    // The uids of the contacts and categories whose names a save changed:
    // made, renamed or deleted (soft or for good).
    static QStringList changedNameIDs(const SaveEvent &event);
    // The uids of the active documents naming any of these contacts or
    // categories, whose records carry their names.
    QStringList documentsNaming(const QStringList &nameIds);
    // One change per uid, in order: an upsert of an active document's
    // record, else a removal.
    QList<SpotlightChange> changes(const QStringList &ids);

private:
    std::shared_ptr<Context> context() const;
    QList<SpotlightRecord> fetchRecords(Context &context, const FetchRequest &request);
    void reloadTitleCaches(Context &context);

    const std::weak_ptr<Library> m_library;
    const QString m_workspaceId;
    QHash<QString, QString> m_tagTitles;
    QHash<QString, QString> m_doctypeTitles;
};

} // namespace kelvara
