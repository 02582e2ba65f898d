#pragma once

#include "core/foundation/types/Result.h"
#include "core/model/Predicate.h"

#include <QString>
#include <QStringList>

struct sqlite3;

namespace kelvara {

// Registers on a connection the SQL functions that the SQL form of the
// predicates (Predicate::toSql) and the sort orders use. All are
// deterministic and take UTF-8 texts:
//   mx_fold(text, flags)  foldText() of the text; flags 1 = [c], 2 = [d],
//                         3 = [cd]; NULL for NULL.
//   mx_dec_cmp(a, b)      -1, 0 or 1 comparing two decimals by value (each a
//                         decimal text or a number); NULL when either is NULL
//                         or not a number.
//   collation mx_standard the localized standard order of texts
//                         (localizedStandardCompare).
//   mx_text_staged()      1 with `stagesTextIndexWrites`, else 0: whether
//                         the text indexes' triggers stage this
//                         connection's writes (SearchIndexes.h).
// Call once on every connection that runs predicate SQL or writes records.
Result<void> registerPredicateSqlFunctions(sqlite3 *db, bool stagesTextIndexWrites = false);

// At most this many parts are joined in one chain of AND or OR (and this
// many SELECTs in one UNION ALL).
inline constexpr qsizetype kSqlChainLength = 64;

// The parts joined by the separator (" AND ", " OR "), in parentheses; a
// single part alone. SQLite reads a chain of n parts as an expression n
// deep and refuses one deeper than 1000, so a longer list is joined in
// chains of kSqlChainLength, nested: the depth grows with the logarithm of
// the number of parts.
QString sqlJoined(const QStringList &parts, const QString &separator);

// The walk of a predicate tree into SQL that every writer of conditions
// shares: TRUE and FALSE are 1 and 0; NOT is "NOT IFNULL(<member>, 0)", as
// every fragment is true, false or NULL only where the memory side says
// false, so NULL reads as false before it is negated; AND and OR are their
// members joined by sqlJoined() (an empty AND is 1, an empty OR 0). A
// writer supplies the comparisons, and may write AND and OR its own way.
//
// `required`: every row must meet the predicate (it is the whole condition
// or a member of ANDs that are); the member of a NOT and the members of an
// OR are not. Writers that look for index sets use it; others ignore it.
class PredicateSqlWalk
{
public:
    virtual ~PredicateSqlWalk() = default;

    Result<QString> write(const Predicate &predicate, bool required = true);

protected:
    virtual Result<QString> writeComparison(const Predicate &comparison, bool required) = 0;
    virtual Result<QString> writeAnd(const QList<Predicate> &members, bool required);
    virtual Result<QString> writeOr(const QList<Predicate> &members, bool required);

    // The parts joined by the separator; `empty` when there are none.
    static QString joined(const QStringList &parts, const QString &separator, const QString &empty);

private:
    Result<QString> writeMembers(const QList<Predicate> &members, bool required, const QString &separator,
                                 const QString &empty);
};

} // namespace kelvara
