#pragma once

#include "core/foundation/types/Result.h"

#include <QString>
#include <QStringList>

struct sqlite3;

namespace kelvara {

// The substring index over the texts of the documents, which searches use
// instead of folding and scanning every document's recognised text.
//
// On disk (every database the store opens holds it; the store makes it in
// the same transaction that creates or migrates the record table):
//  1. "record_text": an FTS5 table with the trigram tokenizer (case
//     sensitive, full detail, contentless), one row per record of the entity
//     DocumentSchema, whose rowid is the record's "pk". Its columns are named
//     like the attributes of textSearchIndexKeys() and hold mx_fold(value, 3),
//     the [cd] folding of the predicates (TextFolding.h), so a phrase query
//     for a folded needle of kTextSearchMinimumLength or more characters
//     finds exactly the rows where `key CONTAINS[cd] needle` holds.
//  2. Triggers on "record" ("record_text_insert", "record_text_update",
//     "record_text_delete") keep the index in step with every insert, delete
//     and update of those columns (or of "entity"), whichever path writes:
//     the store's saves, the sync engine's apply step, bulk loads. The
//     triggers call mx_fold, so every connection that writes the record
//     table registers the predicate SQL functions
//     (registerPredicateSqlFunctions()); without them its writes fail with
//     "no such function: mx_fold" and nothing is written.
//  3. "record_text_state" holds one row, the folding the index was built
//     with (kTextSearchFolding and the Unicode version of ICU). A contentless
//     index deletes a row by the values it was made from, so the index is
//     rebuilt from the record table whenever that folding differs from the
//     running one (a new ICU with other case-folding data), and when the
//     index is first made for an existing database.
//
// Cost: a document's texts are tokenised once per write of one of them
// (about 1 ms for a page of text); the index takes about three times the
// size of the folded texts.

// The attributes the index covers, in the order of its columns.
const QStringList &textSearchIndexKeys();
bool isTextSearchIndexed(const QString &key);

// The shortest needle (in characters, code points) the index can find; a
// shorter one is searched by folding and scanning.
inline constexpr int kTextSearchMinimumLength = 3;

// The name of the index table.
inline constexpr char kTextSearchTable[] = "record_text";

// The FTS5 query text that finds the rows where any of the keys (all indexed)
// contains the needle, already folded: `{content notes} : "needle"` with the
// needle's double quotes doubled.
QString textSearchMatchExpression(const QStringList &keys, const QString &foldedNeedle);

// Makes the index, its triggers and its state when missing, and fills or
// rebuilds it when its folding is not the running one (see above). Runs
// inside the caller's transaction on a connection with the predicate SQL
// functions registered.
Result<void> createTextSearchIndex(sqlite3 *db);

} // namespace kelvara
