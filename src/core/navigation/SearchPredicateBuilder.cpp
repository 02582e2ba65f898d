/*
 * Turns the text typed into the search field into a predicate over documents. The query is cut
 * into terms, each term is parsed into a token, and each token becomes a predicate of its own;
 * these are joined by AND, while the alternatives within one token, such as an amount or a text,
 * are joined by OR. Words for contacts, categories and tags are looked up in the context first and
 * enter the predicate as uids. Without a context, contacts and categories are compared by computed
 * title keys and tags add nothing.
 */
#include "core/navigation/SearchPredicateBuilder.h"

#include "core/foundation/logging/MxLogger.h"
#include "core/foundation/types/Identifiers.h"
#include "core/model/Context.h"
#include "core/model/PeriodPredicates.h"
#include "core/model/Schema.h"

namespace kelvara {

namespace {

// Markers, not attributes: keyPredicate recognises these three and turns them into lookups, so
// they do not reach a predicate as keys.
const QString kContactKey = QStringLiteral("__contact__");
const QString kCategoryKey = QStringLiteral("__category__");
const QString kTagsKey = QStringLiteral("__tags__");

const Predicate::Options kFolded{true, true}; // [cd]

// The predicates below are made directly, as the predicate language would
// read their formats (given beside each): a search makes several for every
// term it types.

Predicate::Operator amountOperator(SearchToken::ComparisonOperator op)
{
    switch (op) {
    case SearchToken::ComparisonOperator::lessThanOrEqual:
        return Predicate::Operator::lessOrEqual;
    case SearchToken::ComparisonOperator::greaterThanOrEqual:
        return Predicate::Operator::greaterOrEqual;
    case SearchToken::ComparisonOperator::lessThan:
        return Predicate::Operator::less;
    case SearchToken::ComparisonOperator::greaterThan:
        return Predicate::Operator::greater;
    case SearchToken::ComparisonOperator::equal:
        return Predicate::Operator::equal;
    }
    return Predicate::Operator::equal;
}

// "(key <> nil AND key <> 0 AND key <op> %@ [AND key <op2> %@])"
Predicate amountTests(const QString &key, const QList<std::pair<Predicate::Operator, Decimal>> &bounds)
{
    // The first two tests keep documents without an amount out of open comparisons: "<5" would
    // otherwise take in every amount of 0.
    QList<Predicate> tests{Predicate::notNil(key), Predicate::compare(key, Predicate::Operator::notEqual, qint64(0))};
    for (const auto &[op, bound] : bounds)
        tests.append(Predicate::compare(key, op, QVariant::fromValue(bound)));
    return Predicate::andPredicate(tests);
}

// The value as a whole id in lower case, or nothing when it is none.
std::optional<QString> wholeId(const QString &value)
{
    constexpr int kIdLength = 26;
    const QString lowered = value.toLower();
    // Only a value of full length counts as an id; a shorter one is left to the prefix search on
    // uid.
    if (lowered.size() != kIdLength)
        return std::nullopt;
    const QLatin1StringView alphabet(kIdAlphabet);
    for (const QChar c : lowered) {
        if (!alphabet.contains(c))
            return std::nullopt;
    }
    return lowered;
}

} // namespace

// An empty search gives nullopt, meaning no condition, whereas one that cannot be parsed gives the
// false predicate and finds nothing. Callers have to keep the two apart.
std::optional<Predicate> SearchPredicateBuilder::predicate(const std::optional<QString> &query) const
{
    Result<std::optional<Predicate>> parsed = parsePredicate(query);
    if (!parsed) {
        log.error(QStringLiteral("#search ") + parsed.error().message);
        return Predicate::falsePredicate();
    }
    return std::move(parsed).value();
}

Result<std::optional<Predicate>> SearchPredicateBuilder::parsePredicate(const std::optional<QString> &query) const
{
    if (!query || query->isEmpty())
        return std::optional<Predicate>();
    const Result<QStringList> terms = searchTerms(*query);
    if (!terms)
        return terms.error();
    QList<SearchToken> tokens;
    for (const QString &term : terms.value()) {
        // A term that gives no token is dropped and the remaining ones still apply.
        if (std::optional<SearchToken> token = SearchToken::parse(term))
            tokens.append(*token);
    }
    // The lines below are built only where they are kept: the description
    // of the predicate costs a search as much as its parse.
    const bool traced = log.accepts(MxLogLevel_debug);
    if (traced)
        log.debug(QStringLiteral("#search Parsed %1 tokens from '%2'").arg(tokens.size()).arg(*query));

    QList<Predicate> predicates;
    for (const SearchToken &token : std::as_const(tokens)) {
        // A token may also end without a predicate, for example when its domain is unknown; it
        // then adds no condition.
        if (std::optional<Predicate> tokenPredicate = predicate(token))
            predicates.append(*tokenPredicate);
    }
    if (predicates.isEmpty()) {
        if (traced)
            log.debug(QStringLiteral("#search No predicates generated"));
        return std::optional<Predicate>();
    }
    // A single predicate is passed on as it is, without an AND around it.
    const Predicate result = predicates.size() == 1 ? predicates.constFirst() : Predicate::andPredicate(predicates);
    if (traced)
        log.debug(QStringLiteral("#search Generated predicate: ") + result.description());
    return std::optional<Predicate>(result);
}

QStringList SearchPredicateBuilder::fetchUIDs(const QString &entityName, const QString &title, bool isExact) const
{
    // Covers the builder without a context, for which every lookup comes back empty.
    if (!m_moc || title.isEmpty())
        return {};
    // "deleted_ <> TRUE AND title BEGINSWITH[cd] %@" (CONTAINS[cd] unless
    // exact): every search looks its words up so, through a statement the
    // context's store prepares once where no unsaved change is to be seen.
    Result<QStringList> uids = m_moc->fetchUIDsByTitle(entityName, title, isExact);
    // A failed lookup is logged and then looks like a title nobody has, so the rest of the search
    // goes on.
    if (!uids) {
        log.error(QStringLiteral("Error fetching UIDs for ") + entityName + QStringLiteral(": ") + uids.error().message);
        return {};
    }
    return std::move(uids).value();
}

std::optional<Predicate> SearchPredicateBuilder::tagPredicate(const QString &title, bool isExact) const
{
    const QStringList uids = fetchUIDs(kTagSchemaEntityName, title, isExact);
    QList<Predicate> tags;
    for (const QString &uid : uids)
        tags.append(mxTagPredicate(uid));
    // nullopt, not a false predicate, so that the other keys of the same term can still match.
    if (tags.isEmpty())
        return std::nullopt;
    return tags.size() == 1 ? tags.constFirst() : Predicate::orPredicate(tags);
}

// Tries the whole id first, then an amount, then the text keys. The first can answer alone, and so
// can an amount with an operator or sign; otherwise amount and text become alternatives.
std::optional<Predicate> SearchPredicateBuilder::predicate(const SearchToken &token) const
{
    // Applies where the domain stands for uid alone and the builder is set to it. A complete id is
    // then compared by equality in lower case, not by prefix; anything else falls through to the
    // steps below.
    if (m_wholeIds == WholeIds::thatDocumentAlone && searchKeys(token.domain) == QStringList{QStringLiteral("uid")}) {
        if (const std::optional<QString> id = wholeId(token.value))
            return combinePredicates({Predicate::compare(QStringLiteral("uid"), Predicate::Operator::equal, *id)},
                                     token.isNegated);
    }
    QList<Predicate> parts;
    // A quoted number is searched as text only.
    if (!token.isPhrase) {
        const std::optional<Decimal> amount = parseSearchAmount(token.value);
        // 0 is no amount here, since amountTests excludes it in any case; it goes on to the text
        // keys.
        if (amount && !amount->isNaN() && *amount > Decimal(0)) {
            if (std::optional<Predicate> amountPart = amountPredicate(token, *amount))
                parts.append(*amountPart);
            // With an operator or sign the amount decides alone: ">100" does not look for 100 in
            // texts. A plain 100 goes on and may match either way.
            if (token.comparison || token.sign)
                return combinePredicates(parts, token.isNegated);
        }
    }

    const QStringList keys = searchKeys(token.domain);
    // One key means that a domain was typed, and the value then has to begin the text. Over the
    // many keys of a plain word it may stand anywhere.
    const bool exact = keys.size() == 1;
    QList<Predicate> textParts;
    for (const QString &key : keys) {
        if (std::optional<Predicate> keyPart = keyPredicate(key, token.value, exact))
            textParts.append(*keyPart);
    }
    if (textParts.size() == 1)
        parts.append(textParts.constFirst());
    else if (textParts.size() > 1)
        parts.append(Predicate::orPredicate(textParts));
    return combinePredicates(parts, token.isNegated);
}

std::optional<Predicate> SearchPredicateBuilder::amountPredicate(const SearchToken &token, const Decimal &amount) const
{
    // "(gross <> nil AND gross <> 0 AND gross <op> %@) OR (amount <> nil AND
    // amount <> 0 AND amount <op> %@)": the operator typed; == for a value
    // with a separator; else ">= %@ AND < %@" up to the next whole number.
    QList<std::pair<Predicate::Operator, Decimal>> bounds;
    // An operator wins over the form of the number: ">12.5" gives > 12.5. Without one, "12.5"
    // gives == 12.5, and "12" gives >= 12 AND < 13, so that it also finds 12.99.
    if (token.comparison)
        bounds = {{amountOperator(*token.comparison), amount}};
    else if (token.value.contains(u'.') || token.value.contains(u','))
        bounds = {{Predicate::Operator::equal, amount}};
    else
        bounds = {{Predicate::Operator::greaterOrEqual, amount}, {Predicate::Operator::less, amount + Decimal(1)}};
    // Either of the two amounts may meet the bounds, but both bounds have to hold for the same
    // one.
    const Predicate amountPart = Predicate::orPredicate(
        {amountTests(QStringLiteral("gross"), bounds), amountTests(QStringLiteral("amount"), bounds)});
    if (!token.sign)
        return amountPart;
    // "credit == TRUE" / "credit <> TRUE"
    const Predicate signPart =
        Predicate::compare(QStringLiteral("credit"),
                           *token.sign == SearchToken::Sign::plus ? Predicate::Operator::equal : Predicate::Operator::notEqual,
                           true);
    // The sign narrows the amount: plus with 50 asks for credit == TRUE and an amount from 50 to
    // below 51.
    return Predicate::andPredicate({signPart, amountPart});
}

std::optional<Predicate> SearchPredicateBuilder::keyPredicate(const QString &key, const QString &value, bool exact) const
{
    if (key == kContactKey)
        return recordPredicate(kContactSchemaEntityName, QStringLiteral("contact"), QStringLiteral("mxContactTitle"),
                               value, exact);
    if (key == kCategoryKey)
        return recordPredicate(kCategorySchemaEntityName, QStringLiteral("category"),
                               QStringLiteral("mxCategoryTitle"), value, exact);
    if (key == kTagsKey)
        return tagPredicate(value, exact);
    // The remaining keys are attributes of the document itself and are compared directly, ignoring
    // case and diacritics.
    return Predicate::compare(key, exact ? Predicate::Operator::beginsWith : Predicate::Operator::contains, value,
                              kFolded);
}

std::optional<Predicate> SearchPredicateBuilder::recordPredicate(const QString &entityName, const QString &key,
                                                                 const QString &computedKey, const QString &value,
                                                                 bool exact) const
{
    // Without a context there is nothing to look uids up in, so the title is compared through the
    // computed key.
    if (!m_moc)
        return Predicate::compare(computedKey, exact ? Predicate::Operator::beginsWith : Predicate::Operator::contains,
                                  value, kFolded);
    // The uids are fixed when the predicate is built. A contact or category that gets a matching
    // title later is found only by a predicate built anew.
    const QStringList uids = fetchUIDs(entityName, value, exact);
    if (uids.isEmpty())
        return std::nullopt;
    if (uids.size() == 1)
        return Predicate::compare(key, Predicate::Operator::equal, uids.constFirst());
    return Predicate::compare(key, Predicate::Operator::in, uids);
}

QStringList SearchPredicateBuilder::searchKeys(const std::optional<QString> &domain)
{
    // A plain word searches all of these keys. Their number also makes the caller use CONTAINS.
    if (!domain) {
        return {QStringLiteral("content"), QStringLiteral("notes"),  QStringLiteral("title"),
                QStringLiteral("name"),    QStringLiteral("currencyCode"), kContactKey,
                kCategoryKey,              kTagsKey};
    }
    const QString lowered = domain->toLower();
    // Domains are matched by their beginning, in any case, so abbreviations work: "cat" leads to
    // the category and "con" to the contact. A bare "c" fits neither and gives no keys.
    if (lowered.startsWith(u"id") || lowered.startsWith(u"uid"))
        return {QStringLiteral("uid")};
    if (lowered.startsWith(u"ca"))
        return {kCategoryKey};
    if (lowered.startsWith(u"p") || lowered.startsWith(u"co"))
        return {kContactKey};
    if (lowered.startsWith(u"t"))
        return {kTagsKey};
    // With no keys there is no text part, so a term with an unknown domain can contribute an
    // amount at most.
    return {};
}

std::optional<Predicate> SearchPredicateBuilder::combinePredicates(const QList<Predicate> &parts, bool negated)
{
    if (parts.isEmpty())
        return std::nullopt;
    // The parts are joined before the negation, so a negated term excludes documents that match
    // any of its parts.
    const Predicate combined = parts.size() == 1 ? parts.constFirst() : Predicate::orPredicate(parts);
    return negated ? Predicate::notPredicate(combined) : combined;
}

std::optional<Predicate> MVDataSearchPredicate::predicateFromSearch(const std::optional<QString> &query)
{
    // Needs no database access while building; the titles are compared when the predicate is
    // evaluated.
    return SearchPredicateBuilder(nullptr).predicate(query);
}

std::optional<Predicate> MVDataSearchPredicate::predicateFromSearch(const std::optional<QString> &query, Context *moc)
{
    // The context is used during this call for the title lookups, so the call has to be made where
    // that context may be used.
    return SearchPredicateBuilder(moc).predicate(query);
}

} // namespace kelvara
