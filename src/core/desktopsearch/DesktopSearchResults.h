#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace kelvara {

// The answers of the desktop's search (GNOME Shell's overview, KRunner)
// from the index files of the libraries registered in
// SpotlightEntityRegistry. A result id is "<workspace id>/<document uid>".
// Main thread; each call opens the index files anew (they are small, and
// the indexer's writes are single short transactions).
namespace DesktopSearchResults {

inline constexpr int kMaxResults = 50;

// The documents matching every word of the terms, best first, libraries in
// workspace-id order.
QStringList search(const QStringList &terms, int limit = kMaxResults);

struct Meta
{
    QString id;
    QString name;        // the title, else the uid
    QString description; // the date, then the subtitle (kind, amount, contact, category)
};
// The metas of the ids, in the order asked; unknown ids left out.
QList<Meta> metas(const QStringList &ids);

} // namespace DesktopSearchResults

} // namespace kelvara
