#pragma once

#include "core/model/Predicate.h"
#include "core/foundation/types/Result.h"

#include <QString>
#include <QVariantList>

namespace kelvara {

// Reads the predicate format language (the body of Predicate::fromFormat):
//   predicate  := or
//   or         := and (("OR" | "||") and)*
//   and        := not (("AND" | "&&") not)*
//   not        := ("NOT" | "!") not | "(" predicate ")" | "TRUEPREDICATE"
//               | "FALSEPREDICATE" | comparison
//   comparison := expression operator modifier? expression
//   operator   := "==" | "=" | "!=" | "<>" | "<" | "<=" | "=<" | ">" | ">="
//               | "=>" | "CONTAINS" | "BEGINSWITH" | "ENDSWITH" | "IN"
//   modifier   := "[c]" | "[d]" | "[cd]"
//   expression := key path | "%K" | "SELF" | constant | "%@" | "%d" ...
//   constant   := number | 'text' | "text" | TRUE | FALSE | YES | NO | nil
//               | NULL | "{" constant ("," constant)* "}"
// Keywords are case-insensitive. One side of a comparison is a key, the
// other a constant; a constant on the left of ==, !=, <, ... is turned
// around ("5 < x" is "x > 5"). Arguments: %@ any value (nil for an invalid
// QVariant), %K a key (text), %d %i %ld %lld %u %lu %llu integers, %f %lf
// doubles, %% a literal percent sign inside quoted texts. Parentheses, NOT and
// lists nested deeper than 128 levels in all are a syntax error.
Result<Predicate> parsePredicateFormat(const QString &format, const QVariantList &arguments);

} // namespace kelvara
