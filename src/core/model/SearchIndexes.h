#pragma once

#include "core/foundation/types/Result.h"

#include <QString>
#include <QStringList>

#include <optional>

struct sqlite3;

namespace kelvara {

class SqlStatementCache;

// The indexes that finding documents reads: the sidebar's counts, the
// document list and the searches. The store makes them in the same
// transaction that creates or migrates the record table; all cover the
// records of the entity DocumentSchema.
//
// Text indexes answer containment tests without reading every document's
// text (about a page each):
//  1. "record_text": an FTS5 table with the trigram tokenizer (case
//     sensitive, full detail, contentless) whose rowid is the record's "pk"
//     and whose columns, named like the attributes content, notes, title,
//     name and currencyCode, hold mx_fold(value, 3), the [cd] folding of the
//     predicates (TextFolding.h). A phrase query for a folded needle of
//     kTextSearchMinimumLength or more characters finds exactly the rows
//     where `key CONTAINS[cd] needle` holds.
//     Its entries are made from kFoldedTextsTable, a plain table with the
//     same columns holding the same folded texts, one row per document
//     (rowid "pk"): each text is folded once, when it is written, and
//     searches that no index answers (a needle shorter than a trigram, a
//     BEGINSWITH[cd]) read the folded texts there instead of folding every
//     document's texts again. An entry is deleted by the texts kept there,
//     those it was made with.
//  2. "record_tags": the same over the stored text of tagsJson, unfolded: it
//     answers `tagsJson CONTAINS needle` (the tag predicates).
//  3. Triggers on "record" ("<table>_insert", "<table>_update",
//     "<table>_delete") keep them in step with every insert, delete and
//     update of their columns (or of "entity"), whichever path writes: the
//     store's saves, the sync engine's apply step, bulk loads. The triggers
//     call mx_fold and mx_text_staged, so every connection that writes the
//     record table registers the predicate SQL functions
//     (registerPredicateSqlFunctions()); without them its writes fail with
//     "no such function" and nothing is written.
//     On most connections the triggers write the index entries at once. The
//     store's own connection stages them (mx_text_staged() answers 1): the
//     triggers add them to "<table>_pending" in order, and the store applies
//     them with one statement at the end of each transaction
//     (applyStagedTextIndexWrites()). FTS5 writes its pending entries to
//     disk at every statement of a transaction it takes part in, so entries
//     written row by row made a segment per document, and merging those
//     cost about as much again as the tokenising.
//  4. "record_text_state" holds, per text index, what its rows were made
//     with (for record_text a revision of foldText's rules and ICU's Unicode
//     version). A contentless index deletes a row by the values it was made
//     from, so an index is rebuilt from the record table whenever that
//     differs from the running program (a new ICU with other case-folding
//     data), and when it is first made for an existing database. The folded
//     texts are made again with it; a database whose folded texts went
//     missing gets them from the rows.
// Cost: a document's texts are tokenised once per write of one of them
// (about 1 ms for a page of text); the index takes about three times the
// size of the folded texts.
//
// B-tree indexes:
//  5. "record_document_list": the entity, the flags and the short attributes
//     that the sidebar's predicates, the list's order and searches read
//     (documentListIndexKeys()). It holds every column such a query reads,
//     so counting or listing thousands of documents reads this small index
//     rather than the records' rows with their texts. "record_document_state"
//     holds the entity and the flags deleted_, archived and confirmed only,
//     for the most frequent counts (all active documents, the unconfirmed
//     ones, a search's exclusions), which it answers reading far less.
//  6. "record_entity_gross_value", "record_entity_amount_value": the entity
//     and the decimal's nearest double (valueIndexExpression()), where
//     amount searches look an amount up; the exact decimal comparison then
//     decides.
//  7. "record_document_amounts" (kDocumentAmountsIndex): the documents only
//     (a partial index), ordered by "pk", with the flags, the dates, the
//     amount columns and tagsJson (documentAmountsIndexKeys()). A search
//     whose set of documents comes from another index (a tag, a word) reads
//     its matches' amounts here: a few thousand look-ups in this narrow
//     index cost a fraction of the same look-ups among the records' rows.
//
// The documents of each tag:
//  8. "record_tag_documents" (kTagDocumentsTable), WITHOUT ROWID: "tag",
//     "pk" and the columns of kDocumentAmountsIndex, ordered by tag and
//     "pk". For the uid of every tag record ("TagSchema", uid not NULL) it
//     holds exactly the documents whose tagsJson contains "<uid>":true,
//     the test of the tag predicates (mxTagPredicate), so a search for a
//     tag reads that tag's rows in one range instead of looking each match
//     up. Triggers on "record" ("record_tag_documents_insert", "_update",
//     "_delete" for documents, "_tag_insert", "_tag_update", "_tag_delete"
//     for tags) keep it so whichever connection writes; a new tag costs one
//     pass over the documents' amounts index. A uid no tag record has gets
//     no rows: its searches read the text index.

// The shortest needle (in characters, code points) a text index can find; a
// shorter one is searched by scanning (the folded texts, where a key has
// them).
inline constexpr int kTextSearchMinimumLength = 3;

inline constexpr QLatin1String kFoldedTextsTable("record_folded_text");

// The table whose column `key` holds the documents' texts of that key as
// mx_fold(value, 3) (kFoldedTextsTable, rowid "pk"), when one does.
std::optional<QString> foldedTextsTable(const QString &key);

// The text index that answers `key CONTAINS[cd] needle` (folded) or
// `key CONTAINS needle` (not folded), when one does: its table's name.
std::optional<QString> textSearchTable(const QString &key, bool folded);

// The FTS5 query text that finds the rows where any of the keys (all
// columns of one text index) contains the needle, already folded when the
// index folds: `{content notes} : "needle"` with the needle's double quotes
// doubled.
QString textSearchMatchExpression(const QStringList &keys, const QString &needle);

// The attributes of "record_document_list", after "entity", in its order.
const QStringList &documentListIndexKeys();

inline constexpr QLatin1String kDocumentAmountsIndex("record_document_amounts");

// The columns of kDocumentAmountsIndex after "pk", in its order.
const QStringList &documentAmountsIndexKeys();

inline constexpr QLatin1String kTagDocumentsTable("record_tag_documents");

// "CAST("gross" AS REAL)" for gross and amount, the indexed expression a
// query writes exactly so; nothing for other keys.
std::optional<QString> valueIndexExpression(const QString &key);

// Makes the indexes, the triggers and the state when missing, and fills or
// rebuilds a text index when its state is not the running one (see above).
// Runs inside the caller's transaction on a connection with the predicate
// SQL functions registered.
Result<void> createSearchIndexes(sqlite3 *db);

// Writes the index entries staged in this transaction to the text indexes,
// in the order they were staged, and empties the pending tables. Runs inside
// the transaction of the writes, after the last of them, with the
// connection's statement cache (it runs after every save).
Result<void> applyStagedTextIndexWrites(sqlite3 *db, SqlStatementCache &statements);

// For filling the table with many rows at once: drops what follows each
// write (the triggers, the B-tree indexes and the tags' documents above)
// and forgets what the text indexes were made with, so that the next
// createSearchIndexes() makes the indexes from the rows (sorting once) and
// fills each text index and the tags' documents with one INSERT ... SELECT
// over the documents, instead of updating them row by row. What that gives
// holds the same entries as writing each row with the triggers in place.
// The store calls createSearchIndexes() whenever it opens, so a fill that
// stops halfway (a crash, a library closed meanwhile) leaves a database
// whose indexes are made at its next open. Runs inside the caller's
// transaction.
Result<void> dropSearchIndexes(sqlite3 *db);

} // namespace kelvara
