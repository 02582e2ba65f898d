#pragma once

#include "core/foundation/types/Result.h"

#include <QString>
#include <QStringList>

struct sqlite3;

namespace kelvara {

// Registers on a connection the SQL functions that the SQL form of the
// predicates (Predicate::toSql) and the sort orders use. All are
// deterministic and take UTF-8 texts:
//   mx_fold(text, flags)  mxFold() of the text; flags 1 = [c], 2 = [d],
//                         3 = [cd]; NULL for NULL.
//   mx_dec_cmp(a, b)      -1, 0 or 1 comparing two decimals by value (each a
//                         decimal text or a number); NULL when either is NULL
//                         or not a number.
//   collation mx_standard the localized standard order of texts
//                         (mxLocalizedStandardCompare).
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

} // namespace kelvara
