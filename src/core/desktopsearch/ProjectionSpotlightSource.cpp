/*
 * Turns a library's document records into index records, with the names of contacts, categories,
 * tags and document types looked up in the projection. A pass runs in a fixed order: recordCount()
 * sorts a snapshot, then recordsPage() cuts pages from it, the page at offset 0 loading the names
 * afresh. record() and enumerateRecords() work on the unsorted list and reuse names already
 * loaded. Every route ends in recordOf(), which fills the values and names for
 * makeSpotlightRecord().
 */
#include "core/desktopsearch/ProjectionSpotlightSource.h"

#include <algorithm>

namespace kelvara {

ProjectionSpotlightSource::ProjectionSpotlightSource(QString workspaceId, std::shared_ptr<const Projection> projection,
                                                     SpotlightDocumentWords words, QList<ProjectionRecord> documents)
    : m_workspaceId(std::move(workspaceId)), m_projection(std::move(projection)), m_words(std::move(words)),
      m_documents(std::move(documents))
{
}

QString ProjectionSpotlightSource::cursorToken()
{
    QStringList clients;
    // The cursors are read from the projection at each call, while the documents stay those given
    // at construction. For one source object, then, only the client part of the token can change.
    const QMap<QString, quint64> cursors = m_projection->cursors(); // a QMap is sorted by client id
    for (auto it = cursors.cbegin(); it != cursors.cend(); ++it)
        clients.append(QStringLiteral("%1:%2").arg(it.key()).arg(it.value()));
    qint64 newest = 0;
    // A document without an update time counts as 0. Clients a at 3 and b at 7 with two documents,
    // the newest updated at 100, give "a:3,b:7|2|100".
    for (const ProjectionRecord &document : m_documents)
        newest = std::max(newest, document.updated.value_or(0));
    return QStringLiteral("%1|%2|%3").arg(clients.join(u','), QString::number(m_documents.size()),
                                          QString::number(newest));
}

qint64 ProjectionSpotlightSource::recordCount()
{
    // Must run before recordsPage(), which finds no documents until this snapshot is taken. The
    // fixed order keeps pages from repeating or skipping a document, and documents with equal ids
    // keep their order in the list.
    m_passDocuments = m_documents;
    std::stable_sort(m_passDocuments.begin(), m_passDocuments.end(),
                     [](const ProjectionRecord &a, const ProjectionRecord &b) { return a.id < b.id; });
    return m_passDocuments.size();
}

QList<SpotlightRecord> ProjectionSpotlightSource::recordsPage(qint64 offset, qint64 limit)
{
    if (offset < 0 || limit <= 0 || offset >= m_passDocuments.size())
        return {};
    // Names are loaded once per pass, so that its pages agree with each other. A pass has to begin
    // at offset 0 to see names changed since the last load.
    if (offset == 0)
        reloadNames();
    // The limit is capped at the size before it is added, so a huge one cannot overflow the sum.
    // With 5 documents, offset 3 and a huge limit, 3 + 5 = 8 is cut to 5 and two records follow.
    const qint64 end = std::min<qint64>(m_passDocuments.size(), offset + std::min<qint64>(limit, m_passDocuments.size()));
    QList<SpotlightRecord> records;
    for (qint64 position = offset; position < end; ++position)
        records.append(recordOf(m_passDocuments.at(position)));
    return records;
}

std::optional<SpotlightRecord> ProjectionSpotlightSource::record(const QString &documentId)
{
    const auto found = std::find_if(m_documents.cbegin(), m_documents.cend(),
                                    [&documentId](const ProjectionRecord &document) { return document.id == documentId; });
    if (found == m_documents.cend())
        return std::nullopt;
    // Names from an earlier load are used as they are, even if the projection has changed since.
    if (m_names.isEmpty())
        reloadNames();
    return recordOf(*found);
}

void ProjectionSpotlightSource::enumerateRecords(const std::function<void(const SpotlightRecord &)> &body)
{
    if (m_names.isEmpty())
        reloadNames();
    for (const ProjectionRecord &document : m_documents)
        body(recordOf(document));
}

void ProjectionSpotlightSource::reloadNames()
{
    const auto notBlank = [](const std::optional<QString> &text) { return text && !text->trimmed().isEmpty(); };
    QHash<QString, QString> names;
    // The four kinds share one hash keyed by record id; should an id occur in two kinds, the later
    // kind's name wins.
    for (const QList<ProjectionRecord> &kind :
         {m_projection->contacts(), m_projection->categories(), m_projection->tags(), m_projection->doctypes()}) {
        for (const ProjectionRecord &record : kind) {
            // The title goes before the name. A record with neither gets no entry, so documents
            // referring to it are built as if that name were absent.
            if (const std::optional<QString> title = record.title(); notBlank(title))
                names.insert(record.id, *title);
            else if (const std::optional<QString> name = record.name(); notBlank(name))
                names.insert(record.id, *name);
        }
    }
    m_names = std::move(names);
}

SpotlightRecord ProjectionSpotlightSource::recordOf(const ProjectionRecord &document) const
{
    SpotlightDocumentValues values;
    values.id = document.id;
    values.title = document.title();
    values.fileName = document.name();
    values.notes = document.notes();
    values.text = document.content();
    values.reference = document.reference();
    values.iban = document.string(QStringLiteral("iban"));
    values.gross = document.doubleValue(QStringLiteral("gross"));
    values.amount = document.doubleValue(QStringLiteral("amount"));
    values.currency = document.currency();
    values.dayNumber = document.date();
    values.paymentDayNumber = document.paymentDate();
    if (document.updated)
        values.updated = double(*document.updated);
    // Without an asset the MIME type stays unset, and the record keeps its general content type.
    if (const std::optional<ProjectionAssetRef> asset = document.asset())
        values.mimeType = asset->type;
    values.isStarred = document.star();
    values.isCredit = document.credit();
    // Taken from the reference, not from the name found for it: a document whose type has no known
    // name is still typed, and its kind becomes the general document word.
    values.hasDocumentType = document.doctype().has_value();

    const auto nameOf = [this](const std::optional<QString> &uid) -> std::optional<QString> {
        const auto found = m_names.constFind(uid.value_or(QString()));
        return found == m_names.cend() ? std::nullopt : std::optional(*found);
    };
    SpotlightDocumentNames names;
    names.contact = nameOf(document.contact());
    names.category = nameOf(document.category());
    names.doctype = nameOf(document.doctype());
    // Tags without a known name are left out, so no bare uid ends up among the keywords.
    for (const QString &tag : document.tags()) {
        if (const std::optional<QString> name = nameOf(tag))
            names.tags.append(*name);
    }
    return makeSpotlightRecord(values, names, m_words);
}

} // namespace kelvara
