#pragma once

#include <QString>

namespace kelvara {

// Whether every document the search `after` finds is one that `before`
// finds (in the same library at the same moment), so that the documents of
// `before` are the only ones `after` needs to look at: typing a word on, or
// adding a word, narrows a search.
//
// The rule, term by term (searchTerms(), SearchPredicateBuilder): each term
// of both searches must be a plain word: no domain or shortcut, no "-" or
// "+", no operator, no quotes and no number (an amount is compared by value,
// "12" then "123" is no narrowing). A plain word finds the documents one of
// whose texts, or whose contact's, category's or tag's title, contains it
// ignoring case and diacritics, and a search finds those that every term
// finds. `after` narrows `before` when it has at least as many terms and
// each term of `before`, folded, lies within the term of `after` at the same
// place, folded: a text containing the longer word contains the shorter one.
// Anything else (a term taken away, an amount, a negation, an OR of tags
// that a word may leave) is not known to narrow and answers false.
//
// Thread-safe: a pure function.
bool searchNarrows(const QString &before, const QString &after);

} // namespace kelvara
