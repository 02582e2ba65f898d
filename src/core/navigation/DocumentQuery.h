#pragma once

#include "core/foundation/types/Result.h"
#include "core/model/Predicate.h"
#include "core/model/Record.h"
#include "core/model/SortDescriptor.h"
#include "core/navigation/DocumentUids.h"

#include <QList>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

namespace kelvara {

class EntityDescription;
class LibraryReader;
class ReaderRow;

// The error domain of queries that SQL cannot run.
inline constexpr char kDocumentQueryErrorDomain[] = "DocumentQuery";

enum class DocumentQueryError {
    notStored = 1, // a key of the predicate or sort is no stored attribute (memory only)
};

// The SQL condition on the record table that selects the records of exactly
// this entity matching the predicate, with the predicate's meaning in memory
// (Predicate::evaluate): NULL-safe "<>" and NOT, folding by mx_fold. For
// documents, `key CONTAINS[cd] text` on the attributes of the text search
// index (SearchIndexes.h) reads the index when the folded text is long
// enough for it, and the tests of one OR on the same text share one index
// look-up. Fails with notStored when a key is no stored attribute.
Result<SqlCondition> recordCondition(const EntityDescription &entity, const Predicate &predicate);

// The documents' sort key of their net amount (gross less tax, mxNet()),
// which no attribute stores.
inline constexpr char kNetSortKey[] = "mxNet";

// Whether SQL finds the records matching the predicate through an index of
// sets of documents (a text index, the uid, contact or category, a bounded
// amount) rather than by visiting every record.
bool isIndexDriven(const EntityDescription &entity, const Predicate &predicate);

// The ORDER BY terms of the sort descriptors over records of the entity,
// ending with the object id (so equal values keep a fixed order): texts by
// code point or in the localized standard order (mx_standard), decimals by
// value (mx_decimal, LibraryReader), and for documents the keys
// "mxContact.title" and "mxCategory.title" by the title of the not deleted
// contact or category with the document's uid, and kNetSortKey by the net
// (mx_net, LibraryReader). Fails with notStored for any other key that is
// no stored attribute.
Result<QStringList> recordOrderTerms(const EntityDescription &entity, const QList<SortDescriptor> &sortDescriptors);

// The statement that reads `columns` (stored attributes, "pk" among them
// if wanted) of every document matching the predicate, in no set order,
// with its bindings. It reads the narrow index of the documents' amounts
// (SearchIndexes.h) when that holds every column the query reads, `columns`
// and the predicate's keys; a set from another index still drives the
// query, looking its matches up in the narrow index, and without one the
// query reads the narrow index whole rather than the records' rows. A
// predicate that requires one tag (mxTagPredicate) and reads nothing more
// reads that tag's documents (kTagDocumentsTable) instead, in one range.
Result<SqlCondition> documentRowsStatement(const Predicate &predicate, const QStringList &columns);

// A count and one page of a query's documents.
struct DocumentPage
{
    qint64 count = 0;                 // all matching documents
    std::vector<ObjectID> objectIDs; // the page, in order
};

// A query's documents in order: their object ids and, at the same
// positions, their uids (empty for a document without one), each held in
// no more room than it takes.
struct ListedDocuments
{
    std::vector<ObjectID> ids;
    DocumentUids uids;
};

// Which documents, in which order: a predicate over DocumentSchema records
// and sort descriptors, run as SQL on a library's database (a list, a
// search, a count). A plain value; run it on any thread with that thread's
// reader.
class DocumentQuery
{
public:
    explicit DocumentQuery(Predicate predicate, QList<SortDescriptor> sortDescriptors = {})
        : m_predicate(std::move(predicate)), m_sortDescriptors(std::move(sortDescriptors))
    {
    }

    const Predicate &predicate() const { return m_predicate; }
    const QList<SortDescriptor> &sortDescriptors() const { return m_sortDescriptors; }

    Result<qint64> count(LibraryReader &reader) const;
    // The matching documents' object ids in order, from `offset`, at most
    // `limit` (0: all).
    Result<std::vector<ObjectID>> objectIDs(LibraryReader &reader, int limit = 0, int offset = 0) const;
    // Their uids in the same order (documents without uid left out).
    Result<QStringList> uids(LibraryReader &reader, int limit = 0, int offset = 0) const;
    // Every matching document's id and uid in order, read by one statement.
    Result<ListedDocuments> listedDocuments(LibraryReader &reader) const;
    // The count and the page from `offset` of at most `limit` (0: all); the
    // count chooses how the page is read.
    Result<DocumentPage> page(LibraryReader &reader, int limit, int offset = 0) const;
    // Reads every matching document once, in no set order: `onRow` gets
    // "pk" in column 0, then the record table's `columns`. Gives the count
    // and the page from `offset` of at most `limit` (0: all) in the query's
    // order, as page() does: a search that sums its matches and shows some
    // of them reads each match once.
    Result<DocumentPage> readEach(LibraryReader &reader, const QStringList &columns, int limit, int offset,
                                  const std::function<void(const ReaderRow &)> &onRow) const;

private:
    // A page reads through the order's index when it has this many times
    // more matches than the page holds.
    static constexpr qint64 kOrderIndexShare = 20;

    Result<QString> selectStatement(const QString &column, SqlCondition &condition, int limit, int offset,
                                    bool throughIndex) const;
    Result<std::vector<ObjectID>> readObjectIDs(LibraryReader &reader, int limit, int offset, bool throughIndex) const;
    std::optional<QString> plainSortKey() const;
    Result<DocumentPage> readEachInOrder(LibraryReader &reader, const QString &columns, int limit, int offset,
                                         const std::function<void(const ReaderRow &)> &onRow) const;

    Predicate m_predicate;
    QList<SortDescriptor> m_sortDescriptors;
};

} // namespace kelvara
