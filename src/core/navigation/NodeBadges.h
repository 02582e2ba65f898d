#pragma once

#include "core/model/Predicate.h"
#include "core/navigation/MVTreeObject.h"

#include <QHash>
#include <QString>

#include <mutex>
#include <optional>

namespace kelvara {

class LibraryReader;

// The last counted badge of each sidebar node, by uid: an entry exists only
// for a node whose last count was 1 or more. It outlives tree rebuilds, so
// a new tree gets the last known badges before it is shown.
//
// Thread-safe: every function locks `m_mutex` (the counting task writes,
// the main thread reads).
class BadgeCounts
{
public:
    BadgeCounts() = default;
    Q_DISABLE_COPY_MOVE(BadgeCounts)

    std::optional<qint64> count(const QString &uid) const;
    // Stores a count of 1 or more, removes the entry otherwise.
    void setCount(const QString &uid, qint64 count);

private:
    mutable std::mutex m_mutex;
    QHash<QString, qint64> m_counts; // guarded by m_mutex
};

// The unconfirmed active documents, "(deleted_ <> TRUE AND archived <> TRUE)
// AND confirmed <> TRUE".
const Predicate &unconfirmedActivePredicate();
// What the application's launcher badge counts: "(deleted_ <> TRUE AND
// archived <> TRUE) AND confirmed == false" (unlike the node badges, a
// document whose confirmed flag is empty is not counted).
const Predicate &dockBadgePredicate();

// `badgePredicate(for:)`: the documents a node's badge counts. No base
// predicate: the unconfirmed active documents; a base predicate: the AND of
// it and those when `showUnconfirmed` (the user default "ShowUnconfirmed"),
// else none (the node is not counted).
std::optional<Predicate> badgePredicate(const std::optional<Predicate> &base, bool showUnconfirmed);
// The same with the user default read now.
std::optional<Predicate> badgePredicate(const std::optional<Predicate> &base);

// `countNodeBadges`: counts the badge predicate of each node and its
// descendants, parent before children, and stores the counts. Nodes without
// badge predicate are not counted and their entries are dropped (a count
// kept from before "ShowUnconfirmed" was switched off would otherwise be
// shown again by a later tree). A failed count
// is logged ("CoreData Error during mxCount: <error>") and counts 0. Nodes
// whose predicates differ only in one contact, category, tag or period are
// counted together, by one query over what they share (the counts are the
// same). Runs on the reader's thread.
void countNodeBadges(const TreeNodes &nodes, LibraryReader &reader, BadgeCounts &counts);

// `nodeBadgeText`: writes the badge texts of the nodes and their
// descendants from the counts: none without entry or without badge
// predicate, the short count for 1 or more. The library settings node ("settings") instead shows "⚠️" while the
// library's user log holds warnings or errors (`problemCount`, none without
// a library). Main thread (it writes the nodes).
void nodeBadgeText(const TreeNodes &nodes, const BadgeCounts &counts, std::optional<qint64> problemCount);

// The number of documents the predicate selects in the reader's database; a
// failed count is logged as countNodeBadges() logs it and counts 0.
qint64 countDocuments(const Predicate &predicate, LibraryReader &reader);

// The short count text of n (1 or more): 7, 999, 1K, 1.5K, 15.3K, 2.5M, up to
// T ("1000T" for 10^15).
QString shortCountText(qint64 n);

} // namespace kelvara
