#include "core/desktopsearch/DesktopSearchResults.h"

#include "core/desktopsearch/SearchIndexFile.h"
#include "core/desktopsearch/SpotlightDocumentEntity.h"
#include "core/desktopsearch/SpotlightEntityRegistry.h"
#include "core/foundation/logging/MxLogger.h"

#include <QLocale>

namespace kelvara {

namespace DesktopSearchResults {

namespace {

std::unique_ptr<SearchIndexFile> openIndex(const QString &path)
{
    if (path.isEmpty())
        return nullptr;
    Result<std::unique_ptr<SearchIndexFile>> file = SearchIndexFile::open(path);
    if (!file.ok()) {
        log.warning(QStringLiteral("#spotlight could not read %1: %2").arg(path, file.error().message));
        return nullptr;
    }
    return std::move(file).value();
}

} // namespace

QStringList search(const QStringList &terms, int limit)
{
    const QString query = terms.join(u' ');
    QStringList ids;
    for (const SpotlightEntityRegistry::Entry &entry : SpotlightEntityRegistry::shared().liveSources()) {
        if (ids.size() >= limit)
            break;
        const std::unique_ptr<SearchIndexFile> file = openIndex(entry.indexPath);
        if (!file)
            continue;
        const Result<QList<SearchIndexHit>> hits = file->search(query, limit - int(ids.size()));
        if (!hits.ok()) {
            log.warning(QStringLiteral("#spotlight search failed in %1: %2").arg(entry.workspaceId, hits.error().message));
            continue;
        }
        for (const SearchIndexHit &hit : hits.value())
            ids.append(entry.workspaceId + u'/' + hit.id);
    }
    return ids;
}

QList<Meta> metas(const QStringList &ids)
{
    QList<Meta> found;
    QHash<QString, QString> indexPaths;
    for (const SpotlightEntityRegistry::Entry &entry : SpotlightEntityRegistry::shared().liveSources())
        indexPaths.insert(entry.workspaceId, entry.indexPath);
    for (const QString &id : ids) {
        const std::optional<std::pair<QString, QString>> parts = SpotlightDocumentEntity::splitId(id);
        if (!parts || !indexPaths.contains(parts->first))
            continue;
        const std::unique_ptr<SearchIndexFile> file = openIndex(indexPaths.value(parts->first));
        const Result<QList<SearchIndexHit>> hits =
            file ? file->items({parts->second}) : Result<QList<SearchIndexHit>>(QList<SearchIndexHit>{});
        if (!hits.ok() || hits.value().isEmpty())
            continue;
        const SearchIndexHit &hit = hits.value().front();
        QStringList description;
        if (hit.date)
            description.append(QLocale().toString(hit.date->toLocalTime().date(), QLocale::ShortFormat));
        if (hit.subtitle && !hit.subtitle->isEmpty())
            description.append(*hit.subtitle);
        found.append(Meta{id, hit.title && !hit.title->trimmed().isEmpty() ? *hit.title : hit.id,
                          description.join(QStringLiteral(" - "))});
    }
    return found;
}

} // namespace DesktopSearchResults

} // namespace kelvara
