/*
 * Answers desktop searches by walking the given libraries' index files in turn, and turns result
 * ids back into names and descriptions. Both search() and metas() work on a list of Index values
 * taken beforehand and open each file through openIndex(), so the calls share no open connection.
 * search() passes its terms through queryWords() first, which refuses overlong input before a file
 * is touched. A library whose file cannot be opened or read is passed over, and the others still
 * answer.
 */
#include "core/desktopsearch/DesktopSearchResults.h"

#include "core/desktopsearch/SearchIndexFile.h"
#include "core/desktopsearch/SpotlightDocumentEntity.h"
#include "core/desktopsearch/SpotlightEntityRegistry.h"
#include "core/foundation/logging/MxLogger.h"
#include "core/foundation/text/Localization.h"

#include <QHash>
#include <QLocale>
#include <QRegularExpression>

#include <memory>

namespace kelvara {

namespace DesktopSearchResults {

namespace {

std::unique_ptr<SearchIndexFile> openIndex(const QString &path)
{
    if (path.isEmpty())
        return nullptr;
    // The caller gets a null pointer for a failed open as for an empty path, but only the failed
    // open is logged.
    Result<std::unique_ptr<SearchIndexFile>> file = SearchIndexFile::open(path);
    if (!file.ok()) {
        log.warning(QStringLiteral("#spotlight could not read %1: %2").arg(path, file.error().message));
        return nullptr;
    }
    return std::move(file).value();
}

} // namespace

QList<Index> registeredIndexes()
{
    QList<Index> indexes;
    // Each entry's id and path go into a plain Index, so a reader on another thread works from the
    // list without asking the registry.
    for (const SpotlightEntityRegistry::Entry &entry : SpotlightEntityRegistry::shared().liveSources())
        indexes.append(Index{entry.workspaceId, entry.indexPath});
    return indexes;
}

Result<QStringList> queryWords(const QStringList &terms)
{
    const auto tooLong = [] {
        return Error::make(kErrorDomain, queryTooLong,
                           lcc(QStringLiteral("desktopsearch.queryTooLong"), {kMaxQueryWords, kMaxQueryCharacters}));
    };
    // Counted before anything is split: the terms may be megabytes.
    qsizetype characters = terms.isEmpty() ? 0 : terms.size() - 1;
    for (const QString &term : terms) {
        // The count starts at the number of joining spaces, so it equals the length of the joined
        // text: "ab" and "cde" give 1 + 2 + 3 = 6, the size of "ab cde". Exactly
        // kMaxQueryCharacters passes.
        characters += term.size();
        if (characters > kMaxQueryCharacters)
            return tooLong();
    }
    static const QRegularExpression blanks(QStringLiteral("[\\s\\x{0}]+"));
    // Joining before splitting lets a term that holds blanks count as several words. Terms made of
    // blanks alone give an empty list, which is no error and finds nothing.
    const QStringList words = terms.join(u' ').split(blanks, Qt::SkipEmptyParts);
    if (words.size() > kMaxQueryWords)
        return tooLong();
    return words;
}

Result<QStringList> search(const QList<Index> &indexes, const QStringList &terms, int limit)
{
    const Result<QStringList> words = queryWords(terms);
    if (!words.ok())
        return words.error();
    const QString query = words.value().join(u' ');
    QStringList ids;
    for (const Index &index : indexes) {
        if (ids.size() >= limit)
            break;
        const std::unique_ptr<SearchIndexFile> file = openIndex(index.path);
        if (!file)
            continue;
        // The limit is shared: with 50 allowed and 30 found in the first library, the next is
        // asked for 20. Results are not ranked across libraries.
        const Result<QList<SearchIndexHit>> hits = file->search(query, limit - int(ids.size()));
        if (!hits.ok()) {
            log.warning(QStringLiteral("#spotlight search failed in %1: %2").arg(index.workspaceId, hits.error().message));
            continue;
        }
        for (const SearchIndexHit &hit : hits.value())
            ids.append(index.workspaceId + u'/' + hit.id);
    }
    return ids;
}

QList<Meta> metas(const QList<Index> &indexes, const QStringList &ids)
{
    // The uids asked of each library, then each library's items read at once.
    QHash<QString, QString> indexPaths;
    for (const Index &index : indexes)
        indexPaths.insert(index.workspaceId, index.path);
    QHash<QString, QStringList> uidsByLibrary;
    for (const QString &id : ids) {
        // An id that does not split, or that names a library not in the list, is dropped here and
        // so gets no meta.
        const std::optional<std::pair<QString, QString>> parts = SpotlightDocumentEntity::splitId(id);
        if (parts && indexPaths.contains(parts->first))
            uidsByLibrary[parts->first].append(parts->second);
    }
    QHash<QString, SearchIndexHit> hits; // by result id
    for (auto library = uidsByLibrary.cbegin(); library != uidsByLibrary.cend(); ++library) {
        const std::unique_ptr<SearchIndexFile> file = openIndex(indexPaths.value(library.key()));
        const Result<QList<SearchIndexHit>> found =
            file ? file->items(library.value()) : Result<QList<SearchIndexHit>>(QList<SearchIndexHit>{});
        if (!found.ok())
            continue;
        for (const SearchIndexHit &hit : found.value())
            hits.insert(library.key() + u'/' + hit.id, hit);
    }
    QList<Meta> found;
    // Walking the ids again restores the order asked, which the hashes do not keep. An id asked
    // twice gets two metas.
    for (const QString &id : ids) {
        const auto hit = hits.constFind(id);
        if (hit == hits.constEnd())
            continue;
        QStringList description;
        if (hit->date)
            description.append(QLocale().toString(hit->date->toLocalTime().date(), QLocale::ShortFormat));
        if (hit->subtitle && !hit->subtitle->isEmpty())
            description.append(*hit->subtitle);
        // A title of blanks alone gives way to the uid. The description joins what is there: a
        // date "5.3.24" and a subtitle "Invoice - Rent" give "5.3.24 - Invoice - Rent".
        found.append(Meta{id, hit->title && !hit->title->trimmed().isEmpty() ? *hit->title : hit->id,
                          description.join(QStringLiteral(" - "))});
    }
    return found;
}

} // namespace DesktopSearchResults

} // namespace kelvara
