#pragma once

#include "core/desktopsearch/SpotlightRecord.h"
#include "core/foundation/types/Result.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

struct sqlite3;

namespace kelvara {

// One item of the index as a search answers it.
struct SearchIndexHit
{
    QString id;
    QString domain;
    std::optional<QString> title;
    std::optional<QString> subtitle;
    std::optional<QDateTime> date;

    friend bool operator==(const SearchIndexHit &, const SearchIndexHit &) = default;
};

// The desktop-search index of one library: an SQLite file with a table of
// items (one per document uid) and an FTS5 table over their title,
// subtitle, text, keywords, kind and date, tokenized by unicode61 with
// diacritics removed, so "muller" finds "Müller".
//
// The file is the user's alone (0600 in a 0700 folder, see PrivateFiles.h);
// a link in its place is refused. Only this program writes it.
//
// Not thread-safe: one thread at a time uses an object (the sink's worker,
// or a reader that opened its own).
class SearchIndexFile
{
public:
    static const QString kErrorDomain;

    // Opens (creating when missing) the index file at `path`. `created` tells
    // whether the file was new, so that the caller can forget what it noted
    // about an older one.
    static Result<std::unique_ptr<SearchIndexFile>> open(const QString &path, bool *created = nullptr);
    ~SearchIndexFile();
    Q_DISABLE_COPY_MOVE(SearchIndexFile)

    // Adds or replaces the items of the records, in one transaction.
    Result<void> index(const QList<SpotlightRecord> &records, const QString &domain);
    Result<void> remove(const QStringList &ids);
    Result<void> removeAll(const QString &domain);

    // The items matching every word of `query` (each as a word prefix, case
    // and diacritics ignored), best first: marked items before others, then
    // by relevance. At most `limit`; empty for a query without words.
    Result<QList<SearchIndexHit>> search(const QString &query, int limit) const;
    // The items with these uids, in the order asked (missing ones left out).
    Result<QList<SearchIndexHit>> items(const QStringList &ids) const;
    Result<qint64> count() const;

    const QString &path() const { return m_path; }

private:
    SearchIndexFile(sqlite3 *db, QString path);
    Result<void> execute(const char *sql) const;
    void rollback() const;
    Error failure(const QString &what) const;

    sqlite3 *m_db;
    QString m_path;
};

} // namespace kelvara
