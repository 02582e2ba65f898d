#pragma once

#include "core/desktopsearch/DocumentRecordAssembly.h"
#include "core/desktopsearch/SpotlightSource.h"
#include "core/sync/Projection.h"

#include <QHash>

#include <memory>

namespace kelvara {

// The documents of a library as its transaction log's projection holds
// them, as index records: the source works on the list of document records
// it is made with. A pass takes a snapshot of them sorted by id when it asks
// for the count, and cuts its pages from it; enumeration and lookups use the
// list as given.
//
// Cursor token "<client>:<index>,...|<documents>|<newest update>", the
// clients sorted by id ("|0|0" for an empty projection).
//
// Main thread (the projection itself is read under its own lock).
class ProjectionSpotlightSource : public SpotlightSource
{
public:
    ProjectionSpotlightSource(QString workspaceId, std::shared_ptr<const Projection> projection,
                              SpotlightDocumentWords words, QList<ProjectionRecord> documents);

    QString domain() const override { return m_workspaceId; }
    QString schemaHash() const override { return kSpotlightSchemaHash; }
    QString cursorToken() override;
    qint64 recordCount() override;
    QList<SpotlightRecord> recordsPage(qint64 offset, qint64 limit) override;
    std::optional<SpotlightRecord> record(const QString &documentId) override;
    void enumerateRecords(const std::function<void(const SpotlightRecord &)> &body) override;

private:
    void reloadNames();
    SpotlightRecord recordOf(const ProjectionRecord &document) const;

    const QString m_workspaceId;
    const std::shared_ptr<const Projection> m_projection;
    const SpotlightDocumentWords m_words;
    const QList<ProjectionRecord> m_documents;
    QList<ProjectionRecord> m_passDocuments;
    QHash<QString, QString> m_names; // uid of a contact, category, tag or document type -> its name
};

} // namespace kelvara
