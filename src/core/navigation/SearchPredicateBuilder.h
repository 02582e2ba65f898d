#pragma once

#include "core/model/Predicate.h"
#include "core/navigation/SearchToken.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace kelvara {

class Context;

// Turns a search query into one predicate over DocumentSchema records: the
// AND of the predicates of its terms (SearchToken). A number in a term
// compares `gross` and `amount`; the text of a term searches the document's
// text attributes and the titles of its contact, category and tags, which
// are looked up in the context and compared by uid.
//
// With a context every key of the result is a stored attribute, so the
// predicate serves SQL (DocumentQuery) as well as memory; without one,
// contact and category terms compare the computed keys "mxContactTitle" and
// "mxCategoryTitle" (memory only) and tag terms yield nothing. The result
// never holds the not-deleted or not-archived conditions.
//
// Keeps no state but its context and caches nothing: every call tokenises,
// parses and looks names up anew. Threading: the context is thread-safe,
// and so is the builder; the look-ups run synchronously on the calling
// thread.
class SearchPredicateBuilder
{
public:
    // How a term of the uid domain ("uid:", "id:", the section sign) reads
    // when its value is a whole id (26 characters of the id alphabet, in any
    // case): as any other value (its leading digits an amount, the id a
    // prefix; the search field), or as that one document alone (the
    // assistant's search, whose clients look documents up by the ids they
    // were given).
    enum class WholeIds { likeAnyValue, thatDocumentAlone };

    explicit SearchPredicateBuilder(Context *moc, WholeIds wholeIds = WholeIds::likeAnyValue)
        : m_moc(moc), m_wholeIds(wholeIds)
    {
    }

    // The query's predicate; nothing for an absent or empty query, and for
    // one of which no term yields a predicate (the caller then restricts
    // nothing). Logs the parse and the result at debug level ("#search").
    // Fails (SearchQueryError::unreadable) when the query cannot be split
    // into terms; the caller shows or logs that.
    Result<std::optional<Predicate>> parsePredicate(const std::optional<QString> &query) const;
    // parsePredicate(), with a query that cannot be read logged as an error
    // and matching no document (rather than the documents of the terms read
    // before the failure).
    std::optional<Predicate> predicate(const std::optional<QString> &query) const;

    // The uids of the records of the entity, not deleted (archived ones
    // count), whose title begins with (isExact) or contains the title,
    // ignoring case and diacritics, in fetch order. Empty without a context
    // or title, and after the error "Error fetching UIDs for <entity>:
    // <error>" when the fetch fails.
    QStringList fetchUIDs(const QString &entityName, const QString &title, bool isExact) const;

    // The OR of the tag predicates of the tags whose title matches; nothing
    // when none does (always without a context).
    std::optional<Predicate> tagPredicate(const QString &title, bool isExact) const;

    // The predicate of one token; nothing when it yields none.
    std::optional<Predicate> predicate(const SearchToken &token) const;

    // The keys a text term searches for its domain (nothing: the eight
    // default keys); the names with double underscores stand for the contact,
    // category and tag look-ups.
    static QStringList searchKeys(const std::optional<QString> &domain);

    // No part: nothing; one: itself; several: their OR. NOT around it when
    // negated.
    static std::optional<Predicate> combinePredicates(const QList<Predicate> &parts, bool negated);

private:
    std::optional<Predicate> amountPredicate(const SearchToken &token, const Decimal &amount) const;
    std::optional<Predicate> keyPredicate(const QString &key, const QString &value, bool exact) const;
    std::optional<Predicate> recordPredicate(const QString &entityName, const QString &key,
                                             const QString &computedKey, const QString &value, bool exact) const;

    Context *m_moc;
    WholeIds m_wholeIds;
};

// The entry for callers that only hold a query (and maybe a context):
// predicate() of a new builder.
struct MVDataSearchPredicate
{
    static std::optional<Predicate> predicateFromSearch(const std::optional<QString> &query);
    static std::optional<Predicate> predicateFromSearch(const std::optional<QString> &query, Context *moc);
};

} // namespace kelvara
