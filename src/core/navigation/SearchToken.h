#pragma once

#include "core/foundation/decimal/Decimal.h"
#include "core/foundation/types/Result.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace kelvara {

// The error domain of queries that cannot be read.
inline constexpr char kSearchQueryErrorDomain[] = "SearchQuery";

enum class SearchQueryError {
    unreadable = 1, // the query could not be split into terms
};

// One term of a search query, parsed: what it compares or searches, and how.
//
// The query language (the search field of the library window and the
// "query" argument of the MCP search tool) splits a query into terms with
// searchTerms(); each term becomes a token with parse(), and each token a
// predicate (SearchPredicateBuilder).
//
// A plain value: copy it freely, use it on any thread.
struct SearchToken
{
    // The amount comparison at the start of a term, by its text.
    enum class ComparisonOperator { lessThanOrEqual, greaterThanOrEqual, lessThan, greaterThan, equal };
    // The amount's sign: plus means income, minus expense (and excludes).
    enum class Sign { plus, minus };

    QString value;                 // the term without operator, sign, quotes and prefix
    std::optional<QString> domain; // lower-cased letters before ":", or a shortcut's domain
    bool isNegated = false;        // a leading "-"
    bool isPhrase = false;         // in double quotes, without a domain
    std::optional<ComparisonOperator> comparison;
    std::optional<Sign> sign;

    // The token of one term (a whole match of the term pattern, trimmed);
    // nothing for a term that yields none: nothing left after its prefixes,
    // a term beginning with "/", an operator standing alone.
    static std::optional<SearchToken> parse(const QString &term);

    friend bool operator==(const SearchToken &, const SearchToken &) = default;
};

// "<=", ">=", "<", ">", "==": the text the parser looks for and the predicate
// format writes. Creating one from any other text gives nothing.
QString rawValue(SearchToken::ComparisonOperator op);
std::optional<SearchToken::ComparisonOperator> comparisonOperator(const QString &raw);
// "+", "-".
QString rawValue(SearchToken::Sign sign);
std::optional<SearchToken::Sign> searchSign(const QString &raw);

// The terms of a query, in order: every match of the term pattern over the
// whole text (an amount term with its operator and sign, a double-quoted
// phrase with an optional domain, or a run of non-white-space characters),
// trimmed of white space at both ends (line breaks included), empty ones
// left out. An amount may group its digits with apostrophes ("1'234,56").
// Fails with `unreadable` when the pattern cannot finish its search (ICU's
// backtrack stack overflowing on a huge term), rather than losing the terms
// after that point.
Result<QStringList> searchTerms(const QString &query);

// The number a token's value stands for: blanks and apostrophes removed,
// "," read as ".", only the last "." kept as the decimal point, then the
// first run of an optional sign and digits and dots read as a decimal
// ("inv2024" gives 2024, "1.234,56" gives 1234.56). Nothing when there is no
// such run or it is no number.
std::optional<Decimal> parseSearchAmount(const QString &value);
// The first run of an optional sign and decimal digits (of any script) and
// dots in the text, as the pattern "[+-]?[\d.]+" finds it; empty for none.
QStringView firstNumberRun(QStringView text);

} // namespace kelvara
