#pragma once

#include "core/foundation/types/Result.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace kelvara {

// The answers of the desktop's search (GNOME Shell's overview, KRunner)
// from the index files of the libraries registered in
// SpotlightEntityRegistry. A result id is "<workspace id>/<document uid>".
// The index files are named on the main thread (registeredIndexes()) and
// read on any thread, each call opening them anew (they are small, and the
// indexer's writes are single short transactions).
namespace DesktopSearchResults {

inline constexpr int kMaxResults = 50;
// The longest search answered, the terms joined by spaces: a person types a
// few words, and every word more makes the index's work longer (a search of
// 768 KB took 23 s, one of 5 MiB over 16 minutes).
inline constexpr qsizetype kMaxQueryCharacters = 1000;
inline constexpr qsizetype kMaxQueryWords = 32;

inline const QString kErrorDomain = QStringLiteral("DesktopSearchError");
enum ErrorCode { queryTooLong = 1, busy = 2 };

// One library's index file.
struct Index
{
    QString workspaceId;
    QString path;
};
// The index files of the libraries registered now, in workspace-id order.
// Main thread.
QList<Index> registeredIndexes();

// The words the index searches for: the terms split at blanks (a NUL
// counts as one); the error "desktopsearch.queryTooLong" for terms beyond
// kMaxQueryCharacters or kMaxQueryWords. Any thread.
Result<QStringList> queryWords(const QStringList &terms);

// The documents matching every word of the terms, best first, libraries in
// the order given; the error of queryWords() for terms beyond the limits.
// Any thread.
Result<QStringList> search(const QList<Index> &indexes, const QStringList &terms, int limit = kMaxResults);

struct Meta
{
    QString id;
    QString name;        // the title, else the uid
    QString description; // the date, then the subtitle (kind, amount, contact, category)
};
// The metas of the ids, in the order asked; unknown ids left out. Each
// index file is opened once. Any thread.
QList<Meta> metas(const QList<Index> &indexes, const QStringList &ids);

} // namespace DesktopSearchResults

} // namespace kelvara
