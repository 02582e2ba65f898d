#pragma once

#include <QString>

#include <optional>

namespace kelvara {

class Context;

// `mxGetOrCreateTagUID(moc:title:create:)`: the uid of the tag with the title,
// creating the tag when asked.
//
//  1. No context: warning "No managed object context provided"; nothing.
//  2. The title is cleaned (white space trimmed, inner runs collapsed to one
//     blank: mxCollapsingWhitespace()); empty: warning "Attempted to get or
//     create tag with empty title"; nothing.
//  3. No workspace: warning "No workspace found for managed object context";
//     nothing.
//  4. The workspace's tag cache is asked for the cleaned title (exact, case
//     kept). A cached uid is handed out only while it still names a tag that
//     is not soft-deleted and whose title still equals the cleaned title
//     (ignoring case and diacritics); a stale entry is forgotten.
//  5. Otherwise a not-deleted tag whose title equals the cleaned one ignoring
//     case and diacritics (TagSchema::recordByTitle) gives the uid.
//  6. None and `create` false: nothing, and nothing is cached.
//  7. None and `create` true: a new TagSchema with a fresh uid and the
//     cleaned title (no via) is inserted into `moc` and the context saved at
//     once (mxSaveAndHandleError(); a failure is logged there and the uid is
//     still returned).
//  8. The uid found or made is cached under the cleaned title.
// So "  Travel   costs " and "travel costs" resolve to one tag, and the cache
// holds both forms.
//
// Threading: any thread. Resolution runs inside `moc`'s perform and the
// library root context's perform, so the resolutions of one library
// (main context and private children alike) run one at a time and two
// threads resolving the same new title create one tag. The cache's own lock
// is held only to read or write the map, never while the database is asked.
std::optional<QString> mxGetOrCreateTagUID(Context *moc, const QString &title, bool create);

// The most tags one document takes from a list of titles.
inline constexpr qsizetype kMaximumTagsPerDocument = 1000;

// The uids of many titles at once, as mxGetOrCreateTagUID() finds or makes
// each, in the titles' order without repeats. Up to 16 titles are resolved
// one by one (through the cache); more are matched against the tags fetched
// once, through a map, and the new ones saved in one save (one transaction).
// Empty titles are skipped; beyond kMaximumTagsPerDocument distinct titles
// the rest are left out with a warning.
QStringList mxGetOrCreateTagUIDs(Context *moc, const QStringList &titles, bool create);

} // namespace kelvara
